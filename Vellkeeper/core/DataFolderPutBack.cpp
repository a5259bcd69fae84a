#include "core/DataFolderPutBack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The mark's name in the data folder's staging folder, and the first line
// of each way a decided put-back goes.
constexpr const char* kMarkName = "decided";
constexpr const char* kMarkHeader = "put back";
constexpr const char* kRollBackHeader = "roll back";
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

// The three places a put-back writes: the data folder itself (the wallet),
// "Files" and "Icons". Each has a staging folder of its own inside it, so
// that every staged file is renamed within one file system, also when
// "Files" or "Icons" is a link to another disk or a mount.
struct SArea
{
    const char* name;  // empty: the data folder itself
};
constexpr SArea kAreas[] = {{""}, {kFilesName}, {kIconsName}};

std::string AreaPath(const std::string& live, const SArea& area)
{
    return *area.name ? live + '/' + area.name : live;
}

std::string StagingOf(const std::string& live, const SArea& area)
{
    return AreaPath(live, area) + '/' + kPutBackFolderName;
}

// One file the put-back writes or removes, by its path in the data folder:
// its area, its path in that area, and where its staged copy and the live
// file it replaces are kept until the put-back is over.
struct SEntry
{
    enum EWhat { Replace, Add, Remove } what = Replace;
    std::string rel;
    // The staged file as it was made (FileIdentity; empty for a removal): a
    // file at the target that is not it was written after the decision.
    std::string staged;

    const SArea& Area() const { return rel.compare(0, rel.find('/'), kFilesName) == 0 ? kAreas[1] : kAreas[2]; }
    std::string InArea() const { return rel.substr(rel.find('/') + 1); }
    std::string Target(const std::string& live) const { return live + '/' + rel; }
    std::string Staged(const std::string& live) const { return StagingOf(live, Area()) + "/new/" + InArea(); }
    std::string Old(const std::string& live) const { return StagingOf(live, Area()) + "/old/" + InArea(); }
};

constexpr const char* kWhatWords[] = {"replace", "add", "remove"};

// A file as a rename keeps it and any write changes it: inode, size and time
// of change; empty when there is no regular file.
std::string FileIdentity(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) +
           ':' + std::to_string(st.st_mtim.tv_nsec);
}

bool IsIdentity(const QByteArray& word)
{
    return word.count(':') == 3 && std::all_of(word.begin(), word.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

// A path the mark may name: inside "Files" or "Icons", no way up or out.
bool IsPlainAreaPath(const std::string& rel)
{
    const std::string files = std::string(kFilesName) + '/', icons = std::string(kIconsName) + '/';
    const bool inFiles = rel.compare(0, files.size(), files) == 0, inIcons = rel.compare(0, icons.size(), icons) == 0;
    if ((!inFiles && !inIcons) || rel.size() <= files.size() || rel.back() == '/')
        return false;
    std::size_t start = 0;
    bool first = true;
    while (start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            return false;
        // The staging folder is never a target.
        if (!first && start == rel.find('/') + 1 && part == kPutBackFolderName)
            return false;
        first = false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

// The live wallet file as the decision found it: a start puts the copy
// back only over that very file, never over a later save of it.
std::string WalletStamp(const std::string& path)
{
    struct stat st {};
    if (!Lstat(path, st) || !S_ISREG(st.st_mode))
        return "none";
    unsigned char counter[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::pread(fd, counter, sizeof counter, 24);
        ::close(fd);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%llu.%llu.%lld.%lld.%ld.%02x%02x%02x%02x",
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec), counter[0], counter[1], counter[2], counter[3]);
    return text;
}

// The mark: its first line says which way the put-back goes ("put back", or
// "roll back" once it failed), the second the live wallet's stamp at the
// decision and whether the copy's wallet is staged, each further line one
// file with what happens to it.
struct SMark
{
    bool rollBack = false;
    std::string walletStamp;
    bool walletStaged = false;
    std::vector<SEntry> entries;

    std::string Text() const
    {
        std::string text = std::string(rollBack ? kRollBackHeader : kMarkHeader) + '\n';
        text += std::string("wallet ") + (walletStaged ? "1 " : "0 ") + walletStamp + '\n';
        for (const SEntry& e : entries)
            text += std::string(kWhatWords[e.what]) + ' ' + (e.staged.empty() ? std::string() : e.staged + ' ') +
                    e.rel + '\n';
        return text;
    }
};

// The mark's content; false when it is not a whole mark of ours.
bool ReadMark(const std::string& path, SMark& mark)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 3 || (lines.front() != kMarkHeader && lines.front() != kRollBackHeader) ||
        !lines.back().isEmpty())
        return false;
    mark.rollBack = lines.front() == kRollBackHeader;
    const QList<QByteArray> wallet = lines[1].split(' ');
    if (wallet.size() != 3 || wallet[0] != "wallet" || (wallet[1] != "0" && wallet[1] != "1") || wallet[2].isEmpty())
        return false;
    mark.walletStaged = wallet[1] == "1";
    mark.walletStamp = wallet[2].toStdString();
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const qsizetype space = lines[i].indexOf(' ');
        if (space < 0)
            return false;
        const QByteArray word = lines[i].left(space);
        SEntry e;
        QByteArray rest = lines[i].mid(space + 1);
        // A path starts with "Files/" or "Icons/": a first word of digits is
        // the staged file's identity.
        if (const qsizetype next = rest.indexOf(' '); next > 0 && IsIdentity(rest.left(next))) {
            e.staged = rest.left(next).toStdString();
            rest = rest.mid(next + 1);
        }
        e.rel = rest.toStdString();
        const auto it = std::find(std::begin(kWhatWords), std::end(kWhatWords), word);
        if (it == std::end(kWhatWords) || !IsPlainAreaPath(e.rel))
            return false;
        e.what = static_cast<SEntry::EWhat>(it - std::begin(kWhatWords));
        // Only attachment files the copy lacks go.
        if (e.what == SEntry::Remove && &e.Area() != &kAreas[1])
            return false;
        mark.entries.push_back(e);
    }
    return true;
}

int (*g_rename)(const char*, const char*) = ::rename;

bool Exists(const std::string& path)
{
    struct stat st {};
    return Lstat(path, st);
}

// Moves a file within its area's file system, making the folders it needs.
bool Move(const std::string& from, const std::string& to, std::set<std::string>& touched)
{
    touched.insert(ParentOf(from));
    touched.insert(ParentOf(to));
    return platform::MakeFolders(ParentOf(to)) == 0 && g_rename(from.c_str(), to.c_str()) == 0;
}

// The decided put-back, forwards: each file the copy lacks and each live
// file a staged one replaces is moved aside into its area's "old" folder,
// each staged file renamed into place, the wallet last (with the journal of
// the file it replaces moved aside first: SQLite would play it into the
// copy). Nothing is removed here: all of it can still go back. Each step
// may have been done by a run that was killed; it is then skipped.
bool Forward(const std::string& live, const SMark& mark, std::set<std::string>& touched)
{
    for (const SEntry& e : mark.entries) {
        if (e.what != SEntry::Remove)
            continue;
        const std::string target = e.Target(live);
        if (IsRegular(target) && !Move(target, e.Old(live), touched))
            return false;
    }
    for (const SEntry& e : mark.entries) {
        if (e.what == SEntry::Remove)
            continue;
        const std::string staged = e.Staged(live), target = e.Target(live);
        if (!IsRegular(staged))
            continue;  // in place already
        struct stat st {};
        if (Lstat(target, st)) {
            // Only a file of ours is replaced; whatever else took its place
            // since the decision stays.
            if (!S_ISREG(st.st_mode))
                return false;
            if (e.what == SEntry::Replace && !Exists(e.Old(live)) && !Move(target, e.Old(live), touched))
                return false;
        }
        if (!Move(staged, target, touched))
            return false;
    }
    const std::string wallet = CDatabaseObj::kDatabaseFileName;
    const std::string staging = StagingOf(live, kAreas[0]);
    if (mark.walletStaged && IsRegular(staging + "/new/" + wallet)) {
        const std::string journal = live + '/' + wallet + "-journal";
        if (Exists(journal) && !Move(journal, staging + "/old/" + wallet + "-journal", touched))
            return false;
        if (!Move(staging + "/new/" + wallet, live + '/' + wallet, touched))
            return false;
    }
    return true;
}

// Every file moved aside goes back into its place and every file the copy
// added goes: the data folder is as the decision found it. The wallet is
// never among them: it goes in last, and once it is in, the put-back is
// done.
bool Backward(const std::string& live, const SMark& mark, std::set<std::string>& touched)
{
    bool ok = true;
    for (const SEntry& e : mark.entries) {
        const std::string target = e.Target(live), old = e.Old(live);
        // Only what the put-back itself put at the target goes: a file
        // written there since (the put-back failed, and the program went on
        // before a later start settled it) is newer than the one moved aside.
        // A mark without the staged file's identity (an older version's)
        // goes back as it always did.
        const bool ours = !Exists(target) || (e.what != SEntry::Remove && e.staged.empty()) ||
                          (!e.staged.empty() && FileIdentity(target) == e.staged);
        if (Exists(old)) {
            if (ours)
                ok = Move(old, target, touched) && ok;
        } else if (e.what == SEntry::Add && !IsRegular(e.Staged(live)) && IsRegular(target) && ours) {
            ok = (::unlink(target.c_str()) == 0 || errno == ENOENT) && ok;
        }
    }
    const std::string journal = std::string(CDatabaseObj::kDatabaseFileName) + "-journal";
    const std::string aside = StagingOf(live, kAreas[0]) + "/old/" + journal;
    if (Exists(aside))
        ok = Move(aside, live + '/' + journal, touched) && ok;
    return ok;
}

// The put-back is over, either way: the mark goes first, so what is left is
// an undecided staging folder that the next start only removes.
bool DropStaging(const std::string& live)
{
    const std::string root = StagingOf(live, kAreas[0]);
    // Inside the staging folder only: one that is a link (or anything but a
    // folder) leads elsewhere, and only the link itself goes.
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        const bool unlinked = ::unlinkat(folder, kMarkName, 0) == 0 || errno == ENOENT;
        if (unlinked)
            ::fsync(folder);
        ::close(folder);
        if (!unlinked)
            return false;
    } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        return false;
    }
    bool removed = true;
    for (const SArea* area = std::end(kAreas); area-- != std::begin(kAreas);) {
        removed = platform::RemoveTree(StagingOf(live, *area)) && removed;
        platform::SyncFolder(AreaPath(live, *area));
    }
    return removed;
}

// Writes the mark again with the way the put-back goes now.
bool TurnBack(const std::string& live, SMark& mark)
{
    if (mark.rollBack)
        return true;
    mark.rollBack = true;
    const std::string text = mark.Text();
    platform::AtomicFile file(StagingOf(live, kAreas[0]) + '/' + kMarkName);
    return file.Write(text.data(), text.size()) && file.Commit();
}

void SyncAll(const std::set<std::string>& folders)
{
    for (const std::string& folder : folders)
        platform::SyncFolder(folder);
}

// A put-back that cannot go forwards goes back at once; the mark says so
// first, so that a start killed in it goes on backwards too. False when
// even that failed: the next start tries again.
bool RollBack(const std::string& live, SMark& mark, std::set<std::string>& touched)
{
    SyncAll(touched);
    if (!TurnBack(live, mark))
        return false;
    const bool back = Backward(live, mark, touched);
    SyncAll(touched);
    if (!back) {
        WriteLog("The data folder could not be put back whole, nor as it was; the next start tries again.");
        return false;
    }
    WriteLog("The data folder could not be put back whole; it was left as it was.");
    DropStaging(live);
    return true;
}

// Settles a decided put-back: forwards while the wallet is the very file
// the decision found (or the copy's is in place already), else, or when a
// step fails, backwards. True when the copy went in.
bool Settle(const std::string& live, SMark& mark)
{
    std::set<std::string> touched{live};
    const std::string wallet = live + '/' + CDatabaseObj::kDatabaseFileName;
    const bool walletIn = mark.walletStaged && !IsRegular(StagingOf(live, kAreas[0]) + "/new/" +
                                                          CDatabaseObj::kDatabaseFileName);
    if (!mark.rollBack && (walletIn || WalletStamp(wallet) == mark.walletStamp)) {
        if (Forward(live, mark, touched)) {
            SyncAll(touched);
            return DropStaging(live);
        }
    }
    RollBack(live, mark, touched);
    return false;
}

bool FinishLocked(const std::string& live)
{
    const std::string staging = StagingOf(live, kAreas[0]);
    struct stat st {};
    if (!Lstat(staging, st)) {
        if (errno != ENOENT)
            return false;
        // A start killed as it removed the staging folders may leave those of
        // "Files" and "Icons".
        bool left = false;
        for (const SArea& area : kAreas)
            left = left || Exists(StagingOf(live, area));
        return !left || DropStaging(live);
    }
    SMark mark;
    if (S_ISDIR(st.st_mode) && IsRegular(staging + '/' + kMarkName) && ReadMark(staging + '/' + kMarkName, mark)) {
        Settle(live, mark);
        // Either way nothing of it is left when the staging folders went.
        for (const SArea& area : kAreas)
            if (Exists(StagingOf(live, area)))
                return false;
        return true;
    }
    // Not decided: the live data was never touched.
    return DropStaging(live);
}

struct SStaging
{
    std::string copy, live;
    SMark mark;
    std::set<std::string> folders;  // made in the staging folders
    bool failed = false;

    bool MakeFolder(const std::string& folder)
    {
        if (folders.count(folder))
            return true;
        if (platform::MakeFolders(folder) != 0)
            return false;
        for (std::string f = folder; !f.empty() && f.size() > live.size(); f = ParentOf(f))
            folders.insert(f);
        return true;
    }

    // The copy's file goes into its area's staging folder unless the live
    // one has its bytes already.
    void Stage(const std::string& rel)
    {
        if (failed)
            return;
        SEntry e{SEntry::Add, rel, {}};
        const std::string target = e.Target(live);
        struct stat st {};
        if (Lstat(target, st)) {
            // A link is the user's own: neither followed nor replaced.
            if (S_ISLNK(st.st_mode))
                return;
            // A folder in its place, or a file the user made read-only, is
            // not replaced; nothing is, then.
            if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
                failed = true;
                return;
            }
            if (SameFileBytes(copy + '/' + rel, target))
                return;
            e.what = SEntry::Replace;
        }
        const std::string to = e.Staged(live);
        failed = !MakeFolder(ParentOf(to)) || !WriteCopy(copy + '/' + rel, to);
        e.staged = FileIdentity(to);
        mark.entries.push_back(e);
    }
};

}  // namespace

void SetPutBackRenameForTests(int (*rename)(const char* from, const char* to))
{
    g_rename = rename ? rename : ::rename;
}

bool PutBackDataFolder(const QString& copy, const QString& dataFolder)
{
    if (copy.isEmpty() || dataFolder.isEmpty())
        return false;
    const std::string source = Native(copy), live = Native(dataFolder);
    const std::string wallet = CDatabaseObj::kDatabaseFileName;
    // A folder without the wallet is no copy of the data folder: put back,
    // it would remove every attachment file.
    if (!IsFolder(source) || !IsRegular(source + '/' + wallet) || !IsFolder(live))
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

    SStaging s{source, live, {}, {}, false};
    const auto undo = [&] {
        DropStaging(live);
        return false;
    };
    if (::mkdir(StagingOf(live, kAreas[0]).c_str(), 0700) != 0)
        return false;
    s.mark.walletStamp = WalletStamp(live + '/' + wallet);
    {
        const std::string target = live + '/' + wallet;
        struct stat st {};
        if (Lstat(target, st) && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0))
            return undo();
        if (!SameFileBytes(source + '/' + wallet, target)) {
            const std::string to = StagingOf(live, kAreas[0]) + "/new/" + wallet;
            if (!s.MakeFolder(ParentOf(to)) || !WriteCopy(source + '/' + wallet, to))
                return undo();
            s.mark.walletStaged = true;
        }
    }
    for (const SArea* area : {&kAreas[1], &kAreas[2]}) {
        const std::string root = source + '/' + area->name;
        if (IsFolder(root))
            WalkFiles(root, {}, [&](const std::string& rel, bool regular) {
                if (regular && rel.compare(0, std::strlen(kPutBackFolderName) + 1,
                                           std::string(kPutBackFolderName) + '/') != 0)
                    s.Stage(std::string(area->name) + '/' + rel);
            });
    }
    // The attachment files the copy's wallet never knew; a link among them
    // is the user's own and stays.
    WalkFiles(AreaPath(live, kAreas[1]), {}, [&](const std::string& rel, bool regular) {
        const std::string path = std::string(kFilesName) + '/' + rel;
        if (!regular || rel.compare(0, std::strlen(kPutBackFolderName) + 1, std::string(kPutBackFolderName) + '/') == 0)
            return;
        struct stat st {};
        if (!Lstat(source + '/' + path, st))
            s.mark.entries.push_back({SEntry::Remove, path, {}});
    });
    if (s.failed)
        return undo();
    if (!s.mark.walletStaged && s.mark.entries.empty()) {
        DropStaging(live);
        return true;
    }
    bool synced = true;
    for (const std::string& folder : s.folders)
        synced = platform::SyncFolder(folder) && synced;
    const std::string text = s.mark.Text();
    platform::AtomicFile file(StagingOf(live, kAreas[0]) + '/' + kMarkName);
    if (!synced || !file.Write(text.data(), text.size()) || !file.Commit())
        return undo();
    // Decided: from here on the copy goes in whole, or the data folder stays
    // as it is, now or at the next start.
    return Settle(live, s.mark);
}

bool FinishUnfinishedPutBack(const QString& dataFolder)
{
    if (dataFolder.isEmpty())
        return true;
    const std::string live = Native(dataFolder);
    platform::NamedMutex mutex(platform::kDatabaseMutexName);
    const platform::NamedMutexLock lock(mutex, CDatabaseObj::kDefaultMutexWait);
    // Another process holds the wallet; without a lock file nothing else
    // can load it either, and the put-back is settled all the same.
    if (!lock && lock.Result() == platform::NamedMutex::EResult::TimedOut)
        return false;
    return FinishLocked(live);
}
