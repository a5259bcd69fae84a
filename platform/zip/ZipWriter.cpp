/*
 * Builds zip archives through minizip in a temporary file that takes the target's place only at
 * the final Commit. One path writes a list of sources in order, choosing for each between a
 * producer, a folder record and a file on disk. The other walks an existing archive, copies the
 * entries it keeps without inflating them, and may append one file at the end. Both feed a single
 * zip handle, so an entry is closed before the next one is opened. Producer entries add a second
 * thread that makes pieces while the calling thread deflates them. The zip is closed before the
 * commit because closing writes its central directory.
 */
#include "platform/zip/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/zip/ZipHandles.h"
#include "platform/zip/ZipNames.h"

namespace vkzip {

using namespace detail;

namespace {

// The MS-DOS directory bit, which the zip format keeps in the low byte of an entry's external
// attributes.
constexpr uLong kDosDirectory = 0x10;
// The header spells the levels as plain numbers without including zlib; the build stops here if
// they ever differ from zlib's own.
static_assert(kDefaultLevel == Z_DEFAULT_COMPRESSION && kFastestLevel == Z_BEST_SPEED);

// stat follows links, so a dangling link counts as missing, and so does a path that cannot be
// examined.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Zip entries carry local time without a zone. The month stays 0 to 11 as minizip takes it, while
// tm_year counts from 1900 and becomes the full year: 126 gives 2026.
tm_zip ZipTime(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    tm_zip t{};
    t.tm_sec = static_cast<uInt>(local.tm_sec);
    t.tm_min = static_cast<uInt>(local.tm_min);
    t.tm_hour = static_cast<uInt>(local.tm_hour);
    t.tm_mday = static_cast<uInt>(local.tm_mday);
    t.tm_mon = static_cast<uInt>(local.tm_mon);
    t.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return t;
}

bool AddFileEntry(zipFile zf, const std::string& name, const std::string& file, int level = kDefaultLevel)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    zip_fileinfo zi{};
    zi.tmz_date = ZipTime(st.st_mtime);
    // Plain headers hold 32-bit sizes and reserve 0xFFFFFFFF as the zip64 marker, so a file of
    // 4294967294 bytes takes the plain form and one of 4294967295 bytes does not.
    const int zip64 = static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFu ? 1 : 0;
    const bool opened = zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                              level, zip64) == ZIP_OK;
    bool ok = opened;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) == ZIP_OK;
    }
    ::close(fd);
    // ok is tested last so that an opened entry is closed even after a failed read or write.
    return opened && zipCloseFileInZip(zf) == ZIP_OK && ok;
}

// An entry's pieces made on a thread of their own while the caller's thread
// packs the ones before them: making a backup's text (every value decrypted
// and encrypted again) and deflating it take about as long each, so on two
// cores the entry is written in about the time of the slower. At most kAhead
// pieces wait, so the memory stays a few pieces. The producer is called on
// that thread only, one piece after another; the thread is joined before
// the entry is done, so what the producer left is the caller's again.
class CPiecesAhead
{
public:
    // The thread keeps a reference to the producer, which therefore has to outlive this object.
    explicit CPiecesAhead(const ZipProducer& produce) : m_thread([this, &produce] { Run(produce); }) {}
    ~CPiecesAhead()
    {
        {
            // Set under the mutex, so the thread cannot miss the wake-up between testing its
            // condition and going to sleep. A piece in the making is finished first, so the join
            // may last one producer call.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CPiecesAhead(const CPiecesAhead&) = delete;
    CPiecesAhead& operator=(const CPiecesAhead&) = delete;

    // The next piece into chunk (whose memory is used again for a later
    // one): empty at the end; false when the producer failed.
    bool Next(std::string& chunk)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        // Pieces still queued are handed out even after the producer has ended; its result counts
        // only once the queue is empty.
        if (m_ready.empty()) {
            chunk.clear();
            return m_ok;
        }
        // The caller's last piece goes back to be filled again.
        chunk.swap(m_ready.front());
        m_spare.push_back(std::move(m_ready.front()));
        m_ready.pop_front();
        m_changed.notify_all();
        return true;
    }

private:
    // A piece is started only while fewer than three wait, so three are ready or in the making
    // besides the one the caller holds: four buffers at most.
    static constexpr std::size_t kAhead = 3;

    void Run(const ZipProducer& produce)
    {
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_ready.size() < kAhead || m_stop; });
                if (m_stop)
                    return;
                if (!m_spare.empty()) {
                    piece.swap(m_spare.back());
                    m_spare.pop_back();
                }
            }
            // A reused buffer still holds old bytes; clearing it gives the producer the empty
            // string it expects.
            piece.clear();
            // Called with the mutex free, so the caller can take and deflate earlier pieces
            // meanwhile. What a failing call appended is dropped.
            const bool ok = produce(piece);
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!ok || piece.empty()) {
                m_ok = ok;
                m_done = true;
                m_changed.notify_all();
                return;
            }
            m_ready.push_back(std::move(piece));
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_ready, m_spare;
    // Guarded by m_mutex like the queues. m_done means no further piece will come, m_ok that the
    // producer has not failed, m_stop that the caller wants no more.
    bool m_done = false, m_ok = true, m_stop = false;
    std::thread m_thread; // last: it starts once the rest is made
};

bool AddProducedEntry(zipFile zf, const ZipSource& entry, int level)
{
    zip_fileinfo zi{};
    zi.tmz_date = ZipTime(std::time(nullptr));
    // The size is only a hint, so zip64 starts at half the 32-bit range: data hinted at 1.5 GiB
    // takes the plain form and can still grow to nearly 4 GiB.
    const int zip64 = entry.sizeHint >= 0x7FFFFFFFu ? 1 : 0;
    const bool opened = zipOpenNewFileInZip64(zf, entry.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                              Z_DEFLATED, level, zip64) == ZIP_OK;
    bool ok = opened;
    std::string chunk;
    CPiecesAhead pieces(entry.produce);
    while (ok) {
        ok = pieces.Next(chunk);
        if (!ok || chunk.empty())
            break;
        // minizip takes at most 4 GiB a call.
        for (std::size_t at = 0; ok && at < chunk.size(); at += kChunk) {
            // A piece of two and a half times kChunk goes out as two full writes and one of half
            // the size.
            const std::size_t n = std::min(kChunk, chunk.size() - at);
            ok = zipWriteInFileInZip(zf, chunk.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
        }
    }
    return opened && zipCloseFileInZip(zf) == ZIP_OK && ok;
}

// The trailing separator marks a folder for readers, so one is added unless the name already ends
// in either kind. The entry has no data and is stored, not deflated.
bool AddFolderEntry(zipFile zf, std::string name)
{
    if (name.empty() || (name.back() != '/' && name.back() != '\\'))
        name += '/';
    zip_fileinfo zi{};
    zi.tmz_date = ZipTime(std::time(nullptr));
    zi.external_fa = kDosDirectory;
    return zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK &&
           zipCloseFileInZip(zf) == ZIP_OK;
}

// Copies the current entry of uf into zf byte for byte (compressed as stored).
bool CopyRawEntry(unzFile uf, zipFile zf, const std::string& name, const unz_file_info64& info)
{
    if (info.flag & 1)
        return false;  // an encrypted entry cannot be copied without its password
    int method = 0, level = 0;
    // The last argument asks for raw reading: the compressed bytes come out as they are, with the
    // method and level to repeat in the new header.
    if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK)
        return false;
    zip_fileinfo zi{};
    zi.dosDate = info.dosDate;
    zi.internal_fa = info.internal_fa;
    zi.external_fa = info.external_fa;
    // Deflate can make data slightly larger, so either size alone may call for zip64.
    const int zip64 = info.uncompressed_size >= 0xFFFFFFFFu || info.compressed_size >= 0xFFFFFFFFu ? 1 : 0;
    bool ok = zipOpenNewFileInZip2_64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                                      zip64) == ZIP_OK;
    const bool opened = ok;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const int n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) == ZIP_OK;
    }
    const bool closedIn = unzCloseCurrentFile(uf) == UNZ_OK;
    // minizip saw only compressed bytes here, so the plain size and checksum must be supplied from
    // the source entry.
    const bool closedOut = opened && zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc) == ZIP_OK;
    return ok && closedIn && closedOut;
}

}  // namespace

int WriteZip(const std::string& zipPath, const std::vector<ZipSource>& entries, int level)
{
    // Files are looked for before anything is written, so a missing one gives kNoFile. A producer
    // takes precedence over a file name, as in the loop below.
    for (const ZipSource& entry : entries) {
        if (!entry.produce && !entry.file.empty() && !Exists(entry.file))
            return kNoFile;
    }
    platform::AtomicFile out(zipPath);
    if (!out.IsOpen())
        return kWrite;
    out.Release();
    ZipHandle zf(zipOpen64(out.TempPath().c_str(), APPEND_STATUS_CREATE));
    if (!zf)
        return kWrite;
    for (const ZipSource& entry : entries) {
        const bool ok = entry.produce       ? AddProducedEntry(zf.get(), entry, level)
                         : entry.file.empty() ? AddFolderEntry(zf.get(), entry.name)
                                              : AddFileEntry(zf.get(), entry.name, entry.file, level);
        if (!ok)
            return kWrite;
    }
    // release gives up ownership first, so the handle is not closed a second time on return.
    if (zipClose(zf.release(), nullptr) != ZIP_OK)
        return kWrite;
    return out.Commit() ? kOk : kWrite;
}

int ReplaceEntry(const std::string& zipPath, std::string_view name, const std::string& file)
{
    if (!Exists(zipPath) || (!file.empty() && !Exists(file)))
        return kNoFile;
    UnzHandle uf = OpenFile(zipPath);
    if (!uf)
        return kRead;
    platform::AtomicFile out(zipPath);
    if (!out.IsOpen())
        return kWrite;
    out.Release();
    ZipHandle zf(zipOpen64(out.TempPath().c_str(), APPEND_STATUS_CREATE));
    if (!zf)
        return kWrite;
    bool copyFailed = false;
    const bool walked = ForEachEntry(uf.get(), [&](const std::string& entry, const unz_file_info64& info) {
        // Every match is left out, duplicates included; when nothing matches, the file below is
        // simply added.
        if (SameEntryName(entry, name))
            return true;
        copyFailed = !CopyRawEntry(uf.get(), zf.get(), entry, info);
        return !copyFailed;
    });
    // A failed copy also ends the walk, so copyFailed tells it from an archive that could not be
    // walked.
    if (!walked)
        return copyFailed ? kWrite : kRead;
    // The new entry takes the caller's spelling: replacing "A.TXT" as "a.txt" leaves "a.txt".
    if (!file.empty() && !AddFileEntry(zf.get(), std::string(name), file))
        return kWrite;
    if (zipClose(zf.release(), nullptr) != ZIP_OK)
        return kWrite;
    // The old archive is closed before the new one is put in its place.
    uf.reset();
    return out.Commit() ? kOk : kWrite;
}

}  // namespace vkzip
