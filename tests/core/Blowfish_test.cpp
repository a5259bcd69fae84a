#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/MasterPwdMgr.h"
#include "core/PasswordKey.h"

namespace {

std::vector<std::uint8_t> Hex(const std::string& s)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& key, const std::string& plainHex)
{
    const CBlowfish bf(key.data(), key.size());
    std::vector<std::uint8_t> block = Hex(plainHex);
    bf.EncryptBlocks(block.data(), block.data(), block.size());
    return block;
}

} // namespace

TEST(Blowfish, PublishedVectors)
{
    struct Case
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    };
    for (const auto& c : cases) {
        const auto key = Hex(c.key);
        EXPECT_EQ(Encrypt(key, c.plain), Hex(c.cipher)) << c.key;
        const CBlowfish bf(key.data(), key.size());
        std::vector<std::uint8_t> block = Hex(c.cipher);
        bf.DecryptBlocks(block.data(), block.data(), block.size());
        EXPECT_EQ(block, Hex(c.plain)) << c.key;
    }
}

TEST(Blowfish, VariableKeyLengths)
{
    // Key = the first n bytes of one long key, plaintext FEDCBA9876543210.
    const auto longKey = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[24] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (std::size_t n = 1; n <= 24; ++n) {
        const std::vector<std::uint8_t> key(longKey.begin(), longKey.begin() + static_cast<long>(n));
        EXPECT_EQ(Encrypt(key, "FEDCBA9876543210"), Hex(expected[n - 1])) << n << " key bytes";
    }
}

TEST(Blowfish, KeyEdgeCases)
{
    // Length 0 takes the first byte as the whole key; the empty text's first
    // byte is its terminating zero.
    const CBlowfish empty;
    const CBlowfish zeroByte("\0", 1);
    const CBlowfish emptyView{std::string_view()};
    EXPECT_EQ(std::memcmp(&empty.Schedule(), &zeroByte.Schedule(), sizeof(BlowfishSchedule)), 0);
    EXPECT_EQ(std::memcmp(&empty.Schedule(), &emptyView.Schedule(), sizeof(BlowfishSchedule)), 0);
    const CBlowfish firstOnly("A", 0);
    const CBlowfish a("A", 1);
    EXPECT_EQ(std::memcmp(&firstOnly.Schedule(), &a.Schedule(), sizeof(BlowfishSchedule)), 0);

    // Bytes past the 72nd have no effect; bytes are unsigned.
    std::string key72(72, 'k');
    const CBlowfish k72(key72);
    const CBlowfish k80(key72 + "ignored!");
    EXPECT_EQ(std::memcmp(&k72.Schedule(), &k80.Schedule(), sizeof(BlowfishSchedule)), 0);
    EXPECT_EQ(Encrypt({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFFFFFFFFFF"),
              Hex("51866FD5B85ECB8A"));
}

TEST(Blowfish, EncryptStringPadsToNextMultipleOfEight)
{
    const CBlowfish bf("key");
    struct Case
    {
        std::size_t textLength;
        std::size_t padded;
    };
    const Case cases[] = {{0, 8},  {1, 8},         {7, 8},         {8, 16},
                          {9, 16}, {16383, 16384}, {16384, 16392}, {100000, 100008}};
    for (const auto& c : cases) {
        const std::string text(c.textLength, 'x');
        const auto cipher = bf.EncryptString(text);
        ASSERT_EQ(cipher.size(), c.padded) << c.textLength;
        EXPECT_EQ(bf.DecryptText(cipher.data(), cipher.size()), text) << c.textLength;
        // The padding is zero bytes under the cipher.
        std::vector<std::uint8_t> plain(cipher.size());
        bf.DecryptBlocks(cipher.data(), plain.data(), plain.size());
        for (std::size_t i = c.textLength; i < plain.size(); ++i)
            ASSERT_EQ(plain[i], 0) << c.textLength;
    }
    // A text ends at its first NUL.
    EXPECT_EQ(bf.EncryptString(std::string("ab\0cd", 5)), bf.EncryptString("ab"));
    // A default view has no storage at all; it is the empty text.
    EXPECT_EQ(bf.EncryptString(std::string_view{}), bf.EncryptString(""));
}

// Runs of blocks are worked several at a time: every length, in place or
// not, gives what one block at a time gives, and an incomplete last block
// is left alone.
TEST(Blowfish, RunsOfBlocksMatchOneBlockAtATime)
{
    const CBlowfish bf("run key");
    for (std::size_t blocks = 0; blocks <= 21; ++blocks) {
        SCOPED_TRACE(blocks);
        std::vector<std::uint8_t> plain(blocks * 8 + 5);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<std::uint8_t>(i * 73 + blocks);
        std::vector<std::uint8_t> one = plain;
        for (std::size_t b = 0; b < blocks; ++b)
            bf.EncryptBlocks(one.data() + 8 * b, one.data() + 8 * b, 8);
        std::vector<std::uint8_t> run(plain.size(), 0xEE);
        bf.EncryptBlocks(plain.data(), run.data(), plain.size());
        EXPECT_TRUE(std::equal(run.begin(), run.begin() + static_cast<long>(blocks * 8), one.begin()));
        EXPECT_TRUE(std::all_of(run.begin() + static_cast<long>(blocks * 8), run.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
        std::vector<std::uint8_t> inPlace = plain;
        bf.EncryptBlocks(inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, one);
        bf.DecryptBlocks(inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, plain);
        std::vector<std::uint8_t> back(plain.size(), 0);
        bf.DecryptBlocks(one.data(), back.data(), blocks * 8);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<long>(blocks * 8), plain.begin()));
    }
}

TEST(Blowfish, DecryptBuffersLeavePartialBlocksZero)
{
    const CBlowfish bf("key");
    const auto cipher = bf.EncryptString("12345678abc"); // 16 bytes
    const auto twelve = bf.DecryptToNewBuffer(cipher.data(), 12);
    ASSERT_EQ(twelve.size(), 4u * 12 + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(twelve.data()), 8), "12345678");
    for (std::size_t i = 8; i < twelve.size(); ++i)
        ASSERT_EQ(twelve[i], 0) << i;

    const auto few = bf.DecryptToNewBuffer(cipher.data(), 5);
    EXPECT_EQ(few, std::vector<std::uint8_t>(21, 0));

    std::vector<std::uint8_t> out(4 * 16 + 1, 0xAA);
    EXPECT_FALSE(bf.DecryptInto(cipher.data(), 16, out.data(), out.size() - 1));
    EXPECT_EQ(out[0], 0xAA); // nothing written on a short buffer
    ASSERT_TRUE(bf.DecryptInto(cipher.data(), 16, out.data(), out.size()));
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "12345678abc");
}

TEST(MasterPwdMgr, HoldsScheduleOfLastPassword)
{
    auto mgr = CMasterPwdMgr::GetInstance();
    EXPECT_EQ(mgr, CMasterPwdMgr::GetInstance());

    mgr->SetPassword("");
    CBlowfish copy("other");
    EXPECT_FALSE(copy.InitFromMasterKey());

    mgr->SetPassword("secret");
    ASSERT_TRUE(copy.InitFromMasterKey());
    const CBlowfish direct("secret");
    EXPECT_EQ(std::memcmp(&copy.Schedule(), &direct.Schedule(), sizeof(BlowfishSchedule)), 0);

    const auto held = mgr->GetSchedule();
    mgr->SetPassword("changed");
    // A schedule handed out before the change is still the old one.
    EXPECT_EQ(std::memcmp(&held->Schedule(), &direct.Schedule(), sizeof(BlowfishSchedule)), 0);
    mgr->SetPassword("");
    EXPECT_EQ(mgr->GetSchedule(), nullptr);
}

TEST(DatabaseCipher, CachedPerPasswordAndStableForHolders)
{
    QString password = QStringLiteral("first");
    SetDatabasePasswordSource([&] { return password; });

    const auto a = GetDatabaseCipher();
    EXPECT_EQ(GetDatabaseCipher(), a); // same password, same schedule

    password = QStringLiteral("First"); // case matters
    const auto b = GetDatabaseCipher();
    EXPECT_NE(b, a);
    const CBlowfish expected("First");
    EXPECT_EQ(std::memcmp(&b->Schedule(), &expected.Schedule(), sizeof(BlowfishSchedule)), 0);
    // The first schedule is still intact for whoever holds it.
    const CBlowfish first("first");
    EXPECT_EQ(std::memcmp(&a->Schedule(), &first.Schedule(), sizeof(BlowfishSchedule)), 0);

    SetDatabasePasswordSource(nullptr);
}

TEST(DatabaseCipher, WorkersKeepValidSchedulesWhilePasswordChanges)
{
    std::atomic<int> generation{0};
    SetDatabasePasswordSource([&] { return QStringLiteral("pw%1").arg(generation.load() % 3); });
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            while (!stop) {
                const auto cipher = GetDatabaseCipher();
                const auto enc = cipher->EncryptString("a secret note");
                if (cipher->DecryptText(enc.data(), enc.size()) != "a secret note")
                    ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        ++generation;
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(bad.load(), 0);
    SetDatabasePasswordSource(nullptr);
}

TEST(PasswordKey, OneBytePerUtf16UnitInWindows1252)
{
    EXPECT_EQ(PasswordKeyBytes(QString::fromUtf8("p\xC3\xA4ss\xE2\x82\xAC")), "p\xE4ss\x80");
    // Outside the BMP: one key byte per code unit, so the key length is the
    // password's length in UTF-16 code units.
    const QString astral = QString::fromUtf8("a\xF0\x9F\x94\x91");
    EXPECT_EQ(PasswordKeyBytes(astral).size(), static_cast<std::size_t>(astral.size()));
    EXPECT_TRUE(IsPasswordKeyExact(QString::fromUtf8("caf\xC3\xA9")));
    EXPECT_FALSE(IsPasswordKeyExact(QString::fromUtf8("\xC5\xBA"))); // would key as 'z'
}

// The check a download makes before a text takes the place of one here: every
// text of this key passes, whatever its length (the empty text's old
// one-block form too); texts of another key almost never do, and a broken
// length never does.
TEST(BlowfishTextCheck, PassesEveryTextOfThisKeyAndAlmostNoneOfAnother)
{
    const CBlowfish mine(std::string_view("the new password"));
    const CBlowfish other(std::string_view("the old password"));
    std::string text;
    int otherPassed = 0;
    for (int i = 0; i < 400; ++i) {
        text += static_cast<char>('a' + i % 26);
        const auto own = mine.EncryptString(text.substr(0, static_cast<std::size_t>(i % 40)));
        EXPECT_TRUE(mine.IsTextOfThisKey(own.data(), own.size())) << i;
        const auto foreign = other.EncryptString(text.substr(0, static_cast<std::size_t>(i % 40)));
        otherPassed += mine.IsTextOfThisKey(foreign.data(), foreign.size());
    }
    EXPECT_LE(otherPassed, 8) << "about one in 256 may pass by chance";
    const auto empty = mine.EncryptString(std::string(8, '\0'));
    EXPECT_TRUE(mine.IsTextOfThisKey(empty.data(), empty.size()));
    EXPECT_TRUE(mine.IsTextOfThisKey(nullptr, 0));
    const auto whole = mine.EncryptString("sixteen bytes!!!");
    EXPECT_FALSE(mine.IsTextOfThisKey(whole.data(), whole.size() - 3));
}

// A one-block text of another key decrypts to eight bytes of noise; a text
// of this key to what the program wrote: tabs and line breaks, letters of any
// script. Other control bytes (a pasted vertical tab, an escape) are taken in
// a text of more than one block, where noise almost never passes; bytes that
// are no UTF-8 (an older program's Latin-1) only beside another text. Every
// text the check does not take alone has a sealed form, one block longer,
// that reads as the same text and is taken whatever it holds.
TEST(BlowfishTextCheck, ProgramTextsAreValidUtf8)
{
    using V = CBlowfish::ETextCheck;
    const struct
    {
        std::string text;
        bool written;  // IsWrittenText
        V verdict;     // its EncryptString form
    } kCases[] = {
        {"", true, V::Ours},
        {"plain words", true, V::Ours},
        {"notes\twith\ttabs\r\nand lines\n", true, V::Ours},
        {"caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91", true, V::Ours},
        {"\x7F and \xC2\x85", true, V::Ours},  // not control bytes a user cannot type or paste
        {"\x01", false, V::OursBesideAnother},
        {"form\x0C", false, V::OursBesideAnother},
        {"esc\x1B[0m", false, V::OursBesideAnother},  // one block
        {"esc\x1B[0m!", false, V::Ours},              // two blocks
        {"a line\vfrom a word processor", false, V::Ours},
        {"\x80", false, V::NoUtf8BesideAnother},  // a continuation byte alone
        {"\xC3", false, V::NoUtf8BesideAnother},  // a sequence cut short
        {"\xC3(", false, V::NoUtf8BesideAnother},
        {"\xC0\x80", false, V::NoUtf8BesideAnother},  // overlong
        {"\xE0\x80\x80", false, V::NoUtf8BesideAnother},
        {"\xED\xA0\x80", false, V::NoUtf8BesideAnother},      // a surrogate
        {"\xF4\x90\x80\x80", false, V::NoUtf8BesideAnother},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, V::NoUtf8BesideAnother},
        {"\xFF", false, V::NoUtf8BesideAnother},
        {"a line\v\xFF", false, V::NoUtf8BesideAnother},  // a control byte does not let a broken sequence in
        {"Caf\xE9 cr\xE8me br\xFBl\xE9" + std::string(300, '\xE9'), false, V::NoUtf8BesideAnother},
    };
    const CBlowfish mine(std::string_view("the new password"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CBlowfish::IsWrittenText(c.text), c.written);
        const auto stored = mine.EncryptString(c.text);
        EXPECT_EQ(mine.CheckText(stored.data(), stored.size()), c.verdict);
        EXPECT_EQ(mine.IsTextOfThisKey(stored.data(), stored.size()), c.verdict == V::Ours);
        // A generated key is only checked for its padding.
        EXPECT_TRUE(mine.IsTextOfThisKey(stored.data(), stored.size(), CBlowfish::EContent::Any));
        std::vector<std::uint8_t> sealed;
        const bool hasSealedForm = mine.SealTwoBlocks(stored.data(), stored.size(), sealed);
        EXPECT_EQ(hasSealedForm, c.verdict != V::Ours);
        // Linked, a one-block text with control bytes of the kinds pasted
        // text carries is taken; other control bytes, and bytes that are no
        // UTF-8, are not.
        EXPECT_EQ(mine.IsLinkedControlText(stored.data(), stored.size()),
                  c.verdict == V::OursBesideAnother && c.text.find('\x01') == std::string::npos);
        if (hasSealedForm) {
            EXPECT_EQ(sealed.size(), stored.size() + 8);
            EXPECT_EQ(mine.DecryptText(sealed.data(), sealed.size()), c.text);
            EXPECT_EQ(mine.CheckText(sealed.data(), sealed.size()), V::Ours);
            EXPECT_TRUE(mine.IsSameText(sealed.data(), sealed.size(), stored.data(), stored.size()));
            // Sealed once is enough.
            std::vector<std::uint8_t> again;
            EXPECT_FALSE(mine.SealTwoBlocks(sealed.data(), sealed.size(), again));
        }
    }
    // Padding past the sealed form's one extra block is no text's.
    const std::string padded = "plain" + std::string(19, '\0');
    std::vector<std::uint8_t> bytes(padded.size());
    mine.EncryptBlocks(padded.data(), bytes.data(), bytes.size());
    EXPECT_EQ(mine.CheckText(bytes.data(), bytes.size()), V::Foreign);
    const std::string allZero(16, '\0');
    mine.EncryptBlocks(allZero.data(), bytes.data(), allZero.size());
    EXPECT_EQ(mine.CheckText(bytes.data(), allZero.size()), V::Foreign);
}

// The whole space of short byte texts against an independent UTF-8 decoder:
// every text of one and two bytes, three- and four-byte sequences behind
// every lead byte with continuation bytes at each edge of their ranges, alone and
// after ASCII (so it is cut at a block's end and runs past it). Each is
// judged as the decoder and the control bytes say, and each comes back from
// its form on the wire (sealed when the check does not take it alone) as
// the same text, taken alone.
TEST(BlowfishTextCheck, EveryShortByteTextIsJudgedAsADecoderReadsItAndComesBackWhole)
{
    using V = CBlowfish::ETextCheck;
    const CBlowfish mine(std::string_view("the new password"));
    const auto decoderValid = [](const std::string& text) {
        // Stateless: a sequence cut at the end is an error, not one to go on.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        return !decoder.hasError();
    };
    const auto expected = [&](const std::string& text, std::size_t storedLength) {
        if (!decoderValid(text))
            return V::NoUtf8BesideAnother;
        if (!CBlowfish::HoldsControlBytes(text))
            return V::Ours;
        return storedLength > 8 ? V::Ours : V::OursBesideAnother;
    };
    std::vector<std::string> texts;
    for (int a = 1; a < 256; ++a) {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; ++b)
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    const unsigned char spread[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    // The spread holds each edge of the ranges a second byte must lie in
    // (the lead bytes of overlong forms, surrogates and values past U+10FFFF).
    for (int lead = 0xC0; lead < 0x100; ++lead)
        for (const unsigned char second : spread)
            for (const unsigned char third : spread) {
                texts.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)});
                texts.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                 static_cast<char>(third == 0x80 ? 0xBF : 0x80)});
            }
    int mismatches = 0;
    for (const std::string& bare : texts)
        for (const std::string& text : {bare, "Title " + bare}) {
            const auto stored = mine.EncryptString(text);
            const V verdict = mine.CheckText(stored.data(), stored.size());
            std::vector<std::uint8_t> sealed;
            const bool wasSealed = mine.SealTwoBlocks(stored.data(), stored.size(), sealed);
            const auto& wire = wasSealed ? sealed : stored;
            const bool ok = verdict == expected(text, stored.size()) && wasSealed == (verdict != V::Ours) &&
                            mine.CheckText(wire.data(), wire.size()) == V::Ours &&
                            mine.DecryptText(wire.data(), wire.size()) == text;
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << "text " << QByteArray::fromStdString(text).toHex(' ').toStdString() << ": verdict "
                              << static_cast<int>(verdict) << ", the decoder says "
                              << static_cast<int>(expected(text, stored.size()));
        }
    EXPECT_EQ(mismatches, 0) << "of " << 2 * texts.size() << " texts";
}

// A million one-block texts each way: every genuine one is taken; of another
// key's, a text alone slips through a few times in a million (the padding
// alone let about 3,900 through), and an item of two such texts never does.
TEST(BlowfishTextCheck, AMillionOneBlockTextsEachWay)
{
    const CBlowfish mine(std::string_view("the new password"));
    const CBlowfish other(std::string_view("the old password"));
    // Pieces of text as users type them: ASCII, tab, line breaks and
    // characters of two, three and four bytes.
    const std::vector<std::string> pieces = {
        "a", "Z", "7", " ", "!", "~", "\t", "\n", "\r", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xE6\x97\xA5",
        "\xF0\x9F\x94\x91"};
    std::uint32_t state = 49;
    auto random = [&state] {  // xorshift: cheap in the sanitized build
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    constexpr std::size_t kCount = 1000000;
    std::vector<std::uint8_t> texts(8 * kCount, 0);
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::size_t length = random() % 8;
        for (std::size_t used = 0;;) {
            const std::string& piece = pieces[random() % pieces.size()];
            if (used + piece.size() > length)
                break;
            std::memcpy(&texts[8 * i + used], piece.data(), piece.size());
            used += piece.size();
        }
    }
    std::vector<std::uint8_t> genuine(texts.size()), foreign(texts.size());
    mine.EncryptBlocks(texts.data(), genuine.data(), texts.size());
    other.EncryptBlocks(texts.data(), foreign.data(), texts.size());
    int genuineRefused = 0, foreignTaken = 0, foreignPairsTaken = 0, foreignTakenLinked = 0;
    bool previousTaken = false;
    for (std::size_t i = 0; i < kCount; ++i) {
        genuineRefused += !mine.IsTextOfThisKey(&genuine[8 * i], 8);
        const bool taken = mine.IsTextOfThisKey(&foreign[8 * i], 8);
        foreignTaken += taken;
        foreignPairsTaken += taken && previousTaken && i % 2 == 1;
        previousTaken = taken;
        // The one name of a category a record of this key links to.
        foreignTakenLinked += taken || mine.IsLinkedControlText(&foreign[8 * i], 8);
    }
    EXPECT_EQ(genuineRefused, 0);
    EXPECT_LE(foreignTaken, 60) << "about 16 in a million are expected";
    EXPECT_EQ(foreignPairsTaken, 0);
    // Typed texts repeat (an empty one is one in eight), so their blocks
    // are fewer than a million: a million blocks of noise measure the rate.
    int noiseTaken = 0, noiseTakenLinked = 0;
    std::uint8_t block[8];
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::uint32_t low = random(), high = random();
        std::memcpy(block, &low, 4);
        std::memcpy(block + 4, &high, 4);
        const bool taken = mine.IsTextOfThisKey(block, 8);
        noiseTaken += taken;
        noiseTakenLinked += taken || mine.IsLinkedControlText(block, 8);
    }
    EXPECT_LE(foreignTakenLinked, 30);
    EXPECT_LE(noiseTakenLinked, 30) << "about 25 in a million are expected";
    std::printf("another key's one-block texts taken: %d alone, %d linked of %zu typed; %d alone, %d linked of "
                "%zu blocks of noise\n",
                foreignTaken, foreignTakenLinked, kCount, noiseTaken, noiseTakenLinked, kCount);
}

// Another key's texts of two blocks, and one-block texts in the two-block
// form, decrypted as this key's: control bytes let in, noise still almost
// never passes (about 0.6 in a million of the first, none of the second).
TEST(BlowfishTextCheck, AMillionTwoBlockTextsOfAnotherKey)
{
    const CBlowfish mine(std::string_view("the new password"));
    const CBlowfish other(std::string_view("the old password"));
    std::uint32_t state = 77;
    auto random = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    constexpr std::size_t kCount = 1000000;
    std::vector<std::uint8_t> texts(16 * kCount, 0);
    for (std::size_t i = 0; i < kCount; ++i) {
        // Half of them a two-block form: up to seven bytes, zeros after.
        const std::size_t length = i % 2 ? 8 + random() % 8 : 1 + random() % 7;
        for (std::size_t b = 0; b < length; ++b)
            texts[16 * i + b] = static_cast<std::uint8_t>(1 + random() % 126);
    }
    std::vector<std::uint8_t> foreign(texts.size());
    other.EncryptBlocks(texts.data(), foreign.data(), foreign.size());
    int taken = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        taken += mine.IsTextOfThisKey(&foreign[16 * i], 16);
    EXPECT_LE(taken, 5) << "about one in two million are expected";
}
