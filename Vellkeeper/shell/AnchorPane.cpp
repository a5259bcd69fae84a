#include "shell/AnchorPane.h"

#include "devicesync/ui/SyncInfoView.h"
#include "controls/AppMetrics.h"
#include "controls/DisplayFonts.h"
#include "controls/IconListBox.h"
#include "controls/ResourceImageList.h"

#include <QMetaObject>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

CAnchorPane::PageFactory& AccountPageFactory()
{
    static CAnchorPane::PageFactory factory;
    return factory;
}

struct SEntry {
    const char* text;
    int image;
};

// Images 0 to 6 are resources 392, 385, 391, 390, 386, 387, 388; "Lock Now"
// shows the padlock again.
constexpr int kImageResources[] = {392, 385, 391, 390, 386, 387, 388};
constexpr SEntry kEntries[CAnchorPane::kEntryCount] = {
    {"Vellkeeper", 0},     {"Dashboard", 1},  {"Vellkeep Backup", 2}, {"Settings", 3},
    {"Edit Categories", 4}, {"Edit Types", 5}, {"Help Center", 6},     {"Lock Now", 0},
};

} // namespace

void CAnchorPane::SetAccountPageFactory(PageFactory factory) { AccountPageFactory() = std::move(factory); }

CAnchorPane::CAnchorPane(QWidget* parent)
    : QWidget(parent)
    , m_list(new CIconListBox(this))
    , m_normalImages(std::make_unique<CResourceImageList>(32))
    , m_selectedImages(std::make_unique<CResourceImageList>(32))
{
    setObjectName(QStringLiteral("AnchorPane"));
    m_list->setObjectName(QStringLiteral("NavigationList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    m_accountPage = AccountPageFactory() ? AccountPageFactory()(this) : nullptr;
    if (!m_accountPage)
        m_accountPage = new QWidget(this);
    m_accountPage->setObjectName(QStringLiteral("AccountPage"));
    layout->addWidget(m_accountPage);
    m_syncPage = new CSyncInfoView(this);
    layout->addWidget(m_syncPage);
    CAppMetrics::UseAppFont(m_syncPage, 10);
    CAppMetrics::UseAppFont(m_accountPage, 10);
    // The entries measure their texts in the display font's scale.
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, m_list, [this] { m_list->doItemsLayout(); });
    connect(m_list, &QListWidget::currentRowChanged, this, &CAnchorPane::OnSelChange);
    // A click on the entry already highlighted changes no row but still asks
    // for its action (the records entry clears a security list).
    connect(m_list, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& index) { OnPressed(index.row()); });
}

CAnchorPane::~CAnchorPane()
{
    // The list paints with the image lists; let it go first.
    delete m_list;
    m_list = nullptr;
}

void CAnchorPane::InitEntries()
{
    m_normalImages->Clear();
    m_selectedImages->Clear();
    for (int i = 0; i < 7; ++i) {
        m_normalImages->AddFromResource(kImageResources[i], i);
        m_selectedImages->AddFromResource(kImageResources[i], i);
    }
    m_list->SetIcons(m_normalImages.get(), m_selectedImages.get());
    m_bSelecting = true;
    m_list->clear();
    for (const SEntry& entry : kEntries)
        m_list->AddItem(QString::fromLatin1(entry.text), entry.image);
    m_list->setCurrentRow(0);
    m_bSelecting = false;
    UpdateAccountInfo();
    m_syncPage->UpdateLastSyncTime();
}

void CAnchorPane::SelectCurrentView()
{
    m_bSelecting = true;
    // Current row and highlight both: a click selects the row it hit after
    // the row change was reported.
    m_list->setCurrentRow(m_nCurrentView, QItemSelectionModel::ClearAndSelect);
    m_bSelecting = false;
}

int CAnchorPane::GetMinHeight() const
{
    // Every entry visible, plus the two status pages.
    int rows = 0;
    for (int i = 0; i < m_list->count(); ++i)
        rows += m_list->sizeHintForRow(i);
    // A page without a layout has no size hint (-1): it takes no room.
    auto pageHeight = [](const QWidget* page) { return std::max(0, page->sizeHint().height()); };
    return rows + 2 * m_list->frameWidth() + pageHeight(m_accountPage) + pageHeight(m_syncPage);
}

int CAnchorPane::GetMinWidth() const
{
    // The status pages below the entries wrap or elide their texts.
    return m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth();
}

void CAnchorPane::UpdateAccountInfo()
{
    if (m_accountPage->metaObject()->indexOfSlot("UpdateAccountInfo()") >= 0)
        QMetaObject::invokeMethod(m_accountPage, "UpdateAccountInfo", Qt::DirectConnection);
}

void CAnchorPane::ShowSynchronizing() { m_syncPage->ShowSynchronizing(); }

void CAnchorPane::UpdateLastSyncTime() { m_syncPage->UpdateLastSyncTime(); }

void CAnchorPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && event->size().width() != kCreatedWidth &&
        event->oldSize().width() >= 0)
        emit widthChanged(event->size().width());
}

void CAnchorPane::OnSelChange(int row)
{
    if (m_bSelecting || row < 0)
        return;
    QueueActivation(row);
}

void CAnchorPane::OnPressed(int row)
{
    if (m_bSelecting || row < 0 || m_bActivationQueued)
        return;
    QueueActivation(row);
}

void CAnchorPane::QueueActivation(int entry)
{
    m_bActivationQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, entry] {
            m_bActivationQueued = false;
            emit entryActivated(entry);
            // After a switch the frame has set the new view; after the
            // editors, help and lock the highlight goes back to the view
            // still shown.
            SelectCurrentView();
        },
        Qt::QueuedConnection);
}
