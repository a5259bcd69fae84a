#include "shell/VellkeeperApp.h"
#include "shell/RestoreWayBack.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "cloud/CloudManager.h"
#include "cloud/ui/EnterEmailDialog.h"
#include "core/AppPrefMgr.h"
#include "core/WalletSetAside.h"
#include "core/DataFolderMove.h"
#include "core/DataFolderPutBack.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/INIAppPrefs.h"
#include "core/SideBySide.h"
#include "core/SQLiteDBWrapper.h"
#include "core/UID.h"
#include "core/Utilities.h"
#include "exchange/Version7Importer.h"
#include "platform/SharedLibrary.h"
#include "platform/TextCodec.h"
#include "res/Prompts.h"
#include "controls/DisplayFonts.h"
#include "controls/ModalRunner.h"
#include "controls/ProgramEnd.h"
#include "controls/SecretClipboard.h"
#include "shell/SetupDialogs.h"
#include "shell/SingleInstance.h"
#include "views/TwoFactorCodeDlg.h"
#include "views/UnlockDlg.h"
#include "views/AttachmentTempFiles.h"
#include "views/WalletProblemText.h"

namespace {

CVellkeeperApp* g_app = nullptr;

constexpr int kNewAccount = 7;
constexpr int kSyncCloud = 1;

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// The wallet holds the whole file before anything saves it.
bool EnsureLoaded(const std::shared_ptr<CDatabaseObj>& wallet)
{
    return wallet->IsLoaded() || wallet->OpenDatabase(1) == 0;
}

} // namespace

CVellkeeperApp* CVellkeeperApp::GetInstance()
{
    return g_app;
}

CVellkeeperApp::CVellkeeperApp() : CVellkeeperApp(Options()) {}

CVellkeeperApp::CVellkeeperApp(Options options) : m_options(std::move(options))
{
    g_app = this;
}

CVellkeeperApp::~CVellkeeperApp()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_mainWindow)
        delete m_mainWindow.data();
    if (m_bWatchesMount)
        CUtilities::GetInstance()->SetVolumeRemovedHandler({});
    if (g_app == this)
        g_app = nullptr;
}

QString CVellkeeperApp::ProgramFolder() const
{
    if (!m_options.programFolder.isEmpty())
        return m_options.programFolder;
    return QString::fromStdString(platform::SharedLibrary::ProgramFolder());
}

bool CVellkeeperApp::CheckSqliteLibrary() const
{
    platform::SharedLibrary library;
    const std::string name =
        m_options.sqliteLibrary.empty() ? CSQLiteDBWrapper::LibraryName() : m_options.sqliteLibrary;
    return library.Load(name);
}

bool CVellkeeperApp::InitInstance()
{
    // 1. One instance per user.
    if (m_options.singleInstance) {
        m_instance = std::make_unique<CSingleInstance>(m_options.instanceName);
        if (!m_instance->Claim())
            return false;
        connect(m_instance.get(), &CSingleInstance::bringToFrontRequested, this, &CVellkeeperApp::BringToFront);
    }
    m_bOwnsInstance = true;
    // From the first dialog on, the program ends when the drive it runs from
    // goes: its dialogs close and start-up stops. The main window takes the
    // watch over when it stands.
    CUtilities::GetInstance()->SetVolumeRemovedHandler([] { vk::EndProgramNow(); });
    m_bWatchesMount = true;
    CUtilities::GetInstance()->RegisterDeviceNotify(this);
    // Decrypted attachment copies left by a run that did not end cleanly.
    // Only the one instance may do this: the files may be open elsewhere.
    vk::RemoveDecryptedAttachments();
    // Staging folders of cloud transfers a killed run left behind.
    CCloudManager::RemoveStaleTransferFolders();
    // The copy a data folder move that was killed left in its new folder.
    RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
    // A copy a killed run was putting back over the data folder: finished
    // when it was decided, dropped when not, before the wallet is read.
    // Then the copies of the whole data folder a killed restore kept as its
    // way back: no summary offers them any more, and they hold the wallet
    // under a master password that may since have changed. Kept while a
    // put-back is still unsettled.
    if (FinishUnfinishedPutBack(CAppPrefMgr::GetInstance()->GetDataFolder()))
        vk::RemoveLeftBehindWayBacks();
    // A setting aside of the wallet a killed run left half-way: the earlier
    // wallet goes whole into its folder, the new one waits for the account.
    if (FinishUnfinishedWalletAside())
        vk::ShowText(QStringLiteral("Setting the earlier wallet of this computer aside was interrupted and is now "
                                    "finished: it is kept whole in the folder \"Earlier Wallets\". Enter your "
                                    "account's current password to take your records from your Vellkeep account."),
                     EPromptButtons::Ok, EPromptIcon::Information);

    // The icons are read from here on, while the master password is asked
    // for and the wallet loads: started only then, they took the CPUs from
    // the load.
    StartIconPreload();

    // 8. The application font.
    CUtilities* util = CUtilities::GetInstance();
    if (!util->IsFontInstalled() && !util->InstallAppFont()) {
        vk::ShowMessage(45);
        return false;
    }
    // The display fonts of the lists and forms, from the stored choice.
    CDisplayFonts::Instance().LoadFromPreferences();
    // 10. The wallet's database library.
    if (!CheckSqliteLibrary()) {
        vk::ShowMessage(32);
        return false;
    }

    // 12.
    const bool previousVersion = util->PreviousVersionDataExists();
    const auto prefs = Prefs();
    bool skipToOpen = false;

    // 13. First run on this computer.
    if (!prefs->GetLocalPasswordCheck()) {
        bool newAccount = false;
        if (!RunFirstRun(previousVersion, newAccount))
            return false;
        skipToOpen = newAccount;
    }

    if (!skipToOpen) {
        if (!UnlockRoad())
            return false;
    }
    if (vk::IsProgramEnding())
        return false;

    // 19. Open the wallet. One that cannot be opened, or a file that is no
    // wallet, ends start-up with a word of why: an empty window would stand
    // for a wallet without records.
    if (!OpenWallet())
        return false;

    // 20.
    if (!LoadIconLists())
        return false;

    // 21. The main window.
    QWidget* frame = nullptr;
    if (m_options.makeFrame) {
        // The frame has said what went wrong.
        frame = m_options.makeFrame();
        if (!frame)
            return false;
    } else {
        auto* placeholder = new QMainWindow;
        placeholder->setWindowTitle(QStringLiteral("Vellkeeper"));
        placeholder->resize(1024, 700);
        frame = placeholder;
    }
    frame->setObjectName(frame->objectName().isEmpty() ? QStringLiteral("MainFrame") : frame->objectName());
    m_mainWindow = frame;
    frame->show();
    frame->repaint();
    qApp->installEventFilter(this);
    if (m_options.frameStarted)
        m_options.frameStarted(frame);
    return true;
}

bool CVellkeeperApp::RunFirstRun(bool previousVersion, bool& newAccount)
{
    newAccount = false;
    {
        CEnterEmailDialog email;
        if (vk::RunModal(email) != QDialog::Accepted)
            return false;
    }
    if (Prefs()->GetAuthStatus() != kNewAccount)
        return true;

    {
        CSetPasswordDialog password(previousVersion ? 1 : 0);
        if (vk::RunModal(password) != QDialog::Accepted)
            return false;
    }
    // Closed by the user, these two let the set-up go on; closed because the
    // program ends (its drive went), nothing more is shown or written.
    {
        CSetAccountTypeDialog accountType;
        if (vk::RunModal(accountType) != QDialog::Accepted && vk::IsProgramEnding())
            return false;
    }
    int samples = 0;
    {
        CSetupCompleteDialog complete;
        if (vk::RunModal(complete) != QDialog::Accepted && vk::IsProgramEnding())
            return false;
        samples = complete.GetSampleCheck();
    }
    const auto wallet = CDatabaseObj::GetInstance();
    if (EnsureLoaded(wallet))
        wallet->CreateDefaultContent();
    if (samples == 1 && m_options.importSamples)
        m_options.importSamples();
    newAccount = true;
    return true;
}

bool CVellkeeperApp::UnlockRoad()
{
    const auto prefs = Prefs();
    // 14. The account check.
    if (prefs->GetOfflineMode() == 0) {
        int resetPassword = 0;
        int syncMethod = 0;
        CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
    }

    const bool hadVerifier = prefs->GetLocalPasswordCheck();
    // A change of this computer's own that stopped after the wallet took the
    // new password is noted as done here, so the unlock sheet follows.
    CUtilities::GetInstance()->IsRekeyedUploadOwed();
    // 15. A password changed on another device (or taken by the account from
    // this computer, the wallet not following yet) is the unlock sheet's to
    // find: the service's answer to the password typed there leads to the
    // update-password dialog. Asked here before the sheet, the dialog would
    // need the service, and a start while it cannot be reached would end
    // there; a take-over whose report is still owed opens with the wallet's
    // own password and reports at the next sync.

    // 16. The unlock sheet.
    {
        CUnlockDlg unlock(nullptr, 0);
        if (vk::RunModal(unlock) != QDialog::Accepted)
            return false;
    }

    // 17. The first unlock on this computer.
    bool keepFirstRun = false;
    if (!hadVerifier && !AfterFirstUnlock(CUtilities::GetInstance()->PreviousVersionDataExists(), keepFirstRun))
        return false;
    // 18.
    if (!keepFirstRun)
        prefs->SetLocalPasswordCheck();
    return true;
}

bool CVellkeeperApp::AfterFirstUnlock(bool previousVersion, bool& keepFirstRun)
{
    const auto prefs = Prefs();
    if (prefs->GetTwoFactorEnabled() != 0 && prefs->GetTwoFactorVerified() == 0) {
        CTwoFactorCodeDlg twoFactor;
        if (vk::RunModal(twoFactor) != QDialog::Accepted)
            return false; // only when the program is ending
    }
    if (previousVersion) {
        // A failed migration is tried again at the next start.
        keepFirstRun = !MigrateVersion7();
    } else if (prefs->GetSyncMethod() != kSyncCloud) {
        const auto wallet = CDatabaseObj::GetInstance();
        if (EnsureLoaded(wallet))
            wallet->CreateDefaultContent();
    }
    return true;
}

bool CVellkeeperApp::MigrateVersion7()
{
    auto wallet = CDatabaseObj::GetInstance();
    const QString password = wallet->GetPassword();
    CVersion7Importer importer;
    if (!importer.ImportVersion7Data(platform::WideToAnsi(password.toStdU16String()), wallet.get()))
        return false;

    auto manager = CAppPrefMgr::GetInstance();
    const QString custom = importer.GetLegacyUserDirectory();
    if (custom.isEmpty()) {
        const QString oldFolder = manager->GetPreviousVersionFolder() + u'/' + importer.GetLegacyCurrentUser();
        const QString root = manager->GetRootFolder();
        importer.CopyAttachmentFiles(oldFolder + QStringLiteral("/Files"), root + QStringLiteral("/Files"));
        CreateFolderPath(root + QStringLiteral("/Icons"));
        CopyFolderTree(oldFolder + QStringLiteral("/Icons"), root + QStringLiteral("/Icons"));
        return true;
    }

    const QString newFolder = custom + QStringLiteral("(v8)");
    CreateFolderPath(newFolder + QStringLiteral("/Icons"));
    importer.CopyAttachmentFiles(custom + QStringLiteral("/Files"), newFolder + QStringLiteral("/Files"));
    CopyFolderTree(custom + QStringLiteral("/Icons"), newFolder + QStringLiteral("/Icons"));
    const QString fileName = QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
    const QString from = manager->GetRootFolder() + u'/' + fileName;
    const QString to = newFolder + u'/' + fileName;
    QFile::remove(to);
    if (!QFile::rename(from, to))
        return false;
    manager->GetPrefs()->SetDataFolder(newFolder);
    wallet.reset();
    CDatabaseObj::ReleaseInstance();
    CDatabaseObj::GetInstance()->SetPassword(password);
    if (!m_IconList48.GetCount())
        return true;
    m_IconList48.Clear();
    m_IconList64.Clear();
    return LoadIconLists();
}

bool CVellkeeperApp::OpenWallet()
{
    const auto wallet = CDatabaseObj::GetInstance();
    const int result = wallet->OpenDatabase(1);
    if (result == 0)
        return true;
    vk::ShowText(vk::WalletLoadFailureText(result, *wallet), EPromptButtons::Ok, EPromptIcon::Error);
    return false;
}

void CVellkeeperApp::StartIconPreload()
{
    IconPreload folders;
    folders.folder48 = ProgramFolder() + QStringLiteral("/icons/48px");
    folders.folder64 = ProgramFolder() + QStringLiteral("/icons/64px");
    const QString userIcons = CAppPrefMgr::GetInstance()->GetIconsFolder();
    if (QFileInfo(userIcons).isDir())
        folders.userFolder = userIcons;
    m_iconPreload = std::async(std::launch::async, [read = std::move(folders)]() mutable {
        // Each built-in set on two threads of its own.
        vk::RunSideBySide(2, [&read](std::size_t set) {
            if (set == 0)
                read.builtIn48 = CResourceImageList::DecodeFolder(read.folder48, 48, 2);
            else
                read.builtIn64 = CResourceImageList::DecodeFolder(read.folder64, 64, 2);
        });
        if (!read.userFolder.isEmpty()) {
            read.user48 = CResourceImageList::DecodeFolder(read.userFolder, 48, 4);
            read.user64 = CResourceImageList::DecodeFolder(read.userFolder, 64, 4);
        }
        return read;
    });
}

bool CVellkeeperApp::LoadIconLists()
{
    const QString folder48 = ProgramFolder() + QStringLiteral("/icons/48px");
    const QString folder64 = ProgramFolder() + QStringLiteral("/icons/64px");
    // What was read ahead is taken when it was read from these folders.
    std::optional<IconPreload> read;
    if (m_iconPreload.valid())
        read = m_iconPreload.get();
    if (!QFileInfo(folder48).isDir()) {
        vk::ShowMessage(33);
        return false;
    }
    if (read && read->folder48 == folder48 && read->folder64 == folder64) {
        m_IconList48.Clear();
        m_IconList48.AddDecoded(std::move(read->builtIn48));
        m_IconList64.Clear();
        m_IconList64.AddDecoded(std::move(read->builtIn64));
    } else {
        read.reset();
        m_IconList48.LoadFolder(folder48, true);
        m_IconList64.LoadFolder(folder64, true);
    }
    m_nBuiltInIconCount = m_IconList48.GetCount();
    const QString userIcons = CAppPrefMgr::GetInstance()->GetIconsFolder();
    if (QFileInfo(userIcons).isDir()) {
        if (read && read->userFolder == userIcons) {
            m_IconList48.AddDecoded(std::move(read->user48));
            m_IconList64.AddDecoded(std::move(read->user64));
        } else {
            m_IconList48.LoadFolder(userIcons, false);
            m_IconList64.LoadFolder(userIcons, false);
        }
    }
    if (m_IconList48.GetCount() < kBuiltInIconMinimum) {
        vk::ShowMessage(34);
        return false;
    }
    return true;
}

int CVellkeeperApp::ExitInstance(bool started)
{
    // Nothing is torn down while a worker still runs.
    if (m_options.stopWorkers)
        m_options.stopWorkers();
    QThreadPool::globalInstance()->waitForDone();
    if (m_iconPreload.valid())
        m_iconPreload.wait();
    // Also after a wipe or a failed start-up, but never by a second instance.
    if (m_bOwnsInstance)
        vk::RemoveDecryptedAttachments();

    m_IconList48.Clear();
    m_IconList64.Clear();
    if (!started || vk::IsProgramEnding())
        return 0;

    const auto manager = CAppPrefMgr::GetInstance();
    const auto prefs = manager->GetPrefs();
    if (prefs->GetSyncMethod() != kSyncCloud && prefs->GetAutoBackup() != 0 &&
        QFileInfo(manager->GetDataFolder()).isDir() && m_options.exitBackup)
        m_options.exitBackup();
    if (prefs->GetClearFiltersOnExit()) {
        prefs->SetCategoryFilter(CUID::AllItems());
        prefs->SetTypeFilter(CUID::AllItems());
    }
    // The selection may hold a value too.
    if (prefs->GetClearClipboardOnExit())
        vk::ClearClipboards();
    return 0;
}

bool CVellkeeperApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_mainWindow && watched == m_mainWindow.data()) {
        // The event loop ends with the main window, once its close went
        // through (the frame may refuse it, e.g. to keep an unsaved edit).
        QTimer::singleShot(0, this, [this] {
            if (!m_mainWindow || !m_mainWindow->isVisible())
                QCoreApplication::quit();
        });
    }
    if (m_mainWindow && m_mainWindow->isVisible() && m_activity) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            m_activity();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CVellkeeperApp::BringToFront()
{
    // While locked only the unlock sheet may come forward.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<CUnlockDlg*>(window) && window->isVisible()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
            return;
        }
    }
    if (m_mainWindow && m_mainWindow->isVisible()) {
        m_mainWindow->showNormal();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
}
