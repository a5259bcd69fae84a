/*
 * Collects a new master password from one of two tab pages and applies it when OK is pressed. OnOK
 * asks the visible page to apply its input; the page validates it, settles a pending account reset
 * when offline, changes the password and then records the unlock method. A page that returns false
 * leaves the dialog open and nothing further happens. After a successful change the installed
 * backup routine runs, and the dialog closes. That routine is shared by all instances and guarded
 * by a mutex.
 */
#include "views/ChangePwdDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "controls/AppMetrics.h"
#include "controls/ModalRunner.h"
#include "views/PatternLockCtrl.h"
#include "views/UpdatePasswordDialog.h"

namespace {

// Guards g_backup, which is set through a static method and may be read by a dialog on another
// thread.
std::mutex g_backupLock;
std::function<void()> g_backup;

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// Visibility is decided once, when the page is built; a later change of offline mode does not
// update the notice.
QLabel* MakeNotice(QWidget* page)
{
    auto* notice = new QLabel(QStringLiteral("You will be connected to the Vellkeep server for this"), page);
    CAppMetrics::UseAppFont(notice, 8, QFont::DemiBold);
    notice->setVisible(Prefs()->GetOfflineMode() != 0);
    return notice;
}

// In offline mode the account may have changed its password unseen: that is
// settled first.
bool AccountCheckBeforeChange(QWidget* page)
{
    if (Prefs()->GetOfflineMode() == 0)
        return true;
    int resetPassword = 0;
    int syncMethod = 0;
    // CheckUser reports through its two reference arguments. Only resetPassword decides what
    // follows; syncMethod is there to complete the call.
    CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
    if (resetPassword == 0)
        return true;
    // A pending reset must be settled in this dialog first; cancelling it also cancels the
    // password change, with the user's entries still on the page.
    CUpdatePasswordDialog dialog(page);
    return vk::RunModal(dialog) == QDialog::Accepted;
}

} // namespace

// ---- text page

CTxtPwdPage::CTxtPwdPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_notice = MakeNotice(this);
    layout->addWidget(m_notice);
    auto addEdit = [this, layout](const QString& label, bool secret) {
        layout->addWidget(new QLabel(label, this));
        auto* edit = new QLineEdit(this);
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
        return edit;
    };
    m_password = addEdit(QStringLiteral("New Password:"), true);
    m_confirm = addEdit(QStringLiteral("Confirm Password:"), true);
    m_hint = addEdit(QStringLiteral("Hint:"), false);
    layout->addStretch();
}

bool CTxtPwdPage::ApplyPassword()
{
    const QString password = m_password->text();
    const QString confirm = m_confirm->text();
    const QString hint = m_hint->text();
    int message = 0;
    // The first matching case wins. "ab" with "abc" gives 10 for the mismatch, while "ab" twice
    // gets past that test and gives 30 for its length. The hint is compared without regard to
    // case, so "Secret" is refused for the password "secret".
    if (password.isEmpty() || confirm.isEmpty())
        message = 30;
    else if (password != confirm)
        message = 10;
    else if (password.size() < 3)
        message = 30;
    else if (!hint.isEmpty() && hint.compare(password, Qt::CaseInsensitive) == 0)
        message = 31; // the hint is mailed in the clear
    if (message != 0) {
        vk::ShowMessage(message, EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    // This runs after the local checks, so the account is not contacted for input that would be
    // refused anyway.
    if (!AccountCheckBeforeChange(this))
        return false;
    if (!CUtilities::GetInstance()->ChangeMasterPassword(password, hint))
        return false;
    // Recorded only once the change succeeded, so a failure keeps the method that fits the old
    // password: 0 for text, 1 for a pattern.
    Prefs()->SetUnlockMethod(0);
    return true;
}

// ---- pattern page

CPatternPwdPage::CPatternPwdPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_notice = MakeNotice(this);
    layout->addWidget(m_notice);
    m_instruction = new QLabel(QStringLiteral("Draw a pattern"), this);
    layout->addWidget(m_instruction);
    m_pattern = new CPatternLockCtrl(this);
    m_pattern->setMinimumSize(240, 240);
    layout->addWidget(m_pattern, 1);
    layout->addWidget(new QLabel(QStringLiteral("Hint:"), this));
    m_hint = new QLineEdit(this);
    layout->addWidget(m_hint);
    // Queued, so the slot runs from the event loop after the control has finished emitting; the
    // slot may open a message box and resets the control.
    connect(m_pattern, &CPatternLockCtrl::patternDrawn, this, &CPatternPwdPage::OnPatternDrawn,
            Qt::QueuedConnection);
}

// Works in two stages, told apart by whether m_firstPattern is empty. The first accepted drawing
// is stored, and each later one is compared with it.
void CPatternPwdPage::OnPatternDrawn(const QString& pattern)
{
    if (m_firstPattern.isEmpty()) {
        // The pattern text needs at least three characters: one of two shows message 22 and leaves
        // m_firstPattern empty, so the next drawing is again a first one.
        if (pattern.size() > 2) {
            m_pattern->Refresh();
            m_firstPattern = pattern;
            // The finished pattern stays visible for a moment.
            QTimer::singleShot(500, this, [this] {
                m_pattern->Reset();
                m_instruction->setText(QStringLiteral("Draw the same pattern again"));
            });
        } else {
            vk::ShowMessage(22);
            m_pattern->Reset();
        }
        return;
    }
    // A match only sets the flag; the password changes when OK calls ApplyPassword. A mismatch
    // keeps the first pattern, so the next attempt is compared with the same one.
    if (pattern == m_firstPattern) {
        m_pattern->Refresh();
        m_confirmed = true;
        return;
    }
    vk::ShowMessage(23);
    m_pattern->Reset();
}

bool CPatternPwdPage::ApplyPassword()
{
    // m_confirmed stays false until the second drawing has matched, so pressing OK after a single
    // drawing ends here.
    if (!m_confirmed || m_firstPattern.size() < 3) {
        vk::ShowText(QStringLiteral("Please draw your new pattern twice before you press OK."));
        return false;
    }
    // The hint is mailed in the clear: it must not spell the pattern out.
    if (!m_hint->text().isEmpty() && m_hint->text().compare(m_firstPattern, Qt::CaseInsensitive) == 0) {
        vk::ShowMessage(31, EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    if (!AccountCheckBeforeChange(this))
        return false;
    if (!CUtilities::GetInstance()->ChangeMasterPassword(m_firstPattern, m_hint->text()))
        return false;
    Prefs()->SetUnlockMethod(1);
    return true;
}

// ---- sheet

void CChangePwdDialog::SetBackupRoutine(std::function<void()> backup)
{
    // The new routine replaces the earlier one for every dialog; an empty function turns the
    // backup off.
    std::lock_guard lock(g_backupLock);
    g_backup = std::move(backup);
}

CChangePwdDialog::CChangePwdDialog(QWidget* parent, int page) : CVellDialogEx(parent)
{
    setWindowTitle(QStringLiteral("Change Password"));
    setObjectName(QStringLiteral("ChangePwdDialog"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_textPage = new CTxtPwdPage(m_tabs);
    m_patternPage = new CPatternPwdPage(m_tabs);
    m_tabs->addTab(m_textPage, QStringLiteral("TEXT"));
    m_tabs->addTab(m_patternPage, QStringLiteral("PATTERN"));
    // Any page number other than 1 opens the text tab.
    m_tabs->setCurrentIndex(page == 1 ? 1 : 0);
    // Otherwise the tab bar takes the focus and the first keys typed go nowhere.
    if (page != 1)
        m_textPage->PasswordEdit()->setFocus();
    layout->addWidget(m_tabs, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CChangePwdDialog::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(460, 520);
}

void CChangePwdDialog::OnOK()
{
    // Index 0 is the text page because it was added first; reordering the tabs would send OK to
    // the wrong page. Input on the hidden page is ignored.
    const bool changed =
        m_tabs->currentIndex() == 0 ? m_textPage->ApplyPassword() : m_patternPage->ApplyPassword();
    if (!changed)
        return;
    // The routine is copied under the lock and called outside it. std::mutex is not recursive, so
    // a routine that called SetBackupRoutine would otherwise deadlock, and a long backup would
    // block other callers.
    std::function<void()> backup;
    {
        std::lock_guard lock(g_backupLock);
        backup = g_backup;
    }
    if (backup)
        backup();
    reject(); // closes as Cancel does; the result carries no meaning
}
