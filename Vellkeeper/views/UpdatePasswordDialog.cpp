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
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "controls/ColorBGButton.h"
#include "controls/ProgramEnd.h"
#include "views/UnlockAttempt.h"

namespace {

std::atomic<int> g_failedCount{0};

bool IsSuccessCode(int code)
{
    return code == 1 || code == 9 || code == 10 || code == 12 || code == 13 || code == 14 || code == 16;
}

QString NotLastUsedMessage(bool setAsideOffered)
{
    QString text = QStringLiteral("This is not the password this computer last used. Please try another one.");
    if (setAsideOffered)
        text += QStringLiteral(" If you no longer know it, choose \"I don't remember it\": your records are then "
                               "taken from your account, and the earlier wallet is kept aside.");
    return text;
}

QString SetAsideQuestion()
{
    return QStringLiteral(
        "Take your records from your Vellkeep account instead?\n\nThe wallet on this computer, its attachments "
        "and its backups are moved into a folder of their own and kept; nothing is deleted. What this computer "
        "never synced stays only in that earlier wallet, which opens with the password it was last used with.");
}

} // namespace

int CUpdatePasswordDialog::FailedCount()
{
    return g_failedCount;
}

void CUpdatePasswordDialog::ResetFailedCount()
{
    g_failedCount = 0;
}

CUpdatePasswordDialog::CUpdatePasswordDialog(QWidget* parent) : CVellDialogEx(parent)
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordChanged(1);
    setWindowTitle(QStringLiteral("Password Changed"));
    setObjectName(QStringLiteral("UpdatePasswordDialog"));

    auto* layout = new QVBoxLayout(this);
    m_intro = new QLabel(
        QStringLiteral("Your have recently changed your password. Please update your password."), this);
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);
    layout->addWidget(new QLabel(QStringLiteral("Enter current password:"), this));
    m_current = new QLineEdit(this);
    m_current->setEchoMode(QLineEdit::Password);
    m_current->setObjectName(QStringLiteral("current"));
    layout->addWidget(m_current);
    m_newLabel = new QLabel(QStringLiteral("Enter new password:"), this);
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

    m_setAside = new QPushButton(QStringLiteral("I don't remember it"), this);
    m_setAside->setObjectName(QStringLiteral("setAside"));
    m_setAside->setAutoDefault(false);
    m_setAside->hide();
    connect(m_setAside, &QPushButton::clicked, this, [this] {
        const int answer = vk::ShowText(SetAsideQuestion(), EPromptButtons::YesNo, EPromptIcon::Question);
        if (answer == kPromptYes)
            done(kSetAside);
    });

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

void CUpdatePasswordDialog::SetAccountPassword(const QString& password, bool setAsideOffered)
{
    m_accountKnown = true;
    m_intro->setText(QStringLiteral(
        "Your master password was changed on another computer. The wallet on this computer still uses the "
        "password it was last opened with here. Enter that password to bring the wallet up to date."));
    m_new->setText(password);
    m_new->hide();
    m_newLabel->hide();
    m_setAside->setVisible(setAsideOffered);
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
    if (!wallet->CheckPassword(current)) {
        // The user proved the account's password already: no try here
        // counts toward the wipe.
        if (m_accountKnown) {
            vk::ShowText(NotLastUsedMessage(m_setAside->isVisible()), EPromptButtons::Ok,
                         EPromptIcon::Information);
            m_current->clear();
            return;
        }
        CountWrongCurrent();
        return;
    }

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
            g_failedCount = 0;
            prefs->SetFailedUnlockCount(0);
            m_current->clear();
            m_new->clear();
            accept();
            return;
        }
    }
    g_failedCount = 0;
    prefs->SetFailedUnlockCount(0);
    m_current->clear();
    m_new->clear();
}

void CUpdatePasswordDialog::CountWrongCurrent()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const int count = ++g_failedCount;
    prefs->SetFailedUnlockCount(count);
    if (count < CUnlockAttempt::kMaxAttempts) {
        m_attempts->setText(CUnlockAttempt::AttemptsLeftText(CUnlockAttempt::kMaxAttempts - count));
        vk::ShowMessage(101);
        if (count == CUnlockAttempt::kWarnAt) {
            vk::ShowMessage(25);
            m_attempts->show();
        }
        return;
    }
    m_ok->setEnabled(false);
    m_attempts->setText(CUnlockAttempt::LimitReachedText());
    m_attempts->show();
    g_failedCount = 0;
    prefs->SetFailedUnlockCount(0);
    // The block request names the account from the preferences, which the
    // wipe deletes: it goes first.
    CCloudManager::GetInstance()->BlockAccount();
    CUnlockAttempt::WipeLocalDataAndTell();
    vk::EndProgramNow();
}
