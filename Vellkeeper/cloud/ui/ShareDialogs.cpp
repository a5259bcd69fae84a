/*
 * Builds the dialogs for sending records to someone and for importing or refusing records sent by
 * others. For sending, a dialog gathers receiver, password and scope and is accepted only once its
 * checks pass; the caller then reads the values through its getters. For receiving, the summary
 * dialog keeps a reference to the caller's shares, shows the titles of the picked one, asks for
 * its password and hands both to ReceiveShare. When an import or a refusal takes out the last
 * entry, the dialog closes itself.
 */
#include "cloud/ui/ShareDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cloud/CloudManager.h"
#include "cloud/ShareChecks.h"
#include "cloud/ShareReceipt.h"
#include "controls/ColorBGButton.h"
#include "controls/DialogPlacement.h"
#include "controls/ModalRunner.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/INIAppPrefs.h"
#include "res/Prompts.h"
#include "controls/MyListBox.h"

namespace {

CColorBGButton* MainButton(const QString& text, QWidget* parent)
{
    auto* button = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), parent);
    button->setText(text);
    button->setMinimumHeight(30);
    return button;
}

CColorBGButton* GreyButton(const QString& text, QWidget* parent)
{
    auto* button = new CColorBGButton(QColor(225, 225, 225), QColor(100, 100, 100), parent);
    button->setText(text);
    button->setMinimumHeight(30);
    return button;
}

// The format is fixed to plain text, so characters that look like markup are shown as they are
// instead of being interpreted.
QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit* Edit(const QString& cue, bool password, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(cue);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

// ---- GetShareInfoDlg

GetShareInfoDlg::GetShareInfoDlg(bool scopeMode, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Share Securely"));
    setObjectName(QStringLiteral("GetShareInfoDlg"));
    auto* layout = new QVBoxLayout(this);

    m_offline = PlainLabel(QStringLiteral("You will be connected to the Vellkeep server for this"), this);
    QFont bold = m_offline->font();
    bold.setWeight(QFont::DemiBold);
    m_offline->setFont(bold);
    // The notice is built in either case but shown only while offline mode is on.
    m_offline->setVisible(CAppPrefMgr::GetInstance()->GetPrefs()->GetOfflineMode() != 0);
    layout->addWidget(m_offline);

    layout->addWidget(PlainLabel(QStringLiteral("Share with"), this));
    m_email = Edit(QStringLiteral("Email address"), false, this);
    layout->addWidget(m_email);
    layout->addWidget(PlainLabel(QStringLiteral("Set password"), this));
    m_password = Edit(QStringLiteral("Set password"), true, this);
    layout->addWidget(m_password);
    auto* hint = PlainLabel(QStringLiteral("This password will be used to encrypt your shared records"), this);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    layout->addWidget(hint);
    layout->addWidget(PlainLabel(QStringLiteral("Confirm password"), this));
    m_confirm = Edit(QStringLiteral("Confirm password"), true, this);
    layout->addWidget(m_confirm);
    m_sendPassword = new QCheckBox(QStringLiteral("Send password in email"), this);
    m_sendPassword->setChecked(true);
    layout->addWidget(m_sendPassword);

    auto* scopeBox = new QGroupBox(this);
    auto* scopeLayout = new QVBoxLayout(scopeBox);
    m_scope = new QButtonGroup(this);
    const QString scopeTexts[] = {QStringLiteral("Share all records"), QStringLiteral("Share records in current view"),
                                  QStringLiteral("Share selected records")};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(scopeTexts[i], scopeBox);
        // The loop index becomes the button id and equals the kShare constants, so Scope() can
        // return the checked id as it is: the third radio gives 2, kShareSelected. The texts must
        // keep that order.
        m_scope->addButton(radio, i);
        scopeLayout->addWidget(radio);
    }
    // The current-view choice is never offered.
    m_scope->button(kShareView)->setVisible(false);
    // Checked even when the box is hidden below: with scopeMode on, Scope() still returns
    // kShareSelected although the user sees no choice.
    m_scope->button(kShareSelected)->setChecked(true);
    scopeBox->setVisible(!scopeMode);
    layout->addWidget(scopeBox);

    auto* buttons = new QHBoxLayout;
    m_share = MainButton(QStringLiteral("SHARE"), this);
    m_share->setDefault(true);
    auto* cancel = GreyButton(QStringLiteral("CANCEL"), this);
    buttons->addWidget(m_share);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_share, &QPushButton::clicked, this, &GetShareInfoDlg::OnShare);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The height comes from the size hint, so it is read after all rows are in the layout.
    resize(360, sizeHint().height());
    FitWidthToTitle(this);
}

QString GetShareInfoDlg::Email() const { return m_email->text().trimmed(); }
QString GetShareInfoDlg::Password() const { return m_password->text(); }
int GetShareInfoDlg::Scope() const { return m_scope->checkedId(); }
bool GetShareInfoDlg::SendPassword() const { return m_sendPassword->isChecked(); }

// Accepts the form only when both checks pass. ShareInfoProblem returns 0 for a good form and
// otherwise the number of the message to show; CodePageProblem returns a text, empty when there is
// nothing to tell. After a failure the dialog stays open with the address kept.
void GetShareInfoDlg::OnShare()
{
    const int problem = share::ShareInfoProblem(Email(), m_password->text(), m_confirm->text(),
                                                CAppPrefMgr::GetInstance()->GetAccountEmail());
    if (problem == 0) {
        // Told here, before anything is sent: a character the code page
        // cannot carry would reach the receiver as another one.
        const QString uncarried = share::CodePageProblem(Email(), m_password->text());
        if (!uncarried.isEmpty()) {
            vk::ShowText(uncarried, EPromptButtons::Ok, EPromptIcon::Error);
            return;
        }
        accept();
        return;
    }
    const bool error = problem == 256 || problem == 239;
    vk::ShowMessage(problem, EPromptButtons::Ok, error ? EPromptIcon::Error : EPromptIcon::None);
    // Only after 239 are both password fields emptied, to be typed afresh; after the other
    // problems the entries stay for correction.
    if (problem == 239) {
        m_password->clear();
        m_confirm->clear();
    }
}

// ---- CSharedRecordsAlert

CSharedRecordsAlert::CSharedRecordsAlert(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Shared Record(s)"));
    setObjectName(QStringLiteral("SharedRecordsAlert"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlainLabel(QStringLiteral("Vellkeep record(s) have been shared with you"), this));
    auto* buttons = new QHBoxLayout;
    m_importNow = MainButton(QStringLiteral("Import now"), this);
    m_importNow->setDefault(true);
    auto* later = GreyButton(QStringLiteral("Import later"), this);
    buttons->addWidget(m_importNow);
    buttons->addWidget(later);
    layout->addLayout(buttons);
    // The result code is the whole answer. Closing the window or pressing Escape also rejects, and
    // so counts as "Import later".
    connect(m_importNow, &QPushButton::clicked, this, &QDialog::accept);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    resize(340, sizeHint().height());
    FitWidthToTitle(this);
}

// ---- CSharePasswordDlg

CSharePasswordDlg::CSharePasswordDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Enter the shared item's password"));
    setObjectName(QStringLiteral("SharePasswordDlg"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlainLabel(QStringLiteral("Enter password:"), this));
    m_password = Edit(QString(), true, this);
    layout->addWidget(m_password);
    auto* buttons = new QHBoxLayout;
    auto* ok = MainButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = GreyButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // OK accepts whatever was typed, an empty password included, so checking it is left to the
    // caller.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_password->setFocus();
    resize(320, sizeHint().height());
    FitWidthToTitle(this);
}

QString CSharePasswordDlg::GetPassword() const { return m_password->text(); }

// ---- CSharedSummaryDlg

CSharedSummaryDlg::CSharedSummaryDlg(const std::vector<SharedRecordSummary>& shares, QWidget* parent)
    : QDialog(parent), m_shareData(shares)
{
    setWindowTitle(QStringLiteral("Shared Records"));
    setObjectName(QStringLiteral("SharedSummaryDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    m_shares = new CMyListBox(this);
    m_titles = new QListWidget(this);
    m_titles->setSelectionMode(QAbstractItemView::NoSelection);
    lists->addWidget(m_shares, 1);
    lists->addWidget(m_titles, 1);
    layout->addLayout(lists);
    auto* buttons = new QHBoxLayout;
    m_importNow = MainButton(QStringLiteral("Import now"), this);
    m_importLater = GreyButton(QStringLiteral("Import later"), this);
    m_dontImport = GreyButton(QStringLiteral("Don't import"), this);
    buttons->addWidget(m_importNow);
    buttons->addWidget(m_importLater);
    buttons->addWidget(m_dontImport);
    layout->addLayout(buttons);

    // Each entry carries its index in m_shareData, not its row, because rows shift when an entry
    // is removed. With shares 0, 1 and 2, removing the first leaves row 0 holding index 1.
    for (std::size_t i = 0; i < shares.size(); ++i)
        m_shares->AddSummary(shares[i].senderEmail, shares[i].numRecords, shares[i].receivedTime,
                             QVariant::fromValue(static_cast<qulonglong>(i)));
    connect(m_shares, &QListWidget::currentRowChanged, this, [this] { ShowTitles(); });
    connect(m_importNow, &QPushButton::clicked, this, &CSharedSummaryDlg::OnImportNow);
    // Records imported before this click stay stored, so the caller has to look at Received() and
    // not at whether the dialog was accepted or rejected.
    connect(m_importLater, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_dontImport, &QPushButton::clicked, this, &CSharedSummaryDlg::OnDontImport);
    resize(560, 360);
    FitWidthToTitle(this);
}

// The entry must be both current and selected, since Qt can keep a current item whose selection is
// gone. Returns null when nothing is picked or the index is out of range. The pointer leads into
// the caller's vector, so removing the list entry does not invalidate it.
const SharedRecordSummary* CSharedSummaryDlg::Selected() const
{
    QListWidgetItem* item = m_shares->currentItem();
    if (!item || !item->isSelected())
        return nullptr;
    const auto index = static_cast<std::size_t>(item->data(CMyListBox::DataRole).toULongLong());
    return index < m_shareData.size() ? &m_shareData[index] : nullptr;
}

// Runs on each change of the current row. Clearing first leaves the titles empty when nothing is
// picked.
void CSharedSummaryDlg::ShowTitles()
{
    m_titles->clear();
    if (const SharedRecordSummary* share = Selected())
        for (const std::string& title : share->titles)
            m_titles->addItem(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

void CSharedSummaryDlg::RemoveSelected()
{
    // takeItem gives up ownership of the item, so it is deleted here.
    delete m_shares->takeItem(m_shares->currentRow());
    // Removing a row can make Qt move the current row to a neighbour. Setting -1 undoes that, so
    // no other share looks picked and an import without a pick starts at the top again.
    m_shares->setCurrentRow(-1);
    m_titles->clear();
    if (m_shares->count() == 0)
        accept();
}

// Imports one share: settles which one, checks the wallet's turn, asks for the password, checks
// its characters, then leaves the work to ReceiveShare. Each early return keeps the entry listed,
// so the user can try again.
void CSharedSummaryDlg::OnImportNow()
{
    // With no sender picked, the first share is the one imported; it is
    // selected, so the user sees its titles while asked for its password.
    if (!Selected() && m_shares->count() > 0)
        m_shares->setCurrentRow(0);
    const SharedRecordSummary* share = Selected();
    if (!share)
        return;
    // A handheld sync between its read of the wallet and its write holds
    // the wallet's turn, and the interface thread must not wait its
    // conversation out: refused, the share stays waiting on the service.
    if (CHandheldSyncTurn::IsTaken()) {
        vk::ShowText(HandheldSyncRunningMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    CSharePasswordDlg ask(this);
    if (vk::RunModal(ask) != QDialog::Accepted)
        return;
    // A character the code page cannot carry could never open a share.
    const QString uncarried = share::SharePasswordCodePageProblem(ask.GetPassword());
    if (!uncarried.isEmpty()) {
        vk::ShowText(uncarried, EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    switch (share::ReceiveShare(share->referenceId, ask.GetPassword(), *CDatabaseObj::GetInstance())) {
    case share::EReceipt::RequestFailed:
        break;
    case share::EReceipt::Unreadable:
    case share::EReceipt::NotSaved:
        vk::ShowMessage(243, EPromptButtons::Ok, EPromptIcon::Error);
        break;
    case share::EReceipt::HandheldSyncRunning:
        // Taken while the password was asked for; the share stays waiting.
        vk::ShowText(HandheldSyncRunningMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        break;
    case share::EReceipt::StoredShareKept:
        // The records are in the wallet, so the caller must refresh, but the entry stays listed
        // and no success message appears.
        m_received = true;
        break;
    case share::EReceipt::Stored:
        m_received = true;
        vk::ShowMessage(244, EPromptButtons::Ok, EPromptIcon::Information);
        // Comes last because it closes the dialog when this was the only entry.
        RemoveSelected();
        break;
    }
}

// Refuses the picked share. Unlike the import it picks nothing by itself: without a selection no
// share is deleted.
void CSharedSummaryDlg::OnDontImport()
{
    if (const SharedRecordSummary* share = Selected()) {
        // The service is asked to delete only after a Yes, and the entry goes only once the call
        // reports success. After a No or a failed delete it stays in the list.
        if (vk::ShowMessage(258, EPromptButtons::YesNo, EPromptIcon::Question) == kPromptYes &&
            CCloudManager::GetInstance()->ReceiveRecordDelete(share->referenceId)) {
            vk::ShowMessage(242, EPromptButtons::Ok, EPromptIcon::Information);
            RemoveSelected();
            return;
        }
    }
    // With an empty list there is nothing to refuse, so the button just closes the dialog.
    if (m_shares->count() == 0)
        accept();
}
