#include "exchange/VkxFields.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/Blowfish.h"
#include "exchange/VkxFormat.h"

namespace {

// Blanks that may surround a field. Line ends are not among them, so a field
// never reaches into the next line, and neither is the line-break byte, which
// is data.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f';
}

const char* SkipBlanks(const char* pos)
{
    while (IsBlank(*pos))
        ++pos;
    return pos;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where an encrypted field's digits start: blanks before them are no part.
std::size_t HexDigitsStart(std::string_view field)
{
    std::size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || field[at] == '\t'))
        ++at;
    return at;
}

// Not a line end, the end, a quote or the line-break byte.
bool IsOrdinary(char c)
{
    return c != '\0' && c != '\r' && c != '\n' && c != '"' && c != vkx::kLineBreakByte;
}

bool IsSpaceOrBreak(char c)
{
    return IsBlank(c) || c == '\r' || c == '\n' || c == '\v';
}

}  // namespace

const char* ReadCsvField(const char* pos, std::string& out, std::size_t limit)
{
    out.clear();
    pos = SkipBlanks(pos);
    const bool beganQuoted = *pos == '"';
    bool quoted = beganQuoted;
    if (beganQuoted)
        ++pos;
    while (!IsLineEnd(pos)) {
        // Ordinary bytes are copied a run at a time.
        const char* run = pos;
        while (IsOrdinary(*run) && (quoted || *run != ','))
            ++run;
        if (run != pos) {
            out.append(pos, static_cast<std::size_t>(run - pos));
            pos = run;
            if (out.size() > limit)
                return nullptr;
            continue;
        }
        const char c = *pos;
        if (quoted) {
            if (c == '"') {
                if (pos[1] == '"') {
                    out += '"';
                    pos += 2;
                } else {
                    quoted = false;
                    ++pos;
                }
                continue;
            }
        } else if (c == ',') {
            break;
        } else if (c == '"' && beganQuoted) {
            quoted = true;
            ++pos;
            continue;
        }
        if (c == vkx::kLineBreakByte)
            out += "\r\n";
        else
            out += c;
        ++pos;
        if (out.size() > limit)
            return nullptr;
    }
    if (!beganQuoted) {
        while (!out.empty() && IsBlank(out.back()))
            out.pop_back();
    }
    if (*pos == ',')
        ++pos;
    return SkipBlanks(pos);
}

const char* ReadFlagField(const char* pos, bool& flag)
{
    std::string field;
    pos = ReadCsvField(pos, field);
    flag = !field.empty() && field[0] == 'T';
    return pos;
}

const char* ReadIntField(const char* pos, int& value)
{
    std::string field;
    pos = ReadCsvField(pos, field);
    value = pos ? ParseIntText(field) : 0;
    return pos;
}

int ParseIntText(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    long long number = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        number = number * 10 + (field[i] - '0');
        if (number > INT_MAX) {
            number = INT_MAX;
            break;
        }
    }
    return static_cast<int>(negative ? -number : number);
}

const char* ReadHexField(const char* pos, std::string& out)
{
    while (*pos == ' ' || *pos == '\t')
        ++pos;
    for (;;) {
        const int high = HexDigit(*pos);
        if (high < 0)
            break;
        const int low = HexDigit(pos[1]);
        if (low < 0) {
            ++pos;  // the unpaired digit is dropped; its successor ends the field
            break;
        }
        out += static_cast<char>(high * 16 + low);
        pos += 2;
    }
    return *pos == '\0' ? pos : pos + 1;
}

const char* SkipToNextLine(const char* pos)
{
    while (!IsLineEnd(pos))
        ++pos;
    return SkipLineBreaks(pos);
}

const char* SkipLineBreaks(const char* pos)
{
    while (*pos == '\r' || *pos == '\n')
        ++pos;
    return pos;
}

const char* ReadLineText(const char* pos, std::string& out, std::size_t capacity)
{
    out.clear();
    for (;;) {
        const char* start = pos;
        while (!IsLineEnd(pos)) {
            if (out.size() < capacity)
                out += *pos;
            ++pos;
        }
        const bool copied = pos != start;
        if (*pos == '\r') {
            ++pos;
            if (*pos == '\r') {
                ++pos;
                if (*pos == '\n')
                    ++pos;
            } else if (*pos == '\n') {
                ++pos;
            }
        } else if (*pos == '\n') {
            ++pos;
            if (*pos == '\r' || *pos == '\n')
                ++pos;
        }
        if (copied || *pos == '\0')
            return pos;
    }
}

bool StartsWith(const char* text, std::size_t length, std::string_view prefix)
{
    return length >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

bool StartsWith(const char* text, std::string_view prefix)
{
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

void DecryptHexField(std::string& field, const CBlowfish& key)
{
    // Decoded in place: each byte takes the room of its two digits.
    std::size_t read = HexDigitsStart(field);
    std::size_t written = 0;
    for (; read + 1 < field.size(); read += 2) {
        const int high = HexDigit(field[read]);
        const int low = HexDigit(field[read + 1]);
        if (high < 0 || low < 0)
            break;
        field[written++] = static_cast<char>(high * 16 + low);
    }
    written = written / 8 * 8;  // a torn last block holds no text
    key.DecryptBlocks(field.data(), field.data(), written);
    field.resize(std::min(written, field.find('\0')));
}

bool HexFieldHoldsText(std::string_view field, const CBlowfish& key)
{
    // The text ends at its first zero byte and a torn block holds none, so
    // the first whole block decides.
    std::uint8_t block[8];
    std::size_t read = HexDigitsStart(field);
    for (std::uint8_t& byte : block) {
        if (read + 1 >= field.size())
            return false;
        const int high = HexDigit(field[read]);
        const int low = HexDigit(field[read + 1]);
        if (high < 0 || low < 0)
            return false;
        byte = static_cast<std::uint8_t>(high * 16 + low);
        read += 2;
    }
    key.DecryptBlocks(block, block, sizeof block);
    return block[0] != 0;
}

void AppendText(std::string& out, std::string_view text)
{
    out.append(text);
}

void WriteFlagField(std::string& out, bool flag, bool comma)
{
    out += flag ? 'T' : 'F';
    if (comma)
        out += ',';
}

void WriteIntField(std::string& out, long long value, bool comma)
{
    out += std::to_string(value);
    if (comma)
        out += ',';
}

void WriteHexField(std::string& out, const void* bytes, std::size_t length, bool comma)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    const std::size_t at = out.size();
    out.resize(at + 2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        out[at + 2 * i] = digits[p[i] >> 4];
        out[at + 2 * i + 1] = digits[p[i] & 0x0F];
    }
    if (comma)
        out += ',';
}

std::string QuoteCsvField(std::string_view text)
{
    const bool quote = text.find_first_of(",\"") != std::string_view::npos ||
                       (!text.empty() && (IsSpaceOrBreak(text.front()) || IsSpaceOrBreak(text.back())));
    std::string out;
    out.reserve(text.size() + 2);
    if (quote)
        out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\r') {
            out += vkx::kLineBreakByte;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += vkx::kLineBreakByte;
        } else {
            out += c;
        }
    }
    if (quote)
        out += '"';
    return out;
}

bool FitsVkxField(std::string_view text, bool encrypted)
{
    // Asked of every text a file holds: FittingVkxLength's answer, without
    // its walk where the length alone tells.
    const std::size_t length = std::min(text.size(), text.find('\0'));
    if (encrypted || length > vkx::kMaxFieldBytes)
        return length <= vkx::kMaxFieldBytes;
    // Every line break reads back as CR LF, whatever form it was written from.
    std::size_t readBack = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < length && text[i + 1] == '\n')
            ++i;
        readBack += (c == '\r' || c == '\n' || c == vkx::kLineBreakByte) ? 2 : 1;
    }
    return readBack <= vkx::kMaxFieldBytes;
}

std::size_t FittingVkxLength(std::string_view text, bool encrypted)
{
    const std::size_t length = std::min(text.size(), text.find('\0'));
    std::size_t fits = std::min(length, vkx::kMaxFieldBytes);
    if (!encrypted) {
        // Every line break reads back as CR LF, whatever form it was written
        // from.
        std::size_t readBack = 0;
        std::size_t i = 0;
        while (i < length) {
            const char c = text[i];
            const std::size_t bytes = c == '\r' && i + 1 < length && text[i + 1] == '\n' ? 2 : 1;
            const std::size_t held = (c == '\r' || c == '\n' || c == vkx::kLineBreakByte) ? 2 : 1;
            if (readBack + held > vkx::kMaxFieldBytes)
                break;
            readBack += held;
            i += bytes;
        }
        fits = i;
    }
    // A cut text ends before the character it would split.
    if (fits < length) {
        while (fits > 0 && (static_cast<unsigned char>(text[fits]) & 0xC0) == 0x80)
            --fits;
    }
    return fits;
}

void WriteVkxField(std::string& out, const CBlowfish* key, std::string_view text)
{
    if (!key) {
        out += QuoteCsvField(text);
        return;
    }
    // The text ends at its first zero byte, as every stored text does. The
    // empty text is one block of zeros, as other readers of these files
    // expect; it reads back as empty, and so does an empty field.
    const std::size_t length = std::min(text.size(), text.find('\0'));
    const std::size_t size = (length / 8 + 1) * 8;
    // Most fields are short: their blocks stay on the stack.
    std::uint8_t small[256];
    std::vector<std::uint8_t> large;
    std::uint8_t* block = small;
    if (size > sizeof small) {
        large.resize(size);
        block = large.data();
    }
    std::memcpy(block, text.data(), length);
    std::memset(block + length, 0, size - length);
    key->EncryptBlocks(block, block, size);
    WriteHexField(out, block, size, false);
}
