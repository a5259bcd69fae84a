// The frame's file commands: import and restore, export, duplicate removal,
// backup, the update check and log-out. Print has a file of its own.
#include "shell/MainFrame.h"

#include "core/AppPrefMgr.h"
#include "core/Blowfish.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/Utilities.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxWriter.h"
#include "exchange/ui/ConfirmationDlg.h"
#include "exchange/ui/DuplicateFinder.h"
#include "exchange/ui/GetExportPasswordDlg.h"
#include "platform/zip/ZipReader.h"
#include "res/Prompts.h"
#include "shell/BackupCreator.h"
#include "shell/FrameTimer.h"
#include "shell/ImportArchive.h"
#include "controls/GuiCall.h"
#include "controls/ModalRunner.h"
#include "controls/ProgramEnd.h"
#include "controls/ProgressDlg.h"
#include "controls/UnlockGate.h"
#include "shell/RecordsFrameView.h"
#include "shell/RestoreWayBack.h"
#include "shell/UpdateCheck.h"
#include "core/BuildInfo.h"
#include "views/RecordListPane.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace {

// Puts the data folder back as it was before a restore, under the wallet's
// change lock; says what became of it. refresh reads the wallet again.
bool UndoRestore(vk::CRestoreWayBack& wayBack, const std::function<void()>& refresh)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto turn = CMainFrame::TakeWalletForPutBack();
    if (!turn.owns_lock())
        return false;
    using R = vk::CRestoreWayBack::EResult;
    const R result = wayBack.PutBack();
    if (result == R::Restored) {
        wallet->OpenDatabase(1);
        refresh();
    }
    vk::ShowText(result == R::Restored ? QStringLiteral("Your records were put back as they were before the restore.")
                 : result == R::ChangedAfter
                     ? QStringLiteral("Your records were changed after the restore, so they were not put back as "
                                      "they were before it. Nothing was changed.")
                     : QStringLiteral("Vellkeeper could not put back the records as they were before the restore."),
                 EPromptButtons::Ok, result == R::Failed ? EPromptIcon::Warning : EPromptIcon::Information);
    return result == R::Restored;
}

std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

const QString kImportPrompt = QStringLiteral("Enter the password for this VKX file");
// A backup is protected with the master password of the day it was made; a
// file the user exported and picks for a restore, with the one given then.
const QString kRestorePrompt =
    QStringLiteral("Enter the master password you had when this backup was made (or, for an exported file, the "
                   "password you gave it)");

// Every record of the wallet, for a writer; the caller holds the item lock.
std::vector<const CRecord*> AllRecords(CDatabaseObj& wallet)
{
    std::vector<const CRecord*> records;
    CRecordList& list = wallet.GetRecordList();
    records.reserve(static_cast<std::size_t>(list.GetCount()));
    for (int i = 0, n = list.GetCount(); i < n; ++i)
        if (const auto* record = static_cast<const CRecord*>(list.GetAt(i)))
            records.push_back(record);
    return records;
}

// The wallet's records with these identifiers, in list order; the caller
// holds the item lock.
std::vector<CRecord*> RecordsWithIds(CDatabaseObj& wallet, const std::vector<CUID>& ids)
{
    std::unordered_map<CUID, int, CUIDHash> wanted;
    for (const CUID& uid : ids)
        wanted.emplace(uid, 0);
    std::vector<CRecord*> records;
    CRecordList& list = wallet.GetRecordList();
    for (int i = 0, n = list.GetCount(); i < n; ++i) {
        auto* record = static_cast<CRecord*>(list.GetAt(i));
        if (record && wanted.count(record->GetUID()))
            records.push_back(record);
    }
    return records;
}

// "Name (shown patterns)|*.a;*.b|" as the file dialog of the desktop reads
// it: "Name (*.a *.b)", several joined by ";;".
QString DesktopFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts.at(i);
        if (const int open = name.lastIndexOf(QStringLiteral(" (")); open > 0 && name.endsWith(u')'))
            name.truncate(open);
        out << name + QStringLiteral(" (") + QString(parts.at(i + 1)).replace(u';', u' ') + u')';
    }
    return out.join(QStringLiteral(";;"));
}

class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

void CMainFrame::OnFileCommand(int id)
{
    using namespace vk::cmd;
    switch (id) {
    case ID_FILE_IMPORT: ImportOrRestore(false); break;
    case ID_FILE_EXPORT_VKX: ExportRecords(true); break;
    case ID_FILE_EXPORT_CSV: ExportRecords(false); break;
    case ID_BTN_DEDUPE: StartDeDupe(); break;
    case ID_BTN_BACKUP: OnBackupCommand(); break;
    case ID_BTN_RESTORE: ImportOrRestore(true); break;
    case ID_CHECK_UPDATE: StartUpdateCheck(); break;
    case ID_FILE_PRINT: OnFilePrint(); break;
    case ID_FETCH_SHARED_RECORDS: OnFetchSharedRecords(); break;
    default: break;
    }
}

// ---- import and restore

bool CMainFrame::BeginFileJob()
{
    // Two jobs on the wallet at once (a restore during an import) would mix
    // their changes.
    if (m_bFileJobRunning.exchange(true)) {
        vk::ShowText(QStringLiteral("Please wait until the running import or duplicate removal has finished."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return false;
    }
    return true;
}

bool CMainFrame::ImportOrRestore(bool restore)
{
    // A restore replaces the wallet a handheld sync is merging into: refused,
    // not queued. An import waits for the sync's write, then goes in.
    if (restore && (m_bHandheldSyncRunning || CHandheldSyncTurn::IsTaken())) {
        vk::ShowText(HandheldSyncRunningMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return false;
    }
    // Nor while the cloud sync runs: it would wait for the download's merge,
    // then mark deleted what that brought, and the upload would send that.
    if (restore && m_bCloudSyncRunning.load()) {
        vk::ShowText(WalletBusyMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return false;
    }
    if (!BeginFileJob())
        return false;
    bool started = false;
    const auto release = qScopeGuard([this, &started] {
        if (!started)
            m_bFileJobRunning = false;
    });
    QString initialFolder;
    if (restore) {
        // Where the backups are written.
        initialFolder =
            CBackupCreator(*Prefs(), CAppPrefMgr::GetInstance()->GetBackupFolder(), {}).BackupFolder();
    }
    QString path;
    if (!CUtilities::GetInstance()->ShowFileDialog(true, this,
                                                   restore ? QStringLiteral("Select the backup to restore...")
                                                           : QStringLiteral("Select VKX file to import..."),
                                                   DesktopFilter(QStringLiteral("Vellkeep VKX Files (*.vkx, *.zip, "
                                                                                "*.csv)|*.vkx;*.zip;*.csv|")),
                                                   path, initialFolder) ||
        path.isEmpty())
        return false;

    // A zip is unpacked into a private folder of its own, which goes away
    // when the import worker is done with it.
    std::shared_ptr<CImportArchive> archive;
    if (QFileInfo(path).fileName().contains(QStringLiteral(".zip"), Qt::CaseInsensitive)) {
        archive = std::make_shared<CImportArchive>(CAppPrefMgr::GetInstance()->GetTempFolder());
        if (!archive->Unpack(path, [](const QString& zip, const QString& folder) {
                return vkzip::ExtractZipFile(QFile::encodeName(zip).toStdString(), QFile::encodeName(folder).toStdString());
            })) {
            WriteLog("Import: the archive could not be unpacked or holds no file to import.");
            vk::ShowMessage(43, EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
        path = archive->FileToImport();
    }
    if (path.isEmpty())
        return false;

    std::shared_ptr<vk::CRestoreWayBack> wayBack;
    if (restore) {
        CWaitCursor wait;
        auto wallet = CDatabaseObj::GetInstance();
        // Without the copy a failed restore could not be undone.
        if (!wallet->TakeTempBackup()) {
            vk::ShowText(QStringLiteral("The wallet could not be copied before the restore, so nothing was "
                                        "changed."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
        // The items are marked deleted together with the import, in one
        // transaction; a wallet that may not be saved whole cannot take it.
        if (!wallet->CanSaveWhole()) {
            vk::ShowText(QStringLiteral("The wallet could not be prepared for the restore, so nothing was "
                                        "changed."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
        // The data folder as it was, for the restore summary's Restore.
        wayBack = std::make_shared<vk::CRestoreWayBack>();
        if (!wayBack->Take()) {
            vk::ShowText(QStringLiteral("Your records could not be copied before the restore, so nothing was "
                                        "changed."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
    }
    // Busy before the worker starts, so no lock slips in before its
    // password question.
    OnSetBusy(true);
    StartWorker([this, path, restore, archive, wayBack]() mutable {
        const vk::SWalletCensus before =
            wayBack ? vk::TakeWalletCensus(*CDatabaseObj::GetInstance()) : vk::SWalletCensus{};
        ImportWorker(path, restore, std::move(archive));
        // A restore replaced the wallet's records: what it restored, removed
        // and kept, and the way back, once it is over.
        const CSyncConfirmationDlg::SRestoreCounts counts =
            wayBack ? vk::CountRestore(before, vk::TakeWalletCensus(*CDatabaseObj::GetInstance()))
                    : CSyncConfirmationDlg::SRestoreCounts{};
        if (counts.ChangedAnything()) {
            wayBack->NoteWritten();
            vk::PostToGui(this, [this, counts, wayBack] {
                CSyncConfirmationDlg dialog({}, [this, wayBack] { return UndoRestore(*wayBack, [this] { RefreshRecordList(); }); }, this);
                dialog.SayRestoreFromBackup(counts);
                vk::RunModal(dialog);
            });
        }
        m_bFileJobRunning = false;
        SendFrameMessage(vk::msg::WM_SET_BUSY, 0);
    });
    started = true;
    return true;
}

void CMainFrame::ImportWorker(QString path, bool restore, std::shared_ptr<void> keepAlive)
{
    auto wallet = CDatabaseObj::GetInstance();
    std::vector<CRecord*> imported;
    int shortRows = 0;
    // A failed write has been told of, and left the wallet as it is on disk;
    // the list is filled again below in every case.
    const bool ok = CUtilities::GetInstance()->ImportFile(fmtText, path, imported,
                                                          restore ? kRestorePrompt : kImportPrompt, restore,
                                                          &shortRows);
    if (shortRows > 0)
        WriteLog("Import: " + std::to_string(shortRows) + " rows were too short and were skipped.");
    // Rows skipped are told with what came in, also when nothing did. A
    // restore's summary tells what came in.
    if (!restore && ok && (!imported.empty() || shortRows > 0)) {
        QStringList names;
        {
            auto lock = wallet->LockItems();
            names.reserve(static_cast<int>(imported.size()));
            for (const CRecord* record : imported)
                names << record->GetFieldDisplayText(0, false);
        }
        CConfirmationDlg::Ask(this, names, true, shortRows);
    } else if (shortRows > 0) {
        vk::ShowText(CConfirmationDlg::SkippedRowsText(shortRows), EPromptButtons::Ok, EPromptIcon::Warning);
    }
    if (ok && !imported.empty()) {
        imported.clear();
        RemoveDuplicates(false);
        StartBackgroundSync();
    } else if (restore) {
        // Nothing came in, and nothing changed: the restore is one
        // transaction. Putting the copy back would only drop what was
        // written since it was taken.
        WriteLog("Restore: nothing was restored; the wallet is as it was.");
    }
    keepAlive.reset();
    PostFrameMessage(vk::msg::WM_RECORDS_CHANGED);
}

// ---- export

bool CMainFrame::ExportRecords(bool vkx)
{
    // The checked records of the records view, else every record.
    std::vector<std::unique_ptr<CRecord>> copies;
    if (CRecordsFrameView* view = RecordsView())
        view->ListPane()->CopyCheckedRecords(copies);

    QString path;
    const QString title = vkx ? QStringLiteral("Export as VKX...") : QStringLiteral("Export as CSV...");
    const QString filter = vkx ? QStringLiteral("Vellkeep VKX File (*.vkx)|*.vkx|") : QStringLiteral("CSV File (*.csv)|*.csv|");
    if (!CUtilities::GetInstance()->ShowFileDialog(false, this, title, DesktopFilter(filter), path, QString()) ||
        path.isEmpty())
        return false;
    // The desktop's dialog adds no extension of its own.
    const QString extension = vkx ? QStringLiteral(".vkx") : QStringLiteral(".csv");
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;

    std::unique_ptr<CBlowfish> key;
    if (vkx) {
        CGetExportPasswordDlg dialog(this);
        if (vk::RunModal(dialog) != QDialog::Accepted)
            return false;
        // All UTF-8 bytes of the password; none for an empty one.
        key = MakeExportKey(dialog.GetPassword());
    }

    bool written = false;
    QStringList cutTexts;
    {
        CWaitCursor wait;
        auto wallet = CDatabaseObj::GetInstance();
        auto lock = wallet->LockItems();
        std::vector<const CRecord*> records;
        if (copies.empty()) {
            records = AllRecords(*wallet);
        } else {
            for (const auto& copy : copies)
                records.push_back(copy.get());
        }
        CVkxWriter writer;
        written = writer.WriteFile(records, vkx, path, key.get());
        cutTexts = writer.CutTexts();
    }
    if (written)
        vk::ShowMessage(19, EPromptButtons::Ok, EPromptIcon::Information);
    else
        vk::ShowMessage(18, EPromptButtons::Ok, EPromptIcon::Warning);
    if (written && !cutTexts.isEmpty())
        vk::ShowText(CVkxWriter::CutTextsMessage(cutTexts), EPromptButtons::Ok, EPromptIcon::Warning);
    return written;
}

// ---- duplicates

void CMainFrame::StartDeDupe()
{
    if (!BeginFileJob())
        return;
    OnSetBusy(true);
    StartWorker([this] {
        RemoveDuplicates(true);
        m_bFileJobRunning = false;
        SendFrameMessage(vk::msg::WM_SET_BUSY, 0);
    });
}

void CMainFrame::RemoveDuplicates(bool refresh)
{
    SendFrameMessage(vk::msg::WM_SET_BUSY, 1);
    auto wallet = CDatabaseObj::GetInstance();
    CDuplicateFinder finder(wallet->GetRecordList(), this);
    finder.SetRecordWriter([wallet](CRecord* record) { return wallet->UpdateRecord(record); });

    // The records are named by identifier while the question is open: the
    // interface thread (or a sync) may use the wallet meanwhile.
    std::vector<CUID> found;
    QStringList names;
    {
        auto progress = CProgressHandle::Start(this);
        progress->SetText(QStringLiteral("Checking for duplicate records..."));
        auto lock = wallet->LockItems();
        std::vector<CRecord*> duplicates;
        finder.FindDuplicates(duplicates);
        for (const CRecord* record : duplicates) {
            found.push_back(record->GetUID());
            names << record->GetFieldDisplayText(0, false);
        }
    }
    bool confirmed = false;
    // Questions from this worker wait while the program is locked.
    if (found.empty())
        vk::CallWhenUnlocked([] { vk::ShowMessage(48, EPromptButtons::Ok, EPromptIcon::Information); });
    else
        confirmed = CConfirmationDlg::Ask(this, names, false);

    if (confirmed) {
        int written = 0;
        {
            auto progress = CProgressHandle::Start(this);
            progress->SetText(QStringLiteral("Deleting duplicate records..."));
            auto lock = wallet->LockItems();
            written = finder.DeleteRecords(RecordsWithIds(*wallet, found));
        }
        if (written < static_cast<int>(found.size()))
            vk::CallWhenUnlocked([] {
                vk::ShowText(QStringLiteral("Some duplicate records could not be deleted. Please try again."),
                             EPromptButtons::Ok, EPromptIcon::Warning);
            });
        if (refresh && written > 0) {
            StartBackgroundSync();
            PostFrameMessage(vk::msg::WM_RECORDS_CHANGED);
        }
    }
    SendFrameMessage(vk::msg::WM_SET_BUSY, 0);
}

// ---- backup

bool CMainFrame::CreateBackup(const std::function<void()>& whileWriting, QStringList* cutTexts)
{
    // One backup at a time: the menu's, the automatic one and the exit's all
    // write the same day's file.
    static std::mutex oneAtATime;
    const std::lock_guard one(oneAtATime);
    auto manager = CAppPrefMgr::GetInstance();
    auto prefs = manager->GetPrefs();
    auto wallet = CDatabaseObj::GetInstance();
    CBackupCreator creator(*prefs, manager->GetBackupFolder(), [&](const QString& vkxPath, QString& written) {
        // The records are copied under one short hold of the item lock and
        // written without it, so keys and edits go on during the write. A
        // password change holds that lock until the new password is in
        // place, so the copy's texts and password belong together and a
        // backup is never locked with a password the wallet has given up.
        const std::unique_ptr<CVkxWriter::SSnapshot> snapshot = CVkxWriter::TakeSnapshot(*wallet);
        if (whileWriting)
            whileWriting();
        // Protected with the master password; never written in the clear.
        std::unique_ptr<CBlowfish> key = MakeExportKey(snapshot->password);
        if (!key)
            return false;
        QString path = vkxPath;
        CVkxWriter writer;
        if (!writer.WriteSnapshot(*snapshot, path, key.get()))
            return false;
        if (cutTexts)
            *cutTexts = writer.CutTexts();
        written = path;
        return true;
    });
    const bool ok = creator.CreateBackup();
    if (!ok)
        WriteLog("Backup: the backup file could not be written.");
    return ok;
}

namespace {

const QString kBackupFailedText = QStringLiteral("Backup failed. The backup file could not be written.");

}  // namespace

bool CMainFrame::CreateAutomaticBackup()
{
    QStringList cutTexts;
    const bool ok = CreateBackup({}, &cutTexts);
    TellAutomaticBackup(ok, cutTexts);
    return ok;
}

void CMainFrame::TellAutomaticBackup(bool ok, const QStringList& cutTexts)
{
    // Nobody watches an automatic backup: what went wrong is shown, and only
    // once the program is not locked (it names records). A worker does not
    // wait for the word.
    if (ok && cutTexts.isEmpty())
        return;
    const QString text = ok ? CVkxWriter::CutTextsMessage(cutTexts) : kBackupFailedText;
    const auto show = [text] { vk::ShowText(text, EPromptButtons::Ok, EPromptIcon::Warning); };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        vk::RunWhenUnlocked(show);
    else
        vk::PostToGui(app, [show] { vk::RunWhenUnlocked(show); });
}

void CMainFrame::StartBackupThread()
{
    StartWorker([] { CreateAutomaticBackup(); });
}

void CMainFrame::OnBackupCommand()
{
    // Written on a worker, with progress shown: the window goes on meanwhile.
    StartWorker([this] {
        bool ok = false;
        QStringList cutTexts;
        {
            auto progress = CProgressHandle::Start(this);
            progress->SetText(QStringLiteral("Creating a backup..."));
            ok = CreateBackup({}, &cutTexts);
        }
        vk::PostToGui(this, [ok, cutTexts] {
            if (ok)
                vk::ShowMessage(50, EPromptButtons::Ok, EPromptIcon::Information);
            else
                vk::ShowText(kBackupFailedText, EPromptButtons::Ok, EPromptIcon::Warning);
            if (ok && !cutTexts.isEmpty())
                vk::ShowText(CVkxWriter::CutTextsMessage(cutTexts), EPromptButtons::Ok, EPromptIcon::Warning);
        });
    });
}

// ---- update check

void CMainFrame::StartUpdateCheck()
{
    const QString running = QString::fromLatin1(vk::ProgramVersion());
    StartWorker([this, feed = CUpdateCheck::FeedAddress(), running] {
        const CUpdateCheck::SAnswer answer = CUpdateCheck::Check(feed, running);
        // Told on the interface thread; dropped when the window is gone.
        auto report = [answer, running] { CUpdateCheck::Report(answer, running); };
        vk::PostToGui(this, [this, report] { ShowWhenUnlocked(report); });
    });
}

void CMainFrame::ShowWhenUnlocked(std::function<void()> alert)
{
    // Nothing of the program shows while it is locked.
    vk::RunWhenUnlocked(std::move(alert));
}

// ---- log-out

int CMainFrame::CountRecordsOnlyHere()
{
    auto wallet = CDatabaseObj::GetInstance();
    auto lock = wallet->LockItems();
    int count = 0;
    CRecordList& list = wallet->GetRecordList();
    for (int i = 0, n = list.GetCount(); i < n; ++i) {
        const CBaseItem* record = list.GetAt(i);
        if (record && !record->IsDeleted() && (record->IsLocal() || !record->IsSynced()))
            ++count;
    }
    return count;
}

bool CMainFrame::LogOut()
{
    if (vk::ShowMessage(17, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes)
        return false;
    // Records the service does not have are gone for good after the wipe.
    if (const int onlyHere = CountRecordsOnlyHere(); onlyHere > 0) {
        const QString warning =
            QStringLiteral("%1 record(s) are stored only on this computer: they were never uploaded or are kept "
                           "local. Logging out deletes them. Do you want to log out anyway?")
                .arg(onlyHere);
        if (vk::ShowText(warning, EPromptButtons::YesNo, EPromptIcon::Warning) != kPromptYes)
            return false;
    }
    if (!OfferToSave())
        return false;
    {
        CWaitCursor wait;
        m_autoLockTimer->Stop();
        // Nothing may write into the data folder while it goes.
        WaitForWorkers();
        CAppPrefMgr::GetInstance()->WipeUserData();
    }
    // The program ends the way every wipe ends it: without the save
    // question and without writing the preferences again.
    m_bQuitWithoutPrompt = true;
    vk::EndProgramNow();
    return true;
}
