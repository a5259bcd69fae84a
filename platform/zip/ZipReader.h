// Reading zip archives (minizip), from a file or from memory: listing them,
// reading one entry, and unpacking them to disk. One set of rules for every
// entry that becomes a file: its name is checked first ('\' and '/' both
// separate; no absolute name, drive letter or ".." part), its bytes are
// streamed to a file created 0600 that never follows a link, its checksum is
// checked, and it stays within the limits; an entry that fails leaves no file.
// An archive that goes past a limit (one entry, or all of them together) is
// refused as a whole: every file it had written is removed again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vkzip {

struct ZipEntryInfo
{
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;
};

struct ZipLimits
{
    // Bytes one entry may unpack to; the data decides, not the size the
    // archive claims.
    std::uint64_t entryBytes = std::uint64_t(1) << 30;
    // Bytes all the entries of one archive may unpack to together.
    std::uint64_t totalBytes = std::uint64_t(4) << 30;
};

// Where an entry goes: an empty path passes it over; a limit of 0 keeps the
// archive's entry limit.
struct ZipTarget
{
    std::string path;
    std::uint64_t limit = 0;
};

class CZipReader
{
public:
    // Opens the archive file; IsOpen says whether that worked.
    explicit CZipReader(const std::string& path);
    // Opens an archive held in memory; the bytes must outlive the reader.
    struct InMemory
    {
    };
    CZipReader(std::string_view archive, InMemory);
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    bool IsOpen() const;

    // The entries in archive order; false when the archive cannot be read.
    bool List(std::vector<ZipEntryInfo>& entries);
    // The content of the first entry of that name (compared without regard
    // to case), up to the limits' entry size.
    bool Read(std::string_view name, std::string& content, const ZipLimits& limits = {});

    // Unpacks every entry under folder (created when missing). An archive
    // with any refused name is refused as a whole before anything is
    // written. False on any failure.
    bool ExtractTo(const std::string& folder, const ZipLimits& limits = {});

    // Walks the entries in archive order and asks targetFor where each one
    // whose name passes the checks goes (entries with refused names are
    // passed over unseen). A target file is replaced. True when the archive
    // was walked to its end and every wanted entry was unpacked; false with
    // nothing left on disk when it went past a limit.
    bool ExtractEach(const std::function<ZipTarget(const std::string& entryName)>& targetFor,
                     const ZipLimits& limits = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One-call forms for archive files and archives in memory.
bool ListZip(const std::string& zipPath, std::vector<ZipEntryInfo>& entries);
bool ReadZipEntry(const std::string& zipPath, std::string_view name, std::string& content);
bool ExtractZipFile(const std::string& zipPath, const std::string& folder);
bool ExtractZipBytes(std::string_view archive, const std::string& folder);

}  // namespace vkzip
