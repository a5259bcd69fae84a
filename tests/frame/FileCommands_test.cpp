// The frame's file commands on the fixture wallet: export and import,
// hostile archives, backup and restore, duplicate removal and log-out.
#include "RecordsFrameFixture.h"

#include <QDirIterator>
#include <algorithm>
#include <functional>
#include <QFileInfo>
#include <QListWidget>

#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "exchange/ui/ConfirmationDlg.h"
#include "exchange/ui/GetImportPasswordDlg.h"
#include "exchange/VkxFormat.h"
#include "shell/BackupCreator.h"

using namespace frametest;

namespace {

std::map<std::string, std::string> Only(const std::map<std::string, std::string>& all, const QStringList& titles)
{
    std::map<std::string, std::string> out;
    for (const auto& [title, text] : all)
        if (titles.isEmpty() || titles.contains(QString::fromStdString(title)))
            out[title] = text;
    return out;
}

// The dialog as a person sees it, into build/gallery/.
void SaveToGallery(QWidget& widget, const QString& name)
{
    widget.ensurePolished();
    widget.adjustSize();
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(widget.grab().toImage().save(dir + u'/' + name + QStringLiteral(".png")));
}

} // namespace

TEST_F(RecordsFrameTest, ExportCheckedOrAllThenImportIntoAnEmptyWalletLosesNothing)
{
    struct Case {
        bool vkx;
        QStringList checked; // empty: nothing checked, every record goes
        QString password;
    };
    const Case cases[] = {
        {true, {QStringLiteral("Harbor Bank"), QStringLiteral("Ferry Pass")}, QStringLiteral("Quay-42 \u00e9")},
        {true, {}, QString()},
        {false, {QStringLiteral("Mail Account")}, QString()},
        {false, {}, QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const auto before = Snapshot(*wallet, c.vkx);
        const auto expected = Only(before, c.checked);
        ASSERT_EQ(expected.size(), c.checked.isEmpty() ? 4u : std::size_t(c.checked.size()));

        MakeFrame();
        if (!c.checked.isEmpty())
            CheckTitles(c.checked);
        const QString target = Dir() + QStringLiteral("/export-%1.%2").arg(n++).arg(c.vkx ? "vkx" : "csv");
        desktop->nextPath = target;
        exportPassword = c.password;
        prompts.Clear();
        Run(c.vkx ? vk::cmd::ID_FILE_EXPORT_VKX : vk::cmd::ID_FILE_EXPORT_CSV);
        EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(19)});
        EXPECT_FALSE(List()->IsCheckMode());

        // Read back: the file holds exactly the records asked for.
        const QString written = c.vkx ? target + QStringLiteral(".zip") : target;
        ASSERT_TRUE(QFileInfo(written).isFile());
        if (c.vkx) {
            std::vector<vkzip::ZipEntryInfo> entries;
            ASSERT_TRUE(vkzip::ListZip(QFile::encodeName(written).toStdString(), entries));
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back().name, QFileInfo(target).fileName().toStdString());
            std::string text;
            ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(written).toStdString(), entries.back().name, text));
            // Protected exports show no record text; plain ones do.
            EXPECT_EQ(text.find("Harbor Bank") != std::string::npos, c.password.isEmpty());
            const bool withFile = expected.count("Ferry Pass") > 0;
            EXPECT_EQ(entries.size(), withFile ? 3u : 2u);
        } else {
            QFile csv(written);
            ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(csv.readAll());
            for (const auto& [title, content] : before)
                EXPECT_EQ(text.contains(QString::fromStdString(title)), expected.count(title) > 0) << title;
        }

        // Into an empty wallet: the same records, field by field.
        frame.reset();
        ReplaceWithEmptyWallet();
        MakeFrame();
        desktop->nextPath = written;
        importPassword = c.password;
        confirmations.clear();
        Run(vk::cmd::ID_FILE_IMPORT);
        EXPECT_EQ(Snapshot(*wallet, c.vkx), expected);
        EXPECT_EQ(List()->Model()->rowCount(), int(expected.size()));
        ASSERT_FALSE(confirmations.isEmpty());
        EXPECT_EQ(confirmations.first(), QStringLiteral("%1 item(s) were imported.").arg(expected.size()));
        EXPECT_EQ(frame->BusyCount(), 0);
        // The next case starts from the fixture's records again.
        Restart();
    }
}

// Rows an import skips as too short are told with its result, also when
// nothing else came in; lines with nothing in any field are not among them.
TEST_F(RecordsFrameTest, AnImportTellsTheRowsItSkipped)
{
    const struct
    {
        const char* name;
        QByteArray file;
        QString told;
    } cases[] = {
        {"some rows taken",
         "Vellkeep Export File\r\nWeb Logins,Canal Pass,ann,pw,,,,,,,,note,Personal\r\nWeb Logins,Cut,x\r\n"
         "Web Logins,Cut too\r\n",
         QStringLiteral("1 item(s) were imported.\n2 row(s) of the file were too short and were skipped.")},
        {"every row short",
         "Vellkeep vKX File -v4.0\r\nF\r\nT,40,Short Type,x\r\nF,40,One value\r\n",
         QStringLiteral("0 item(s) were imported.\n2 row(s) of the file were too short and were skipped.")},
        {"nothing skipped",
         "Vellkeep Export File\r\nWeb Logins,Lock Box,ann,pw,,,,,,,,note,Personal\r\n",
         QStringLiteral("1 item(s) were imported.")},
        // Lines of blanks and rows whose fields are all empty are no rows.
        {"blank lines and empty rows",
         "Vellkeep Export File\r\n  \t \r\n,,,,,,,,,,,,\r\nWeb Logins,Tide Chart,ann,pw,,,,,,,,note,Personal\r\n"
         "\t\r\n,,,,,,,,,,,,\r\n\"\",\"\",\"\"\r\n",
         QStringLiteral("1 item(s) were imported.")},
    };
    MakeFrame();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Dir() + QStringLiteral("/short-%1.csv").arg(n++);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        desktop->nextPath = path;
        confirmations.clear();
        Run(vk::cmd::ID_FILE_IMPORT);
        EXPECT_EQ(confirmations, QStringList{c.told});
        EXPECT_EQ(frame->BusyCount(), 0);
    }
}

TEST_F(RecordsFrameTest, HostileArchivesNeverWriteOutsideTheirPrivateFolder)
{
    const QString payload = Dir() + QStringLiteral("/payload.txt");
    {
        QFile f(payload);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a vkx file");
    }
    const std::string absolute = (Dir() + QStringLiteral("/abs-escape.vkx")).toStdString();
    const std::string names[] = {"../escape.vkx", "..\\escape.vkx", "Files\\..\\..\\escape.vkx", absolute,
                                 "\\escape.vkx", "C:\\escape.vkx"};
    MakeFrame();
    const std::size_t records = static_cast<std::size_t>(wallet->GetRecordList().GetCount());
    const QString tempRoot = CAppPrefMgr::GetInstance()->GetTempFolder();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const QString zip = Dir() + QStringLiteral("/hostile.vkx.zip");
        QFile::remove(zip);
        ASSERT_EQ(vkzip::WriteZip(QFile::encodeName(zip).toStdString(), {{"hostile.vkx", QFile::encodeName(payload).toStdString()}, {name, QFile::encodeName(payload).toStdString()}}), vkzip::kOk);
        prompts.Clear();
        desktop->nextPath = zip;
        Run(vk::cmd::ID_FILE_IMPORT);
        EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(43)});
        QDirIterator it(Dir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString found = it.next();
            EXPECT_FALSE(found.contains(QStringLiteral("escape"))) << found.toStdString();
        }
        EXPECT_EQ(QDir(tempRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    EXPECT_EQ(static_cast<std::size_t>(wallet->GetRecordList().GetCount()), records);

    // Backslash names are folders, and an archive whose file is not named
    // after it still brings in its one vKX file; the folder goes afterwards.
    const QString plain = Dir() + QStringLiteral("/plain.vkx");
    desktop->nextPath = plain;
    exportPassword.clear();
    Run(vk::cmd::ID_FILE_EXPORT_VKX);
    std::vector<vkzip::ZipEntryInfo> entries;
    ASSERT_TRUE(vkzip::ListZip(QFile::encodeName(plain + QStringLiteral(".zip")).toStdString(), entries));
    std::vector<vkzip::ZipSource> renamed;
    const QString unpacked = Dir() + QStringLiteral("/unpacked");
    ASSERT_TRUE(vkzip::ExtractZipFile(QFile::encodeName(plain + QStringLiteral(".zip")).toStdString(), QFile::encodeName(unpacked).toStdString()));
    for (const auto& entry : entries) {
        if (entry.folder)
            continue;
        // Stored with '\\' (as exports are), unpacked with '/'.
        std::string stored = entry.name, onDisk = entry.name;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        if (stored == "plain.vkx")
            stored = "Renamed.vkx";
        renamed.push_back({stored, QFile::encodeName(unpacked).toStdString() + '/' + onDisk});
    }
    const QString other = Dir() + QStringLiteral("/other-name.zip");
    ASSERT_EQ(vkzip::WriteZip(QFile::encodeName(other).toStdString(), renamed), vkzip::kOk);
    const auto before = Snapshot(*wallet);
    frame.reset();
    ReplaceWithEmptyWallet();
    MakeFrame();
    desktop->nextPath = other;
    Run(vk::cmd::ID_FILE_IMPORT);
    EXPECT_EQ(Snapshot(*wallet), before);
    EXPECT_EQ(QDir(tempRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(RecordsFrameTest, BackupReportsItsResultAndRestoreBringsItBack)
{
    CMainFrame& f = MakeFrame();
    const auto original = Snapshot(*wallet);
    Run(vk::cmd::ID_BTN_BACKUP);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(50)});
    const QString backup = QDir(CAppPrefMgr::GetInstance()->GetBackupFolder())
                               .filePath(CBackupCreator::FileNameFor(QDateTime::currentSecsSinceEpoch()));
    ASSERT_TRUE(QFileInfo(backup).isFile());
    std::string text;
    ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(backup).toStdString(), QFileInfo(backup).completeBaseName().toStdString(), text));
    EXPECT_EQ(text.find("Harbor Bank"), std::string::npos); // protected with the master password

    // Changes after the backup.
    CRecord* m = Find(mail);
    m->SetDeleted(true);
    ASSERT_TRUE(wallet->UpdateRecord(m));
    Add(logins, personal, QStringLiteral("Later"), QStringLiteral("x"), QStringLiteral("y"), QString());
    const auto changed = Snapshot(*wallet);
    ASSERT_NE(changed, original);

    // A restore whose password is cancelled leaves the wallet as it was;
    // with the password it brings the backup's records back.
    struct Case {
        QString password;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {{QString(), changed}, {kPassword, original}};
    for (const Case& c : cases) {
        importPassword = c.password;
        desktop->nextPath = backup;
        prompts.Clear();
        Run(vk::cmd::ID_BTN_RESTORE);
        EXPECT_EQ(Snapshot(*wallet), c.expected) << prompts.ShownTexts().join(u'/').toStdString() << importPasswordAsked;
        EXPECT_EQ(Snapshot(*Reopen()), c.expected);
        EXPECT_EQ(f.BusyCount(), 0);
    }

    // A backup that cannot be written says so.
    const QString blocker = Dir() + QStringLiteral("/not-a-folder");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Prefs()->SetBackupFolder(blocker));
    prompts.Clear();
    Run(vk::cmd::ID_BTN_BACKUP);
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_NE(prompts.ShownTexts().first(), vktest::StringTableText(50));
    EXPECT_TRUE(prompts.ShownTexts().first().contains(QStringLiteral("failed")));
}

// A record whose notes pass what a file holds stops no backup or export:
// the Backup and Export commands and the automatic backup (as the settings'
// switch and a password change start it on the frame's worker, which nobody
// watches) write it cut and every other record whole, and the user is told
// which record, by name; a backup folder that cannot be written is told too.
// The window is not left busy by any of them.
TEST_F(RecordsFrameTest, ARecordTooLongForAFileIsNamedByTheBackupsAndExportsAndAFailureIsTold)
{
    const CUID log = Add(logins, personal, QStringLiteral("Ship's log"), QStringLiteral("mate"), QStringLiteral("x"),
                         QString());
    {
        CRecord* record = Find(log);
        record->SetNotesText(QString(int(vkx::kMaxFieldBytes) + 10, u'n'));
        ASSERT_TRUE(wallet->UpdateRecord(record));
    }
    const auto before = Snapshot(*wallet);
    CMainFrame& f = MakeFrame();
    const auto told = [this](int words) {
        return QTest::qWaitFor([&] { return prompts.ShownTexts().size() >= words; }, 60000);
    };
    const QString named = QStringLiteral("\"Ship's log\" (Web Logins): Notes");
    // The commands a user watches say their own word first, then the same.
    const struct {
        const char* road;
        std::function<void()> run;
        QStringList words;  // before the one naming the record
    } roads[] = {
        {"Backup", [&] { Run(vk::cmd::ID_BTN_BACKUP); }, {vktest::StringTableText(50)}},
        {"vKX export", [&] {
             desktop->nextPath = Dir() + QStringLiteral("/long.vkx");
             Run(vk::cmd::ID_FILE_EXPORT_VKX);
         }, {vktest::StringTableText(19)}},
        {"CSV export", [&] {
             desktop->nextPath = Dir() + QStringLiteral("/long.csv");
             Run(vk::cmd::ID_FILE_EXPORT_CSV);
         }, {vktest::StringTableText(19)}},
        {"automatic backup", [&] { f.StartBackupThread(); }, {}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        prompts.Clear();
        road.run();
        ASSERT_TRUE(told(int(road.words.size()) + 1));
        const QStringList shown = prompts.ShownTexts();
        ASSERT_EQ(shown.size(), road.words.size() + 1) << shown.join(u'|').toStdString();
        EXPECT_EQ(shown.mid(0, road.words.size()), road.words);
        EXPECT_TRUE(shown.back().contains(named)) << shown.back().toStdString();
        EXPECT_EQ(f.BusyCount(), 0);
    }

    // Restored, the backup holds every record as it was but the cut notes.
    const QString backup = QDir(CAppPrefMgr::GetInstance()->GetBackupFolder())
                               .filePath(CBackupCreator::FileNameFor(QDateTime::currentSecsSinceEpoch()));
    importPassword = kPassword;
    desktop->nextPath = backup;
    Run(vk::cmd::ID_BTN_RESTORE);
    auto restored = Snapshot(*wallet);
    auto expected = before;
    const std::string title = "Ship's log";
    ASSERT_EQ(restored.count(title), 1u);
    EXPECT_LT(restored[title].size(), expected[title].size());
    restored.erase(title);
    expected.erase(title);
    EXPECT_EQ(restored, expected);

    const QString blocker = Dir() + QStringLiteral("/not-a-folder");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Prefs()->SetBackupFolder(blocker));
    prompts.Clear();
    f.StartBackupThread();
    ASSERT_TRUE(told(1));
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Backup failed. The backup file could not be written.")});
    EXPECT_EQ(f.BusyCount(), 0);
}

// A restore from a backup replaces the wallet's records: its summary says
// what it added, removed and changed, and its Restore puts back the records
// and the attachment files from before it; Done keeps what it brought.
TEST_F(RecordsFrameTest, ARestoreShowsWhatItReplacedAndItsRestoreUndoesIt)
{
    std::vector<std::array<QString, 3>> summaries;
    bool undo = true;
    vk::SetModalRunner([&](QDialog& dialog) {
        if (auto* importDlg = qobject_cast<CGetImportPasswordDlg*>(&dialog))
            importDlg->PasswordEdit()->setText(kPassword);
        if (auto* summary = qobject_cast<CSyncConfirmationDlg*>(&dialog)) {
            summaries.push_back({summary->CountText(0), summary->CountText(1), summary->CountText(2)});
            if (undo)
                summary->RestoreButton()->click();
            else
                summary->DoneButton()->click();
            return dialog.result();
        }
        dialog.accept();
        return dialog.result();
    });
    MakeFrame();
    Run(vk::cmd::ID_BTN_BACKUP);
    const QString backup = QDir(CAppPrefMgr::GetInstance()->GetBackupFolder())
                               .filePath(CBackupCreator::FileNameFor(QDateTime::currentSecsSinceEpoch()));
    ASSERT_TRUE(QFileInfo(backup).isFile());
    const auto original = Snapshot(*wallet);

    // After the backup: one record deleted, one added, the attachment's file
    // replaced with the record's new one.
    CRecord* m = Find(mail);
    m->SetDeleted(true);
    ASSERT_TRUE(wallet->UpdateRecord(m));
    Add(logins, personal, QStringLiteral("Later"), QStringLiteral("x"), QStringLiteral("y"), QString());
    const auto changed = Snapshot(*wallet);
    ASSERT_NE(changed, original);

    desktop->nextPath = backup;
    Run(vk::cmd::ID_BTN_RESTORE);
    Settle();
    ASSERT_EQ(summaries.size(), 1u);
    // The backup's four records come in under identifiers of their own; the
    // wallet's four live ones go.
    EXPECT_EQ(summaries.front(), (std::array<QString, 3>{"4", "4", "0"}));
    EXPECT_EQ(Snapshot(*wallet), changed);
    EXPECT_EQ(Snapshot(*Reopen()), changed);

    undo = false;
    desktop->nextPath = backup;
    Run(vk::cmd::ID_BTN_RESTORE);
    Settle();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(Snapshot(*wallet), original);
}

// A restore speaks of a restore: its file dialog and password question are
// a backup's, it lists no import, and its summary's counts add up to what
// the wallet held before and holds now. Records without a name are listed
// as such in the questions about them.
TEST_F(RecordsFrameTest, ARestoreSaysWhatItDidInItsOwnTerms)
{
    QStringList passwordPrompts;
    std::vector<CSyncConfirmationDlg*> summaries;
    QStringList summaryTexts;
    vk::SetModalRunner([&](QDialog& dialog) {
        if (auto* importDlg = qobject_cast<CGetImportPasswordDlg*>(&dialog)) {
            passwordPrompts << importDlg->PromptText();
            SaveToGallery(dialog, QStringLiteral("restore-password"));
            importDlg->PasswordEdit()->setText(kPassword);
        }
        if (auto* summary = qobject_cast<CSyncConfirmationDlg*>(&dialog)) {
            SaveToGallery(dialog, QStringLiteral("restore-summary"));
            summaryTexts << summary->windowTitle() << summary->ScopeText() << summary->ItemsText();
            for (int row = 0; row < 3; ++row)
                summaryTexts << summary->CountLabel(row) + u' ' + summary->CountText(row);
            summary->DoneButton()->click();
            return dialog.result();
        }
        dialog.accept();
        return dialog.result();
    });
    // Two records without a name, alike: the backup holds six.
    Add(logins, personal, QString(), QStringLiteral("same"), QStringLiteral("pw"), QString());
    Add(logins, personal, QString(), QStringLiteral("same"), QStringLiteral("pw"), QString());
    MakeFrame();
    Run(vk::cmd::ID_BTN_BACKUP);
    const QString backup = QDir(CAppPrefMgr::GetInstance()->GetBackupFolder())
                               .filePath(CBackupCreator::FileNameFor(QDateTime::currentSecsSinceEpoch()));
    ASSERT_TRUE(QFileInfo(backup).isFile());
    // Nine more records after the backup: fifteen before the restore.
    for (int i = 0; i < 9; ++i)
        Add(logins, travel, QStringLiteral("Later %1").arg(i), QStringLiteral("x"), QStringLiteral("y"), QString());

    files->titles.clear();
    QStringList questions, rows;
    CConfirmationDlg::SetRunner([&](CConfirmationDlg& dialog) {
        SaveToGallery(dialog, QStringLiteral("restore-duplicates"));
        questions << dialog.Text();
        for (int row = 0; row < dialog.List()->count(); ++row)
            rows << dialog.List()->item(row)->text();
        return int(QDialog::Rejected);  // the two nameless copies stay
    });
    desktop->nextPath = backup;
    Run(vk::cmd::ID_BTN_RESTORE);
    Settle();
    EXPECT_EQ(files->titles, QStringList{QStringLiteral("Select the backup to restore...")});
    ASSERT_EQ(passwordPrompts.size(), 1);
    EXPECT_TRUE(passwordPrompts[0].contains(QStringLiteral("master password"))) << passwordPrompts[0].toStdString();
    // No import list: only the question about the duplicates, which names
    // the nameless one.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("1 duplicate"))) << questions[0].toStdString();
    EXPECT_EQ(rows, QStringList{CConfirmationDlg::NamelessText()});
    EXPECT_EQ(summaryTexts,
              (QStringList{QStringLiteral("Restore Confirmation"),
                           QStringLiteral("Before the restore your wallet held 15 record(s); it now holds 6."),
                           QStringLiteral("No type or category was removed."),
                           QStringLiteral("Records restored from the backup: 6"),
                           QStringLiteral("Records removed by the restore: 15"),
                           QStringLiteral("Records kept as they were: 0")}));
}

TEST_F(RecordsFrameTest, DeDupeDeletesTheConfirmedCopiesOnly)
{
    const CUID copy = Add(logins, personal, QStringLiteral("Harbor Bank"), QStringLiteral("ada"),
                          QStringLiteral("Tide-7781"), QStringLiteral("gate code 4471"));
    CMainFrame& f = MakeFrame();
    EXPECT_EQ(List()->Model()->rowCount(), 5);
    for (const bool yes : {false, true}) {
        confirmYes = yes;
        confirmations.clear();
        Run(vk::cmd::ID_BTN_DEDUPE);
        ASSERT_EQ(confirmations.size(), 1);
        EXPECT_TRUE(confirmations.first().startsWith(QStringLiteral("1 duplicate item(s) found.")));
        // One of the two equal records goes (the later one in list order).
        auto file = Reopen();
        EXPECT_EQ(int(FindIn(*file, copy)->IsDeleted()) + int(FindIn(*file, bank)->IsDeleted()), yes ? 1 : 0);
        EXPECT_EQ(f.BusyCount(), 0);
    }
    EXPECT_EQ(List()->Model()->rowCount(), 4);
    prompts.Clear();
    Run(vk::cmd::ID_BTN_DEDUPE);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(48)});
}

TEST_F(RecordsFrameTest, LogOutWarnsAboutRecordsOnlyOnThisComputer)
{
    struct Case {
        bool synced;           // every record already at the service
        std::vector<int> answers;
        bool warned;
        bool loggedOut;
    };
    const Case cases[] = {
        {false, {kPromptNo}, false, false},
        {false, {kPromptYes, kPromptNo}, true, false},
        {true, {kPromptYes}, false, true},
        {false, {kPromptYes, kPromptYes}, true, true},
    };
    for (const Case& c : cases) {
        CMainFrame& f = MakeFrame();
        if (c.synced)
            wallet->GetRecordList().SetChangedMarks(false);
        prompts.Clear();
        for (int answer : c.answers)
            prompts.QueueAnswer(answer);
        const QString root = CAppPrefMgr::GetInstance()->GetRootFolder();
        EXPECT_EQ(f.LogOut(), c.loggedOut);
        const QStringList shown = prompts.ShownTexts();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), vktest::StringTableText(17));
        EXPECT_EQ(shown.size() > 1 && shown.at(1).startsWith(QStringLiteral("4 record(s)")), c.warned);
        EXPECT_EQ(QFileInfo::exists(root), !c.loggedOut);
        Restart();
    }
}

TEST_F(RecordsFrameTest, FileDialogsGetDesktopFiltersAndExportsTheirExtension)
{
    MakeFrame();
    for (const bool vkx : {true, false}) {
        desktop->nextPath = Dir() + QStringLiteral("/no-extension");
        Run(vkx ? vk::cmd::ID_FILE_EXPORT_VKX : vk::cmd::ID_FILE_EXPORT_CSV);
        EXPECT_TRUE(QFileInfo(Dir() + (vkx ? QStringLiteral("/no-extension.vkx.zip")
                                           : QStringLiteral("/no-extension.csv")))
                        .isFile());
    }
    desktop->nextPath.clear();
    Run(vk::cmd::ID_FILE_IMPORT);
    EXPECT_EQ(files->filters, (QStringList{QStringLiteral("Vellkeep VKX File (*.vkx)"),
                                           QStringLiteral("CSV File (*.csv)"),
                                           QStringLiteral("Vellkeep VKX Files (*.vkx *.zip *.csv)")}));
}

TEST_F(RecordsFrameTest, FileJobsWaitForEachOther)
{
    MakeFrame();
    const QString target = Dir() + QStringLiteral("/protected.vkx");
    desktop->nextPath = target;
    exportPassword = QStringLiteral("Quay-42");
    Run(vk::cmd::ID_FILE_EXPORT_VKX);

    // While the import waits for its password, neither a second import nor
    // a duplicate removal starts.
    QStringList whileImporting;
    vk::SetModalRunner([&](QDialog& dialog) {
        if (auto* importDlg = qobject_cast<CGetImportPasswordDlg*>(&dialog)) {
            prompts.Clear();
            frame->OnCommand(vk::cmd::ID_FILE_IMPORT);
            frame->OnCommand(vk::cmd::ID_BTN_DEDUPE);
            whileImporting = prompts.ShownTexts();
            importDlg->PasswordEdit()->setText(exportPassword);
        }
        dialog.accept();
        return dialog.result();
    });
    desktop->nextPath = target + QStringLiteral(".zip");
    confirmYes = false;
    Run(vk::cmd::ID_FILE_IMPORT);
    ASSERT_EQ(whileImporting.size(), 2);
    EXPECT_TRUE(whileImporting.at(0).startsWith(QStringLiteral("Please wait")));
    EXPECT_EQ(frame->RunningWorkers(), 0);

    // Afterwards they start again.
    confirmations.clear();
    Run(vk::cmd::ID_BTN_DEDUPE);
    EXPECT_EQ(confirmations.size(), 1);
}
