// The field scanners and emitters of the vKX files and the CSV export.
//
// Scanners take a position in a NUL-terminated text and return the position
// after what they read. A scanner never reads past the end of the line it
// starts on (CR, LF or the end of the text): a field that is still open when
// its line ends (an unterminated quote included) ends there. A scanner that
// returns null has met a field longer than its limit (vkx::kMaxFieldBytes
// unless said otherwise).
//
// Emitters append to a growing output text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/VkxFormat.h"

class CBlowfish;

// ---- scanners
inline bool IsLineEnd(const char* pos)
{
    return *pos == '\0' || *pos == '\r' || *pos == '\n';
}

// One plain field: leading blanks skipped; quoted ("" stands for one quote)
// or open (ending at a comma); the line-break byte 0x0B becomes CR LF; an
// open field loses its trailing blanks. Afterwards one comma and the blanks
// after it are skipped. Null when the field grows past limit bytes.
const char* ReadCsvField(const char* pos, std::string& out, std::size_t limit = vkx::kMaxFieldBytes);
// A field whose first character is "T".
const char* ReadFlagField(const char* pos, bool& flag);
// A field read as a decimal number (an optional sign, then its leading
// digits; 0 without digits; saturated at the int range).
const char* ReadIntField(const char* pos, int& value);
// The decimal value of a number field's text, as ReadIntField reads it.
int ParseIntText(std::string_view field);
// Skips blanks, then reads pairs of upper-case hexadecimal digits into bytes
// (appended to out) and stops at the first other character, which it
// consumes unless it is the end of the text. An unpaired last digit is dropped.
const char* ReadHexField(const char* pos, std::string& out);
// To the first CR or LF (or the end), then past every CR and LF that follow.
const char* SkipToNextLine(const char* pos);
// Past CR and LF characters.
const char* SkipLineBreaks(const char* pos);
// One line without its line end, at most capacity characters kept; empty
// lines are skipped. Stops at the end of the text.
const char* ReadLineText(const char* pos, std::string& out, std::size_t capacity);
// The first length bytes of text begin with prefix.
bool StartsWith(const char* text, std::size_t length, std::string_view prefix);
// The same for a NUL-terminated text.
bool StartsWith(const char* text, std::string_view prefix);

// Replaces an encrypted field's hexadecimal text by the text it decrypts to
// (whole blocks only, ending at the first zero byte).
void DecryptHexField(std::string& field, const CBlowfish& key);
// Whether that text would not be empty, told from the field's first block
// alone.
bool HexFieldHoldsText(std::string_view field, const CBlowfish& key);

// ---- emitters
void AppendText(std::string& out, std::string_view text);
void WriteFlagField(std::string& out, bool flag, bool comma);
void WriteIntField(std::string& out, long long value, bool comma);
void WriteHexField(std::string& out, const void* bytes, std::size_t length, bool comma);
// The plain form of a text: in double quotes (each quote doubled) when it
// holds a comma or a quote, or begins or ends with white space or a line
// break; every line break (CR LF, lone CR, lone LF) becomes the byte 0x0B.
std::string QuoteCsvField(std::string_view text);
// Without key the plain form; with key the text and its terminating zero,
// zero-padded to whole blocks, encrypted and written as hexadecimal.
void WriteVkxField(std::string& out, const CBlowfish* key, std::string_view text);
// The readers take the text back from its field (plain, or encrypted when
// encrypted is set) without passing their limit.
bool FitsVkxField(std::string_view text, bool encrypted);
// How many leading bytes of the text the readers take back from its field
// without passing their limit: the text to its first zero byte when it fits,
// else as many whole UTF-8 characters as fit.
std::size_t FittingVkxLength(std::string_view text, bool encrypted);
