// The header, flag and data lines of the vKX version-4 file and the lines of
// the CSV export, appended to a growing output text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ImportFormat.h"

class CBlowfish;

// The kind's header and CR LF; for vKX 4 also the flag line.
void WriteVkxHeader(EImportFormat kind, std::string& out, const CBlowfish* key);
// "F" without key, else "T," and the verifier; then CR LF.
void WriteVkxFlagLine(std::string& out, const CBlowfish* key);
// texts: values 1 to 10 and the notes (vKX), or the type name, values 1 to 10
// and the notes (CSV export). custom: attachment name, key and file id.
void WriteVkxRecordLine(std::string& out, EImportFormat kind, const CBlowfish* key,
                        const std::vector<std::string>& texts, std::uint16_t mask,
                        const std::vector<std::string>& labels, std::string_view category,
                        const std::vector<std::string>& custom, std::uint16_t icon);
// texts: the type name and its labels.
void WriteVkxTypeLine(std::string& out, EImportFormat kind, const CBlowfish* key,
                      const std::vector<std::string>& texts, std::uint16_t mask, std::uint16_t icon);
void WriteVkxDataLine(std::string& out, EImportFormat kind, const CBlowfish* key,
                      const std::vector<std::string>& texts, std::uint16_t mask,
                      const std::vector<std::string>& labels, std::string_view category,
                      const std::vector<std::string>& custom, std::uint16_t icon, bool typeLine);
// The labels of a vKX 4 record line as WriteVkxDataLine writes them, each
// with its comma: the same for every record that takes its type's labels,
// so a writer makes them once per type.
std::string EncodeVkxLabels(const CBlowfish* key, const std::vector<std::string>& labels);
// A vKX 4 record line (see WriteVkxRecordLine) with its labels as
// EncodeVkxLabels made them.
void WriteVkxRecordLineWithLabels(std::string& out, const CBlowfish* key, const std::vector<std::string>& texts,
                                  std::uint16_t mask, std::string_view encodedLabels, std::string_view category,
                                  const std::vector<std::string>& custom, std::uint16_t icon);
// Thirteen plain fields: the twelve texts, then the category.
void WriteCsvExportLine(std::string& out, const std::vector<std::string>& texts, std::string_view category);
