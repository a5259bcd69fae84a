// The line readers of vKX versions 3 and 4 and the export-password check.
#pragma once

#include <string_view>

#include "exchange/ImportFormat.h"
#include "exchange/ImportLine.h"

class CBlowfish;

// One type or record line (the header and flag lines are skipped when pos is
// at the header). Texts are decrypted with key when one is given. Answers
// the position of the next line; null with status End when nothing is left
// or FieldTooLong when a field passed the limit.
const char* ReadVkx3Line(const char* pos, const CBlowfish* key, ImportLine& line, EParseStatus& status);
const char* ReadVkx4Line(const char* pos, const CBlowfish* key, ImportLine& line, EParseStatus& status);
// Either of them (version 3 or 4). hex: the file is protected, so its text
// fields are hexadecimal, decrypted when key is given and kept as they are
// without one. A line that keeps no texts decrypts none: the key only tells
// whether it has any.
const char* ReadVkxLine(int version, const char* pos, const CBlowfish* key, bool hex, ImportLine& line,
                        EParseStatus& status);

// The field after the header line starts with "T".
bool IsVkxFileEncrypted(const char* text);
// -1: not a vKX text; 0: not protected, or the key decrypts the verifier to
// the fixed text; 1: no key, or the verifier does not match.
int CheckVkxPassword(const char* text, const CBlowfish* key);
