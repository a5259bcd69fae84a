/*
 * Lists, reads and unpacks zip archives held in a file or in memory. The methods that use entries
 * walk them from the first with ForEachEntry, so a call does not depend on where an earlier one
 * stopped. Both unpacking methods write files through WriteCurrentEntry, which enforces the limits
 * and draws on one budget for the whole archive; past a limit, the files written by that call are
 * removed. The free functions at the end open a reader for a single call.
 */
#include "platform/zip/ZipReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileTree.h"
#include "platform/zip/ZipHandles.h"
#include "platform/zip/ZipNames.h"

namespace vkzip {

using namespace detail;

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

enum class EWrite
{
    Written,
    Failed,    // broken data, a checksum that does not match, a write error
    TooLarge,  // past the entry's limit or the archive's remaining budget
};

// Streams the current entry into a new file at path (a file there is
// replaced, a link is never followed). Every byte taken counts against the
// budget. Whatever fails, the file is removed.
EWrite WriteCurrentEntry(unzFile uf, const std::string& path, std::uint64_t declaredSize, std::uint64_t limit,
                         std::uint64_t& budget)
{
    // The size the archive claims may be a lie; the data decides, but a
    // claim past the limit is refused at once.
    if (declaredSize > limit || declaredSize > budget)
        return EWrite::TooLarge;
    if (unzOpenCurrentFile(uf) != UNZ_OK)
        return EWrite::Failed;
    ::unlink(path.c_str());
    // After the unlink, O_EXCL insists on a file made by this call: anything put at the path in
    // between makes the open fail.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    EWrite result = fd >= 0 ? EWrite::Written : EWrite::Failed;
    std::uint64_t total = 0;
    std::vector<char> buffer(kChunk);
    while (result == EWrite::Written) {
        const int n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            result = EWrite::Failed;
        if (n <= 0)
            break;
        const auto size = static_cast<std::uint64_t>(n);
        total += size;
        // The real count decides. An archive budget of 100 with 60 used has 40 left, and a 50-byte
        // chunk is refused even when the entry's own limit allows it.
        if (total > limit || size > budget)
            result = EWrite::TooLarge;
        else if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n)))
            result = EWrite::Failed;
        else
            budget -= size;
    }
    // Closing the entry checks its checksum.
    if (unzCloseCurrentFile(uf) != UNZ_OK && result == EWrite::Written)
        result = EWrite::Failed;
    // close can report a write error that write did not; an earlier failure keeps its own result.
    if (fd >= 0 && ::close(fd) != 0 && result == EWrite::Written)
        result = EWrite::Failed;
    if (result != EWrite::Written && fd >= 0)
        ::unlink(path.c_str());
    return result;
}

// Removes the files an unpacking wrote when it has to leave nothing behind.
void RemoveAll(const std::vector<std::string>& written)
{
    for (const std::string& path : written)
        ::unlink(path.c_str());
}

}  // namespace

struct CZipReader::State
{
    // Must stay declared before zip: members are destroyed in reverse order, so the handle closes
    // while the archive it reads from still exists.
    MemoryArchive memory;
    UnzHandle zip;
};

CZipReader::CZipReader(const std::string& path) : m_state(std::make_unique<State>())
{
    m_state->zip = OpenFile(path);
}

CZipReader::CZipReader(std::string_view archive, InMemory) : m_state(std::make_unique<State>())
{
    m_state->memory.data = archive;
    m_state->zip = OpenMemory(m_state->memory);
}

// Defined here, where State is complete, as unique_ptr needs to delete it.
CZipReader::~CZipReader() = default;

bool CZipReader::IsOpen() const
{
    return m_state->zip != nullptr;
}

bool CZipReader::List(std::vector<ZipEntryInfo>& entries)
{
    entries.clear();
    if (!IsOpen())
        return false;
    return ForEachEntry(m_state->zip.get(), [&](const std::string& name, const unz_file_info64& info) {
        entries.push_back({name, IsFolderEntry(name, info), info.uncompressed_size});
        return true;
    });
}

bool CZipReader::Read(std::string_view name, std::string& content, const ZipLimits& limits)
{
    content.clear();
    if (!IsOpen())
        return false;
    unzFile uf = m_state->zip.get();
    bool found = false, ok = false;
    ForEachEntry(uf, [&](const std::string& entry, const unz_file_info64& info) {
        // Answering true carries on with the next entry and false ends the walk. The walk's own
        // result is not used, since a match ends it too.
        if (!SameEntryName(entry, name))
            return true;
        found = true;
        if (info.uncompressed_size > limits.entryBytes || unzOpenCurrentFile(uf) != UNZ_OK)
            return false;
        std::vector<char> buffer(kChunk);
        int n;
        bool within = true;
        while (within && (n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            // Tested before appending, so content never grows past the limit.
            within = content.size() + static_cast<std::size_t>(n) <= limits.entryBytes;
            if (within)
                content.append(buffer.data(), static_cast<std::size_t>(n));
        }
        // n is 0 only at the regular end of the data; a negative n is a read error. Closing checks
        // the checksum of an entry read to its end.
        ok = unzCloseCurrentFile(uf) == UNZ_OK && within && n == 0;
        return false;
    });
    if (!ok)
        content.clear();
    return found && ok;
}

bool CZipReader::ExtractTo(const std::string& folder, const ZipLimits& limits)
{
    if (!IsOpen())
        return false;
    unzFile uf = m_state->zip.get();
    struct Planned
    {
        std::string path;
        bool folder;
    };
    std::vector<Planned> plan;
    // The first walk writes nothing and only checks names, so one refused name rejects the archive
    // before a folder is made.
    const bool named = ForEachEntry(uf, [&](const std::string& name, const unz_file_info64& info) {
        const auto rel = SafeEntryPath(name);
        if (!rel)
            return false;
        plan.push_back({*rel, IsFolderEntry(name, info)});
        return true;
    });
    if (!named)
        return false;

    if (platform::MakeFolders(folder) != 0)
        return false;
    std::uint64_t budget = limits.totalBytes;
    std::vector<std::string> written;
    std::size_t index = 0;
    bool tooLarge = false;
    const bool whole = ForEachEntry(uf, [&](const std::string&, const unz_file_info64& info) {
        // The second walk meets the entries in the same order, so index pairs each one with its
        // plan; neither walk may skip an entry without the other.
        const Planned& entry = plan[index++];
        const std::string target = folder + '/' + entry.path;
        if (entry.folder)
            return platform::MakeFolders(target) == 0;
        const std::size_t slash = target.find_last_of('/');
        // Archives need not carry entries for their folders, so the parents are made here.
        if (platform::MakeFolders(target.substr(0, slash)) != 0)
            return false;
        const EWrite result = WriteCurrentEntry(uf, target, info.uncompressed_size, limits.entryBytes, budget);
        if (result == EWrite::Written)
            written.push_back(target);
        // A plain failure ends the walk as well, but leaves the earlier files where they are.
        tooLarge = result == EWrite::TooLarge;
        return result == EWrite::Written;
    });
    // An archive past its limits is refused as a whole.
    if (tooLarge)
        RemoveAll(written);
    return whole;
}

bool CZipReader::ExtractEach(const std::function<ZipTarget(const std::string& entryName)>& targetFor,
                             const ZipLimits& limits)
{
    if (!IsOpen())
        return false;
    unzFile uf = m_state->zip.get();
    std::uint64_t budget = limits.totalBytes;
    std::vector<std::string> written;
    bool ok = true, tooLarge = false;
    const bool walked = ForEachEntry(uf, [&](const std::string& name, const unz_file_info64& info) {
        // Unlike in ExtractTo, a refused name is passed over and the rest goes on.
        if (!SafeEntryPath(name))
            return true;
        // targetFor gets the name as the archive spells it. The folder of the path it gives must
        // exist, as none is made here.
        const ZipTarget target = targetFor(name);
        if (target.path.empty())
            return true;
        // A target limit of 0 means the general entry limit.
        const std::uint64_t limit = target.limit ? target.limit : limits.entryBytes;
        switch (WriteCurrentEntry(uf, target.path, info.uncompressed_size, limit, budget)) {
        case EWrite::Written:
            written.push_back(target.path);
            return true;
        case EWrite::Failed:
            // One broken entry does not keep the others from being unpacked, but the call answers
            // false in the end.
            ok = false;
            return true;
        case EWrite::TooLarge:
            tooLarge = true;
            return false;
        }
        return false;
    });
    // Past a limit the whole archive is refused and leaves nothing behind.
    if (tooLarge) {
        RemoveAll(written);
        return false;
    }
    return ok && walked;
}

bool ListZip(const std::string& zipPath, std::vector<ZipEntryInfo>& entries)
{
    return CZipReader(zipPath).List(entries);
}

bool ReadZipEntry(const std::string& zipPath, std::string_view name, std::string& content)
{
    return CZipReader(zipPath).Read(name, content);
}

bool ExtractZipFile(const std::string& zipPath, const std::string& folder)
{
    return CZipReader(zipPath).ExtractTo(folder);
}

bool ExtractZipBytes(std::string_view archive, const std::string& folder)
{
    // The reader is gone when this returns, so it needs the bytes no longer than the call.
    return CZipReader(archive, CZipReader::InMemory{}).ExtractTo(folder);
}

}  // namespace vkzip
