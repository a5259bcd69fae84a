#include "core/DataFolderMove.h"

#include <QFile>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/PathHelpers.h"

namespace fs = std::filesystem;

namespace {

const QString kFiles = QStringLiteral("Files");
const QString kIcons = QStringLiteral("Icons");
const QString kBackup = QStringLiteral("Backup");

fs::path FsPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool SameBytes(const fs::path& a, const fs::path& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y)
        return false;
    char bx[65536], by[65536];
    while (true) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() || std::memcmp(bx, by, static_cast<std::size_t>(x.gcount())) != 0)
            return false;
        if (!x || !y)
            return !x && !y;
    }
}

// Copies the tree; a file already in the target passes only when it holds
// the same bytes, so nothing there is overwritten. Links stay links.
bool CopyTree(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec)
        return false;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from, ec);
        if (ec)
            return false;
        const fs::file_type type = it->symlink_status(ec).type();
        if (type == fs::file_type::directory) {
            fs::create_directories(target, ec);
        } else if (Exists(target)) {
            if (type != fs::file_type::regular || !SameBytes(it->path(), target))
                return false;
        } else if (type == fs::file_type::symlink) {
            fs::copy_symlink(it->path(), target, ec);
        } else if (type == fs::file_type::regular) {
            fs::copy_file(it->path(), target, ec);
        }
        if (ec)
            return false;
    }
    return !ec;
}

// Every file of the source is in the copy with the same bytes.
bool SameTree(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from, ec);
        const fs::file_type type = it->symlink_status(ec).type();
        if (ec)
            return false;
        if (type == fs::file_type::directory ? !fs::is_directory(target, ec)
                                              : type == fs::file_type::regular && !SameBytes(it->path(), target))
            return false;
    }
    return !ec;
}

void Remove(const fs::path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A move writes this file into the new folder before it copies anything and
// removes it once the preferences name that folder: while it is there,
// whatever of ours the folder holds is an unfinished copy. It says whether
// the move made the folder ("made folder") or found it (a line break alone).
const QString kUnfinishedMark = QStringLiteral(".vellkeeper-move-unfinished");
constexpr std::string_view kMadeFolder = "made folder\n";

bool WriteUnfinishedMark(const fs::path& folder, bool madeFolder)
{
    std::ofstream out(folder / FsPath(kUnfinishedMark), std::ios::binary | std::ios::trunc);
    out << (madeFolder ? kMadeFolder : std::string_view("\n"));
    out.flush();
    return static_cast<bool>(out);
}

bool HoldsUnfinishedCopy(const fs::path& folder)
{
    std::error_code ec;
    return fs::symlink_status(folder / FsPath(kUnfinishedMark), ec).type() == fs::file_type::regular;
}

// The wallet's file, the temporary file of its copy ("<name>.XXXXXX", left
// when that copy was cut short), "Files", "Icons" and the mark: what a move
// copies or leaves in a folder. Nothing else there is touched; the folder
// goes too when asked and empty then.
void RemoveCopy(const fs::path& folder, bool removeFolder)
{
    const std::string walletName = CDatabaseObj::kDatabaseFileName;
    std::error_code ec;
    std::vector<fs::path> ours = {folder / FsPath(kFiles), folder / FsPath(kIcons)};
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool copyInProgress = name.size() == walletName.size() + 7 && name.rfind(walletName + ".", 0) == 0 &&
                                    it->symlink_status(ec).type() == fs::file_type::regular;
        if (name == walletName || copyInProgress)
            ours.push_back(it->path());
    }
    ours.push_back(folder / FsPath(kUnfinishedMark));
    for (const fs::path& path : ours)
        Remove(path);
    if (removeFolder)
        fs::remove(folder, ec);  // only when empty
}

// The copy of an interrupted move, and its folder when that move made it:
// a mark that does not say the folder was there before (an empty one, from a
// move killed as it wrote it) counts as made, and the folder goes only when
// empty then.
void RemoveUnfinishedCopy(const fs::path& folder)
{
    char first[2] = {};
    std::streamsize read = 0;
    {
        std::ifstream in(folder / FsPath(kUnfinishedMark), std::ios::binary);
        in.read(first, sizeof first);
        read = in.gcount();
    }
    const bool foundFolder = read == 1 && first[0] == '\n';
    RemoveCopy(folder, !foundFolder);
}

// Only what the program keeps in the folder a move left goes; the folder
// itself only when asked and nothing else is left in it.
void RemoveOldCopies(const fs::path& from, bool removeFolder)
{
    const QString walletName = QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
    for (const QString& name : {walletName, walletName + QStringLiteral(".bak"),
                                walletName + QStringLiteral("-journal"), kFiles, kIcons, kUnfinishedMark})
        Remove(from / FsPath(name));
    if (removeFolder) {
        std::error_code ec;
        fs::remove(from, ec);
    }
}

}  // namespace

void RemoveUnfinishedDataFolderMove(CAppPrefMgr& manager)
{
    auto prefs = manager.GetPrefs();
    const QString target = prefs->GetUnfinishedDataFolderMove();
    const QString source = prefs->GetDataFolderMoveSource();
    if (target.isEmpty()) {
        if (!source.isEmpty())
            prefs->SetDataFolderMoveSource(QString());
        return;
    }
    const fs::path folder = FsPath(target);
    const QString inUse = manager.GetDataFolder();
    if (target == inUse) {
        // The preferences had switched: the old copies may still be there.
        if (!source.isEmpty() && source != inUse) {
            WriteLog("data folder move: the old copies an interrupted move left are removed");
            RemoveOldCopies(FsPath(source), source != manager.GetRootFolder());
        }
        std::error_code ec;
        fs::remove(folder / FsPath(kUnfinishedMark), ec);
    } else if (HoldsUnfinishedCopy(folder)) {
        WriteLog("data folder move: the copy an interrupted move left is removed");
        RemoveUnfinishedCopy(folder);
    } else {
        // Killed before its mark was written (or after its copy went): the
        // folder it made holds nothing yet.
        std::error_code ec;
        fs::remove(folder, ec);  // only when empty
    }
    // The marks go last, so that a start killed before this line does the
    // same again.
    prefs->SetDataFolderMoveSource(QString());
    prefs->SetUnfinishedDataFolderMove(QString());
}

EFolderMove MoveDataFolder(CAppPrefMgr& manager, CDatabaseObj& wallet, const QString& chosen,
                           const SDataFolderMove& steps)
{
    if (chosen.isEmpty())
        return EFolderMove::Unchanged;
    auto prefs = manager.GetPrefs();
    const QString oldFolder = manager.GetDataFolder();
    if (chosen == oldFolder)
        return EFolderMove::Unchanged;
    // The folder is named after the account; without one the wipe at log-out
    // could reach a folder of the user's own.
    const QString email = prefs->GetAccountEmail();
    if (email.isEmpty() || email.contains(u'/') || email == QStringLiteral(".") || email == QStringLiteral(".."))
        return EFolderMove::NoAccount;
    const QString newFolder = CombinePath(chosen, email);
    if (newFolder == oldFolder)
        return EFolderMove::Unchanged;
    const fs::path from = FsPath(oldFolder), to = FsPath(newFolder);
    const QString walletName = QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
    // Not inside what is copied, and nothing of another wallet is replaced;
    // what a move that was cut short left there is no wallet in use.
    for (const QString& name : {kFiles, kIcons})
        if (newFolder.startsWith(CombinePath(oldFolder, name) + u'/'))
            return EFolderMove::TargetInUse;
    if (HoldsUnfinishedCopy(to)) {
        WriteLog("data folder move: the copy an interrupted move left is removed");
        RemoveUnfinishedCopy(to);
    }
    for (const QString& name : {walletName, kFiles, kIcons})
        if (Exists(to / FsPath(name)))
            return EFolderMove::TargetInUse;

    const bool madeFolder = !Exists(to);
    auto undo = [&] {
        RemoveCopy(to, madeFolder);
        prefs->SetUnfinishedDataFolderMove(QString());
    };
    // Named in the preferences before anything is made there, and marked
    // before anything is copied, so that a move killed at any point is found
    // and cleared by the next start or the next move.
    if (!prefs->SetUnfinishedDataFolderMove(newFolder)) {
        WriteLog("data folder move: the preferences could not be written");
        return EFolderMove::Failed;
    }
    if (CreateFolderPath(newFolder) != 0) {
        WriteLog("data folder move: the new folder could not be made");
        undo();
        return EFolderMove::Failed;
    }
    if (!WriteUnfinishedMark(to, madeFolder)) {
        WriteLog("data folder move: the new folder could not be written");
        undo();
        return EFolderMove::Failed;
    }
    const QString oldWallet = wallet.GetPath();
    const QString newWallet = CombinePath(newFolder, walletName);
    bool ok = true;
    for (const QString& name : {kIcons, kFiles})
        if (ok && Exists(from / FsPath(name)))
            ok = CopyTree(from / FsPath(name), to / FsPath(name));
    ok = ok && wallet.CopyFileTo(newWallet);
    if (ok && steps.afterCopy)
        steps.afterCopy(newFolder);
    for (const QString& name : {kIcons, kFiles})
        if (ok && Exists(from / FsPath(name)))
            ok = SameTree(from / FsPath(name), to / FsPath(name));
    ok = ok && SameBytes(FsPath(oldWallet), FsPath(newWallet));
    if (!ok) {
        WriteLog("data folder move: a copy failed or differs from its source");
        undo();
        return EFolderMove::Failed;
    }

    // The checked copy is the wallet from now on; nothing needs rewriting.
    // The folder left is named first, so that a start after a kill past the
    // switch finds its old copies.
    const QString oldKey = prefs->GetDataFolder();
    if (!prefs->SetDataFolderMoveSource(oldFolder) || !prefs->SetDataFolder(newFolder)) {
        WriteLog("data folder move: the new folder could not be stored");
        prefs->SetDataFolder(oldKey);
        prefs->SetDataFolderMoveSource(QString());
        undo();
        return EFolderMove::Failed;
    }
    wallet.SetPath(newWallet);
    if (steps.afterSwitch)
        steps.afterSwitch(newFolder);
    RemoveOldCopies(from, !oldKey.isEmpty());
    // The move is over only now: until here the marks tell the next start
    // what is left to remove.
    {
        std::error_code ec;
        fs::remove(to / FsPath(kUnfinishedMark), ec);
    }
    prefs->SetDataFolderMoveSource(QString());
    prefs->SetUnfinishedDataFolderMove(QString());
    return EFolderMove::Moved;
}

EFolderMove MoveBackupFolder(CAppPrefMgr& manager, const QString& chosen)
{
    if (chosen.isEmpty())
        return EFolderMove::Unchanged;
    auto prefs = manager.GetPrefs();
    const QString oldKey = prefs->GetBackupFolder();
    const QString oldBase = oldKey.isEmpty() ? manager.GetRootFolder() : oldKey;
    if (chosen == oldBase)
        return EFolderMove::Unchanged;
    const fs::path from = FsPath(CombinePath(oldBase, kBackup)), to = FsPath(CombinePath(chosen, kBackup));
    if (CombinePath(chosen, kBackup).startsWith(CombinePath(oldBase, kBackup) + u'/'))
        return EFolderMove::TargetInUse;
    // Copied and checked before key21 moves on, so a failure in the middle
    // leaves every backup where the program looks for it.
    const bool had = Exists(from);
    if (had && !(CopyTree(from, to) && SameTree(from, to)))
        return EFolderMove::Failed;
    if (!prefs->SetBackupFolder(chosen))
        return EFolderMove::Failed;
    if (had)
        Remove(from);
    return EFolderMove::Moved;
}
