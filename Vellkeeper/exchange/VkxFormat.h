// The fixed texts and limits of the vKX files and the CSV export: header
// lines, the password verifier's plain text, the stand-in type of records
// without type, and how long one field may grow when it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vkx {

inline constexpr std::string_view kHeaderExportFile = "Vellkeep Export File";
inline constexpr std::string_view kHeaderVkx1 = "Vellkeep vKX File -v1.0";
inline constexpr std::string_view kHeaderVkx2 = "Vellkeep vKX File -v2.0";
inline constexpr std::string_view kHeaderVkx3 = "Vellkeep vKX File -v3.0";
inline constexpr std::string_view kHeaderVkx4 = "Vellkeep vKX File -v4.0";
// What every vKX header begins with, whatever its version.
inline constexpr std::string_view kHeaderVkxAny = "Vellkeep vKX File";
inline constexpr std::string_view kLineEnd = "\r\n";

// The plain text of the export-password verifier: encrypted as five whole
// blocks under the export key, it is what the flag line of a protected file
// carries. Writer and check use this one constant.
inline constexpr std::string_view kVerifierText = "Vellkeeper vKX export key check: correct";
static_assert(kVerifierText.size() == 40, "the verifier is five Blowfish blocks");

// A verifier line that decodes to more bytes than this is not ours.
inline constexpr std::size_t kMaxVerifierBytes = 99;
inline constexpr std::size_t kMaxVerifierLine = 200;

// Records without a known type are written under this type line.
inline constexpr std::string_view kUnfiledName = "Unfiled";
inline constexpr std::uint16_t kUnfiledIcon = 24;

// One field may decode to at most this many bytes (a line break byte counts
// as the two bytes it becomes); a longer one fails the import.
inline constexpr std::size_t kMaxFieldBytes = std::size_t{1} << 20;
// The same limit for an encrypted field, whose text is two hexadecimal digits
// a byte, with the terminating zero padded to a whole block: every text of
// up to kMaxFieldBytes bytes fits.
inline constexpr std::size_t kMaxHexFieldChars = 2 * (kMaxFieldBytes / 8 + 1) * 8;

// The byte that stands for a line break inside a plain field.
inline constexpr char kLineBreakByte = '\x0B';

// Texts per line.
inline constexpr int kValueCount = 10;
inline constexpr int kLabelCount = 10;
inline constexpr int kTypeTexts = 11;       // name and ten labels
inline constexpr int kAttachmentTexts = 3;  // name, key, stored file id
inline constexpr int kExportFields = 12;    // type name, ten values, notes; then the category

}  // namespace vkx
