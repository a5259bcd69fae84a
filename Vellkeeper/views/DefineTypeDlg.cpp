/*
 * Edits a copy of a type's values in widgets and moves them back only on OK. Both constructors
 * build the widgets first and then load the type into them; the icon is held as an id until OK. OK
 * gathers everything into one edit record, has it checked under the wallet's lock and then applies
 * it, either to the caller's new type or to the wallet's own item, which is also saved. A save
 * that fails restores the item and keeps the dialog open.
 */
#include "views/DefineTypeDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <ctime>

#include "controls/ModalRunner.h"
#include "controls/ResourceImageList.h"
#include "core/DatabaseObj.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "views/ChooseIconDlg.h"
#include "views/TypeEdit.h"

namespace {
constexpr int kMsgNoName = 261;
constexpr int kMsgUnsafeText = 260;
constexpr int kMsgNameTaken = 262;
constexpr int kStrDateMod = 249;
constexpr int kIconBox = 64;

std::int32_t NowSeconds() { return static_cast<std::int32_t>(std::time(nullptr)); }
} // namespace

// Keeps the identifier and not the item found, because the item may be gone by the time OK is
// pressed. The lock covers the lookup and the load.
CDefineTypeDlg::CDefineTypeDlg(std::shared_ptr<CDatabaseObj> wallet, const CUID& type, QWidget* parent)
    : QDialog(parent), m_wallet(std::move(wallet)), m_uid(type)
{
    Build();
    const auto lock = m_wallet->LockItems();
    if (const auto* t = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_uid)))
        Load(*t);
}

// The new type stays the caller's and must outlive the dialog, as OK writes into it through this
// pointer.
CDefineTypeDlg::CDefineTypeDlg(std::shared_ptr<CDatabaseObj> wallet, CTypeItem* newType, QWidget* parent)
    : QDialog(parent), m_wallet(std::move(wallet)), m_newType(newType)
{
    Build();
    if (m_newType)
        Load(*m_newType);
}

void CDefineTypeDlg::Build()
{
    setObjectName(QStringLiteral("DefineTypeDlg"));
    setWindowTitle(tr("Define Type"));
    auto* nameLabel = new QLabel(tr("&Name:"), this);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(kMaxTextLength);
    nameLabel->setBuddy(m_name);
    m_icon = new QToolButton(this);
    m_icon->setObjectName(QStringLiteral("TypeIcon"));
    m_icon->setFixedSize(kIconBox + 8, kIconBox + 8);
    m_icon->setIconSize(QSize(kIconBox, kIconBox));
    m_icon->setAutoRaise(true);
    m_icon->setAccessibleName(tr("Icon"));

    auto* fields = new QGridLayout;
    for (int i = 0; i < kFields; ++i) {
        auto* label = new QLabel(tr("Field &%1:").arg(i + 1), this);
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(kMaxTextLength);
        label->setBuddy(edit);
        auto* mask = new QCheckBox(tr("Mask"), this);
        m_labels[static_cast<std::size_t>(i)] = edit;
        m_masks[static_cast<std::size_t>(i)] = mask;
        // Fields 1 to 5 on the left, 6 to 10 on the right.
        const int row = i % 5;
        // Each half takes three columns: label, edit and mask. Field 8 has i = 7, so it lands in
        // row 2 with its label in column 3, edit in 4 and mask in 5.
        const int col = (i / 5) * 3;
        fields->addWidget(label, row, col);
        fields->addWidget(edit, row, col + 1);
        fields->addWidget(mask, row, col + 2);
    }
    m_labels[kFields - 1]->setReadOnly(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    auto* top = new QHBoxLayout;
    top->addWidget(nameLabel);
    top->addWidget(m_name, 1);
    top->addWidget(m_icon);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addLayout(fields);
    column->addWidget(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CDefineTypeDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_icon, &QToolButton::clicked, this, &CDefineTypeDlg::OnClickIcon);
}

// Nine labels come from the type and the tenth from the string table. Bit i of the mask belongs to
// field i + 1, so a mask of 5 ticks fields 1 and 3.
void CDefineTypeDlg::Load(const CTypeItem& type)
{
    m_name->setText(type.GetNameText());
    for (int i = 0; i < kFields - 1; ++i)
        m_labels[static_cast<std::size_t>(i)]->setText(type.GetFieldLabelText(i));
    m_labels[kFields - 1]->setText(CStringTable::Get(kStrDateMod));
    for (int i = 0; i < kFields; ++i)
        m_masks[static_cast<std::size_t>(i)]->setChecked((type.GetMask() >> i) & 1);
    m_nIcon = type.GetIconID();
    ShowIcon();
}

// Without an icon list, or with an id the list doesn't have, the button shows a plain white
// square.
void CDefineTypeDlg::ShowIcon()
{
    const CResourceImageList* icons = CChooseIconDlg::ProgramIcons(64);
    const CResourceImage* image = icons ? icons->FindById(m_nIcon) : nullptr;
    QPixmap picture(kIconBox, kIconBox);
    picture.fill(Qt::white);
    if (image) {
        QPainter p(&picture);
        image->Draw(p, 0, 0, kIconBox, kIconBox);
    }
    m_icon->setIcon(QIcon(picture));
}

void CDefineTypeDlg::OnClickIcon()
{
    CChooseIconDlg chooser(m_wallet, this, 64);
    chooser.SetSelectedIcon(m_nIcon);
    if (vk::RunModal(chooser) != QDialog::Accepted)
        return;
    m_nIcon = chooser.GetSelectedIconId();
    ShowIcon();
}

void CDefineTypeDlg::OnOK()
{
    STypeEdit edit;
    edit.name = m_name->text();
    for (int i = 0; i < kFields; ++i) {
        edit.labels[static_cast<std::size_t>(i)] = m_labels[static_cast<std::size_t>(i)]->text();
        // The reverse of Load: ticks at fields 1 and 10 give 1 + 512 = 513.
        if (m_masks[static_cast<std::size_t>(i)]->isChecked())
            edit.mask |= 1 << i;
    }
    edit.iconId = m_nIcon;

    bool written = true;
    {
        const auto lock = m_wallet->LockItems();
        // Looked up again under the lock, which is held until the change is written, so the
        // pointer stays good for the check, the edit and the save.
        auto* type = m_newType ? m_newType : static_cast<CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_uid));
        if (!type) {
            reject(); // the type went meanwhile (a sync removed it)
            return;
        }
        switch (CheckTypeEdit(m_wallet->GetTypesList(), m_newType ? CUID() : m_uid, edit)) {
        case ETypeRefusal::EmptyName: vk::ShowMessage(kMsgNoName); return;
        case ETypeRefusal::NameTaken: vk::ShowMessage(kMsgNameTaken); return;
        case ETypeRefusal::UnsafeText: vk::ShowMessage(kMsgUnsafeText); return;
        case ETypeRefusal::None: break;
        }
        // A new type is only filled in; its synced flag, time and saving are left to the caller.
        if (m_newType) {
            edit.ApplyTo(*type);
            m_bChanged = true;
        } else if (edit.DiffersFrom(*type)) {
            // The copy is taken before anything changes, so a failed save puts back the values,
            // the synced flag and the time together. An OK that changed nothing skips this whole
            // branch and keeps the old time.
            const CTypeItem before(*type);
            edit.ApplyTo(*type);
            type->SetSynced(false);
            type->SetTimeStamp(NowSeconds());
            written = m_wallet->UpdateType(type);
            if (!written)
                *type = before;
            m_bChanged = written;
        }
    }
    if (!written) {
        vk::ShowText(tr("Failed to save the type. Please try again."), EPromptButtons::Ok, EPromptIcon::Warning);
        return;
    }
    accept();
}
