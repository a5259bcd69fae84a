#include <gtest/gtest.h>

#include <memory>

#include "core/Blowfish.h"
#include "core/BuiltinText.h"
#include "core/Bytes.h"
#include "core/DatabaseCipher.h"

class BytesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDatabasePasswordSource([] { return QStringLiteral("wallet pw"); });
    }
    void TearDown() override { SetDatabasePasswordSource(nullptr); }
};

TEST_F(BytesTest, EmptyAndSetEmptyTexts)
{
    const UserBytes never;
    EXPECT_EQ(never.Length(), 0);
    EXPECT_EQ(never.GetText(), "");
    EXPECT_TRUE(never.GetWideText().isEmpty());

    // The empty text is no bytes, however it is set.
    UserBytes empty("x");
    empty.SetText("");
    EXPECT_EQ(empty.Length(), 0);
    UserBytes wide("x");
    wide.SetWideText(QString(), "another key");
    EXPECT_EQ(wide.Length(), 0);
    EXPECT_EQ(UserBytes(QString()).Length(), 0);

    // The one block older wallets stored for it still reads as empty, and is
    // told from every other text, also from a short text under another key.
    const auto cipher = GetDatabaseCipher();
    const std::vector<std::uint8_t> block = cipher->EncryptString("");
    UserBytes old(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(old.GetText(), "");
    EXPECT_TRUE(old.GetWideText().isEmpty());
    const CEmptyTextBlock emptyText(*cipher);
    EXPECT_TRUE(emptyText.Matches(old));
    for (const UserBytes& other : {UserBytes("a"), UserBytes(), UserBytes("1234567")}) {
        UserBytes kept(other);
        emptyText.Drop(kept);
        EXPECT_EQ(kept.Length(), other.Length());
    }
    const std::vector<std::uint8_t> foreign = CBlowfish(std::string_view("another key")).EncryptString("");
    EXPECT_FALSE(emptyText.Matches(UserBytes(foreign.data(), static_cast<int>(foreign.size()))));
    emptyText.Drop(old);
    EXPECT_EQ(old.Length(), 0);

    struct Case
    {
        std::string text;
        int length;
    };
    for (const Case& c : {Case{"12345678", 16}, Case{"123456789", 16}, Case{"1234567", 8}}) {
        const UserBytes u(c.text);
        EXPECT_EQ(u.Length(), c.length) << c.text;
        EXPECT_EQ(u.GetText(), c.text);
    }
}

TEST_F(BytesTest, WideTextRoundTripIsUtf8Underneath)
{
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                           "e \xE2\x82\xAC \xF0\x9F\x94\x91 \xE4\xB8\xAD");
    UserBytes u;
    u.SetWideText(text);
    EXPECT_EQ(u.GetWideText(), text);
    EXPECT_EQ(u.GetText(), text.toUtf8().toStdString());
    EXPECT_EQ(UserBytes(text).Compare(u), 0);
}

TEST_F(BytesTest, CompareFollowsTheTextAndEmptyIsNeverEqual)
{
    EXPECT_EQ(UserBytes("same").Compare(UserBytes("same")), 0);
    EXPECT_NE(UserBytes("a").Compare(UserBytes("A")), 0);

    const Bytes none;
    const Bytes some("x", 1);
    EXPECT_EQ(none.Compare(some), -1);
    EXPECT_EQ(some.Compare(none), -1);
    EXPECT_EQ(none.Compare(none), -1);

    const std::uint8_t abc[] = {1, 2, 3};
    const std::uint8_t abd[] = {1, 2, 0xFF};
    const Bytes x(abc, 3), y(abd, 3), prefix(abc, 2);
    EXPECT_EQ(x.Compare(y), -1); // bytes compare unsigned
    EXPECT_EQ(y.Compare(x), 1);
    EXPECT_EQ(prefix.Compare(x), -1);
    EXPECT_EQ(x.Compare(prefix), 1);
}

TEST_F(BytesTest, AssignCopiesWithoutSharing)
{
    auto source = std::make_unique<UserBytes>("copied text");
    UserBytes target;
    EXPECT_EQ(target.Assign(*source), 16);
    EXPECT_NE(target.Data(), source->Data());
    source.reset();
    EXPECT_EQ(target.GetText(), "copied text");
}

TEST_F(BytesTest, KeyTextEncryptsUnderThatKeyForReEncryption)
{
    UserBytes u;
    u.SetText("note", "new password");
    // Reading always uses the wallet key: under the new key's own schedule the
    // text comes back, under the current wallet key it does not.
    const CBlowfish newKey("new password");
    EXPECT_EQ(newKey.DecryptText(u.Data(), static_cast<std::size_t>(u.Length())), "note");
    EXPECT_NE(u.GetText(), "note");

    SetDatabasePasswordSource([] { return QStringLiteral("new password"); });
    EXPECT_EQ(u.GetText(), "note");
}

TEST_F(BytesTest, SystemBytesUseTheBuiltInKey)
{
    SystemBytes s;
    s.SetText("someone@example.org");
    EXPECT_EQ(s.GetText(), "someone@example.org");
    const CBlowfish builtin(vk::kBuiltinText, vk::kBuiltinKeyLength);
    EXPECT_EQ(builtin.DecryptText(s.Data(), static_cast<std::size_t>(s.Length())), "someone@example.org");
    // Independent of the wallet key.
    SetDatabasePasswordSource([] { return QStringLiteral("something else"); });
    EXPECT_EQ(s.GetText(), "someone@example.org");
    SystemBytes empty;
    empty.SetText("");
    EXPECT_EQ(empty.Length(), 8);
}
