#include "views/UnlockAttempt.h"

#include <QApplication>
#include <QCursor>

#include <atomic>
#include <mutex>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "controls/ModalRunner.h"
#include "controls/ProgramEnd.h"
#include "controls/SupportSettings.h"
#include "views/UpdatePasswordDialog.h"
#include "views/WalletProblemText.h"

namespace {

std::atomic<int> g_failedCount{0};
std::mutex g_runnerLock;
CUnlockAttempt::UpdateDialogRunner g_updateRunner;

bool IsSuccessCode(int code)
{
    return CCloudManager::IsAcceptedStatus(code);
}

int RunUpdateDialog(QWidget* parent)
{
    CUnlockAttempt::UpdateDialogRunner runner;
    {
        std::lock_guard lock(g_runnerLock);
        runner = g_updateRunner;
    }
    if (runner)
        return runner(parent);
    CUpdatePasswordDialog dialog(parent);
    return vk::RunModal(dialog);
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
    return g_failedCount;
}

void CUnlockAttempt::ResetFailedCount()
{
    g_failedCount = 0;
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
    // The local check decides only where there is a verifier to check with.
    const bool hasVerifier = prefs->GetLocalPasswordCheck() && wallet->HasVerifier();

    bool localRan = false;
    bool localPassed = false;
    if (hasVerifier) {
        localRan = true;
        localPassed = wallet->CheckPassword(candidate);
        if (!localPassed)
            return Fail();
    }

    const bool canLogin = prefs->GetOfflineMode() == 0 && CUtilities::GetInstance()->IsInternetConnected();
    if (!canLogin) {
        if (localRan)
            return Succeed(candidate, false);
        // A wallet file that cannot be read has no verifier to check against:
        // the user learns what is wrong with it and the way back.
        if (const EWalletFile file = CheckWallet(); IsUnreadable(file)) {
            vk::ShowText(vk::WalletFileProblemText(file, wallet->GetPath()));
            return EUnlockResult::NotCounted;
        }
        vk::ShowText(QStringLiteral("Your password cannot be checked now: this computer has no local copy of "
                                    "your password check yet and cannot reach the Vellkeep server. Please "
                                    "connect to the internet (and turn offline mode off) and try again."));
        return EUnlockResult::NotCounted;
    }

    if (m_patternPage)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    int code = CCloudManager::GetInstance()->Login(candidate);
    if (m_patternPage)
        QApplication::restoreOverrideCursor();

    auto manager = CAppPrefMgr::GetInstance();
    if (code <= 0) {
        // The service was not reached or gave no readable answer: nothing
        // about the password is known from it.
        if (localPassed)
            return Succeed(candidate, false);
        if (const EWalletFile file = CheckWallet(); IsUnreadable(file)) {
            vk::ShowText(vk::WalletFileProblemText(file, wallet->GetPath()));
            return EUnlockResult::NotCounted;
        }
        vk::ShowText(QStringLiteral("Your password could not be checked: the Vellkeep server could not be "
                                    "reached or did not answer. Please check your connection and try again."));
        return EUnlockResult::NotCounted;
    }

    bool passwordUpdated = false;
    if (code == 8 && !hasVerifier) {
        // Without a local verifier the update dialog's current-password
        // check could never pass.
        vk::ShowText(QStringLiteral("This is an earlier password of your account: the master password was "
                                    "changed on another device. Please enter your current master password."));
        return EUnlockResult::NotCounted;
    }
    // The wallet's own password, checked here, refused by the service: the
    // account's password was changed on another device, maybe several
    // changes ago, and the service need not say so (it may refuse an older
    // password as a wrong one). Not a wrong try at this wallet: the user is
    // led to the account's current password.
    const bool ownPasswordRefused = localPassed && CCloudManager::AccountHasOtherPassword(code);
    if (code == 8 || (code == 2 && hasVerifier) || ownPasswordRefused) {
        // A status left from an earlier login must never count as this one.
        manager->m_nLastLoginStatus = 0;
        if (RunUpdateDialog(m_parent) != kPromptOk)
            return EUnlockResult::Cancelled;
        code = manager->m_nLastLoginStatus;
        passwordUpdated = true;
    } else if (code == 3) {
        manager->m_nLastLoginStatus = code;
        WipeLocalDataAndTell();
        vk::EndProgramNow();
        return EUnlockResult::EndProgram;
    }

    if (code > 0)
        manager->m_nLastLoginStatus = code;
    if (!IsSuccessCode(code))
        return passwordUpdated ? EUnlockResult::NotCounted : Fail();
    if (code == 9 || code == 12 || code == 14 || code == 16)
        CCloudManager::GetInstance()->CloseSession();
    return Succeed(candidate, passwordUpdated);
}

EUnlockResult CUnlockAttempt::Succeed(const QString& candidate, bool passwordUpdated)
{
    const auto prefs = Prefs();
    const auto wallet = CDatabaseObj::GetInstance();
    if (!prefs->GetLocalPasswordCheck())
        wallet->SetKey1(prefs->GetAccountEmail());
    if (!passwordUpdated)
        wallet->SetPassword(candidate);
    g_failedCount = 0;
    prefs->SetFailedUnlockCount(0);
    prefs->SetUnlockMethod(m_patternPage ? 1 : 0);
    return EUnlockResult::Unlocked;
}

EUnlockResult CUnlockAttempt::Fail()
{
    const auto prefs = Prefs();
    const int count = ++g_failedCount;
    prefs->SetFailedUnlockCount(count);
    if (count < kMaxAttempts) {
        m_feedback.attemptsLabel = AttemptsLeftText(kMaxAttempts - count);
        vk::ShowMessage(101);
        if (count == kWarnAt) {
            vk::ShowMessage(25);
            m_feedback.showLabel = true;
        }
        return EUnlockResult::WrongCounted;
    }

    m_feedback.attemptsLabel = LimitReachedText();
    m_feedback.showLabel = true;
    m_feedback.limitReached = true;
    g_failedCount = 0;
    prefs->SetFailedUnlockCount(0);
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
