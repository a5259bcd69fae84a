/*
 * Asks for one category name and gives it back only when it passes the checks made on OK. A caller
 * may preset a name, runs the dialog and reads the name once it was accepted; no wallet is written
 * here. Cancel leaves the stored name at the preset.
 */
#include "views/DefineCategoryDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/SafeText.h"
#include "res/Prompts.h"
#include "res/StringTable.h"

namespace {
constexpr int kMsgNoName = 261;
constexpr int kMsgUnsafeText = 260;
constexpr int kMsgNameTaken = 262;
constexpr int kStrUnfiled = 250;
} // namespace

CDefineCategoryDlg::CDefineCategoryDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DefineCategoryDlg"));
    setWindowTitle(tr("Define Category"));
    auto* label = new QLabel(tr("&Name:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setMaxLength(kMaxNameLength);
    label->setBuddy(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
    setMinimumWidth(360);
    // OK runs the checks instead of accepting directly, so a refused name leaves the dialog open
    // with its text.
    connect(m_ok, &QPushButton::clicked, this, &CDefineCategoryDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDefineCategoryDlg::SetName(const QString& name)
{
    // Cut before it is stored, so the kept name equals what the edit can hold: a preset of 40
    // characters becomes its first 31.
    m_name = name.left(kMaxNameLength);
    m_edit->setText(m_name);
    m_edit->selectAll();
}

void CDefineCategoryDlg::OnOK()
{
    const QString name = m_edit->text();
    if (name.isEmpty()) {
        vk::ShowMessage(kMsgNoName);
        return;
    }
    if (!IsSafeText(name)) {
        vk::ShowMessage(kMsgUnsafeText);
        return;
    }
    if (name.compare(CStringTable::Get(kStrUnfiled), Qt::CaseInsensitive) == 0) {
        vk::ShowMessage(kMsgNameTaken);
        return;
    }
    m_name = name;
    accept();
}
