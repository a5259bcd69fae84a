/*
 * Checks how the client puts a request together and reads the answer, without any network. Text
 * goes through the field encodings, script addresses, header blocks and JSON bodies, and the
 * results are compared with literal strings. The built-in key encoding is also decoded by the fake
 * service's codec, so both sides have to agree. The last test parses reply texts and reads members
 * back as strict numbers or plain texts.
 */
#include <gtest/gtest.h>

#include <climits>

#include "FakeCloudCodec.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"

using namespace cloud;

// Zero bytes pad the text to the next multiple of 8, with a whole extra block when it already
// fits, and Base64 then turns each 3 bytes into 4 characters. For 100 bytes that is 104 padded, 35
// groups, 140 characters; for 8 bytes it is 16 padded, 6 groups, 24 characters.
TEST(CloudRequest, BuiltinKeyEncodingPadsToWholeBlocksAndDecodesOnTheServiceSide)
{
    struct Case
    {
        std::string text;
        std::size_t encodedLength;
    };
    const Case cases[] = {
        {"", 12},                // one block of zero bytes
        {"a@b.cd", 12},          // 6 bytes + 2 zeros
        {"ab@c.de", 12},         // 7 bytes + 1 zero
        {"abc@d.ef", 24},        // 8 bytes always get a zero block of their own
        {"pässwörd 8", 24},      // ANSI or UTF-8 bytes travel as they are
        {std::string(100, 'x'), 140},
    };
    for (const auto& c : cases) {
        const std::string field = EncodeBuiltinKey(c.text);
        EXPECT_EQ(field.size(), c.encodedLength) << c.text;
        std::string decoded;
        ASSERT_TRUE(peers::DecodeBuiltin(field, decoded)) << c.text;
        EXPECT_EQ(decoded, c.text);
        EXPECT_EQ(field, peers::EncodeBuiltin(c.text));
    }
}

TEST(CloudRequest, PlainBase64AndAddresses)
{
    EXPECT_EQ(EncodeBase64("0"), "MA==");
    // Blanks are encoded along with the text, not trimmed.
    EXPECT_EQ(EncodeBase64(" 123 "), "IDEyMyA=");
    EXPECT_EQ(EncodeBase64(""), "");
    // The sync/ folder is inserted, and the base may come with or without its closing slash;
    // neither form yields a double or a missing one.
    EXPECT_EQ(ScriptAddress("https://h/personal/webclient/", "login.php", "?a=1"),
              "https://h/personal/webclient/sync/login.php?a=1");
    EXPECT_EQ(ScriptAddress("https://h/personal/webclient", "closeSession.php"),
              "https://h/personal/webclient/sync/closeSession.php");
}

TEST(CloudRequest, HeaderBlocks)
{
    HeaderOptions plain;
    plain.contentLength = 42;
    EXPECT_EQ(BuildHeaderBlock(plain), "Content-Type:application/json\r\n"
                                       "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n"
                                       "Content-Length:42\r\n");

    HeaderOptions cookieLast = plain;
    cookieLast.withCookie = true;
    cookieLast.cookie = "PHPSESSID=abc";
    EXPECT_EQ(BuildHeaderBlock(cookieLast), "Content-Type:application/json\r\n"
                                            "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n"
                                            "Content-Length:42\r\n"
                                            "Cookie: PHPSESSID=abc\r\n");

    // Copied from cookieLast, so only the flag differs and the Cookie line moves ahead of
    // Content-Length.
    HeaderOptions cookieFirst = cookieLast;
    cookieFirst.cookieBeforeLength = true;
    EXPECT_EQ(BuildHeaderBlock(cookieFirst), "Content-Type:application/json\r\n"
                                             "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n"
                                             "Cookie: PHPSESSID=abc\r\n"
                                             "Content-Length:42\r\n");

    HeaderOptions zip;
    zip.contentType = "application/zip";
    zip.withContentLength = false;
    EXPECT_EQ(BuildHeaderBlock(zip), "Content-Type:application/zip\r\n"
                                     "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n");
}

TEST(CloudRequest, JsonBodySeparatorsAndEscaping)
{
    // Three members are needed to tell the two blank styles apart: BlankAfterFirst puts a blank
    // after the first comma alone. The empty value still yields its member.
    const auto build = [](EJsonSeparator s) { return CJsonBody(s).Add("a", "1").Add("b", "").Add("c", "3").Text(); };
    EXPECT_EQ(build(EJsonSeparator::CommaOnly), R"({"a":"1","b":"","c":"3"})");
    EXPECT_EQ(build(EJsonSeparator::BlankAfterFirst), R"({"a":"1", "b":"","c":"3"})");
    EXPECT_EQ(build(EJsonSeparator::BlankAfterEach), R"({"a":"1", "b":"", "c":"3"})");
    EXPECT_EQ(CJsonBody(EJsonSeparator::CommaOnly).Text(), "{}");
    // A value from outside cannot close its string and add members.
    EXPECT_EQ(CJsonBody(EJsonSeparator::CommaOnly).Add("strUuid", "x\",\"admin\":\"1\\\n").Text(),
              R"({"strUuid":"x\",\"admin\":\"1\\\u000a"})");
}

TEST(CloudReply, StatusValuesAreStrictTextsAreLenient)
{
    CCloudReply reply;
    ASSERT_TRUE(reply.Parse(R"({"auth":1,"save":"5","bad":"1x","neg":-3,"obj":{"a":1},"syncMethod":"2abc"})"));
    int value = 0;
    EXPECT_TRUE(reply.GetInt("auth", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(reply.GetInt("save", value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(reply.GetInt("neg", value));
    EXPECT_EQ(value, -3);
    // Quoted digits such as "5" pass above, but GetInt refuses trailing characters, objects and
    // absent members.
    EXPECT_FALSE(reply.GetInt("bad", value));
    EXPECT_FALSE(reply.GetInt("obj", value));
    EXPECT_FALSE(reply.GetInt("missing", value));
    std::string text;
    EXPECT_TRUE(reply.GetText("syncMethod", text));
    EXPECT_EQ(LeadingNumber(text), 2);
    EXPECT_TRUE(reply.Has("obj"));
    EXPECT_FALSE(reply.Has("int2Factor"));

    // Texts that are no object, the last ones JSON all the same.
    for (const char* broken : {"", "not json", R"({"auth":1)", "Access Denied", "9", " \"auth\"", "[1,2]", "true"})
        EXPECT_FALSE(reply.Parse(broken)) << broken;

    struct Case
    {
        const char* text;
        long number;
    };
    // Digits are read up to the first other character, no digits give 0, and a number too large
    // for long stops at LONG_MAX instead of wrapping.
    for (const Case& c : {Case{"", 0}, Case{"abc", 0}, Case{"12ab", 12}, Case{"-7", -7}, Case{"+3", 3},
                          Case{"1700000000", 1700000000}, Case{"99999999999999999999999", LONG_MAX}})
        EXPECT_EQ(LeadingNumber(c.text), c.number) << c.text;
}
