#include "views/UnlockAttempt.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>

#include <atomic>
#include <mutex>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/PasswordTries.h"
#include "core/Utilities.h"
#include "core/WalletSetAside.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "controls/ModalRunner.h"
#include "controls/ProgramEnd.h"
#include "controls/SupportSettings.h"
#include "views/UpdatePasswordDialog.h"
#include "views/WalletProblemText.h"

namespace {

std::mutex g_runnerLock;
CUnlockAttempt::UpdateDialogRunner g_updateRunner;

bool IsSuccessCode(int code)
{
    return CCloudManager::IsAcceptedStatus(code);
}

// With the account's password known, the dialog asks only for the one
// this wallet uses. setAsideOffered: the earlier wallet may be set aside in
// place (it is not open yet); learnt: the account's password the dialog
// knows at its end.
int RunUpdateDialog(QWidget* parent, const QString& accountPassword, bool setAsideOffered, QString& learnt)
{
    CUnlockAttempt::UpdateDialogRunner runner;
    {
        std::lock_guard lock(g_runnerLock);
        runner = g_updateRunner;
    }
    if (runner)
        return runner(parent);
    CUpdatePasswordDialog dialog(parent);
    if (!accountPassword.isEmpty())
        dialog.SetAccountPassword(accountPassword, setAsideOffered);
    else
        dialog.OfferSetAside(setAsideOffered);
    const int result = vk::RunModal(dialog);
    learnt = dialog.AccountPassword();
    return result == QDialog::Accepted ? kPromptOk : result;
}

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// The wallet read row by row: a file that opens and holds a verifier may
// still fail inside its tables. A missing file is a new wallet.
EWalletFile CheckWallet()
{
    return CDatabaseObj::GetInstance()->CheckEveryRow();
}

bool IsUnreadable(EWalletFile file)
{
    return file != EWalletFile::Wallet && file != EWalletFile::Missing;
}

} // namespace

CUnlockAttempt::CUnlockAttempt(QWidget* parent, bool patternPage) : m_parent(parent), m_patternPage(patternPage) {}

int CUnlockAttempt::FailedCount()
{
    return CPasswordTries::Count(CPasswordTries::ELedger::Sheet);
}

void CUnlockAttempt::ResetFailedCount()
{
    CPasswordTries::ForgetRun();
}

void CUnlockAttempt::SetUpdateDialogRunner(UpdateDialogRunner runner)
{
    std::lock_guard lock(g_runnerLock);
    g_updateRunner = std::move(runner);
}

QString CUnlockAttempt::AttemptsLeftText(int attemptsLeft)
{
    return QString::number(attemptsLeft) + QStringLiteral(" Attempts Left.");
}

QString CUnlockAttempt::LimitReachedText()
{
    return QStringLiteral("You have reached maximum attempt limit.");
}

QString CUnlockAttempt::BlockedMessage(bool filesKept)
{
    return CStringTable::Get(filesKept ? 447 : 47) + vk::SupportEmail();
}

EUnlockResult CUnlockAttempt::Run(const QString& candidate)
{
    m_feedback = {};
    if (candidate.isEmpty())
        return EUnlockResult::Empty;

    const auto prefs = Prefs();
    const auto wallet = CDatabaseObj::GetInstance();
    // The wallet file's own verifier decides whatever key06 says: a wallet
    // copied here, restored under a fresh program or not yet unlocked here
    // once still proves its own password.
    const bool hasVerifier = wallet->HasVerifier();
    const bool localPassed = hasVerifier && wallet->CheckPassword(candidate);
    SPasswordTry attempt;
    attempt.local = !hasVerifier ? ELocalCheck::None : localPassed ? ELocalCheck::Accepted : ELocalCheck::Refused;

    // A password the local check refuses goes to the service too: it may be
    // the account's current one, changed on another computer since this
    // wallet was last opened here.
    const bool canLogin = prefs->GetOfflineMode() == 0 && CUtilities::GetInstance()->IsInternetConnected();
    int code = 0;
    if (canLogin) {
        if (m_patternPage)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        code = CCloudManager::GetInstance()->Login(candidate);
        if (m_patternPage)
            QApplication::restoreOverrideCursor();
        attempt.service = CPasswordTries::FromLoginCode(code);
    }

    const SPasswordVerdict verdict = CPasswordTries::Record(CPasswordTries::ELedger::Sheet, attempt, candidate);
    if (verdict.counted)
        prefs->SetFailedUnlockCount(CPasswordTries::Count(CPasswordTries::ELedger::Sheet));
    if (localPassed)
        return OwnPasswordAnswered(candidate, code);
    if (attempt.service == EServiceCheck::Accepted) {
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = code;
        // The account's current password on a computer that missed its
        // change: the wallet is brought up to date with the password it
        // still uses, or set aside.
        if (hasVerifier)
            return TakeOverAccountPassword(candidate);
        if (code == 9 || code == 12 || code == 14 || code == 16)
            CCloudManager::GetInstance()->CloseSession();
        return Succeed(candidate, false);
    }
    if (code > 0)
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = code;
    if (verdict.counted)
        return Fail(verdict);
    TellUncounted(verdict.news, hasVerifier);
    return EUnlockResult::NotCounted;
}

void CUnlockAttempt::TellUncounted(EPasswordNews news, bool hasVerifier)
{
    switch (news) {
    case EPasswordNews::Earlier:
        vk::ShowText(hasVerifier
                         ? QStringLiteral("This is an earlier password of your account: the master password was "
                                          "changed on another computer, and the wallet on this computer uses another "
                                          "one. Please enter your account's current password, or the password this "
                                          "computer was last opened with.")
                         : QStringLiteral("This is an earlier password of your account: the master password was "
                                          "changed on another device. Please enter your current master password."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return;
    case EPasswordNews::Blocked:
        vk::ShowText(BlockedUncheckedMessage(), EPromptButtons::Ok, EPromptIcon::Warning);
        return;
    case EPasswordNews::AddressUnknown:
        vk::ShowText(AddressUnknownMessage(false), EPromptButtons::Ok, EPromptIcon::Warning);
        return;
    case EPasswordNews::AcceptedEarlier:
        vk::ShowText(AcceptedEarlierMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return;
    case EPasswordNews::NotChecked:
    default:
        break;
    }
    // A wallet file that cannot be read has no verifier to check against:
    // the user learns what is wrong with it and the way back.
    if (const EWalletFile file = CheckWallet(); IsUnreadable(file)) {
        vk::ShowText(vk::WalletFileProblemText(file, CDatabaseObj::GetInstance()->GetPath()));
        return;
    }
    const auto prefs = Prefs();
    if (prefs->GetOfflineMode() != 0 || !CUtilities::GetInstance()->IsInternetConnected())
        vk::ShowText(QStringLiteral("Your password cannot be checked now: this computer has no local copy of "
                                    "your password check yet and cannot reach the Vellkeep server. Please "
                                    "connect to the internet (and turn offline mode off) and try again."));
    else
        vk::ShowText(QStringLiteral("Your password could not be checked: the Vellkeep server could not be "
                                    "reached or did not answer. Please check your connection and try again."));
}

QString CUnlockAttempt::BlockedUncheckedMessage()
{
    return QStringLiteral("Your Vellkeep account is blocked, so the Vellkeep server did not check your password. "
                          "Nothing was counted and nothing on this computer was deleted. If your master password "
                          "was changed on another computer, this computer still opens with the password it was "
                          "last opened with here.\n To verify your identity and unblock your account, send an "
                          "email to ") +
           vk::SupportEmail();
}

QString CUnlockAttempt::AcceptedEarlierMessage()
{
    return QStringLiteral("This password was accepted by your Vellkeep account earlier, but it is not the one the "
                          "wallet on this computer uses, and it cannot be checked again now. Nothing was counted. "
                          "Please enter the password this computer was last opened with.");
}

EUnlockResult CUnlockAttempt::OwnPasswordAnswered(const QString& candidate, int code)
{
    // The wallet's own password: the user is proven, whatever the service
    // says. Nothing of it counts, wipes or blocks.
    auto manager = CAppPrefMgr::GetInstance();
    // The service was not reached or gave no readable answer.
    if (code <= 0)
        return Succeed(candidate, false);
    manager->m_nLastLoginStatus = code;
    if (IsSuccessCode(code)) {
        if (code == 9 || code == 12 || code == 14 || code == 16)
            CCloudManager::GetInstance()->CloseSession();
        return Succeed(candidate, false);
    }
    if (code == 3 || code == 7) {
        // Blocked (a block request names only the address), or the address
        // is no longer the account's: the wallet opens here, unsynced.
        vk::ShowText(code == 3 ? BlockedButProvenMessage() : AddressUnknownMessage(), EPromptButtons::Ok,
                     EPromptIcon::Warning);
        return Succeed(candidate, false);
    }
    // Refused otherwise (8 and 2, or as any wrong password for an older
    // one): the account's password was changed on another device, maybe
    // several changes ago. The user is led to the account's current one.
    manager->m_nLastLoginStatus = 0;
    // Setting the wallet aside replaces the file under the program: only
    // before the start-up has read it.
    const bool setAsideOffered = !CDatabaseObj::GetInstance()->IsLoaded();
    QString learnt;
    const int answer = RunUpdateDialog(m_parent, QString(), setAsideOffered, learnt);
    if (answer == CUpdatePasswordDialog::kSetAside && setAsideOffered && !learnt.isEmpty())
        return SetAsideAndOpen(learnt);
    if (answer == CUpdatePasswordDialog::kSetAside && vk::WalletAsideRequested())
        return UpdateCancelled(EUnlockResult::Restart);
    if (answer != kPromptOk) {
        if (vk::IsProgramEnding())
            return UpdateCancelled();
        // The wallet's own password proved the user: the wallet may open
        // unsynced, or the sheet stays for another try.
        const int open = vk::ShowText(
            QStringLiteral("Your wallet was not brought up to date with your account's new master password, so it "
                           "cannot sync. Open it on this computer anyway, without syncing?\n\nSync Now asks for "
                           "the new password again."),
            EPromptButtons::YesNo, EPromptIcon::Question);
        if (open != kPromptYes)
            return UpdateCancelled();
        manager->m_nLastLoginStatus = code;
        GetAppState()->m_bPasswordUpdateDeclined = true;
        return Succeed(candidate, false);
    }
    const int updated = manager->m_nLastLoginStatus;
    if (!IsSuccessCode(updated))
        return EUnlockResult::NotCounted;
    if (updated == 9 || updated == 12 || updated == 14 || updated == 16)
        CCloudManager::GetInstance()->CloseSession();
    return Succeed(candidate, true);
}

EUnlockResult CUnlockAttempt::TakeOverAccountPassword(const QString& accountPassword)
{
    auto manager = CAppPrefMgr::GetInstance();
    const int accepted = manager->m_nLastLoginStatus;
    // Setting the wallet aside replaces the file under the program: only
    // before the start-up has read it.
    const bool setAsideOffered = !CDatabaseObj::GetInstance()->IsLoaded();
    manager->m_nLastLoginStatus = 0;
    QString learnt;
    const int answer = RunUpdateDialog(m_parent, accountPassword, setAsideOffered, learnt);
    if (answer == CUpdatePasswordDialog::kSetAside && setAsideOffered) {
        manager->m_nLastLoginStatus = accepted;
        return SetAsideAndOpen(accountPassword);
    }
    if (answer == CUpdatePasswordDialog::kSetAside && vk::WalletAsideRequested())
        return UpdateCancelled(EUnlockResult::Restart);
    if (answer != kPromptOk)
        return UpdateCancelled();
    const int updated = manager->m_nLastLoginStatus;
    if (!IsSuccessCode(updated))
        return EUnlockResult::NotCounted;
    if (updated == 9 || updated == 12 || updated == 14 || updated == 16)
        CCloudManager::GetInstance()->CloseSession();
    return Succeed(accountPassword, true);
}

EUnlockResult CUnlockAttempt::SetAsideAndOpen(const QString& accountPassword)
{
    const SWalletSetAside aside = SetWalletAside(accountPassword);
    if (!aside.done) {
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 0;
        vk::ShowText(QStringLiteral("The wallet on this computer could not be set aside, so nothing was "
                                    "changed. Please check that its folder can be written and try again."),
                     EPromptButtons::Ok, EPromptIcon::Error);
        return EUnlockResult::NotCounted;
    }
    vk::ShowText(QStringLiteral("Your records are now taken from your Vellkeep account. The earlier wallet "
                                "of this computer, its attachments and its backups were kept in:\n%1")
                     .arg(QDir::toNativeSeparators(aside.folder)),
                 EPromptButtons::Ok, EPromptIcon::Information);
    return Succeed(accountPassword, false);
}

EUnlockResult CUnlockAttempt::UpdateCancelled(EUnlockResult result)
{
    // Back to the sheet, or on to the restart: nothing was counted.
    CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 0;
    return result;
}

QString CUnlockAttempt::BlockedButProvenMessage()
{
    return QStringLiteral("Your Vellkeep account is blocked, so this computer does not sync with it. Your password "
                          "is right: nothing on this computer was deleted, and your wallet opens here.\n To verify "
                          "your identity and unblock your account, send an email to ") +
           vk::SupportEmail();
}

QString CUnlockAttempt::AddressUnknownMessage(bool opens)
{
    QString text = QStringLiteral("The Vellkeep server knows no account with the address %1: it may have been "
                                  "changed on another computer or on the web.")
                       .arg(CAppPrefMgr::GetInstance()->GetAccountEmail());
    if (opens)
        text += QStringLiteral(" Your wallet opens on this computer, but it does not sync until this computer uses "
                               "your account's current address.");
    else
        text += QStringLiteral(" Your password could not be checked.");
    return text;
}

EUnlockResult CUnlockAttempt::Succeed(const QString& candidate, bool passwordUpdated)
{
    const auto prefs = Prefs();
    const auto wallet = CDatabaseObj::GetInstance();
    if (!prefs->GetLocalPasswordCheck())
        wallet->SetKey1(prefs->GetAccountEmail());
    if (!passwordUpdated)
        wallet->SetPassword(candidate);
    CPasswordTries::NoteAccepted(candidate);
    CPasswordTries::Reset(CPasswordTries::ELedger::Sheet);
    prefs->SetFailedUnlockCount(0);
    prefs->SetUnlockMethod(m_patternPage ? 1 : 0);
    return EUnlockResult::Unlocked;
}

EUnlockResult CUnlockAttempt::Fail(const SPasswordVerdict& verdict)
{
    if (!verdict.blockAndWipe) {
        m_feedback.attemptsLabel = AttemptsLeftText(kMaxAttempts - verdict.count);
        vk::ShowMessage(101);
        if (verdict.warn) {
            vk::ShowMessage(25);
            m_feedback.showLabel = true;
        }
        return EUnlockResult::WrongCounted;
    }

    m_feedback.attemptsLabel = LimitReachedText();
    m_feedback.showLabel = true;
    m_feedback.limitReached = true;
    // The block request names the account from the preferences, which the
    // wipe deletes: it goes first.
    CCloudManager::GetInstance()->BlockAccount();
    WipeLocalDataAndTell();
    vk::EndProgramNow();
    return EUnlockResult::EndProgram;
}

void CUnlockAttempt::WipeLocalDataAndTell()
{
    // The backups beside a wallet that cannot be read may be the only way
    // back: nothing is deleted while it is so, whatever is wrong with it.
    const EWalletFile file = CheckWallet();
    if (IsUnreadable(file)) {
        WriteLog("The local files were kept: the wallet file cannot be read.");
        vk::ShowText(BlockedMessage(true) + QStringLiteral("\n\n") +
                         vk::WalletFileProblemText(file, CDatabaseObj::GetInstance()->GetPath()),
                     EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    CAppPrefMgr::GetInstance()->WipeUserData();
    vk::ShowText(BlockedMessage(false), EPromptButtons::Ok, EPromptIcon::Error);
}
