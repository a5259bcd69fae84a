// libFuzzer target for the import readers: any text must be detected, read
// line by line with and without a key, and checked against a password,
// without reading outside the text and with every line moving forward.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Blowfish.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxReader.h"

namespace {

EParseStatus ReadEveryLine(EImportFormat kind, const std::string& text, const CBlowfish* key)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* pos = begin;
    EParseStatus status = EParseStatus::Line;
    for (;;) {
        ImportLine line;
        const char* next = ParseImportFile(kind, pos, key, line, status);
        if (!next)
            break;
        if (next <= pos || next > end)
            std::abort();
        pos = next;
    }
    if (status == EParseStatus::Line)
        std::abort();
    return status;
}

// The starts of the lines a walk finds can be a record or a type, and the
// rows it finds too short, as the import's first pass should keep and count
// them.
std::vector<const char*> KeptLines(EImportFormat kind, const std::string& text, const CBlowfish* key, int& shortRows)
{
    std::vector<const char*> kept;
    EParseStatus status = EParseStatus::Line;
    ImportLine line;
    for (const char* pos = text.c_str(); pos;) {
        const char* next = ParseImportFile(kind, pos, key, line, status);
        if (next && !IsNoRecordLine(line))
            kept.push_back(pos);
        else if (next && line.hasContent)
            ++shortRows;
        pos = next;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The import driver reads a file up to its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::min(text.size(), text.find('\0')));

    const EImportFormat detected = DetectImportFormat(text.c_str(), std::min(text.size(), kDetectBytes));
    static const CBlowfish key(std::string_view("fuzz"));
    IsVkxFileEncrypted(text.c_str());
    CheckVkxPassword(text.c_str(), &key);
    CheckVkxPassword(text.c_str(), nullptr);

    // Every reader over every input, whatever its header says.
    // The import's first pass (no decryption) must fail exactly where the
    // reading does.
    for (EImportFormat kind : {fmtExportFile, fmtVkx3, fmtVkx4}) {
        if (ScanImportFile(kind, text.c_str(), false) != ReadEveryLine(kind, text, nullptr) ||
            ScanImportFile(kind, text.c_str(), true) != ReadEveryLine(kind, text, &key))
            std::abort();
        // The pass that keeps line starts decrypts nothing, yet leaves out
        // and counts the lines the decrypting walk makes nothing of.
        for (const CBlowfish* k : {static_cast<const CBlowfish*>(nullptr), &key}) {
            std::vector<const char*> starts;
            int shortRows = 0;
            int walkedShortRows = 0;
            ScanImportFile(kind, text.c_str(), k, starts, shortRows);
            if (starts != KeptLines(kind, text, k, walkedShortRows) || shortRows != walkedShortRows)
                std::abort();
        }
    }
    ReadEveryLine(detected, text, nullptr);
    return 0;
}
