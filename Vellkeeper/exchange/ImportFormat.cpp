#include "exchange/ImportFormat.h"

#include <cstring>
#include <string_view>

#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxReader.h"

bool IsPrintableText(const char* text, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool printable = (c >= 9 && c <= 13) || c == 29 || c >= 32;
        if (!printable)
            return false;
    }
    return true;
}

namespace {

// The kind of a text whose first line is the whole header of a file the
// program reads (fmtText when it is none): the header, then the line end.
EImportFormat OwnReadableKind(const char* text, std::size_t length)
{
    const struct
    {
        std::string_view header;
        EImportFormat kind;
    } own[] = {{vkx::kHeaderVkx4, fmtVkx4}, {vkx::kHeaderVkx3, fmtVkx3}, {vkx::kHeaderExportFile, fmtExportFile}};
    for (const auto& [header, kind] : own) {
        if (length > header.size() && StartsWith(text, length, header) &&
            (text[header.size()] == '\r' || text[header.size()] == '\n'))
            return kind;
    }
    return fmtText;
}

}  // namespace

EImportFormat DetectImportFormat(const char* text, std::size_t length)
{
    // The program's own files carry every text as it was kept, control
    // characters included (pasted terminal text, a handheld's note), so a
    // file under one of the headers it reads is that file whatever bytes
    // follow its header line; its readers take every byte but the zero that
    // ends the text.
    if (const EImportFormat own = OwnReadableKind(text, length); own != fmtText)
        return own;
    if (!IsPrintableText(text, length))
        return fmtBinary;
    if (StartsWith(text, length, vkx::kHeaderVkxAny)) {
        if (StartsWith(text, length, vkx::kHeaderVkx1))
            return fmtVkx1;
        if (StartsWith(text, length, vkx::kHeaderVkx2))
            return fmtVkx2;
        if (StartsWith(text, length, vkx::kHeaderVkx3))
            return fmtVkx3;
        if (StartsWith(text, length, vkx::kHeaderVkx4))
            return fmtVkx4;
        return fmtVkxOther;
    }
    // A text shorter than a header is compared over its own length, so the
    // bare "Vellkeep vKX File" above is another version, not plain text.
    if (StartsWith(text, length, vkx::kHeaderExportFile))
        return fmtExportFile;
    if (StartsWith(text, length, "CryptInfo Export"))
        return fmtCryptInfo;
    if (StartsWith(text, length, "#Yaps Data"))
        return fmtYaps;
    if (StartsWith(text, length, "Mobile AM Export:"))
        return fmtMobileAM;
    return fmtText;
}

bool HasImportReader(EImportFormat kind)
{
    return kind == fmtExportFile || kind == fmtVkx3 || kind == fmtVkx4;
}

namespace {

const char* ParseLine(EImportFormat kind, const char* pos, const CBlowfish* key, bool hex, ImportLine& line,
                      EParseStatus& status)
{
    line.Reset();
    if (!pos) {
        status = EParseStatus::End;
        return nullptr;
    }
    const char* next = nullptr;
    switch (kind) {
    case fmtExportFile:
        next = ReadExportFileLine(pos, line, status);
        break;
    case fmtVkx3:
        next = ReadVkxLine(3, pos, key, hex, line, status);
        break;
    case fmtVkx4:
        next = ReadVkxLine(4, pos, key, hex, line, status);
        break;
    default:
        status = EParseStatus::Unsupported;
        return nullptr;
    }
    // Every line read moves on, so a caller's loop always ends.
    if (next && next <= pos)
        next = *pos == '\0' ? nullptr : SkipToNextLine(pos + 1);
    return next;
}

}  // namespace

const char* ParseImportFile(EImportFormat kind, const char* pos, const CBlowfish* key, ImportLine& line,
                            EParseStatus& status)
{
    return ParseLine(kind, pos, key, key != nullptr, line, status);
}

EParseStatus ScanImportFile(EImportFormat kind, const char* text, bool protectedFile)
{
    EParseStatus status = EParseStatus::End;
    ImportLine line;
    for (const char* pos = text; pos;)
        pos = ParseLine(kind, pos, nullptr, protectedFile, line, status);
    return status;
}

EParseStatus ScanImportFile(EImportFormat kind, const char* text, const CBlowfish* key,
                            std::vector<const char*>& lineStarts, int& shortRows)
{
    // A place for every line that can start at once: a list grown as it
    // goes is copied at each doubling into fresh memory, which after a large
    // wallet's load the system hands out a page at a time. Only a line with
    // something besides blanks, commas and quotes can be kept: a file padded
    // with empty lines, lines of blanks or rows of empty fields reserves
    // nothing for them. A line that starts with anything else is told at its
    // first byte.
    const auto padding = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '"' || c == '\r'; };
    std::size_t lines = 1;
    for (const char* at = text; (at = std::strchr(at, '\n')); ++at) {
        const char* c = at + 1;
        while (padding(*c))
            ++c;
        if (*c != '\n' && *c != '\0')
            ++lines;
        at = c - 1;
    }
    lineStarts.reserve(lineStarts.size() + lines);
    EParseStatus status = EParseStatus::End;
    ImportLine line;
    line.keepTexts = false;
    for (const char* pos = text; pos;) {
        const char* next = ParseLine(kind, pos, key, key != nullptr, line, status);
        // A line counts when the walk goes on from it, as the import's does.
        if (next) {
            if (!IsNoRecordLine(line))
                lineStarts.push_back(pos);
            else if (line.hasContent)
                ++shortRows;
        }
        pos = next;
    }
    return status;
}

bool IsNoRecordLine(const ImportLine& line)
{
    // A record row needs its type name (a CSV row's first text, else the
    // type line's), ten values and the notes; with fewer than the ten values
    // and the notes it is too short whichever way it takes its type.
    return !line.hasContent ||
           (!line.isTypeLine && line.values.size() < static_cast<std::size_t>(vkx::kValueCount) + 1);
}

const char* ReadExportFileLine(const char* pos, ImportLine& line, EParseStatus& status)
{
    if (StartsWith(pos, vkx::kHeaderExportFile))
        pos = SkipToNextLine(pos);
    pos = SkipLineBreaks(pos);
    if (*pos == '\0') {
        status = EParseStatus::End;
        return nullptr;
    }
    status = EParseStatus::FieldTooLong;
    line.values.reserve(vkx::kExportFields);
    while (!IsLineEnd(pos) && line.values.size() < static_cast<std::size_t>(vkx::kExportFields)) {
        line.values.emplace_back();
        pos = ReadCsvField(pos, line.values.back());
        if (!pos)
            return nullptr;
        line.hasContent = line.hasContent || !line.values.back().empty();
    }
    if (!IsLineEnd(pos)) {
        pos = ReadCsvField(pos, line.category);
        if (!pos)
            return nullptr;
        line.hasContent = line.hasContent || !line.category.empty();
    }
    status = EParseStatus::Line;
    // Fields past the category belong to no column; the next line starts afresh.
    return SkipToNextLine(pos);
}
