/*
 * Appends finished lines to the caller's text, so the calls have to follow the order of the file:
 * the header first, then the data lines. Type lines, record lines and record lines with ready-made
 * labels all go through WriteDataLine, which fixes the field order; CSV lines take a path of their
 * own that uses no key. One key has to serve a whole file, because the verifier in the flag line
 * is what a password is checked against before the fields are decrypted.
 */
#include "exchange/VkxLines.h"

#include <algorithm>

#include "core/Blowfish.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"

namespace {

std::string_view HeaderOf(EImportFormat kind)
{
    switch (kind) {
    case fmtExportFile:
        return vkx::kHeaderExportFile;
    case fmtVkx1:
        return vkx::kHeaderVkx1;
    case fmtVkx2:
        return vkx::kHeaderVkx2;
    case fmtVkx3:
        return vkx::kHeaderVkx3;
    default:
        return vkx::kHeaderVkx4;
    }
}

void WriteTextAndComma(std::string& out, const CBlowfish* key, std::string_view text)
{
    WriteVkxField(out, key, text);
    out += ',';
}

}  // namespace

void WriteVkxHeader(EImportFormat kind, std::string& out, const CBlowfish* key)
{
    out.append(HeaderOf(kind));
    out.append(vkx::kLineEnd);
    if (kind == fmtVkx4)
        WriteVkxFlagLine(out, key);
}

void WriteVkxFlagLine(std::string& out, const CBlowfish* key)
{
    if (!key) {
        WriteFlagField(out, false, false);
    } else {
        // Encrypted directly, not through WriteVkxField, which would add a block for the
        // terminating zero: 40 bytes would become 48, and CheckVkxPassword accepts exactly 40.
        // They come out as 80 digits.
        std::string block(vkx::kVerifierText);
        key->EncryptBlocks(block.data(), block.data(), block.size());
        WriteFlagField(out, true, true);
        WriteHexField(out, block.data(), block.size(), false);
    }
    out.append(vkx::kLineEnd);
}

void WriteVkxRecordLine(std::string& out, EImportFormat kind, const CBlowfish* key,
                        const std::vector<std::string>& texts, std::uint16_t mask,
                        const std::vector<std::string>& labels, std::string_view category,
                        const std::vector<std::string>& custom, std::uint16_t icon)
{
    // The two forms expect different texts: the CSV line starts with the type name and drops key,
    // mask, labels, custom and icon.
    if (kind == fmtExportFile)
        WriteCsvExportLine(out, texts, category);
    else
        WriteVkxDataLine(out, kind, key, texts, mask, labels, category, custom, icon, false);
}

void WriteVkxTypeLine(std::string& out, EImportFormat kind, const CBlowfish* key,
                      const std::vector<std::string>& texts, std::uint16_t mask, std::uint16_t icon)
{
    WriteVkxDataLine(out, kind, key, texts, mask, {}, {}, {}, icon, true);
}

namespace {

// encodedLabels, when not null, stands for labels.
void WriteDataLine(std::string& out, const CBlowfish* key, const std::vector<std::string>& texts,
                   std::uint16_t mask, const std::vector<std::string>& labels, const std::string_view* encodedLabels,
                   std::string_view category, const std::vector<std::string>& custom, std::uint16_t icon,
                   bool typeLine)
{
    // Fields are told apart by position alone and short lists are not padded here. A reader of
    // version 4 takes ten values, three custom texts, the mask and ten labels, so with nine values
    // the first custom text would be read as the tenth value. A type line likewise needs all
    // eleven texts before its mask.
    std::size_t count = texts.size();
    if (!typeLine)
        count = std::min<std::size_t>(count, vkx::kValueCount);  // the eleventh text is the notes
    WriteFlagField(out, typeLine, true);
    WriteIntField(out, icon, true);
    for (std::size_t i = 0; i < count; ++i)
        WriteTextAndComma(out, key, texts[i]);
    for (const std::string& text : custom)
        WriteTextAndComma(out, key, text);
    WriteIntField(out, mask, true);
    if (!typeLine) {
        // The pointer decides, not the length. The encoded labels already end in a comma and must
        // come from the same key as the rest of the line.
        if (encodedLabels)
            out.append(*encodedLabels);
        else
            for (const std::string& label : labels)
                WriteTextAndComma(out, key, label);
        WriteTextAndComma(out, key, category);
        // The last field, so no comma follows; without an eleventh text it is written as an empty
        // one.
        WriteVkxField(out, key, texts.size() > vkx::kValueCount ? std::string_view(texts[vkx::kValueCount])
                                                                : std::string_view());
    }
    out.append(vkx::kLineEnd);
}

}  // namespace

void WriteVkxDataLine(std::string& out, EImportFormat /*kind*/, const CBlowfish* key,
                      const std::vector<std::string>& texts, std::uint16_t mask,
                      const std::vector<std::string>& labels, std::string_view category,
                      const std::vector<std::string>& custom, std::uint16_t icon, bool typeLine)
{
    WriteDataLine(out, key, texts, mask, labels, nullptr, category, custom, icon, typeLine);
}

std::string EncodeVkxLabels(const CBlowfish* key, const std::vector<std::string>& labels)
{
    std::string out;
    for (const std::string& label : labels)
        WriteTextAndComma(out, key, label);
    return out;
}

void WriteVkxRecordLineWithLabels(std::string& out, const CBlowfish* key, const std::vector<std::string>& texts,
                                  std::uint16_t mask, std::string_view encodedLabels, std::string_view category,
                                  const std::vector<std::string>& custom, std::uint16_t icon)
{
    WriteDataLine(out, key, texts, mask, {}, &encodedLabels, category, custom, icon, false);
}

void WriteCsvExportLine(std::string& out, const std::vector<std::string>& texts, std::string_view category)
{
    // Missing texts become empty fields, which keeps the category in the thirteenth place: with
    // five texts, fields six to twelve are empty.
    for (std::size_t i = 0; i < static_cast<std::size_t>(vkx::kExportFields); ++i) {
        out += QuoteCsvField(i < texts.size() ? std::string_view(texts[i]) : std::string_view());
        out += ',';
    }
    out += QuoteCsvField(category);
    out.append(vkx::kLineEnd);
}
