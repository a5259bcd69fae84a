/*
 * Reads and writes zip archives through minizip. Reading runs from ExtractEach, which walks the
 * entries and asks the caller for a target, to ExtractCurrent, which unpacks the entry minizip
 * stands on. Writing gathers the failures of AddFile in m_ok, so that Close can answer for the
 * whole archive. A caller that needs this answer has to call Close, since the destructor drops the
 * result of zipClose.
 */
#include "cloud/ZipArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <unzip.h>
#include <zip.h>

#include <QFile>

#include <array>
#include <ctime>
#include <vector>

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// write may take fewer bytes than it was given, so the loop goes on from where it stopped; a call
// broken off by a signal is repeated. A size of 0 succeeds without a call.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// ---- CZipReader

CZipReader::CZipReader(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    m_zip = unzOpen64(native.constData());
}

CZipReader::~CZipReader()
{
    if (m_zip)
        unzClose(m_zip);
}

bool CZipReader::ExtractCurrent(const QString& target, std::uint64_t size)
{
    // The size stated in the header turns an oversized entry away before anything is unpacked.
    if (size > m_entryLimit || unzOpenCurrentFile(m_zip) != UNZ_OK)
        return false;
    const QByteArray native = QFile::encodeName(target);
    ::unlink(native.constData());
    // After the unlink, O_EXCL and O_NOFOLLOW make sure the data goes into a file created here: if
    // a file or link has appeared at the path meanwhile, open fails instead of writing through it.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    std::uint64_t total = 0;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const int read = unzReadCurrentFile(m_zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        // Counted before the write, so the chunk that crosses the limit is not written: with a
        // limit of 100000, the first 65536 bytes are written and a second full chunk, making
        // 131072, ends the loop.
        total += static_cast<std::uint64_t>(read);
        // The header's size is the sender's claim; the data decides.
        ok = total <= m_entryLimit && WriteAll(fd, buffer.data(), static_cast<std::size_t>(read));
    }
    // Closing checks the entry's checksum.
    if (unzCloseCurrentFile(m_zip) != UNZ_OK)
        ok = false;
    // close can be the first to report a failed write, so its result counts as well.
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok && fd >= 0)
        ::unlink(native.constData());
    return ok;
}

bool CZipReader::ExtractEach(const std::function<QString(const std::string& entryName)>& targetFor)
{
    if (!m_zip)
        return false;
    bool ok = true;
    int step = unzGoToFirstFile(m_zip);
    while (step == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // The first call gives the length of the name, the second fills a string of that length,
        // so long names are not cut.
        std::string name(info.size_filename, '\0');
        if (info.size_filename > 0 &&
            unzGetCurrentFileInfo64(m_zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return false;
        const QString target = targetFor(name);
        if (!target.isEmpty() && !ExtractCurrent(target, info.uncompressed_size))
            ok = false;
        // A failed entry only marks the result; the walk goes on to the entries after it.
        step = unzGoToNextFile(m_zip);
    }
    return ok && step == UNZ_END_OF_LIST_OF_FILE;
}

// ---- CZipWriter

CZipWriter::CZipWriter(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    m_zip = zipOpen64(native.constData(), APPEND_STATUS_CREATE);
}

CZipWriter::~CZipWriter()
{
    if (m_zip)
        zipClose(m_zip, nullptr);
}

bool CZipWriter::AddFile(const std::string& entryName, const QString& sourcePath)
{
    if (!m_zip)
        return false;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        m_ok = false;
        return false;
    }
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // tm_year counts from 1900, so 124 is stored as 2024.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    // The last argument asks for zip64 sizes from 4294967295 bytes on, which 32-bit fields cannot
    // hold. It has to be settled before any data is written.
    if (zipOpenNewFileInZip64(m_zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, source.size() >= 0xFFFFFFFFLL ? 1 : 0) != ZIP_OK) {
        m_ok = false;
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const qint64 read = source.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (read < 0)
            ok = false;
        if (read <= 0)
            break;
        ok = zipWriteInFileInZip(m_zip, buffer.data(), static_cast<unsigned>(read)) == ZIP_OK;
    }
    // The entry is closed after a failed read or write too, so that it is not left open in the
    // archive.
    if (zipCloseFileInZip(m_zip) != ZIP_OK)
        ok = false;
    if (!ok)
        m_ok = false;
    return ok;
}

bool CZipWriter::Close()
{
    if (!m_zip)
        return false;
    const bool closed = zipClose(m_zip, nullptr) == ZIP_OK;
    // Cleared whatever zipClose answered, so the destructor does not close the archive again and
    // later calls of AddFile or Close return false.
    m_zip = nullptr;
    return closed && m_ok;
}
