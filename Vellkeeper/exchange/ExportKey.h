// The key of a protected vKX file. Exports and backups make it from all the
// UTF-8 bytes of the export password. Files written by other builds used the
// UTF-8 bytes cut to the password's UTF-16 length, or its Windows-1252 bytes;
// an import tries the three in turn against the file's verifier.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class CBlowfish;

// None for an empty password (the file is then written unprotected).
std::unique_ptr<CBlowfish> MakeExportKey(const QString& password);
// The distinct key texts an import tries, in order.
std::vector<std::string> ImportKeyCandidates(const QString& password);
// The first candidate that the file's verifier accepts; none when none does.
std::unique_ptr<CBlowfish> FindImportKey(const char* fileText, const QString& password);
