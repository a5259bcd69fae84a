#include "views/UpdatePasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <atomic>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/PasswordTries.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "controls/ColorBGButton.h"
#include "controls/ProgramEnd.h"
#include "views/UnlockAttempt.h"

namespace {

bool IsSuccessCode(int code)
{
    return CPasswordTries::FromLoginCode(code) == EServiceCheck::Accepted;
}

QString NotLastUsedMessage()
{
    return QStringLiteral("This is not the password this computer last used. Please try another one. If you no "
                          "longer know it, choose \"I don't remember it\": your records are then taken from your "
                          "account, and the earlier wallet is kept aside.");
}

QString SetAsideQuestion()
{
    return QStringLiteral(
        "Take your records from your Vellkeep account instead?\n\nThe wallet on this computer, its attachments "
        "and its backups are moved into a folder of their own and kept; nothing is deleted. What this computer "
        "never synced stays only in that earlier wallet, which opens with the password it was last used with.");
}

QString SetAsideAtRestartQuestion()
{
    return QStringLiteral(
        "Take your records from your Vellkeep account instead?\n\nThe wallet on this computer is open, so "
        "Vellkeeper closes now to set it aside and then starts again: the wallet, its attachments and its "
        "backups are moved into a folder of their own and kept; nothing is deleted. An edit not yet saved is "
        "asked about first. After the start, enter your account's current password. What this computer never "
        "synced stays only in that earlier wallet, which opens with the password it was last used with.");
}

} // namespace

QString CUpdatePasswordDialog::DeclinedText()
{
    return QStringLiteral("Nothing was changed: your wallet was not brought up to date with your account's new master "
                          "password, so it does not sync. Sync Now asks for it again.");
}

int CUpdatePasswordDialog::FailedCount()
{
    return CPasswordTries::Count(CPasswordTries::ELedger::UpdateDialog);
}

void CUpdatePasswordDialog::ResetFailedCount()
{
    CPasswordTries::ForgetRun();
}

CUpdatePasswordDialog::CUpdatePasswordDialog(QWidget* parent) : CVellDialogEx(parent)
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordChanged(1);
    setWindowTitle(QStringLiteral("Password Changed"));
    setObjectName(QStringLiteral("UpdatePasswordDialog"));

    auto* layout = new QVBoxLayout(this);
    // The words name which password goes where: the account's current one
    // is easily typed as "current".
    m_intro = new QLabel(QStringLiteral("Your master password was changed on another computer or device. Please "
                                        "update the wallet on this computer to it."),
                         this);
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);
    layout->addWidget(new QLabel(QStringLiteral("Enter the password this computer still uses:"), this));
    m_current = new QLineEdit(this);
    m_current->setEchoMode(QLineEdit::Password);
    m_current->setObjectName(QStringLiteral("current"));
    layout->addWidget(m_current);
    m_newLabel = new QLabel(QStringLiteral("Enter your account's current (new) password:"), this);
    layout->addWidget(m_newLabel);
    m_new = new QLineEdit(this);
    m_new->setEchoMode(QLineEdit::Password);
    m_new->setObjectName(QStringLiteral("new"));
    layout->addWidget(m_new);
    m_attempts = new QLabel(QStringLiteral("Attempts left"), this);
    m_attempts->setWordWrap(true);
    m_attempts->hide();
    layout->addWidget(m_attempts);
    layout->addStretch();

    // Offered on every road: the password this computer still uses may be
    // long forgotten.
    m_setAside = new QPushButton(QStringLiteral("I don't remember it"), this);
    m_setAside->setObjectName(QStringLiteral("setAside"));
    m_setAside->setAutoDefault(false);
    connect(m_setAside, &QPushButton::clicked, this, &CUpdatePasswordDialog::OnSetAside);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_setAside);
    buttons->addStretch();
    m_ok = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_ok->setText(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = new CColorBGButton(QColor(220, 220, 220), QColor(169, 169, 169), this);
    m_cancel->setText(QStringLiteral("CANCEL"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CUpdatePasswordDialog::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(430, 380);
}

void CUpdatePasswordDialog::OfferSetAside(bool inPlace)
{
    m_setAsideInPlace = inPlace;
}

void CUpdatePasswordDialog::OnSetAside()
{
    // The earlier wallet can be moved only while nothing has it open: in the
    // running program (at a lock, from Sync Now) the program closes first,
    // sets it aside and starts again.
    const bool inPlace = m_setAsideInPlace && !CDatabaseObj::GetInstance()->IsLoaded();
    if (!m_accountKnown) {
        // The new wallet takes the account's password: the service proves it first.
        const QString account = m_new->text();
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        if (account.isEmpty()) {
            vk::ShowText(QStringLiteral("Please enter your account's current password in the second field first: "
                                        "the records are then taken from your account under it."),
                         EPromptButtons::Ok, EPromptIcon::Information);
            m_new->setFocus();
            return;
        }
        // Offline mode signs in to nothing: the user learns what keeps the
        // records from coming and how to let them.
        if (prefs->GetOfflineMode() != 0) {
            vk::ShowText(QStringLiteral("Offline mode is on, so your account's password cannot be checked and "
                                        "nothing was set aside. Turn offline mode off, then choose \"I don't "
                                        "remember it\" again."),
                         EPromptButtons::Ok, EPromptIcon::Information);
            return;
        }
        const int code = CUtilities::GetInstance()->IsInternetConnected() ? CCloudManager::GetInstance()->Login(account)
                                                                          : 0;
        if (CPasswordTries::FromLoginCode(code) != EServiceCheck::Accepted) {
            vk::ShowMessage(code <= 0 ? 8 : 37, EPromptButtons::Ok, EPromptIcon::Error);
            return;
        }
        CPasswordTries::NoteAccepted(account);
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = code;
        SetAccountPassword(account, m_setAsideInPlace);
    }
    const int answer = vk::ShowText(inPlace ? SetAsideQuestion() : SetAsideAtRestartQuestion(), EPromptButtons::YesNo,
                                    EPromptIcon::Question);
    if (answer != kPromptYes)
        return;
    if (!inPlace)
        vk::RequestWalletAsideAtRestart(m_accountPassword);
    done(kSetAside);
}

void CUpdatePasswordDialog::SetAccountPassword(const QString& password, bool setAsideOffered)
{
    m_accountKnown = true;
    m_accountPassword = password;
    m_setAsideInPlace = setAsideOffered;
    m_intro->setText(QStringLiteral(
        "Your master password was changed on another computer. The wallet on this computer still uses the "
        "password it was last opened with here. Enter that password to bring the wallet up to date."));
    m_new->setText(password);
    m_new->hide();
    m_newLabel->hide();
    m_current->setFocus();
}

void CUpdatePasswordDialog::OnOK()
{
    // The re-encryption is a whole write of the wallet a handheld sync is
    // merging into, or whose password check a handheld past its hand-shake
    // will be compared with: refused before the service hears of the new
    // password.
    if (!PasswordChangeAllowedByHandhelds()) {
        vk::ShowText(HandheldSyncRunningMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    const QString current = m_current->text();
    const QString newPassword = m_new->text();
    const auto wallet = CDatabaseObj::GetInstance();
    if (current.isEmpty()) {
        // Nothing typed is no try.
        vk::ShowText(QStringLiteral("Please enter the password this computer still uses."), EPromptButtons::Ok,
                     EPromptIcon::Information);
        m_current->setFocus();
        return;
    }
    if (!wallet->CheckPassword(current)) {
        CurrentRefused(current);
        return;
    }
    CPasswordTries::Record(CPasswordTries::ELedger::UpdateDialog, {ELocalCheck::Accepted, EServiceCheck::NoAnswer},
                           current);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetFailedUnlockCount(0);

    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const int code = CCloudManager::GetInstance()->Login(newPassword);
    if (!IsSuccessCode(code)) {
        if (code <= 0)
            vk::ShowMessage(8, EPromptButtons::Ok, EPromptIcon::Error);
        else
            vk::ShowMessage(37, EPromptButtons::Ok, EPromptIcon::Error);
    } else {
        wallet->SetPassword(current);
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = code;
        CPasswordTries::NoteAccepted(newPassword);
        // The whole wallet is re-encrypted: it must hold everything the file
        // holds first, or the rewrite would drop what was never read.
        bool ready = wallet->IsLoaded() || wallet->OpenDatabase(1) == 0;
        // Every item loses its synced mark. A change this computer started
        // itself, stopped before the wallet followed: the service still holds
        // this wallet's items under the old password, so every item goes up
        // again, before anything comes down. A change made on another
        // computer: that computer sent again only what it held, and what this
        // one sent before it had synced is still under the old password on
        // the service. The download comes first here, so the other
        // computer's copies take the place of the ones here and what is left
        // unsynced goes up under the new password.
        const auto util = CUtilities::GetInstance();
        const bool own = util->IsOwnPasswordChange(newPassword);
        // What the service holds only under the password the wallet has now
        // (a restore made after the other computer sent its items under the
        // new one) reads here until the re-encryption: it comes first, and
        // goes up again with everything else.
        if (ready && prefs->GetSyncMethod() == 1 && prefs->GetSyncTime(true) != 0)
            CCloudManager::GetInstance()->DownloadBeforeTakeOver();
        if (!ready || !wallet->ChangePassword(newPassword, CDatabaseObj::EResync::MarkAllUnsynced)) {
            vk::ShowMessage(38, EPromptButtons::Ok, EPromptIcon::Error);
        } else {
            if (own && !util->NoteOwnChangeRekeyed())
                WriteLog("The note that the items under the new master password are still to be sent could not "
                         "be stored");
            // The upload this computer owes reports its own change.
            if (own || prefs->GetSyncMethod() != 1)
                prefs->SetPasswordChanged(0);
            // The last sync time stays: the desktop that changed the password
            // sends every item again under the new key, often within the
            // second the password time names, and what it changed before this
            // desktop last synced comes only with those copies.
            const int passwordTime = static_cast<int>(GetAppState()->m_nPasswordTime);
            prefs->SetSyncTime(passwordTime, false);
            m_current->clear();
            m_new->clear();
            accept();
            return;
        }
    }
    m_current->clear();
    m_new->clear();
}

void CUpdatePasswordDialog::CurrentRefused(const QString& current)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    SPasswordTry attempt;
    attempt.local = wallet->HasVerifier() ? ELocalCheck::Refused : ELocalCheck::None;
    attempt.accountProven = m_accountKnown;
    // A password this wallet refuses may still be one of the account's (its
    // current one is easily taken for "current"): the service is asked
    // before anything counts, unless the user proved the account already.
    int code = 0;
    if (!m_accountKnown && prefs->GetOfflineMode() == 0 && CUtilities::GetInstance()->IsInternetConnected()) {
        code = CCloudManager::GetInstance()->Login(current);
        attempt.service = CPasswordTries::FromLoginCode(code);
    }
    const SPasswordVerdict verdict = CPasswordTries::Record(CPasswordTries::ELedger::UpdateDialog, attempt, current);
    if (verdict.counted || verdict.accepted)
        prefs->SetFailedUnlockCount(CPasswordTries::Count(CPasswordTries::ELedger::UpdateDialog));
    m_current->clear();
    m_current->setFocus();
    if (m_accountKnown) {
        vk::ShowText(NotLastUsedMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    if (verdict.counted) {
        CountWrongCurrent(verdict);
        return;
    }
    if (attempt.service == EServiceCheck::Accepted) {
        // The account's current password: from here on only the one this
        // computer still uses is asked for.
        SetAccountPassword(current, m_setAsideInPlace && !wallet->IsLoaded());
        vk::ShowText(QStringLiteral("This is your account's current password. The wallet on this computer still "
                                    "uses the password it was last opened with here: please enter that one."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    switch (verdict.news) {
    case EPasswordNews::Earlier:
        vk::ShowText(QStringLiteral("This is an earlier password of your account, but not the one this computer "
                                    "still uses. Nothing was counted. Please try another one."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        break;
    case EPasswordNews::Blocked:
        vk::ShowText(CUnlockAttempt::BlockedUncheckedMessage(), EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    case EPasswordNews::AddressUnknown:
        vk::ShowText(CUnlockAttempt::AddressUnknownMessage(false), EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    case EPasswordNews::AcceptedEarlier:
        vk::ShowText(CUnlockAttempt::AcceptedEarlierMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        break;
    default:
        vk::ShowText(QStringLiteral("This password cannot be checked: the wallet on this computer holds no "
                                    "password check, and the Vellkeep server could not be asked. Nothing was "
                                    "counted."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        break;
    }
}

void CUpdatePasswordDialog::CountWrongCurrent(const SPasswordVerdict& verdict)
{
    if (!verdict.blockAndWipe) {
        m_attempts->setText(CUnlockAttempt::AttemptsLeftText(CUnlockAttempt::kMaxAttempts - verdict.count));
        vk::ShowMessage(101);
        if (verdict.warn) {
            vk::ShowMessage(25);
            m_attempts->show();
        }
        return;
    }
    m_ok->setEnabled(false);
    m_attempts->setText(CUnlockAttempt::LimitReachedText());
    m_attempts->show();
    // The block request names the account from the preferences, which the
    // wipe deletes: it goes first.
    CCloudManager::GetInstance()->BlockAccount();
    CUnlockAttempt::WipeLocalDataAndTell();
    vk::EndProgramNow();
}
