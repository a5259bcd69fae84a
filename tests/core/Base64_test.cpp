#include <gtest/gtest.h>

#include <string>

#include "core/Base64.h"

namespace {
std::string Encode(const std::string& s)
{
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()),
                        static_cast<std::uint32_t>(s.size()));
}
} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
    // Every byte value, with NULs, and both alphabet ends (+ and /).
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    const std::string encoded = Encode(all);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(Base64Decode(encoded), all);
    EXPECT_EQ(Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodeStopsAtTheFirstForeignCharacter)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vYmE", "fooba"}, // three characters without '=' still give two bytes
        {"Zm9vYg", "foob"},
        {"Zm9vY", "foo"},      // a lone character gives nothing
        {"Zm9v\nYmFy", "foo"}, // a line break ends the text
        {"Zm9v YmFy", "foo"},
        {"Zm9v-_Fy", "foo"}, // URL-safe characters are foreign
        {"=Zm9v", ""},
        {"Zg==Zm9v", "f"}, // nothing after the first '='
        {"", ""},
    };
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(Base64Decode(text), plain) << text;
}
