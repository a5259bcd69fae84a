/*
 * Assembles the text parts of a request without sending anything: the address, the header lines,
 * the encoded fields and the JSON body. The order of header lines and the blanks between JSON
 * members follow the options given, so changing either alters the bytes on the wire.
 */
#include "cloud/CloudRequest.h"

#include <cstdio>

#include "core/Base64.h"
#include "core/Bytes.h"

namespace cloud {

std::string EncodeBuiltinKey(std::string_view text)
{
    SystemBytes encrypted;
    encrypted.SetText(text);
    return Base64Encode(encrypted.Data(), static_cast<std::uint32_t>(encrypted.Length()));
}

std::string EncodeBase64(std::string_view bytes)
{
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

std::string ScriptAddress(std::string_view baseAddress, std::string_view script, std::string_view query)
{
    std::string address(baseAddress);
    // "base" and "base/" both lead to "base/sync/login.php" for the script "login.php". The query
    // is appended as it stands, so it must bring its own '?'.
    if (!address.empty() && address.back() != '/')
        address.push_back('/');
    address += "sync/";
    address += script;
    address += query;
    return address;
}

std::string BuildHeaderBlock(const HeaderOptions& options)
{
    std::string block = "Content-Type:" + std::string(options.contentType) + "\r\n";
    block += "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n";
    const std::string cookieLine = "Cookie: " + std::string(options.cookie) + "\r\n";
    // This test and the one after the length line exclude each other, so the cookie is written at
    // most once.
    if (options.withCookie && options.cookieBeforeLength)
        block += cookieLine;
    if (options.withContentLength)
        block += "Content-Length:" + std::to_string(options.contentLength) + "\r\n";
    if (options.withCookie && !options.cookieBeforeLength)
        block += cookieLine;
    return block;
}

// Appends one member and returns the body, so calls can be chained. The key is not escaped, so it
// must hold no quote, backslash or control character; a repeated key is written twice.
CJsonBody& CJsonBody::Add(std::string_view key, std::string_view value)
{
    if (m_count > 0) {
        m_text += ",";
        // m_count still counts only the members already written: it is 1 just before the second,
        // the one place where BlankAfterFirst adds a blank.
        if (m_separator == EJsonSeparator::BlankAfterEach ||
            (m_separator == EJsonSeparator::BlankAfterFirst && m_count == 1))
            m_text += " ";
    }
    ++m_count;
    m_text += "\"";
    m_text += key;
    m_text += "\":\"";
    // Unsigned, because a plain char may be negative for UTF-8 bytes above 0x7F, which would then
    // pass the control-character test and be escaped.
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            m_text.push_back('\\');
            m_text.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            m_text += escaped;
        } else {
            m_text.push_back(static_cast<char>(c));
        }
    }
    m_text += "\"";
    return *this;
}

}  // namespace cloud
