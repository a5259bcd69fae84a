// The typed face of Preferences.ini: one getter and (mostly) one setter per
// key of section "Preferences". Every call goes to the file at once; there is
// no cache, so what one thread writes the next read anywhere sees. A missing
// key reads as its default. Times are seconds since 1970 (32-bit signed).
#pragma once

#include <QString>
#include <string>

#include "core/DisplayFont.h"
#include "core/UID.h"
#include "platform/IniFile.h"

class CINIAppPrefs {
public:
    explicit CINIAppPrefs(const QString& path);

    static const char* GetSection() { return "Preferences"; }
    QString GetPath() const;

    // Key02 / key03: record list filters; missing or empty: CUID::AllItems().
    CUID GetTypeFilter() const;
    void SetTypeFilter(const CUID& uid);
    CUID GetCategoryFilter() const;
    void SetCategoryFilter(const CUID& uid);

    // key05 / key66: sort column (0 name .. 4 most visited) and direction.
    int GetSortColumn() const;
    void SetSortColumn(int column);
    int GetSortDescending() const;
    void SetSortDescending(int descending);

    // key06: the wallet was set up here, so the password can be checked locally.
    bool GetLocalPasswordCheck() const;
    void SetLocalPasswordCheck();

    // key07: the cloud account's uuid.
    QString GetAccountUuid() const;
    bool SetAccountUuid(const QString& uuid);

    // key09, key10, key14: auto-lock. Minutes: the smaller of key10 and key14;
    // enabled: key14 below 999, else key09 equal to 1.
    bool GetAutoLockEnabled() const;
    int GetAutoLockMinutes() const;
    void SetAutoLockMinutes(int minutes);

    // key13: false when none is stored or the stored record is damaged.
    bool GetDisplayFont(SDisplayFont& font) const;
    void SetDisplayFont(const SDisplayFont& font);

    // key16 (next) / key15 (default): Wi-Fi sync direction, 0 desktop
    // overwrites device, 1 device overwrites desktop, 2 synchronize (default;
    // a stored -1 reads as 2).
    int GetWiFiSyncMode(bool next) const;
    void SetWiFiSyncMode(int mode, bool next);

    // key17: the cloud account's e-mail address.
    QString GetAccountEmail() const;
    void SetAccountEmail(const QString& email);

    // key20 / key21: custom data and backup folders; empty: the defaults.
    QString GetDataFolder() const;
    bool SetDataFolder(const QString& folder);
    // The folder a data folder move is copying into, kept until the move is
    // over, so that the next start finds a copy a killed move left; empty:
    // none.
    QString GetUnfinishedDataFolderMove() const;
    bool SetUnfinishedDataFolderMove(const QString& folder);
    // The folder a data folder move leaves, named before the preferences
    // switch to the new one and kept until its old copies are removed, so
    // that the next start removes what a killed move left there; empty: none.
    QString GetDataFolderMoveSource() const;
    bool SetDataFolderMoveSource(const QString& folder);
    QString GetBackupFolder() const;
    bool SetBackupFolder(const QString& folder);

    // Switches of the general settings (true only for a stored 1).
    bool GetAutoSubmitWebLogins() const;   // key24, off
    void SetAutoSubmitWebLogins(bool on);
    bool GetPlayLockSound() const;         // key26, on
    void SetPlayLockSound(bool on);
    bool GetClearFiltersOnExit() const;    // key27, on
    void SetClearFiltersOnExit(bool on);
    bool GetClearClipboardOnExit() const;  // key29, off
    void SetClearClipboardOnExit(bool on);
    bool GetAutoFillWebLogins() const;     // key31, off
    void SetAutoFillWebLogins(bool on);

    // key33: written only for counts of 10 or less.
    void SetFailedUnlockCount(int count);

    // key37: 1 drawn pattern, 0 text password.
    int GetUnlockMethod() const;
    void SetUnlockMethod(int method);

    // key38 (lastSync true): time of the last sync; key54 (false): the
    // service's time of the master password.
    int GetSyncTime(bool lastSync) const;
    void SetSyncTime(int time, bool lastSync);

    // Attachment files the service holds for records of this wallet that did
    // not arrive yet, as the cloud sync writes them; false when not stored.
    QString GetOwedAttachments() const;
    bool SetOwedAttachments(const QString& text);
    // Items of the service under another master password that the cloud
    // sync passed by, as it writes the note; false when not stored.
    QString GetForeignItemsNote() const;
    bool SetForeignItemsNote(const QString& text);
    // Custom icons deleted here that the service was not told of yet: their
    // ids, separated by commas. False when not stored.
    QString GetOwedIconDeletions() const;
    bool SetOwedIconDeletions(const QString& text);

    // This computer's own master-password change, kept apart from key39
    // (changed on another computer): the verifier, in hexadecimal, of the
    // password this computer asked the account to take (empty when none),
    // and whether the wallet's items under the new password are not all on
    // the service yet. False when not stored.
    QString GetOwnPasswordChange() const;
    bool SetOwnPasswordChange(const QString& verifierHex);
    bool GetRekeyedUploadOwed() const;
    bool SetRekeyedUploadOwed(bool owed);
    // The last cloud download of changes did not come whole: the service may
    // hold newer states of items this computer would send, so nothing goes up
    // until a download completes. False when not stored.
    bool GetSyncDownloadOwed() const;
    bool SetSyncDownloadOwed(bool owed);

    int GetPasswordChanged() const;  // key39
    void SetPasswordChanged(int changed);
    int GetAuthStatus() const;  // key40, -10 while none was stored
    void SetAuthStatus(int status);
    int GetSyncMethod() const;  // key42: 0 not chosen, 1 cloud, 2 Wi-Fi, 3 none
    void SetSyncMethod(int method);
    int GetTwoFactorUid() const;  // key45
    void SetTwoFactorUid(int uid);
    int GetTwoFactorEnabled() const;  // key46
    void SetTwoFactorEnabled(int enabled);
    int GetTwoFactorVerified() const;  // key47
    void SetTwoFactorVerified(int verified);
    int GetReceivedRecordsTime() const;  // key51
    void SetReceivedRecordsTime(int time);
    int GetGeneratorCharClasses() const;  // key53, 15: 1 lower, 2 upper, 4 digits, 8 special
    void SetGeneratorCharClasses(int classes);
    int GetCloudSetupPending() const;  // key55
    void SetCloudSetupPending(int pending);
    int GetGeneratorLength() const;  // key56, 8
    void SetGeneratorLength(int length);

    // key57 / key58: the last dashboard and backup-list replies, whole. Line
    // breaks (insignificant between JSON tokens) are stored as blanks.
    QString GetCachedDashboardRecords() const;
    void SetCachedDashboardRecords(const QString& reply);
    QString GetCachedBackupList() const;
    void SetCachedBackupList(const QString& reply);

    int GetLastBackupTime() const;  // key61
    void SetLastBackupTime(int time);
    int GetBackupIntervalDays() const;  // key62, 1 (also when empty)
    void SetBackupIntervalDays(int days);
    int GetLastAutoBackupTime() const;  // key63
    void SetLastAutoBackupTime(int time);
    int GetAutoBackup() const;  // key64, 1
    void SetAutoBackup(int on);
    int GetActiveView() const;  // key65: 0 records, 1 dashboard, 2 backups, 3 settings, 5 types
    void SetActiveView(int view);

    // key67 / key68: widths of the first two splitter columns.
    void GetSplitterWidths(int& first, int& second) const;
    void SetSplitterWidths(const int& first, const int& second);

    int GetCompactView() const;  // key69
    void SetCompactView(int on);
    int GetOfflineMode() const;  // key72
    void SetOfflineMode(int on);

    // key73: this computer's id for the cloud service, made from the network
    // adapter's number on the first read and never changed afterwards.
    std::string GetDeviceId() const;

private:
    int GetInt(const char* key, int defaultValue) const;
    void SetInt(const char* key, int value) const;
    QString GetText(const char* key) const;
    bool SetText(const char* key, const QString& value) const;
    int GetTextAsLong(const char* key, int emptyValue) const;
    CUID GetFilter(const char* key) const;

    mutable platform::IniFile m_file;
};
