#include "exchange/VkxReader.h"

#include <cstring>

#include "core/Blowfish.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"

namespace {

class CLineScanner
{
public:
    // hex: the text fields are encrypted (decrypted only when key is given
    // and the line keeps its texts), so their limit is that of their
    // hexadecimal text.
    CLineScanner(const char* pos, const CBlowfish* key, bool hex, ImportLine& line)
        : m_pos(pos), m_key(key), m_limit(hex ? vkx::kMaxHexFieldChars : vkx::kMaxFieldBytes), m_line(line)
    {
    }

    bool AtLineEnd() const { return IsLineEnd(m_pos); }
    const char* Pos() const { return m_pos; }
    bool Failed() const { return m_pos == nullptr; }

    // A text field, decrypted when the file is protected.
    bool Text(std::string& out)
    {
        // The hexadecimal text goes through one buffer per line, so that a
        // short text takes no allocation of its own.
        const bool decrypt = m_key && m_line.keepTexts;
        std::string& read = m_line.keepTexts && !decrypt ? out : m_field;
        m_pos = ReadCsvField(m_pos, read, m_limit);
        if (!m_pos)
            return false;
        if (decrypt) {
            DecryptHexField(m_field, *m_key);
            out.assign(m_field);
        }
        // A text not kept is not decrypted: its first block tells whether
        // it is empty, once nothing else of the line has told it holds any.
        if (!m_line.hasContent)
            m_line.hasContent = decrypt ? !out.empty() : m_key ? HexFieldHoldsText(m_field, *m_key) : !read.empty();
        return true;
    }
    // Up to count texts, fewer when the line ends first.
    bool Texts(std::vector<std::string>& out, int count)
    {
        for (int i = 0; i < count && !AtLineEnd(); ++i) {
            out.emplace_back();
            if (!Text(out.back()))
                return false;
        }
        return true;
    }
    // A number field (icon, mask); one written, "0" too, is content.
    bool Number(std::uint16_t& out)
    {
        m_pos = ReadCsvField(m_pos, m_field, vkx::kMaxFieldBytes);
        if (!m_pos)
            return false;
        out = static_cast<std::uint16_t>(ParseIntText(m_field));
        m_line.hasContent = m_line.hasContent || !m_field.empty();
        return true;
    }
    bool Flag(bool& out)
    {
        m_pos = ReadFlagField(m_pos, out);
        return m_pos != nullptr;
    }

private:
    const char* m_pos;
    const CBlowfish* m_key;
    std::size_t m_limit;
    ImportLine& m_line;
    // The hexadecimal text of a field, or any text not kept.
    std::string m_field;
};

bool IsVkxHeader(const char* text)
{
    for (std::string_view header : {vkx::kHeaderVkx1, vkx::kHeaderVkx2, vkx::kHeaderVkx3, vkx::kHeaderVkx4}) {
        if (StartsWith(text, header))
            return true;
    }
    return false;
}

}  // namespace

const char* ReadVkxLine(int version, const char* pos, const CBlowfish* key, bool hex, ImportLine& line,
                        EParseStatus& status)
{
    if (StartsWith(pos, version == 3 ? vkx::kHeaderVkx3 : vkx::kHeaderVkx4))
        pos = SkipToNextLine(SkipToNextLine(pos));
    pos = SkipLineBreaks(pos);
    if (*pos == '\0') {
        status = EParseStatus::End;
        return nullptr;
    }

    CLineScanner scan(pos, key, hex || key, line);
    const auto done = [&](bool ok) -> const char* {
        if (!ok) {
            status = EParseStatus::FieldTooLong;
            return nullptr;
        }
        status = EParseStatus::Line;
        return SkipToNextLine(scan.Pos());
    };

    if (!scan.Flag(line.isTypeLine) || !scan.Number(line.icon))
        return done(false);
    // The lists get their room at once, not by growing text by text; a line
    // object read into again keeps it.
    if (line.isTypeLine) {
        line.values.reserve(vkx::kTypeTexts);
        if (!scan.Texts(line.values, vkx::kTypeTexts))
            return done(false);
        return done(scan.AtLineEnd() || scan.Number(line.mask));
    }

    line.values.reserve(vkx::kValueCount + 1);  // and the notes
    if (!scan.Texts(line.values, vkx::kValueCount))
        return done(false);
    if (version == 4) {
        // Always three texts; at the line end they read as empty ones.
        line.custom.reserve(vkx::kAttachmentTexts);
        for (int i = 0; i < vkx::kAttachmentTexts; ++i) {
            line.custom.emplace_back();
            if (!scan.Text(line.custom.back()))
                return done(false);
        }
    }
    if (scan.AtLineEnd())
        return done(true);
    line.labels.reserve(vkx::kLabelCount);
    if (!scan.Number(line.mask) || !scan.Texts(line.labels, vkx::kLabelCount))
        return done(false);
    if (!scan.AtLineEnd() && !scan.Text(line.category))
        return done(false);
    std::string notes;
    if (!scan.AtLineEnd() && !scan.Text(notes))
        return done(false);
    line.values.push_back(std::move(notes));
    return done(true);
}

const char* ReadVkx3Line(const char* pos, const CBlowfish* key, ImportLine& line, EParseStatus& status)
{
    return ReadVkxLine(3, pos, key, key != nullptr, line, status);
}

const char* ReadVkx4Line(const char* pos, const CBlowfish* key, ImportLine& line, EParseStatus& status)
{
    return ReadVkxLine(4, pos, key, key != nullptr, line, status);
}

bool IsVkxFileEncrypted(const char* text)
{
    bool flag = false;
    return ReadFlagField(SkipToNextLine(text), flag) != nullptr && flag;
}

int CheckVkxPassword(const char* text, const CBlowfish* key)
{
    if (!IsVkxHeader(text))
        return -1;
    bool flag = false;
    const char* pos = ReadFlagField(SkipToNextLine(text), flag);
    if (!pos || !flag)
        return 0;
    if (!key)
        return 1;
    std::string line;
    ReadLineText(pos, line, vkx::kMaxVerifierLine);
    std::string bytes;
    ReadHexField(line.c_str(), bytes);
    if (bytes.size() != vkx::kVerifierText.size() || bytes.size() > vkx::kMaxVerifierBytes)
        return 1;
    key->DecryptBlocks(bytes.data(), bytes.data(), bytes.size());
    return bytes == vkx::kVerifierText ? 0 : 1;
}
