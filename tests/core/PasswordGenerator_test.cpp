/*
 * GoogleTest cases that check random passwords by their properties and a seeded random number
 * generator by exact values. Since no single password is predictable, the tests draw hundreds,
 * compare each with an alphabet rebuilt from the same class bits, and collect the characters seen
 * to show that none is left out. The generator tests depend on call order: seeding sets state that
 * every later draw advances.
 */
#include <gtest/gtest.h>

#include <QString>
#include <set>
#include <string>
#include <vector>

#include "core/Mersenne.h"
#include "core/PasswordGenerator.h"
#include "core/SafeText.h"

namespace {

// Appends the alphabet of each class whose bit is set; a mask with none of the four bits gives an
// empty string.
std::string CharsOf(unsigned classes)
{
    std::string s;
    if (classes & kPwdLower)
        s += kPwdLowerChars;
    if (classes & kPwdUpper)
        s += kPwdUpperChars;
    if (classes & kPwdDigits)
        s += kPwdDigitChars;
    if (classes & kPwdSymbols)
        s += kPwdSymbolChars;
    return s;
}

// One matching character is enough, and an empty text never matches.
bool Has(const std::string& text, const char* set)
{
    return text.find_first_of(set) != std::string::npos;
}

} // namespace

TEST(PasswordGenerator, SymbolSetIsTheFixed32)
{
    EXPECT_EQ(std::string(kPwdSymbolChars), "`~!@#$%^&*()-_=+[{]}\\|'\";:,<.>/?");
    EXPECT_EQ(std::string(kPwdSymbolChars).size(), 32u);
}

TEST(PasswordGenerator, MixedCoversEveryAllowedCharacterAndNothingElse)
{
    for (unsigned classes : {1u, 2u, 4u, 8u, 5u, 15u}) {
        const std::string allowed = CharsOf(classes);
        std::set<char> seen;
        // 400 passwords of 16 give 6400 characters, about 200 for each of the 32 symbols when that
        // class stands alone, so a character still unseen at the end points to one that cannot be
        // drawn.
        for (int i = 0; i < 400; ++i) {
            const std::string pw = GenerateMixedPassword(16, classes);
            ASSERT_EQ(pw.size(), 16u);
            for (char c : pw)
                ASSERT_NE(allowed.find(c), std::string::npos) << "class " << classes << ": " << c;
            seen.insert(pw.begin(), pw.end());
            ASSERT_TRUE(IsSafeText(QString::fromLatin1(pw.c_str())));
            if (classes & kPwdLower) {
                ASSERT_TRUE(Has(pw, kPwdLowerChars)) << pw;
            }
            if (classes & kPwdUpper) {
                ASSERT_TRUE(Has(pw, kPwdUpperChars)) << pw;
            }
            if (classes & kPwdDigits) {
                ASSERT_TRUE(Has(pw, kPwdDigitChars)) << pw;
            }
            if (classes & kPwdSymbols) {
                ASSERT_TRUE(Has(pw, kPwdSymbolChars)) << pw;
            }
        }
        // Comparing sizes is enough here, because every character in the set was already found in
        // the allowed alphabet.
        EXPECT_EQ(seen.size(), allowed.size()) << "class " << classes; // '?' included
    }
}

TEST(PasswordGenerator, MixedGuaranteesOneOfEachAtMinimumLength)
{
    for (int i = 0; i < 500; ++i) {
        // Four places for four classes leave no spare one, so a single class drawn twice would
        // push another out.
        const std::string pw = GenerateMixedPassword(4, 15);
        ASSERT_EQ(pw.size(), 4u);
        ASSERT_TRUE(Has(pw, kPwdLowerChars) && Has(pw, kPwdUpperChars) && Has(pw, kPwdDigitChars) &&
                    Has(pw, kPwdSymbolChars))
            << pw;
    }
    EXPECT_EQ(GenerateMixedPassword(2, 15).size(), 2u); // shorter than the classes: still exact
    EXPECT_EQ(GenerateMixedPassword(8, 0), "");
    EXPECT_EQ(GenerateMixedPassword(0, 15), "");
    EXPECT_EQ(GenerateMixedPassword(-3, 15), "");
}

TEST(PasswordGenerator, UnsavableDrawsAreReplaced)
{
    // Lower-case letters and symbols make "<p" likely in long passwords.
    for (int length : {200, 20000}) {
        const std::string pw = GenerateMixedPassword(length, kPwdLower | kPwdSymbols);
        EXPECT_EQ(pw.size(), static_cast<std::size_t>(length));
        EXPECT_TRUE(IsSafeText(QString::fromLatin1(pw.c_str()))) << length;
        // Replacing unsavable text must not cost the password its guaranteed symbol.
        EXPECT_TRUE(Has(pw, kPwdSymbolChars));
    }
}

TEST(PasswordGenerator, AttachmentKeys)
{
    const std::string allowed = CharsOf(15);
    std::set<char> seen;
    std::set<std::string> keys;
    for (int i = 0; i < 500; ++i) {
        char key[20];
        // The filler holds no zero byte, so the length of 19 below depends on a terminator written
        // into the twentieth place.
        std::fill(std::begin(key), std::end(key), 'X');
        ASSERT_EQ(GeneratePassword(19, 15, key), 0);
        const std::string k(key);
        ASSERT_EQ(k.size(), 19u);
        for (char c : k)
            ASSERT_NE(allowed.find(c), std::string::npos) << c;
        seen.insert(k.begin(), k.end());
        keys.insert(k);
    }
    EXPECT_EQ(seen.size(), allowed.size());
    EXPECT_EQ(keys.size(), 500u);

    char none[8] = "abcdefg";
    EXPECT_EQ(GeneratePassword(7, 0, none), 0);
    EXPECT_STREQ(none, "");
    EXPECT_EQ(GeneratePassword(7, 16, none), 0); // no class bit among 0-3
    EXPECT_STREQ(none, "");
}

TEST(Mersenne, PublishedSequenceAndReproducibility)
{
    // The expected values are those of the standard 32-bit Mersenne Twister, std::mt19937, whose
    // default seed is 5489.
    MersenneSeed(5489);
    EXPECT_EQ(MersenneNext(), 3499211612u);
    EXPECT_EQ(MersenneNext(), 581869302u);
    // The 10,000th output for seed 5489, which runs through many refills.
    MersenneSeed(5489);
    std::uint32_t v = 0;
    for (int i = 0; i < 10000; ++i)
        v = MersenneNext();
    EXPECT_EQ(v, 4123659995u);

    std::vector<std::uint32_t> a, b;
    MersenneSeed(42);
    // 700 draws exceed the 624 words of state, so the comparison also covers a refill.
    for (int i = 0; i < 700; ++i)
        a.push_back(MersenneNext());
    MersenneSeed(42);
    for (int i = 0; i < 700; ++i)
        b.push_back(MersenneNext());
    EXPECT_EQ(a, b);
}
