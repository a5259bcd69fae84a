/*
 * Builds the text and pattern pages of the unlock sheet and hands what the user enters to
 * CUnlockAttempt. Both pages show that attempt's feedback in a label of their own and share one
 * handler for the hint link. They differ in how the result gets back to the sheet: the text page
 * returns it from TryUnlock, which the sheet's OK calls, while the pattern page runs by itself
 * once a pattern is drawn and emits unlockFinished.
 */
#include "views/UnlockPages.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "controls/ModalRunner.h"
#include "controls/ProgramEnd.h"
#include "views/UnlockDlg.h"
#include "views/PatternLockCtrl.h"
#include "views/UpdatePasswordDialog.h"

namespace {

QLabel* MakeHintLink(QWidget* page)
{
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">Forgot Password? Send hint by email</a>"), page);
    link->setObjectName(QStringLiteral("hintLink"));
    // The page is also the context object, so Qt drops the connection with it and the captured
    // pointer is not used after its destruction.
    QObject::connect(link, &QLabel::linkActivated, page, [page] { OnClickHintLink(page); });
    return link;
}

QLabel* MakeAttemptsLabel(QWidget* page)
{
    auto* label = new QLabel(QStringLiteral("Attempts left"), page);
    label->setObjectName(QStringLiteral("attempts"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// Empty feedback leaves the label as it was. Text without showLabel is stored but does not reveal
// a hidden label, and nothing here hides one already shown.
void ApplyFeedback(const CUnlockAttempt& attempt, QLabel* label)
{
    const auto& feedback = attempt.Feedback();
    if (feedback.attemptsLabel.isEmpty())
        return;
    label->setText(feedback.attemptsLabel);
    if (feedback.showLabel)
        label->show();
}

} // namespace

void OnClickHintLink(QWidget* page)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // With offline mode off the mail is requested at once. Otherwise the user must agree first,
    // and a changed password is dealt with before the mail.
    if (prefs->GetOfflineMode() != 0) {
        SPrompt prompt;
        prompt.caption = CStringTable::Get(53);
        prompt.text = CStringTable::Get(54);
        prompt.buttons = EPromptButtons::YesNo;
        if (vk::ShowPrompt(prompt) != kPromptYes)
            return;
        // Starts at 0, so the update dialog opens only if CheckUser sets it to something else.
        int resetPassword = 0;
        int syncMethod = 0;
        CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
        if (resetPassword != 0) {
            CUpdatePasswordDialog dialog(page);
            // Any ending but Accepted sends no hint. The dialog's set-aside choice also ends here,
            // with its own result code, hence the separate question about the restart.
            if (vk::RunModal(dialog) != QDialog::Accepted) {
                // Set aside at the restart: the sheet ends for it.
                if (vk::WalletAsideRequested())
                    if (auto* sheet = qobject_cast<CUnlockDlg*>(page->window()))
                        sheet->done(CUnlockDlg::kRestart);
                return;
            }
        }
    }
    CCloudManager::GetInstance()->MailPasswordHint();
}

CTextUnlockPage::CTextUnlockPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TextUnlockPage"));
    auto* layout = new QVBoxLayout(this);
    m_email = new QLabel(CAppPrefMgr::GetInstance()->GetAccountEmail(), this);
    layout->addWidget(m_email);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("Enter your Password"));
    layout->addWidget(m_password);
    m_hint = MakeHintLink(this);
    layout->addWidget(m_hint);
    m_attempts = MakeAttemptsLabel(this);
    layout->addWidget(m_attempts);
    layout->addStretch();
    connect(m_password, &QLineEdit::textChanged, this,
            [this](const QString& text) { emit passwordEdited(!text.isEmpty()); });
    // Focus given to the page lands in the password field.
    setFocusProxy(m_password);
}

EUnlockResult CTextUnlockPage::TryUnlock()
{
    CUnlockAttempt attempt(this, false);
    const EUnlockResult result = attempt.Run(m_password->text());
    if (result == EUnlockResult::WrongCounted || result == EUnlockResult::EndProgram) {
        ApplyFeedback(attempt, m_attempts);
        // The refused text stays selected, so the next typing replaces it.
        m_password->selectAll();
        m_password->setFocus();
    }
    return result;
}

CPatternUnlockPage::CPatternUnlockPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PatternUnlockPage"));
    auto* layout = new QVBoxLayout(this);
    m_email = new QLabel(CAppPrefMgr::GetInstance()->GetAccountEmail(), this);
    m_email->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_email);
    m_pattern = new CPatternLockCtrl(this);
    m_pattern->setMinimumSize(240, 240);
    layout->addWidget(m_pattern, 1);
    m_hint = MakeHintLink(this);
    m_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hint);
    m_attempts = MakeAttemptsLabel(this);
    m_attempts->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_attempts);
    // Queued: the control finishes its own release handling before the
    // decision (which may show messages) runs.
    connect(m_pattern, &CPatternLockCtrl::patternDrawn, this, &CPatternUnlockPage::OnPatternDrawn,
            Qt::QueuedConnection);
}

void CPatternUnlockPage::OnPatternDrawn(const QString& pattern)
{
    m_lastPattern = pattern;
    CUnlockAttempt attempt(this, true);
    const EUnlockResult result = attempt.Run(pattern);
    m_pattern->Refresh();
    // Reset clears the way for another try where the sheet stays open. Unlocked and Restart need
    // none, as the sheet closes on them.
    switch (result) {
    case EUnlockResult::WrongCounted:
        ApplyFeedback(attempt, m_attempts);
        m_pattern->Reset();
        break;
    case EUnlockResult::EndProgram:
        // Frozen: no further pattern is taken.
        ApplyFeedback(attempt, m_attempts);
        break;
    case EUnlockResult::NotCounted:
    case EUnlockResult::Cancelled:
    case EUnlockResult::Empty:
        m_pattern->Reset();
        break;
    default:
        break;
    }
    // Comes last because the sheet's Finish runs inside this emit and may end the dialog. After
    // WrongCounted, for example, Finish does nothing and the sheet stays open.
    emit unlockFinished(result);
}
