// Zip archives on disk, as the cloud transfers use them: read an archive's
// entries in order and extract the ones wanted, or create an archive and add
// files to it (deflated, no password).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class CZipReader
{
public:
    // Entries larger than this are not extracted.
    static constexpr std::uint64_t kDefaultEntryLimit = std::uint64_t(1) << 30;

    // Opens the archive without password; IsOpen says whether that worked.
    explicit CZipReader(const QString& path);
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    bool IsOpen() const { return m_zip != nullptr; }
    void SetEntryLimit(std::uint64_t bytes) { m_entryLimit = bytes; }

    // Walks the entries in archive order. targetFor answers the path an entry
    // is to be written to (created 0600, replacing a file there), or an empty
    // text to pass it over. An entry that fails to extract (too large, broken
    // data, a checksum that does not match) leaves no file. True when the
    // archive was walked to its end and every wanted entry was extracted.
    bool ExtractEach(const std::function<QString(const std::string& entryName)>& targetFor);

private:
    bool ExtractCurrent(const QString& target, std::uint64_t size);

    void* m_zip = nullptr;
    std::uint64_t m_entryLimit = kDefaultEntryLimit;
};

class CZipWriter
{
public:
    // Creates the archive, replacing a file of that name.
    explicit CZipWriter(const QString& path);
    ~CZipWriter();
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    bool IsOpen() const { return m_zip != nullptr; }
    // Adds the file's bytes under the entry name; false when the file could
    // not be read whole or the archive not written.
    bool AddFile(const std::string& entryName, const QString& sourcePath);
    // Writes the central directory; true when every step of the archive
    // succeeded.
    bool Close();

private:
    void* m_zip = nullptr;
    bool m_ok = true;
};
