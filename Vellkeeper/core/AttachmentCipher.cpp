/*
 * Encrypts a file into the attachments folder and decrypts it back, in chunks of 4096 bytes. The
 * constructor fixes the cipher and the stored path, and both directions refuse to work unless it
 * got that far. Encryption goes through a temporary file and a rename, while decryption writes
 * straight to the output and empties it on failure. Since the stored file does not record its
 * original length, decryption can feed the plain bytes to a CAttachmentContentEnd and cut the zero
 * fill where that finds the end.
 */
#include "core/AttachmentCipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/AttachmentContentEnd.h"
#include "core/Blowfish.h"

namespace {

std::mutex g_folderLock;
QString g_filesFolderOverride;

// Reads until the buffer is full or the file ends; -1 on a read error.
ssize_t ReadFull(int fd, std::uint8_t* buffer, std::size_t size)
{
    // One read may return fewer bytes than asked before the file ends. The loops below take a
    // short result as the end of the file, so the buffer must be filled here.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Goes on after a partial write or an interrupting signal; false means that some of the data may
// already be written.
bool WriteFull(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Owns a descriptor and closes it on leaving the scope, so early returns do not leak it. Close is
// for callers that need to know whether closing succeeded.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool Close()
    {
        const int fd = m_fd;
        // Cleared before closing, so the destructor does not close the same number again, which
        // could by then belong to another file.
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A rename is sure to survive a power loss only once the folder holding the name is synced. This
// is best effort: a failure is not reported.
void SyncFolderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Cuts the zero fill off the decrypted copy when its content shows where
// the file ends; the copy's last bytes are read back from the output.
bool DropKnownFill(int fd, const CAttachmentContentEnd& finder, std::uint64_t size)
{
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(
        std::min<std::uint64_t>(size, CAttachmentContentEnd::kTailSize)));
    // The tail starts here: a copy of 5008 bytes with a 100-byte tail would be read from offset
    // 4908. pread takes the offset itself and leaves the file position alone.
    const off_t from = static_cast<off_t>(size - tail.size());
    std::size_t done = 0;
    while (done < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + done, tail.size() - done, from + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const std::uint64_t end = done == tail.size() ? finder.Find(tail.data(), tail.size()) : size;
    std::fill(tail.begin(), tail.end(), std::uint8_t(0));
    // A tail that could not be read in full is a failure, not a reason to keep the fill.
    if (done != tail.size())
        return false;
    // An end equal to the size means that there is nothing to cut.
    return end == size || ::ftruncate(fd, static_cast<off_t>(end)) == 0;
}

}  // namespace

QString CAttachmentCipher::GetFilesFolder()
{
    {
        // Held only for the override; it is released before the manager is asked, so this lock is
        // never held while the manager's is taken.
        std::lock_guard<std::mutex> lock(g_folderLock);
        if (!g_filesFolderOverride.isEmpty())
            return g_filesFolderOverride;
    }
    return CAppPrefMgr::GetInstance()->GetFilesFolder();
}

void CAttachmentCipher::SetFilesFolderOverride(const QString& folder)
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_filesFolderOverride = folder;
}

CAttachmentCipher::CAttachmentCipher(const std::string& key, const QString& fileName)
{
    // Each early return leaves m_cipher null, so IsReady is false and EncryptFile and DecryptFile
    // return false at once.
    if (key.empty() || fileName.isEmpty())
        return;
    const QString folder = GetFilesFolder();
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    m_cipher = std::make_unique<CBlowfish>(key.data(), key.size());
    // The folder is looked up once, so a later override does not affect an existing object.
    m_targetPath = QDir(folder).filePath(fileName);
}

CAttachmentCipher::~CAttachmentCipher() = default;

std::vector<std::uint8_t> CAttachmentCipher::EncryptChunk(const CBlowfish& cipher, const void* data,
                                                          std::uint16_t& length)
{
    if (!data || length == 0)
        return {};
    // Rounds up to whole 8-byte blocks: 13 becomes (13 + 7) / 8 * 8 = 16, while 16 stays 16. The
    // cipher reads that many bytes from data, so the caller's buffer must reach that far.
    const std::size_t raised = (static_cast<std::size_t>(length) + 7) / 8 * 8;
    std::vector<std::uint8_t> out(raised, 0);
    cipher.EncryptBlocks(data, out.data(), raised);
    length = static_cast<std::uint16_t>(raised);
    return out;
}

bool CAttachmentCipher::EncryptFile(const QString& sourcePath)
{
    if (!IsReady())
        return false;
    const QByteArray source = QFile::encodeName(sourcePath);
    FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    struct stat st {};
    // Checked on the open descriptor, so the answer concerns the very file that is read below.
    if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    const QByteArray target = QFile::encodeName(m_targetPath);
    // Being in the target's folder keeps the rename within one file system. mkostemp replaces the
    // X characters in this buffer, so temp then holds the real name.
    QByteArray temp = target + ".XXXXXX";
    FileDescriptor out(::mkostemp(temp.data(), O_CLOEXEC));  // created 0600
    if (out.Get() < 0)
        return false;

    bool ok = true;
    std::uint8_t buffer[kChunkSize];
    for (;;) {
        // Clears the previous chunk, so the padding of the last block is zeros and not old file
        // content.
        std::memset(buffer, 0, sizeof buffer);
        const ssize_t n = ReadFull(in.Get(), buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Only the last chunk can need padding, as 4096 is a multiple of 8. A file of 5001 bytes
        // gives chunks of 4096 and 905; the second is raised to 912, so 5008 bytes are stored.
        std::uint16_t length = static_cast<std::uint16_t>(n);
        const std::vector<std::uint8_t> encrypted = EncryptChunk(*m_cipher, buffer, length);
        if (!WriteFull(out.Get(), encrypted.data(), encrypted.size())) {
            ok = false;
            break;
        }
        if (static_cast<std::size_t>(n) < sizeof buffer)
            break;
    }
    std::memset(buffer, 0, sizeof buffer);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    ok = ok && ::fsync(out.Get()) == 0;
    // Close stands first so that it runs even after a failure; an error it reports counts as well.
    ok = out.Close() && ok;
    if (ok)
        ok = ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

bool CAttachmentCipher::DecryptFile(const QString& outputPath, EFill fill)
{
    if (!IsReady())
        return false;
    const QByteArray output = QFile::encodeName(outputPath);
    // Opened for reading too, because DropKnownFill reads the tail back. It is opened before the
    // stored file, so a missing stored file leaves an empty output.
    FileDescriptor out(::open(output.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.Get() < 0)
        return false;
    // An existing file keeps its mode on open; the decrypted copy is private.
    ::fchmod(out.Get(), 0600);
    const QByteArray stored = QFile::encodeName(m_targetPath);
    FileDescriptor in(::open(stored.constData(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return false;

    bool ok = true;
    CAttachmentContentEnd finder;
    std::uint64_t written = 0;
    std::uint8_t buffer[kChunkSize];
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        const ssize_t n = ReadFull(in.Get(), buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        m_cipher->DecryptBlocks(buffer, buffer, static_cast<std::size_t>(n));
        // The finder must see the plain bytes in file order, from the first chunk to the last,
        // before Find is asked.
        if (fill == EFill::DropWhereKnown)
            finder.Feed(buffer, static_cast<std::size_t>(n));
        if (!WriteFull(out.Get(), buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
        written += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < sizeof buffer)
            break;
    }
    std::memset(buffer, 0, sizeof buffer);
    // Runs once the whole copy is written, as it needs the final size. A stored file of 5008 bytes
    // shrinks to 5001 if the finder places the end there; a failed cut fails the decryption.
    if (ok && fill == EFill::DropWhereKnown)
        ok = DropKnownFill(out.Get(), finder, written);
    if (!ok) {
        // A partial plain copy is worth nothing and must not linger.
        ::ftruncate(out.Get(), 0);
    }
    return out.Close() && ok;
}
