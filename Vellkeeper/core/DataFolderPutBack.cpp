#include "core/DataFolderPutBack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/FileTree.h"
#include "platform/NamedMutex.h"

namespace {

// The mark's name in the staging folder and its first line; each further
// line names a file of "Files" to remove, relative to the data folder.
constexpr const char* kMarkName = "decided";
constexpr const char* kMarkHeader = "put back";
constexpr const char* kFilesName = "Files";
constexpr const char* kIconsName = "Icons";

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool Lstat(const std::string& path, struct stat& st)
{
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return Lstat(path, st) && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& path)
{
    struct stat st {};
    return Lstat(path, st) && S_ISREG(st.st_mode);
}

bool SyncFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A new file (0600, never through a link) with the bytes of from, flushed.
bool WriteCopy(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    bool plain = false;  // copy_file_range is not had between these files
    while (ok && !plain) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0) {
            plain = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
            ok = plain;
        }
    }
    if (ok && plain) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                ok = w > 0;
                done += std::max<ssize_t>(w, 0);
            }
            if (!ok)
                break;
        }
    }
    ::close(in);
    if (out >= 0) {
        ok = ::fsync(out) == 0 && ok;
        ok = ::close(out) == 0 && ok;
    }
    return ok;
}

// Calls f(relative path) for every entry below root that is not a folder,
// walking real folders only (a link is an entry, never followed).
void WalkFiles(const std::string& root, const std::string& relative,
               const std::function<void(const std::string&, bool regular)>& f)
{
    const std::string folder = relative.empty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        entries.emplace_back(e->d_name, false);
    }
    ::closedir(dir);
    for (const auto& [name, unused] : entries) {
        const std::string rel = relative.empty() ? name : relative + '/' + name;
        struct stat st {};
        if (!Lstat(root + '/' + rel, st))
            continue;
        if (S_ISDIR(st.st_mode))
            WalkFiles(root, rel, f);
        else
            f(rel, S_ISREG(st.st_mode));
    }
}

// A path the mark may name: inside "Files", no way up or out.
bool IsPlainFilesPath(const std::string& rel)
{
    const std::string prefix = std::string(kFilesName) + '/';
    if (rel.size() <= prefix.size() || rel.compare(0, prefix.size(), prefix) != 0 || rel.back() == '/')
        return false;
    std::size_t start = 0;
    while (start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

// The removals the mark names; false when it is not a whole mark of ours.
bool ReadMark(const std::string& path, std::vector<std::string>& removals)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 2 || lines.front() != kMarkHeader || !lines.back().isEmpty())
        return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const std::string rel = lines[i].toStdString();
        if (!IsPlainFilesPath(rel))
            return false;
        removals.push_back(rel);
    }
    return true;
}

// The decided put-back: each staged file over its target (the wallet last,
// with the journal of the file it replaces removed first), the removals,
// then the mark and the staging folder. Each step may have been done by a
// run that was killed; it is then skipped.
bool Apply(const std::string& live, const std::string& staging, const std::vector<std::string>& removals)
{
    const std::string wallet = CDatabaseObj::kDatabaseFileName;
    std::vector<std::string> staged;
    bool stagedWallet = false;
    WalkFiles(staging, {}, [&](const std::string& rel, bool regular) {
        if (rel == wallet)
            stagedWallet = regular;
        else if (regular && rel.compare(0, std::strlen(kMarkName), kMarkName) != 0)
            staged.push_back(rel);
    });
    std::set<std::string> touched{live};
    bool ok = true;
    for (const std::string& rel : staged) {
        const std::string target = live + '/' + rel;
        touched.insert(ParentOf(target));
        if (platform::MakeFolders(ParentOf(target)) != 0 || ::rename((staging + '/' + rel).c_str(), target.c_str()) != 0)
            ok = false;
    }
    for (const std::string& rel : removals) {
        const std::string target = live + '/' + rel;
        touched.insert(ParentOf(target));
        if (::unlink(target.c_str()) != 0 && errno != ENOENT)
            ok = false;
    }
    if (ok && stagedWallet) {
        // A journal left beside the replaced file belongs to that file: SQLite
        // would play it into the copy at the next open.
        const std::string target = live + '/' + wallet;
        const std::string journal = target + "-journal";
        ok = (::unlink(journal.c_str()) == 0 || errno == ENOENT) &&
             ::rename((staging + '/' + wallet).c_str(), target.c_str()) == 0;
    }
    for (const std::string& folder : touched)
        SyncFolder(folder);
    if (!ok) {
        WriteLog("The data folder could not be put back whole; the next start finishes it.");
        return false;
    }
    // The put-back is over: the mark goes first, so what is left is an
    // undecided staging folder that the next start only removes.
    const std::string mark = staging + '/' + kMarkName;
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        return false;
    SyncFolder(staging);
    const bool removed = platform::RemoveTree(staging);
    SyncFolder(live);
    return removed;
}

bool FinishLocked(const std::string& live)
{
    const std::string staging = live + '/' + kPutBackFolderName;
    struct stat st {};
    if (!Lstat(staging, st))
        return errno == ENOENT;
    std::vector<std::string> removals;
    if (S_ISDIR(st.st_mode) && IsRegular(staging + '/' + kMarkName) && ReadMark(staging + '/' + kMarkName, removals))
        return Apply(live, staging, removals);
    // Not decided: the live data was never touched.
    const bool removed = platform::RemoveTree(staging);
    SyncFolder(live);
    return removed;
}

struct SStaging
{
    std::string copy, live, staging;
    std::set<std::string> folders;  // made in the staging folder
    bool any = false;
    bool failed = false;

    // The copy's file goes into the staging folder unless the live one has
    // its bytes already.
    void Stage(const std::string& rel)
    {
        if (failed)
            return;
        const std::string target = live + '/' + rel;
        struct stat st {};
        if (Lstat(target, st)) {
            // A folder in its place, or a file the user made read-only, is
            // not replaced; nothing is, then.
            if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
                failed = true;
                return;
            }
            if (SameFileBytes(copy + '/' + rel, target))
                return;
        }
        const std::string to = staging + '/' + rel;
        const std::string folder = ParentOf(to);
        if (folder != staging && !folders.count(folder)) {
            if (platform::MakeFolders(folder) != 0) {
                failed = true;
                return;
            }
            for (std::string f = folder; f != staging && f.size() > staging.size(); f = ParentOf(f))
                folders.insert(f);
        }
        failed = !WriteCopy(copy + '/' + rel, to);
        any = true;
    }
};

}  // namespace

bool PutBackDataFolder(const QString& copy, const QString& dataFolder)
{
    if (copy.isEmpty() || dataFolder.isEmpty())
        return false;
    const std::string source = Native(copy), live = Native(dataFolder);
    if (!IsFolder(source) || !IsFolder(live))
        return false;
    // No whole-wallet load or save of this or another process meets the
    // swap of the file.
    platform::NamedMutex mutex(platform::kDatabaseMutexName);
    const platform::NamedMutexLock lock(mutex, CDatabaseObj::kDefaultMutexWait);
    if (!lock)
        return false;
    // What an earlier put-back left is settled first: one at a time.
    if (!FinishLocked(live))
        return false;

    SStaging s{source, live, live + '/' + kPutBackFolderName, {}, false, false};
    if (::mkdir(s.staging.c_str(), 0700) != 0)
        return false;
    const std::string wallet = CDatabaseObj::kDatabaseFileName;
    if (IsRegular(source + '/' + wallet))
        s.Stage(wallet);
    for (const char* folder : {kFilesName, kIconsName}) {
        const std::string root = source + '/' + folder;
        if (IsFolder(root))
            WalkFiles(root, {}, [&](const std::string& rel, bool regular) {
                if (regular)
                    s.Stage(std::string(folder) + '/' + rel);
            });
    }
    // The attachment files the copy's wallet never knew.
    std::vector<std::string> removals;
    WalkFiles(live + '/' + kFilesName, {}, [&](const std::string& rel, bool) {
        const std::string path = std::string(kFilesName) + '/' + rel;
        struct stat st {};
        if (!Lstat(source + '/' + path, st))
            removals.push_back(path);
    });
    if (s.failed || (!s.any && removals.empty())) {
        platform::RemoveTree(s.staging);
        return !s.failed;
    }
    bool synced = SyncFolder(s.staging);
    for (const std::string& folder : s.folders)
        synced = SyncFolder(folder) && synced;
    std::string mark = std::string(kMarkHeader) + '\n';
    for (const std::string& rel : removals)
        mark += rel + '\n';
    platform::AtomicFile file(s.staging + '/' + kMarkName);
    if (!synced || !file.Write(mark.data(), mark.size()) || !file.Commit()) {
        platform::RemoveTree(s.staging);
        return false;
    }
    // Decided: from here on the put-back is finished, now or at the next start.
    return Apply(live, s.staging, removals);
}

bool FinishUnfinishedPutBack(const QString& dataFolder)
{
    if (dataFolder.isEmpty())
        return true;
    const std::string live = Native(dataFolder);
    platform::NamedMutex mutex(platform::kDatabaseMutexName);
    const platform::NamedMutexLock lock(mutex, CDatabaseObj::kDefaultMutexWait);
    // Another process holds the wallet; without a lock file nothing else
    // can load it either, and the put-back is finished all the same.
    if (!lock && lock.Result() == platform::NamedMutex::EResult::TimedOut)
        return false;
    return FinishLocked(live);
}
