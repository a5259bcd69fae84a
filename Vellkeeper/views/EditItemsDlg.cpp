/*
 * Shows the categories or types of a wallet and carries out New, Edit and Delete on them. Each
 * action runs its dialog or question first, then takes the wallet's lock, finds the item by
 * identifier, changes and saves it, and finally brings the one affected list entry up to date. A
 * change that was saved ends in Written, which records it and starts the sync; a failed save of an
 * existing item is undone in memory. The visible entries hold only a name and an identifier, so no
 * item pointer is kept between actions.
 */
#include "views/EditItemsDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "controls/ModalRunner.h"
#include "core/HandheldSyncTurn.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/IconIds.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "views/DefineCategoryDlg.h"
#include "views/DefineTypeDlg.h"

namespace {
constexpr int kStrEditCategories = 263;
constexpr int kMsgDeleteType = 264;
constexpr int kMsgDeleteCategory = 265;

std::int32_t NowSeconds() { return static_cast<std::int32_t>(std::time(nullptr)); }

QString UidText(const CUID& uid) { return QString::fromStdString(CUID::FormatHex(uid)); }
// Reads back the hex text AddEntry stored; no entry gives the null identifier, which callers take
// as "nothing selected".
CUID UidOf(const QListWidgetItem* item)
{
    return item ? UIDFromHexString(item->data(Qt::UserRole).toString().toStdString()) : CUID();
}

void WriteFailed()
{
    // A handheld sync keeps the wallet until its write: say so, not "again".
    vk::ShowText(CHandheldSyncTurn::IsTaken() ? HandheldSyncRunningMessage()
                                              : QObject::tr("The change could not be saved. Please try again."),
                 EPromptButtons::Ok, EPromptIcon::Warning);
}
} // namespace

CEditItemsDlg::CEditItemsDlg(std::shared_ptr<CDatabaseObj> wallet, int listType, QWidget* parent)
    : QDialog(parent), m_wallet(std::move(wallet)), m_nListType(listType)
{
    setObjectName(QStringLiteral("EditItemsDlg"));
    setWindowTitle(IsCategories() ? CStringTable::Get(kStrEditCategories) : tr("Edit Types"));
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_new = new QPushButton(tr("New"), this);
    m_edit = new QPushButton(tr("Edit"), this);
    m_delete = new QPushButton(tr("Delete"), this);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    m_count = new QLabel(this);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_new, m_edit, m_delete})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    auto* row = new QHBoxLayout;
    row->addWidget(m_list, 1);
    row->addLayout(buttons);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row, 1);
    column->addWidget(m_count);
    resize(420, 320);

    connect(m_new, &QPushButton::clicked, this, &CEditItemsDlg::OnNew);
    connect(m_edit, &QPushButton::clicked, this, &CEditItemsDlg::OnEdit);
    connect(m_delete, &QPushButton::clicked, this, &CEditItemsDlg::OnDelete);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CEditItemsDlg::UpdateButtons);
    // The clicked entry is not passed on, since OnEdit reads the list's selection itself.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    // Comes last because it ends by setting the buttons and the count label, which must exist by
    // then.
    Fill();
}

// Any list type other than categories is handled as types.
bool CEditItemsDlg::IsCategories() const { return m_nListType == CBaseItem::kListCategories; }

// Rebuilds the entries from the wallet. Names and identifiers are copied out under the lock, so
// the entries stay valid after it is released. Deleted items are still in the wallet's list,
// because OnDelete only marks them, and have to be skipped here.
void CEditItemsDlg::Fill()
{
    m_list->clear();
    {
        const auto lock = m_wallet->LockItems();
        const CBaseList& list = IsCategories() ? static_cast<const CBaseList&>(m_wallet->GetCategoryList())
                                               : static_cast<const CBaseList&>(m_wallet->GetTypesList());
        // The null identifier stands for "Unfiled" and is never listed.
        for (int i = 0; i < list.GetCount(); ++i) {
            const CBaseItem* item = list.GetAt(i);
            if (item->IsDeleted() || item->GetUID().IsNull())
                continue;
            const QString name = IsCategories() ? static_cast<const CCategoryItem*>(item)->GetNameText()
                                                : static_cast<const CTypeItem*>(item)->GetNameText();
            AddEntry(name, item->GetUID());
        }
    }
    UpdateButtons();
    UpdateCount();
}

// With "bank" and "Home" listed, a new "Bank" compares equal to the first and less than the
// second, so it goes in at index 1. The list widget owns the entry; the returned pointer lets the
// caller select it.
QListWidgetItem* CEditItemsDlg::AddEntry(const QString& name, const CUID& uid)
{
    // Sorted without regard to case; equal names go after those there.
    int at = 0;
    while (at < m_list->count() && m_list->item(at)->text().compare(name, Qt::CaseInsensitive) <= 0)
        ++at;
    auto* entry = new QListWidgetItem(name);
    entry->setData(Qt::UserRole, UidText(uid));
    m_list->insertItem(at, entry);
    return entry;
}

CUID CEditItemsDlg::SelectedUid() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? CUID() : UidOf(selected.first());
}

void CEditItemsDlg::UpdateButtons()
{
    const bool any = !m_list->selectedItems().isEmpty();
    m_edit->setEnabled(any);
    m_delete->setEnabled(any);
}

void CEditItemsDlg::UpdateCount() { m_count->setText(tr("You have %1 Categories").arg(m_list->count())); }

// Call this only after a successful save. Without a sync function set, the change is just
// recorded.
void CEditItemsDlg::Written()
{
    m_bChanged = true;
    if (m_startSync)
        m_startSync();
}

void CEditItemsDlg::OnNew()
{
    if (IsCategories()) {
        CDefineCategoryDlg define(this);
        if (vk::RunModal(define) != QDialog::Accepted)
            return;
        // Owned here until the wallet has accepted it, so a failed add frees it on return.
        auto category = std::make_unique<CCategoryItem>();
        category->SetNameText(define.GetName());
        category->SetSynced(false);
        // A new item carries the time it was made, so no older copy on the
        // service can win over it when the two meet in a merge.
        category->SetTimeStamp(NowSeconds());
        CUID uid;
        {
            const auto lock = m_wallet->LockItems();
            if (!m_wallet->AddCategory(category.get())) {
                WriteFailed();
                return;
            }
            // Ownership passes to the wallet only now, after the add succeeded. The identifier is
            // copied while the lock is held, as the item must not be touched after that.
            uid = category.release()->GetUID();
            m_wallet->GetCategoryList().Sort();
        }
        m_list->setCurrentItem(AddEntry(define.GetName(), uid));
    } else {
        auto type = std::make_unique<CTypeItem>();
        // Set before the dialog is made, because its constructor loads the icon from the type.
        type->SetIconID(vk::kNewTypeIconId);
        CDefineTypeDlg define(m_wallet, type.get(), this);
        if (vk::RunModal(define) != QDialog::Accepted)
            return;
        // For a new type the dialog fills in only the edited values, so the synced flag and the
        // time are set here before the add.
        type->SetSynced(false);
        type->SetTimeStamp(NowSeconds());
        const QString name = type->GetNameText();
        CUID uid;
        {
            const auto lock = m_wallet->LockItems();
            if (!m_wallet->AddType(type.get())) {
                WriteFailed();
                return;
            }
            uid = type.release()->GetUID();
            m_wallet->GetTypesList().Sort();
        }
        m_list->setCurrentItem(AddEntry(name, uid));
    }
    Written();
    UpdateButtons();
    UpdateCount();
}

// A category is changed and saved here, while a type is saved by its own dialog. Both then meet at
// the step that moves the entry in the list.
void CEditItemsDlg::OnEdit()
{
    QListWidgetItem* entry = m_list->currentItem();
    const CUID uid = SelectedUid();
    if (!entry || uid.IsNull())
        return;
    QString newName;
    if (IsCategories()) {
        CDefineCategoryDlg define(this);
        define.SetName(entry->text());
        if (vk::RunModal(define) != QDialog::Accepted)
            return;
        newName = define.GetName();
        // An unchanged name costs no save, no new time and no sync. The comparison minds case, so
        // "home" to "Home" counts as a change.
        if (newName == entry->text())
            return;
        bool written = false;
        {
            const auto lock = m_wallet->LockItems();
            auto* category = static_cast<CCategoryItem*>(m_wallet->GetCategoryList().FindByUID(uid));
            // The item can disappear while the dialog is open, as no lock is held then; in that
            // case nothing is written.
            if (!category)
                return;
            // A full copy, so a failed save restores the name, the synced flag and the time. The
            // wallet's list is sorted again only when the new name stays.
            const CCategoryItem before(*category);
            category->SetNameText(newName);
            category->SetSynced(false);
            category->SetTimeStamp(NowSeconds());
            written = m_wallet->UpdateCategory(category);
            if (!written)
                *category = before;
            else
                m_wallet->GetCategoryList().Sort();
        }
        if (!written) {
            WriteFailed();
            return;
        }
    } else {
        CDefineTypeDlg define(m_wallet, uid, this);
        if (vk::RunModal(define) != QDialog::Accepted)
            return;
        {
            const auto lock = m_wallet->LockItems();
            if (const auto* type = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(uid)))
                newName = type->GetNameText();
            m_wallet->GetTypesList().Sort();
        }
        // OK without a change leaves the entry alone and starts no sync.
        if (!define.Changed())
            return;
    }
    if (newName != entry->text()) {
        // Taken out and put back, so the sorted list places it anew.
        delete m_list->takeItem(m_list->row(entry));
        m_list->setCurrentItem(AddEntry(newName, uid));
    }
    Written();
    UpdateButtons();
}

// Deleting marks the item and saves it; it stays in the wallet's list as deleted and not synced,
// so the deletion itself can be sent on.
void CEditItemsDlg::OnDelete()
{
    const CUID uid = SelectedUid();
    if (uid.IsNull())
        return;
    if (vk::ShowMessage(IsCategories() ? kMsgDeleteCategory : kMsgDeleteType, EPromptButtons::YesNo,
                        EPromptIcon::Question) != kPromptYes)
        return;
    bool written = false;
    {
        const auto lock = m_wallet->LockItems();
        CBaseList& list = IsCategories() ? static_cast<CBaseList&>(m_wallet->GetCategoryList())
                                         : static_cast<CBaseList&>(m_wallet->GetTypesList());
        CBaseItem* item = list.FindByUID(uid);
        if (!item)
            return;
        // Enough to undo the change below. A copy made through the base class would lose the
        // category's or type's own part.
        const std::uint32_t flags = item->GetFlags();
        const std::int32_t stamp = item->GetTimeStamp();
        item->SetDeleted(true);
        item->SetSynced(false);
        item->SetTimeStamp(NowSeconds());
        written = IsCategories() ? m_wallet->UpdateCategory(static_cast<CCategoryItem*>(item))
                                 : m_wallet->UpdateType(static_cast<CTypeItem*>(item));
        // Records are unlinked only once the deletion is saved; after a failed save they still
        // belong to the restored item.
        if (!written) {
            item->SetFlags(flags);
            item->SetTimeStamp(stamp);
        } else {
            // Its records show as "Unfiled" from now on.
            m_wallet->UnlinkRecordsFrom(item);
        }
    }
    if (!written) {
        WriteFailed();
        return;
    }
    delete m_list->takeItem(m_list->currentRow());
    // Removing the current entry can make a neighbour current. Clearing both the selection and the
    // current entry keeps a second press of Delete from going to an item the user didn't pick.
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    Written();
    UpdateButtons();
    UpdateCount();
}
