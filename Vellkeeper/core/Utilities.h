// The helper singleton every part of the program reaches the same way: text
// conversion, file questions, facts about the computer for the cloud
// service, run at log-on, the application font, the e-mail syntax check and
// the test for the previous major version's data. The operations that need a
// window go through the interface code's services (GuiServices.h).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Bytes;
class CBlowfish;
class CRecord;
class QObject;
namespace platform {
class PrivateTempDir;
}
class QSocketNotifier;
enum EImportFormat : int;

class CUtilities {
public:
    static CUtilities* GetInstance();

    // UTF-8 over the text's full length, embedded NULs included.
    QString Utf8ToWide(std::string_view utf8) const;
    std::string WideToUtf8(const QString& wide) const;

    // The date and time of utc, taken as UTC whatever its time spec, in local
    // time; an invalid value stays invalid.
    QDateTime VariantTimeToLocal(const QDateTime& utc) const;
    // "Jan" .. "Dec" for 1 .. 12, else empty.
    std::string GetMonthAbbreviation(int month) const;

    // The bytes of the resource ":/<type>/<name>", empty when missing.
    QByteArray LoadResourceStream(const QString& name, const QString& type) const;

    bool FileExists(const QString& path) const;
    // The full path of the program file; empty when it cannot be had.
    QString GetModulePath() const;
    // Appends the file name (with its extension) of path to text.
    void AppendFileNameAndExt(const QString& path, QString& text) const;
    // The size in bytes; 0 for a missing file.
    std::uint64_t GetFileSize(const QString& path) const;
    // "%d.%d.%d.%d" of the program's version.
    QString GetAppVersion() const;
    // The machine part of identifiers, computed afresh on every call.
    std::uint16_t GetAdapterNumber() const;
    std::string GetOSName() const;
    std::string GetOSVersion() const;
    // The host name; "Windows" when none can be had.
    QString GetComputerName() const;

    // True when a usable route to the network exists. Tests replace the
    // probe; an empty function restores the real one.
    bool IsInternetConnected() const;
    static void SetConnectivityProbe(std::function<bool()> probe);

    // The run-at-log-on value "Vellkeeper" holds exactly this program's path.
    bool IsRunAtStartup() const;
    void SetRunAtStartup(bool on) const;

    // Watches the mount table; when the mount that holds the program goes
    // (the drive was removed in portable use), the program is asked to quit.
    // The watch lives as a child of recipient; while one lives, a second
    // call only reads the program's mount again. True when a watch runs.
    bool RegisterDeviceNotify(QObject* recipient);
    // Checks a mount table text against the program's mount; when that mount
    // is gone, runs the removal handler (by default: asks the event loop to
    // quit). Always true.
    bool OnVolumeRemoved(const std::string& mountinfoText);
    // Reads the mount table again and checks it (the watch calls it).
    bool CheckProgramMount();
    // What the removal of the program's volume does (the main window closes
    // and the program ends); empty: the event loop is asked to quit.
    void SetVolumeRemovedHandler(std::function<void()> handler);
    // Tests read another mount table file; empty: /proc/self/mountinfo.
    void SetMountTableFile(const QString& path);

    bool IsFontInstalled() const;
    bool InstallAppFont() const;

    // The e-mail syntax check; bytes are compared as unsigned values, so any
    // byte above 127 makes the address invalid.
    bool IsValidEmail(std::string_view email) const;

    // Documents/Merrowfell/Vellkeep/ exists.
    bool PreviousVersionDataExists() const;

    // ---- the master password (PasswordChange.cpp)
    // Tells the cloud account first (savePassword.php with cloud sync,
    // savePasswordOffline.php otherwise) and re-encrypts the wallet only
    // after the account accepted. True when the wallet now uses the new
    // password. When the account took it but the wallet could not follow,
    // the user is told and key39 stays set for the update-password road.
    bool ChangeMasterPassword(const QString& newPassword, const QString& hint);
    // The 40-byte verifier: the built-in text encrypted under the password.
    void MakePasswordVerifier(const QString& password, Bytes& verifier) const;
    // The "passwordChanged" value of cloud requests: 1 before the first sync
    // with cloud sync or no method chosen, else key39 or, while this
    // computer's own change still owes the service its items, 1.
    int IsPasswordChanged() const;
    // Whether the new password the update-password dialog takes over is the
    // one this computer asked the account to take (a change of its own that
    // stopped before the wallet followed).
    bool IsOwnPasswordChange(const QString& newPassword) const;
    // This computer's own change: the wallet is under the new password with
    // every item marked unsynced; the next syncs upload first. False when
    // the note could not be stored.
    bool NoteOwnChangeRekeyed() const;
    // While true, every sync uploads before it downloads. Also true (and
    // noted) for a change that stopped after the wallet took the new
    // password but before it noted so.
    bool IsRekeyedUploadOwed() const;
    // The steps of ChangeMasterPassword after which a program may end.
    enum class EPasswordChangeStep
    {
        AccountTook,    // the account took the new password
        WalletRekeyed,  // the wallet is under it, every item unsynced
        Noted           // the upload it owes is noted
    };
    // Tests: the change asks this after each step and stops there on false.
    static void SetPasswordChangeStop(std::function<bool(EPasswordChangeStep)> goOn);
    // Why a new master password was refused: it holds characters the key
    // cannot carry (they would make it share a key with another password).
    static QString UnusablePasswordMessage();
    static QString PasswordNotChangedHereMessage();
    static QString WalletNotWritableMessage();
    static QString SettingsNotWritableMessage();

    // ---- the cached cloud backup list (BackupList.cpp)
    // Appends each backup's "fid", "ts" and "recs" from key58 and sets the
    // locked file id. False, with the lists unchanged, when there is no
    // reply or it is not the expected JSON.
    bool ParseBackupList(std::vector<std::string>& fileIds, std::vector<std::string>& timeStamps,
                         std::vector<std::string>& recordCounts, std::string& lockedFileId) const;

    bool BrowseForFolder(QObject* owner, const QString& title, QString& path) const;
    bool ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter, QString& path,
                        const QString& initialFolder) const;

    // ---- Import drivers and the zip archive of an export or backup. Defined
    // with the file exchange (vkexchange), which callers of these link.

    // Imports the file at path, of kind (fmtText: detect it from its first
    // 512 bytes): the CSV export and vKX versions 3 and 4, asking for the
    // password of a protected vKX file (prompt replaces the dialog's default
    // text when not empty). imported receives the records made. False when
    // the file was not taken in: unreadable or refused (the user is told),
    // password cancelled, or the wallet could not be saved afterwards.
    // replace makes it a restore: every item the wallet holds is marked
    // deleted and the file's records take their place, all in one
    // transaction; on false, or when the file held no record, the wallet is
    // as it was. shortRows, when given, receives the number of rows skipped
    // as too short (record rows that end before their notes, type rows that
    // end before their ten labels).
    bool ImportFile(EImportFormat kind, const QString& path, std::vector<CRecord*>& imported,
                    const QString& prompt, bool replace = false, int* shortRows = nullptr) const;
    // The built-in sample records of a first run.
    bool ImportSampleData() const;
    bool ImportSampleText(const std::string& text) const;
    // A fresh private folder holding the sample's attachment archive
    // unpacked; removed when the returned object goes.
    platform::PrivateTempDir PrepareSampleFiles() const;
    // Unpacks the built-in attachment archive into folder.
    bool ExtractSampleFiles(const QString& folder) const;
    // Every row of the text made into types and records of the wallet, which
    // is then sorted and saved. key: the protected file's key, or none. path:
    // the imported file, whose folder may hold the attachments' "Files".
    // False, with the wallet unchanged, when a row cannot be read (the user
    // is told); false when the wallet could not be saved. replace and
    // shortRows: as for ImportFile.
    bool ImportRecords(EImportFormat kind, const std::string& text, std::unique_ptr<CBlowfish> key,
                       const QString& path, std::vector<CRecord*>& imported, bool replace = false,
                       int* shortRows = nullptr) const;

    // The archive (zipPath, or folder + ".zip" when empty) of the folder's
    // vKX file (named as the folder's last part) and of every file in its
    // "Files" sub-folder, entries in that order after the folder entry
    // "Files/". False when the archive could not be written completely; an
    // archive that was at zipPath then stays as it was.
    bool CreateZipWithAttachments(const QString& folder, const QString& zipPath) const;
    // Rewrites the archive without the entry of that name (any letter case)
    // and, when filePath is given, with that file added last under the name.
    // 0, or 512 (a file is missing), 1024 (cannot write), 2048 (cannot read).
    int ReplaceZipEntry(const QString& zipPath, const QString& entryName, const QString& filePath) const;

private:
    CUtilities() = default;
    std::string ReadMountTable() const;

    std::string m_programMount;
    QString m_mountTableFile;
    std::function<void()> m_volumeRemoved;
    QPointer<QObject> m_mountWatch;
};
