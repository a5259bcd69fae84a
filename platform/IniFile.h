// Private-profile INI files: one section per "[name]" line, one "key=value"
// line per entry. Every call reads the file afresh (no cache), so a value
// written by one thread or by hand is what the next read sees.
//
// Reading: section and key names match without regard to ASCII case; values
// are trimmed and a matching pair of surrounding quotes is removed. Files in
// UTF-8 (with or without BOM), UTF-16LE with BOM and Windows-1252 are read.
// Texts are handed out as UTF-8.
//
// Writing: the whole file is rewritten as UTF-8 into a temporary file in the
// same folder, flushed and renamed over the old one, under an exclusive lock
// on the folder, so that concurrent writers (threads or processes) never lose
// each other's changes and readers never see half a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return m_path; }

    // The value of the key, or nullopt when the file, section or key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // An empty or missing value answers the default; otherwise an optional
    // sign and the leading decimal digits (none: 0), wrapped to 32 bits.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

    // Creates the file and section when missing. A value must fit on one
    // line: one holding a line break or NUL is refused, as are names holding
    // '=', ']', a line break or NUL, or empty names. False when refused or
    // when the file cannot be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Removes the key; true when it is gone afterwards (also when it was missing).
    bool DeleteKey(std::string_view section, std::string_view key);

    // Binary values as two upper-case hex digits per byte followed by the
    // two digits of the byte sum modulo 256. A stored text whose length or
    // checksum does not match reads as false and leaves the buffer alone.
    bool GetStruct(std::string_view section, std::string_view key, void* data, std::size_t size) const;
    bool WriteStruct(std::string_view section, std::string_view key, const void* data, std::size_t size);

private:
    bool Update(std::string_view section, std::string_view key,
                std::optional<std::string_view> value);

    std::string m_path;
};

// Decodes a whole INI file's bytes to UTF-8 (BOM-led UTF-16LE or UTF-8,
// valid UTF-8, else Windows-1252). Exposed for the tests of the decoding.
std::string DecodeIniText(std::string_view bytes);

}  // namespace platform
