// The pieces every cloud request is built from: the script's address, the
// header block, the field encodings and the JSON body, each sent byte for
// byte as the service expects it.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

// Built-in-key encoding: the text (up to its first NUL) zero-padded to the
// next multiple of 8 bytes above its length, Blowfish-ECB-encrypted under the
// built-in key, then base64 with "=" padding. 8 bytes of text become 16.
std::string EncodeBuiltinKey(std::string_view text);
// Plain base64 of the bytes, with "=" padding.
std::string EncodeBase64(std::string_view bytes);

// Base address (a trailing '/' is added when missing) + "sync/" + script +
// query string.
std::string ScriptAddress(std::string_view baseAddress, std::string_view script, std::string_view query = {});

struct HeaderOptions
{
    std::string_view contentType = "application/json";
    bool withContentLength = true;
    std::size_t contentLength = 0;
    bool withCookie = false;
    std::string_view cookie;
    // One script sends its "Cookie: " line before "Content-Length:".
    bool cookieBeforeLength = false;
};

// "Content-Type:", "User-Agent:", "Content-Length:" (no blank after the
// colons) and "Cookie: ", each line ending in CRLF.
std::string BuildHeaderBlock(const HeaderOptions& options);

// The blanks between members differ from script to script.
enum class EJsonSeparator
{
    CommaOnly,        // {"a":"1","b":"2"}
    BlankAfterFirst,  // {"a":"1", "b":"2","c":"3"}
    BlankAfterEach,   // {"a":"1", "b":"2", "c":"3"}
};

// A request body: one JSON object whose values are all strings. Values are
// written as given except that '"', '\' and control characters are escaped,
// so a value can never end its string early; encoded values never hold them.
class CJsonBody
{
public:
    explicit CJsonBody(EJsonSeparator separator) : m_separator(separator) {}
    CJsonBody& Add(std::string_view key, std::string_view value);
    std::string Text() const { return m_text + "}"; }

private:
    EJsonSeparator m_separator;
    int m_count = 0;
    std::string m_text = "{";
};

}  // namespace cloud
