// The automatic backup: one "Backup-YYYY-MM-DD.vkx.zip" per backup interval
// in the backup folder. A backup within the running interval replaces the
// interval's previous file; the first one after it starts a new interval.
// The new file is complete before anything old is deleted, and only the
// program's own backup files are ever pruned.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class CINIAppPrefs;

class CBackupCreator {
public:
    // Writes the wallet's vKX backup at vkxPath (a fresh private folder); the
    // writer packs it as vkxPath + ".zip" and answers that path. False when
    // anything failed.
    using Writer = std::function<bool(const QString& vkxPath, QString& writtenPath)>;
    using Clock = std::function<std::int64_t()>;

    CBackupCreator(CINIAppPrefs& prefs, QString defaultBackupFolder, Writer writer);
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // True when the new backup file is in place.
    bool CreateBackup();

    // The folder backups go to: the custom folder (key21) joined with
    // "Backup", else the default.
    QString BackupFolder() const;
    // "Backup-%Y-%m-%d.vkx.zip" for the local date of `time`.
    static QString FileNameFor(std::int64_t time);
    // True for "Backup-YYYY-MM-DD.vkx" and "Backup-YYYY-MM-DD.vkx.zip".
    static bool IsBackupFileName(const QString& name);
    // With six or more of our backup files, deletes the oldest one.
    static void PruneBackups(const QString& folder);

private:
    CINIAppPrefs& m_prefs;
    QString m_defaultFolder;
    Writer m_writer;
    Clock m_clock;
};
