// The backup rotation with a fixed clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/INIAppPrefs.h"
#include "shell/BackupCreator.h"

namespace {

// Midday in local time stays well away from midnight, so the calendar day is unambiguous.
std::int64_t Noon(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(12, 0)).toSecsSinceEpoch();
}

// Month and day are padded to two digits: Name(3, 1) gives "Backup-2026-03-01.vkx.zip". The
// padding also makes order by name equal order by date.
QString Name(int month, int day) { return QStringLiteral("Backup-2026-%1-%2.vkx.zip").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')); }

class BackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<CINIAppPrefs>(dir.filePath(QStringLiteral("Preferences.ini")));
        prefs->SetBackupIntervalDays(7);
        folder = dir.filePath(QStringLiteral("Backup"));
        // The writer stands apart from the rotation: it gets the .vkx path, reports the file it
        // really wrote through its second argument, and fails on demand. The 6 is the length of
        // "backup".
        creator = std::make_unique<CBackupCreator>(*prefs, folder, [this](const QString& vkx, QString& written) {
            if (failWrites)
                return false;
            written = vkx + QStringLiteral(".zip");
            QFile file(written);
            return file.open(QIODevice::WriteOnly) && file.write("backup") == 6;
        });
        // The clock reads the member at each call, so a test moves time by assigning to now.
        creator->SetClock([this] { return now; });
    }

    QStringList Files() const
    {
        // Hidden files are listed too, so a leftover of an unfinished write would show up.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are destroyed in reverse order: the creator goes before the preferences it was
    // given, and the folder is removed last.
    QTemporaryDir dir;
    std::unique_ptr<CINIAppPrefs> prefs;
    QString folder;
    std::unique_ptr<CBackupCreator> creator;
    std::int64_t now = 0;
    bool failWrites = false;
};

} // namespace

TEST_F(BackupTest, OneFilePerIntervalAndAFailedWriteKeepsTheOldOne)
{
    now = Noon(3, 1);
    ASSERT_TRUE(creator->CreateBackup());
    EXPECT_EQ(Files(), QStringList{Name(3, 1)});
    EXPECT_EQ(prefs->GetLastAutoBackupTime(), now);

    // Within the interval a new backup replaces the previous one.
    now = Noon(3, 3);
    ASSERT_TRUE(creator->CreateBackup());
    EXPECT_EQ(Files(), QStringList{Name(3, 3)});
    EXPECT_EQ(prefs->GetLastBackupTime(), now);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(QDir(folder).filePath(Name(3, 3))) & others);

    // A write that fails leaves the interval's file and the time alone.
    now = Noon(3, 4);
    failWrites = true;
    EXPECT_FALSE(creator->CreateBackup());
    // The old file may therefore be removed only once the new one has been written.
    EXPECT_EQ(Files(), QStringList{Name(3, 3)});
    EXPECT_EQ(prefs->GetLastBackupTime(), Noon(3, 3));
    failWrites = false;

    // After the interval a new one starts and the old file stays.
    now = Noon(3, 9);
    // The interval of seven days counts from the backup that began it, not from its latest
    // replacement: 9 March is eight days after the 1st but only six after the 3rd, and still a new
    // file starts.
    ASSERT_TRUE(creator->CreateBackup());
    EXPECT_EQ(Files(), (QStringList{Name(3, 3), Name(3, 9)}));
    EXPECT_EQ(prefs->GetLastAutoBackupTime(), now);
}

TEST_F(BackupTest, PruningRemovesOnlyTheOldestOfOurOwnFiles)
{
    QDir().mkpath(folder);
    // Near misses of the backup pattern: no date, and a further ending after a valid name.
    const QStringList foreign = {QStringLiteral("notes.txt"), QStringLiteral("Backup-old.vkx.zip"),
                                 QStringLiteral("Backup-2020-01-01.vkx.zip.txt")};
    for (const QString& name : foreign) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Seven dated files plus the one made below are eight; one has to go, which leaves seven and
    // the three foreign files.
    for (int day = 1; day <= 7; ++day) {
        QFile file(QDir(folder).filePath(Name(2, day)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    now = Noon(3, 20);
    ASSERT_TRUE(creator->CreateBackup());
    const QStringList files = Files();
    for (const QString& name : foreign)
        EXPECT_TRUE(files.contains(name)) << name.toStdString();
    EXPECT_FALSE(files.contains(Name(2, 1)));
    EXPECT_TRUE(files.contains(Name(2, 2)));
    EXPECT_TRUE(files.contains(Name(3, 20)));
    EXPECT_EQ(files.size(), int(foreign.size()) + 7);

    // Both the plain and the zipped form count. Unpadded numbers, a folder in front, or ".zip"
    // without ".vkx" do not.
    for (const char* name : {"Backup-2026-03-01.vkx", "Backup-2026-03-01.vkx.zip"})
        EXPECT_TRUE(CBackupCreator::IsBackupFileName(QString::fromLatin1(name))) << name;
    for (const char* name : {"Backup-2026-3-1.vkx.zip", "x/Backup-2026-03-01.vkx", "Backup-2026-03-01.zip"})
        EXPECT_FALSE(CBackupCreator::IsBackupFileName(QString::fromLatin1(name))) << name;
}
