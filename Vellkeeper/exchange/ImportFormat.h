// What kind of file an import file is, and the dispatch of its lines to the
// reader of that kind. Only the CSV export and vKX versions 3 and 4 have
// readers; the other kinds are recognised to be refused.
#pragma once

#include <cstddef>
#include <vector>

#include "exchange/ImportLine.h"

class CBlowfish;

enum EImportFormat : int
{
    fmtExportFile = 1,  // "Vellkeep Export File"
    fmtVkx1 = 2,
    fmtVkx2 = 3,
    fmtVkx3 = 4,
    fmtVkx4 = 5,
    fmtVkxOther = 6,    // "Vellkeep vKX File" with any other version
    fmtCryptInfo = 7,
    fmtCsv = 8,         // never detected
    fmtYaps = 9,
    fmtMobileAM = 10,
    fmtCardText = 11,   // never detected
    fmt1Password = 12,  // never detected
    fmtText = 13,       // any other text; also "detect it" for the import driver
    fmtBinary = 14,
};

// How many leading bytes the import driver looks at.
inline constexpr std::size_t kDetectBytes = 512;

// Each of the first count bytes is 9 to 13, 29, or 32 and above.
bool IsPrintableText(const char* text, std::size_t count);
// The kind of the text by its first length bytes. A text of unprintable
// bytes is fmtBinary, unless its first line is the whole header of a file
// the program reads and writes (CSV export, vKX 3 and 4).
EImportFormat DetectImportFormat(const char* text, std::size_t length);
// Kinds whose lines ParseImportFile can read.
bool HasImportReader(EImportFormat kind);

enum class EParseStatus
{
    Line,          // a line was read
    End,           // nothing is left
    Unsupported,   // no reader for the kind
    FieldTooLong,  // a field passed the limit: the file is refused
};

// Reads the line at pos with the kind's reader (the CSV export's for kind 1,
// vKX 3 for 4, vKX 4 for 5) after resetting line. Answers the
// position of the next line, or null with the status saying why not.
const char* ParseImportFile(EImportFormat kind, const char* pos, const CBlowfish* key, ImportLine& line,
                            EParseStatus& status);

// Reads every line of the text as ParseImportFile does, without decrypting
// (protected: the file's text fields are encrypted): End when the whole text
// reads, else why not. Nothing else is kept.
EParseStatus ScanImportFile(EImportFormat kind, const char* text, bool protectedFile);
// The same, keeping where each line read starts: ParseImportFile at each of
// them reads the rows a walk from the top reads, in that order, so the lines
// may be read apart (on other threads). A line that can be no record nor
// type, whatever the lines before it named (nothing in any field: a line of
// blanks, a row of commas or of quoted empty fields; or a record row that
// ends well before its notes), is left out, so that padding costs no more
// than its own bytes; those of them that the merge counts as too short are
// counted in shortRows instead. key: the file is protected; it only tells
// empty texts, as nothing is decrypted.
EParseStatus ScanImportFile(EImportFormat kind, const char* text, const CBlowfish* key,
                            std::vector<const char*>& lineStarts, int& shortRows);
// The line is one the merge makes nothing of: nothing in any field (it
// skips those without a word), or a record row too short for any type (it
// counts it among the short rows).
bool IsNoRecordLine(const ImportLine& line);

// One line of the CSV export: up to twelve fields into values (type name,
// values 1 to 10, notes), then the category; the header line is skipped.
const char* ReadExportFileLine(const char* pos, ImportLine& line, EParseStatus& status);
