/*
 * Settles where the user's data lives, makes the folders there and holds the one manager that the
 * process shares. The constructor picks the root first, because the other folders and the
 * preferences file hang below it; the preferences object is only made by the first GetPrefs call.
 * The data folder is looked up in those preferences on each call and falls back to the root, so
 * Files and Icons follow the setting. The rest moves, deletes and wipes folder trees and loads the
 * message catalogue.
 */
#include "core/AppPrefMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <pugixml.hpp>
#include <system_error>

#include "core/FolderHelpers.h"
#include "core/INIAppPrefs.h"
#include "core/PathHelpers.h"
#include "platform/FileTree.h"
#include "platform/Mounts.h"

namespace {

const QString kMakerFolder = QStringLiteral("Merrowfell");
const QString kRootFolder = QStringLiteral("Vellkeep.8");
const QString kPreviousFolder = QStringLiteral("Vellkeep");
const QString kWalletFile = QStringLiteral("VellkeepDatabase.zdb");
constexpr const char* kTempFolderName = "Vellkeep.8";

// Guards g_instance. GetInstance builds the manager while holding it, so the constructor must not
// call GetInstance: the mutex is not recursive and would deadlock.
std::mutex g_instanceLock;
std::shared_ptr<CAppPrefMgr> g_instance;

std::string Native(const QString& path)
{
    return path.toStdString();
}

// Moves a file, link or folder to a path that may exist already (folders are
// merged, files replaced); across file systems by copying and removing.
bool MoveEntry(const std::string& from, const std::string& to)
{
    struct stat st {};
    // lstat describes a link itself, so a link to a folder takes the file branch below and is
    // moved as a link.
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        // Only EXDEV, a rename across file systems, is worth a copy; other errors would hit the
        // copy as well.
        if (errno != EXDEV)
            return false;
        std::error_code ec;
        // The copy does not overwrite with these options, so an existing target file has to go
        // first. The source is unlinked only after the copy succeeded.
        std::filesystem::remove(to, ec);
        std::filesystem::copy(from, to, std::filesystem::copy_options::copy_symlinks, ec);
        return !ec && ::unlink(from.c_str()) == 0;
    }
    struct stat target {};
    // With no target yet, one rename moves the whole tree. Across file systems an empty folder is
    // made instead, and the merge below fills it entry by entry.
    if (::lstat(to.c_str(), &target) != 0) {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        if (errno != EXDEV || ::mkdir(to.c_str(), 0700) != 0)
            return false;
    } else if (!S_ISDIR(target.st_mode)) {
        return false;
    }
    bool ok = true;
    std::error_code ec;
    // The recursive call stands before "&& ok" so that one failed entry does not stop its siblings
    // from moving. What failed stays in the source, and the final rmdir is then not tried.
    for (const auto& entry : std::filesystem::directory_iterator(from, ec))
        ok = MoveEntry(entry.path().string(), to + "/" + entry.path().filename().string()) && ok;
    return ok && !ec && ::rmdir(from.c_str()) == 0;
}

}  // namespace

std::shared_ptr<CAppPrefMgr> CAppPrefMgr::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance)
        g_instance = std::make_shared<CAppPrefMgr>();
    // Callers share ownership, so a manager they hold outlives its replacement through
    // SetInstance.
    return g_instance;
}

void CAppPrefMgr::SetInstance(std::shared_ptr<CAppPrefMgr> manager)
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_instance = std::move(manager);
}

CAppPrefMgr::CAppPrefMgr() : CAppPrefMgr(Options{}) {}

CAppPrefMgr::CAppPrefMgr(Options options)
{
    QString current;
    GetCurrentFolder(current);
    const bool portable = options.isRemovable ? options.isRemovable(current)
                                              : platform::IsOnRemovableDrive(Native(current));
    // The inner EnsureFolder runs first, so the parent folder is there before its child is made.
    // An unknown current folder counts as not portable.
    if (portable && !current.isEmpty())
        m_root = EnsureFolder(CombinePath(EnsureFolder(CombinePath(current, kMakerFolder)), kRootFolder));
    else
        m_root = DocumentsBasedRoot();

    // Needs m_root to be set already, since the path is built from it.
    const QString prefsFolder = GetPreferencesFolder();
    m_backupFolder = EnsureFolder(CombinePath(m_root, QStringLiteral("Backup")));
    m_smartTypesFolder = EnsureFolder(CombinePath(m_root, QStringLiteral("SmartTypes")));
    m_searchHistoryFolder = EnsureFolder(CombinePath(m_root, QStringLiteral("SearchHistory")));
    m_prefsFile = CombinePath(prefsFolder, QStringLiteral("Preferences.ini"));

    // The result is ignored on purpose of use: without a catalogue the manager works on and
    // HasMessages stays false.
    LoadMessages(options.messagesFile);
}

// Defined here because the header only forward-declares pugi::xml_document, and the unique_ptr
// needs the complete type to delete it.
CAppPrefMgr::~CAppPrefMgr() = default;

// Returns the path even when the folder could not be made, so callers notice a failure only when
// they use it.
QString CAppPrefMgr::EnsureFolder(const QString& path) const
{
    if (!PathExists(path))
        CreateSingleFolder(path);
    return path;
}

QString CAppPrefMgr::DocumentsBasedRoot() const
{
    QString documents;
    GetDocumentsFolder(documents);
    return EnsureFolder(CombinePath(EnsureFolder(CombinePath(documents, kMakerFolder)), kRootFolder));
}

std::shared_ptr<CINIAppPrefs> CAppPrefMgr::GetPrefs()
{
    std::lock_guard<std::mutex> guard(m_prefsLock);
    if (!m_prefs)
        m_prefs = std::make_shared<CINIAppPrefs>(m_prefsFile);
    return m_prefs;
}

QString CAppPrefMgr::GetRootFolder() const
{
    return m_root.isEmpty() ? DocumentsBasedRoot() : m_root;
}

QString CAppPrefMgr::GetPreferencesFolder() const
{
    return EnsureFolder(CombinePath(m_root, QStringLiteral("Preferences")));
}

QString CAppPrefMgr::GetBackupFolder() const
{
    // Checked again on each call, so a folder deleted while the program runs is made anew; the
    // other folder getters do the same.
    return EnsureFolder(m_backupFolder);
}

QString CAppPrefMgr::GetSmartTypesFolder() const
{
    return EnsureFolder(m_smartTypesFolder);
}

QString CAppPrefMgr::GetSearchHistoryFolder() const
{
    return EnsureFolder(m_searchHistoryFolder);
}

QString CAppPrefMgr::GetDataFolder()
{
    const QString custom = GetPrefs()->GetDataFolder();
    return custom.isEmpty() ? m_root : custom;
}

QString CAppPrefMgr::GetFilesFolder()
{
    return EnsureFolder(CombinePath(GetDataFolder(), QStringLiteral("Files")));
}

QString CAppPrefMgr::GetIconsFolder()
{
    return EnsureFolder(IconsFolderPath());
}

QString CAppPrefMgr::IconsFolderPath()
{
    return CombinePath(GetDataFolder(), QStringLiteral("Icons"));
}

QString CAppPrefMgr::GetTempFolder() const
{
    return QString::fromStdString(platform::PrivateTempRoot(kTempFolderName));
}

// Uses the same folder name as RemoveStaleOperationFolders; the two must stay in step or leftovers
// would not be found.
platform::PrivateTempDir CAppPrefMgr::MakeOperationTempFolder(std::string_view prefix) const
{
    return platform::PrivateTempDir(kTempFolderName, prefix);
}

void CAppPrefMgr::RemoveStaleOperationFolders(std::string_view prefix) const
{
    platform::RemoveOperationFolders(kTempFolderName, prefix);
}

// Lies under the documents folder even in portable use. The call creates the folder, so its
// existence afterwards does not show that it held earlier data.
QString CAppPrefMgr::GetPreviousVersionFolder() const
{
    QString documents;
    GetDocumentsFolder(documents);
    return EnsureFolder(CombinePath(EnsureFolder(CombinePath(documents, kMakerFolder)), kPreviousFolder));
}

bool CAppPrefMgr::HasCustomDataFolder()
{
    return !GetPrefs()->GetDataFolder().isEmpty();
}

bool CAppPrefMgr::HasCustomBackupFolder()
{
    // Reports the setting only; GetBackupFolder goes on returning the folder under the root.
    return !GetPrefs()->GetBackupFolder().isEmpty();
}

QString CAppPrefMgr::GetAccountEmail()
{
    return GetPrefs()->GetAccountEmail();
}

void CAppPrefMgr::SetAccountEmail(const QString& email)
{
    GetPrefs()->SetAccountEmail(email);
}

bool CAppPrefMgr::DeleteFolder(const QString& path, QObject* /*owner*/)
{
    struct stat st {};
    // lstat also finds a link whose target is gone, so such a link can still be deleted.
    if (path.isEmpty() || ::lstat(Native(path).c_str(), &st) != 0)
        return false;
    return platform::RemoveTree(Native(path));
}

// The prefix test includes the slash, so moving "/a/Files" into "/a/Files2" is allowed while
// "/a/Files/x" is refused. With source "/a/Icons" and target "/b" the entry ends up as "/b/Icons".
bool CAppPrefMgr::MoveFolder(const QString& source, const QString& target, QObject* /*owner*/)
{
    if (source.isEmpty() || target.isEmpty() || !PathExists(source))
        return false;
    // A folder cannot move into itself.
    if (target == source || target.startsWith(source + u'/'))
        return false;
    if (CreateFolderPath(target) != 0)
        return false;
    return MoveEntry(Native(source), Native(CombinePath(target, GetFileNameOfPath(source))));
}

// The results of the single deletions are ignored, so one that fails or finds nothing does not
// keep the later ones from running.
void CAppPrefMgr::WipeUserData()
{
    DeleteFolder(GetBackupFolder());
    DeleteFolder(GetSmartTypesFolder());
    DeleteFolder(GetSearchHistoryFolder());
    // Without a custom data folder the data folder is the root itself, so removing the root takes
    // Files, Icons and the preferences folder with it.
    if (!HasCustomDataFolder()) {
        DeleteFolder(m_root);
    } else {
        // The custom folder's name comes from outside (it is built from the
        // account e-mail), so only what the program keeps there is removed.
        const QString data = GetDataFolder();
        for (const QString& name : {kWalletFile, kWalletFile + QStringLiteral(".bak"),
                                    kWalletFile + QStringLiteral("-journal"), QStringLiteral("Files"),
                                    QStringLiteral("Icons")})
            DeleteFolder(CombinePath(data, name));
        ::rmdir(Native(data).c_str());  // only when nothing else is left in it
    }
    // Decrypted attachment copies live in the temporary folder.
    const std::string temp = platform::PrivateTempRoot(kTempFolderName);
    // An empty name means that no private temporary folder can be had, so there is nothing to
    // empty.
    if (!temp.empty())
        platform::EmptyFolder(temp);
}

bool CAppPrefMgr::LoadMessages(const QString& fileName)
{
    // Parsed into a separate document that replaces m_messages only on success, so a failed reload
    // keeps the catalogue loaded before.
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = doc->load_file(Native(fileName).c_str());
    if (!result || !doc->document_element())
        return false;
    m_messages = std::move(doc);
    m_messagesLoaded = true;
    return true;
}

bool CAppPrefMgr::HasMessages() const
{
    return m_messagesLoaded;
}
