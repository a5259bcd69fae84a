/*
 * Makes one dated backup through the injected writer and then thins out the folder. CreateBackup
 * reads the clock once, decides from the stored times whether the interval is still running, has
 * the archive built in a temporary folder and renames it into place. Stored times are turned back
 * into file names, so FileNameFor, IsBackupFileName and the date cut in PruneBackups must agree on
 * one layout.
 */
#include "shell/BackupCreator.h"

#include "core/INIAppPrefs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

CBackupCreator::CBackupCreator(CINIAppPrefs& prefs, QString defaultBackupFolder, Writer writer)
    : m_prefs(prefs)
    , m_defaultFolder(std::move(defaultBackupFolder))
    , m_writer(std::move(writer))
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QString CBackupCreator::FileNameFor(std::int64_t time)
{
    return QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("'Backup-'yyyy-MM-dd'.vkx.zip'"));
}

bool CBackupCreator::IsBackupFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Backup-\\d{4}-\\d{2}-\\d{2}\\.vkx(\\.zip)?$"));
    return pattern.match(name).hasMatch();
}

QString CBackupCreator::BackupFolder() const
{
    const QString custom = m_prefs.GetBackupFolder();
    return custom.isEmpty() ? m_defaultFolder : QDir(custom).filePath(QStringLiteral("Backup"));
}

bool CBackupCreator::CreateBackup()
{
    const std::int64_t now = m_clock();
    const std::int64_t lastAuto = m_prefs.GetLastAutoBackupTime();
    // Widened before multiplying, so the product is formed in 64 bits. Seven days after 1,000,000
    // ends at 1,000,000 + 604,800 = 1,604,800.
    const std::int64_t intervalEnd = lastAuto + std::int64_t(m_prefs.GetBackupIntervalDays()) * 86400;
    QString previous;
    // Zero counts as no interval begun. A new interval leaves `previous` empty, so the last
    // interval's file stays.
    if (now < intervalEnd && lastAuto != 0)
        previous = FileNameFor(m_prefs.GetLastBackupTime());
    else
        m_prefs.SetLastAutoBackupTime(static_cast<int>(now));

    const QString folder = BackupFolder();
    bool written = false;
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Written beside its final place under a private name, then renamed
        // in, so a failed write never costs the backup already there.
        QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".backup-XXXXXX")));
        const QString name = FileNameFor(now);
        QString producedPath;
        if (work.isValid() && m_writer) {
            // Dropping four characters takes off ".zip": "Backup-2024-03-05.vkx.zip" becomes
            // "Backup-2024-03-05.vkx".
            const QString vkxPath = work.filePath(name.left(name.size() - 4));
            if (m_writer(vkxPath, producedPath) && QFileInfo(producedPath).isFile()) {
                const QString target = QDir(folder).filePath(name);
                // The work folder lies inside the backup folder, and rename replaces a file of the
                // same name in one step.
                if (::rename(QFile::encodeName(producedPath).constData(), QFile::encodeName(target).constData()) ==
                    0) {
                    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                    written = true;
                    // A second backup on one day has the same name, and removing it would delete
                    // the new file.
                    if (!previous.isEmpty() && previous != name)
                        QFile::remove(QDir(folder).filePath(previous));
                    m_prefs.SetLastBackupTime(static_cast<int>(now));
                }
            }
        }
    }
    PruneBackups(folder);
    return written;
}

void CBackupCreator::PruneBackups(const QString& folder)
{
    struct SFile {
        QString path;
        QString date;
        QDateTime modified;
    };
    std::vector<SFile> files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // "Backup-" is seven characters long, so mid(7, 10) yields "2024-03-05".
    for (const QFileInfo& info : entries)
        if (IsBackupFileName(info.fileName()))
            files.push_back({info.absoluteFilePath(), info.fileName().mid(7, 10), info.lastModified()});
    // One file goes per call: nine files need four calls to come down to five.
    if (files.size() < 6)
        return;
    // The oldest: our files carry the day they were made in their names.
    const auto oldest = std::min_element(files.begin(), files.end(), [](const SFile& a, const SFile& b) {
        // Zero-padded year-month-day text sorts by time. A .vkx and a .vkx.zip of one day tie, and
        // the modification time decides.
        return a.date != b.date ? a.date < b.date : a.modified < b.modified;
    });
    QFile::remove(oldest->path);
}
