/*
 * Lets the user pick an icon from a list, add pictures as new icons and delete added ones. The
 * pictures shown come from an installed program icon source, while adding and deleting work on
 * numbered files in the icons folder and on copies waiting in its sync subfolder. After a file
 * edit the source is reloaded first, then the list is rebuilt from it, then the selection is
 * restored. m_nSelectedId is the result and the link between these steps, so it outlives the list
 * items. File work needs the hold from TurnForIconEdit, which is given up before longer user
 * interaction.
 */
#include "views/ChooseIconDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "cloud/CloudManager.h"
#include "controls/FileDialogFolder.h"
#include "controls/ModalRunner.h"
#include "controls/ResourceImageList.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/HandheldSyncTurn.h"
#include "core/INIAppPrefs.h"
#include "core/IconIds.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"

namespace {

constexpr int kMsgIconInUse = 6;
constexpr int kMsgConfirmDelete = 7;
constexpr int kSyncCloud = 1;
constexpr int kThumbnailSize = 96;
// 96 dots per inch.
constexpr int kThumbnailDotsPerMeter = 3780;

// Both members are empty until SetProgramIcons is called; each use tests for that, so the dialog
// then simply shows an empty list.
CChooseIconDlg::SProgramIcons& ProgramIconSource()
{
    static CChooseIconDlg::SProgramIcons icons;
    return icons;
}

// An empty picker means that OnAddIcon opens its own file dialog.
CChooseIconDlg::FilePicker& Picker()
{
    static CChooseIconDlg::FilePicker picker;
    return picker;
}

QString IconsFolder() { return CAppPrefMgr::GetInstance()->GetIconsFolder(); }

QString SyncIconsFolder(const QString& icons) { return icons + QStringLiteral("/SyncIcons"); }

// A handheld sync holds the wallet's turn and sends and takes the user's
// icons by their numbers: a file written or removed meanwhile would be
// overwritten or would go missing from the handheld, so the edit is refused
// with the reason, as record, category and type edits are. The same holds
// until a conversation's icons were exchanged at its end. Returns the hold on
// the icon files for the edit's file work; not owned when refused.
std::unique_lock<std::shared_mutex> TurnForIconEdit()
{
    auto icons = CIconFilesTurn::TryForEdit();
    // Both conditions are needed: the hold covers the icon files, while the second test covers a
    // handheld sync that has the wallet's turn without holding those files.
    if (icons.owns_lock() && !CHandheldSyncTurn::IsTaken())
        return icons;
    // Unlocking does two jobs: the files are free while the message is shown, and owns_lock()
    // turns false, which is how callers recognise the refusal.
    if (icons.owns_lock())
        icons.unlock();
    vk::ShowText(HandheldSyncRunningMessage(), EPromptButtons::Ok, EPromptIcon::Information);
    return icons;
}

void ReloadProgramIcons()
{
    if (ProgramIconSource().reload)
        ProgramIconSource().reload();
}

} // namespace

void CChooseIconDlg::SetProgramIcons(SProgramIcons icons) { ProgramIconSource() = std::move(icons); }

// Returns null when no source is installed; FillList checks for it.
const CResourceImageList* CChooseIconDlg::ProgramIcons(int size)
{
    return ProgramIconSource().list ? ProgramIconSource().list(size) : nullptr;
}

void CChooseIconDlg::SetFilePicker(FilePicker picker) { Picker() = std::move(picker); }

CChooseIconDlg::CChooseIconDlg(std::shared_ptr<CDatabaseObj> wallet, QWidget* parent, int listSize)
    : QDialog(parent), m_wallet(std::move(wallet)), m_nListSize(listSize)
{
    setObjectName(QStringLiteral("ChooseIconDlg"));
    setWindowTitle(tr("Choose Icon"));
    auto* prompt = new QLabel(tr("Choose an icon to associate:"), this);
    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(m_nListSize, m_nListSize));
    // Each cell is 12 pixels larger than its icon, so 32-pixel icons stand in 44-pixel cells.
    m_list->setGridSize(QSize(m_nListSize + 12, m_nListSize + 12));
    m_list->setUniformItemSizes(true);
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setDefault(true);
    m_add = new QPushButton(tr("Add icon"), this);
    m_delete = new QPushButton(tr("Delete icon"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_ok, m_add, m_delete, m_cancel})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_list, 1);
    row->addLayout(buttons);
    auto* column = new QVBoxLayout(this);
    column->addWidget(prompt);
    column->addLayout(row, 1);
    resize(720, 420);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &CChooseIconDlg::OnAddIcon);
    connect(m_delete, &QPushButton::clicked, this, &CChooseIconDlg::OnDeleteIcon);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CChooseIconDlg::OnSelectionChanged);
    // The id is taken from the clicked item before accept() closes the dialog, so the caller finds
    // the right result.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_nSelectedId = item->data(Qt::UserRole).toInt();
        accept();
    });
    FillList();
    m_list->setFocus();
}

void CChooseIconDlg::FillList()
{
    // Without the blocker, clearing and reselecting would call OnSelectionChanged, which could
    // overwrite the m_nSelectedId that this method is about to look up.
    const QSignalBlocker block(m_list);
    m_list->clear();
    const CResourceImageList* icons = ProgramIcons(m_nListSize);
    QListWidgetItem* selected = nullptr;
    for (int i = 0; icons && i < icons->GetCount(); ++i) {
        const CResourceImage* image = icons->GetImageAt(i);
        QImage tile(m_nListSize, m_nListSize, QImage::Format_ARGB32_Premultiplied);
        // The white ground shows through where the icon is transparent.
        tile.fill(Qt::white);
        {
            // The inner block ends the painter before the tile is turned into a pixmap; an image
            // should not be read while a painter is still active on it.
            QPainter p(&tile);
            p.drawImage(QRect(0, 0, m_nListSize, m_nListSize), image->GetImage());
        }
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(tile)), QString(), m_list);
        // Rows carry the icon id because their position says nothing about it; every lookup in
        // this dialog goes through this role.
        item->setData(Qt::UserRole, image->GetId());
        if (!selected && image->GetId() == m_nSelectedId)
            selected = item;
    }
    if (selected) {
        m_list->setCurrentItem(selected);
        m_list->scrollToItem(selected);
    }
    UpdateDeleteButton();
}

// An id that is not in the list leaves the current selection as it was. The list must therefore
// already contain a new icon when this is called.
void CChooseIconDlg::SetSelectedIcon(int iconId)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->data(Qt::UserRole).toInt() == iconId) {
            m_nSelectedId = iconId;
            const QSignalBlocker block(m_list);
            m_list->setCurrentItem(item);
            m_list->scrollToItem(item);
            break;
        }
    }
    UpdateDeleteButton();
}

void CChooseIconDlg::OnSelectionChanged()
{
    if (QListWidgetItem* item = m_list->currentItem())
        m_nSelectedId = item->data(Qt::UserRole).toInt();
    UpdateDeleteButton();
}

// Only ids from kUserIconFloor up can be deleted; OnDeleteIcon tests the same limit again.
void CChooseIconDlg::UpdateDeleteButton() { m_delete->setEnabled(m_nSelectedId >= vk::kUserIconFloor); }

// Returns the first number without a file, counting from kFirstUserIconId. If the first two files
// exist the result is kFirstUserIconId + 2, and a number freed by a deletion is used again.
// Nothing is reserved, so the caller must hold the icon files until it has written its own.
int CChooseIconDlg::NextIconId(const QString& iconsFolder)
{
    int id = vk::kFirstUserIconId;
    while (QFileInfo::exists(iconsFolder + u'/' + vk::IconFileName(id)))
        ++id;
    return id;
}

// Makes a square PNG thumbnail for the program and queues the source picture for the cloud. False
// means that no icon was made; trouble with the queued copy does not count as failure.
bool CChooseIconDlg::WriteIcon(const QString& source, const QString& iconsFolder, int iconId)
{
    // The content decides the format, whatever the file is called.
    QImageReader reader(source);
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    if (picture.isNull())
        return false;
    // The aspect ratio is ignored: a 200 by 100 picture is squeezed to 96 by 96.
    QImage thumbnail =
        picture.scaled(kThumbnailSize, kThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    thumbnail.setDotsPerMeterX(kThumbnailDotsPerMeter);
    thumbnail.setDotsPerMeterY(kThumbnailDotsPerMeter);
    const QString name = vk::IconFileName(iconId);
    // QSaveFile puts the file in place only at commit(), so a failure before that leaves no
    // partial icon and the number stays free.
    QSaveFile icon(iconsFolder + u'/' + name);
    if (!icon.open(QIODevice::WriteOnly) || !thumbnail.save(&icon, "PNG") || !icon.commit())
        return false;
    // The waiting copy is this picture: one left from an earlier icon of
    // the same id is replaced, so it can never go up in its place.
    const QString waiting = SyncIconsFolder(iconsFolder);
    CreateFolderPath(waiting);
    // QFile::copy refuses to overwrite, so an old waiting copy must go first.
    QFile::remove(waiting + u'/' + name);
    // The untouched source is copied, not the thumbnail, and it goes under the PNG name whatever
    // its own format is.
    if (!QFile::copy(source, waiting + u'/' + name))
        WriteLog("A new custom icon could not be put in line for the cloud sync");
    return true;
}

void CChooseIconDlg::OnAddIcon()
{
    QStringList files;
    if (Picker())
        files = Picker()(this);
    else
    {
        QFileDialog dialog(this, tr("Add icon"), FileDialogStartFolder(), tr("Image Files (*.*)"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (vk::RunModal(dialog) == QDialog::Accepted)
            files = dialog.selectedFiles();
        // All files chosen in one dialog share a folder, so the first one is enough.
        if (!files.isEmpty())
            RememberFileDialogFolder(QFileInfo(files.first()).absolutePath());
    }
    AddIconFiles(files);
}

void CChooseIconDlg::AddIconFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    // One hold spans the whole loop, so that finding a free number and writing to it are not
    // separated by a sync.
    auto turn = TurnForIconEdit();
    if (!turn.owns_lock())
        return;
    const QString folder = IconsFolder();
    int last = -1;
    QStringList unreadable;
    for (const QString& file : files) {
        // The number is looked up anew for each file, since the previous write has taken one. With
        // n free and the second of three files unreadable, the first gets n, the third gets n + 1,
        // and last ends as n + 1.
        const int id = NextIconId(folder);
        if (!WriteIcon(file, folder, id)) {
            unreadable << file;
            continue;
        }
        last = id;
    }
    // No conversation waits on the icon files while the user reads.
    turn.unlock();
    for (const QString& file : unreadable)
        vk::ShowText(tr("\"%1\" is not a picture Vellkeeper can read. No icon was made from it.")
                         .arg(QFileInfo(file).fileName()),
                     EPromptButtons::Ok, EPromptIcon::Warning);
    if (last < 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The order matters: FillList reads the reloaded source, and SetSelectedIcon searches the rows
    // FillList made.
    ReloadProgramIcons();
    FillList();
    SetSelectedIcon(last);
    QApplication::restoreOverrideCursor();
}

// Looks through records and types with the wallet's items locked, so neither list changes during
// the search.
bool CChooseIconDlg::IsIconInUse(CDatabaseObj& wallet, int iconId)
{
    const auto lock = wallet.LockItems();
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        // A custom record shows its own icon and any other record shows its type's; a record
        // without a type counts as 0.
        const int shown = r->IsCustom() ? r->GetIconID(true) : (r->GetType() ? r->GetType()->GetIconID() : 0);
        if (shown == iconId)
            return true;
    }
    // Types are searched as well, because a type may use the icon without any record belonging to
    // it.
    const CTypesList& types = wallet.GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i)
        if (static_cast<const CTypeItem*>(types.GetAt(i))->GetIconID() == iconId)
            return true;
    return false;
}

void CChooseIconDlg::OnDeleteIcon()
{
    const int id = m_nSelectedId;
    // This hold is a temporary that ends with the condition. It only refuses early, and no lock is
    // kept while the user answers the questions below; the file work takes its own.
    if (id < vk::kUserIconFloor || !TurnForIconEdit().owns_lock())
        return;
    if (m_wallet && IsIconInUse(*m_wallet, id)) {
        vk::ShowMessage(kMsgIconInUse, EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    if (vk::ShowMessage(kMsgConfirmDelete, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes)
        return;
    // The cloud account is told before the local files go. A failed call brings a warning but does
    // not stop the local deletion.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == kSyncCloud) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool told = CCloudManager::GetInstance()->DeleteCustomIconOrOwe(static_cast<std::uint32_t>(id));
        QApplication::restoreOverrideCursor();
        if (!told)
            vk::ShowText(tr("The icon could not be removed from your cloud account now. Vellkeeper will try again "
                            "at the next sync."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
    }
    // The row before the deleted one is selected afterwards.
    int previous = 0;
    // This must run before FillList clears the rows. If the deleted icon is in row 5, the id from
    // row 4 is kept; for row 0 there is no neighbour and previous stays 0.
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->data(Qt::UserRole).toInt() == id) {
            previous = i > 0 ? m_list->item(i - 1)->data(Qt::UserRole).toInt() : 0;
            break;
        }
    }
    const QString folder = IconsFolder();
    const QString name = vk::IconFileName(id);
    {
        // A conversation may have begun while the user answered.
        const auto turn = TurnForIconEdit();
        // The inner block limits the hold to the two removals, so it is released before the icons
        // are reloaded.
        if (!turn.owns_lock())
            return;
        QFile::remove(folder + u'/' + name);
        // A copy still waiting would bring the icon back with the next upload.
        QFile::remove(SyncIconsFolder(folder) + u'/' + name);
    }
    ReloadProgramIcons();
    // Set before FillList, which selects the row with this id and then updates the Delete button
    // from it.
    m_nSelectedId = previous;
    FillList();
}
