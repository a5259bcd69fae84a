// Where the user's files live. The data root is fixed once per process:
// <Documents>/Merrowfell/Vellkeep.8, or <current folder>/Merrowfell/Vellkeep.8
// when the current folder lies on a removable drive (portable use). Folders
// made here are private (0700). Also hands out the one Preferences.ini object
// and carries two values of the last cloud login for the main window.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/PrivateTemp.h"

class CINIAppPrefs;
class QObject;
namespace pugi {
class xml_document;
}

class CAppPrefMgr {
public:
    struct Options {
        // Answers whether a folder lies on a removable drive; empty: ask the system.
        std::function<bool(const QString&)> isRemovable;
        // The message catalogue, resolved against the current folder.
        QString messagesFile = QStringLiteral("vellkeepmessages.xml");
    };

    static std::shared_ptr<CAppPrefMgr> GetInstance();
    // Puts a manager in place of the process-wide one (tests; a null pointer
    // makes the next GetInstance build a fresh one).
    static void SetInstance(std::shared_ptr<CAppPrefMgr> manager);

    CAppPrefMgr();
    explicit CAppPrefMgr(Options options);
    ~CAppPrefMgr();
    CAppPrefMgr(const CAppPrefMgr&) = delete;
    CAppPrefMgr& operator=(const CAppPrefMgr&) = delete;

    std::shared_ptr<CINIAppPrefs> GetPrefs();

    QString GetRootFolder() const;
    QString GetPreferencesFolder() const;
    QString GetBackupFolder() const;
    QString GetSmartTypesFolder() const;
    QString GetSearchHistoryFolder() const;
    // key20, or the root when key20 is empty; never created here.
    QString GetDataFolder();
    // The "Files" and "Icons" folders of the data folder, made when missing.
    QString GetFilesFolder();
    QString GetIconsFolder();
    // Where the "Icons" folder is, without making it: for look-ups, which
    // find nothing in a folder that is not there.
    QString IconsFolderPath();
    // The private temporary folder; empty when no private folder can be had,
    // which callers must treat as a failure.
    QString GetTempFolder() const;
    // A fresh sub-folder of the temporary folder for one operation, removed
    // with its content when the returned object goes.
    platform::PrivateTempDir MakeOperationTempFolder(std::string_view prefix) const;
    // Removes the folders that MakeOperationTempFolder made with the prefix
    // and that a killed run left behind; for the one running instance.
    void RemoveStaleOperationFolders(std::string_view prefix) const;
    QString GetPreviousVersionFolder() const;
    QString GetPreferencesFile() const { return m_prefsFile; }

    bool HasCustomDataFolder();
    bool HasCustomBackupFolder();

    // The account e-mail address of the preferences (key17).
    QString GetAccountEmail();
    void SetAccountEmail(const QString& email);

    // Deletes a file or a whole folder tree (links are removed, never
    // followed). False for an empty or missing path or any failure.
    bool DeleteFolder(const QString& path, QObject* owner = nullptr);
    // Makes the target folder and moves the source (file or folder) into it
    // under its own name, merging into what is there already.
    bool MoveFolder(const QString& source, const QString& target, QObject* owner = nullptr);
    // Deletes the user's data: Backup, SmartTypes, SearchHistory, then the
    // root (without a custom data folder) or, with one, only what the program
    // keeps there (the wallet, its copies, "Files", "Icons"); and empties the
    // temporary folder.
    void WipeUserData();

    // Loads the message catalogue; false when it is missing or malformed.
    bool LoadMessages(const QString& fileName);
    bool HasMessages() const;

    // Status code of the last cloud login or account creation (1 and 13:
    // logged in and ready to sync). In memory only.
    std::atomic<int> m_nLastLoginStatus{0};
    // Sync method of the last login or account-check reply. In memory only.
    std::atomic<int> m_nSyncMethod{0};

private:
    QString EnsureFolder(const QString& path) const;
    QString DocumentsBasedRoot() const;

    std::mutex m_prefsLock;
    std::shared_ptr<CINIAppPrefs> m_prefs;
    QString m_root;
    QString m_prefsFile;
    QString m_smartTypesFolder;
    QString m_searchHistoryFolder;
    QString m_backupFolder;
    std::unique_ptr<pugi::xml_document> m_messages;
    bool m_messagesLoaded = false;
};
