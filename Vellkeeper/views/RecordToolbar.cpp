/*
 * Builds one row of six buttons and shows or hides them to suit what the details column is doing.
 * The constructor wires each click to a host call; after that the Set methods change only
 * visibility, icon and caption. Whether Make Local may appear depends on the sync preference,
 * which is read afresh at each call, so a changed preference shows at the next call and not by
 * itself.
 */
#include "views/RecordToolbar.h"

#include <QHBoxLayout>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "controls/ColorBGButton.h"
#include "views/PngButton.h"
#include "views/RecordViewHost.h"

namespace {
constexpr int kSyncCloud = 1;
constexpr int kSyncNone = 3;
int SyncMethod() { return CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod(); }
} // namespace

CRecordToolbar::CRecordToolbar(IRecordViewHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(225, 233, 241));
    setPalette(pal);
    auto png = [this](const QString& text, int image) {
        auto* b = new CPngButton(this);
        b->setText(text);
        b->SetImages(image, image, QColor(50, 50, 50));
        return b;
    };
    m_makeLocal = png(tr("Make Local"), 355);
    m_duplicate = png(tr("Duplicate"), 340);
    m_share = png(tr("Share"), 345);
    m_trash = png(tr("Trash"), 339);
    m_save = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_save->setText(tr("Save"));
    m_cancel = new CColorBGButton(QColor(255, 50, 0), QColor(245, 245, 245), this);
    m_cancel->setText(tr("Cancel"));
    m_save->hide();
    m_cancel->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Equal stretch shares the width and hidden widgets take no space: the four read-only buttons
    // get about a quarter each, Save and Cancel half each.
    for (QWidget* w : std::initializer_list<QWidget*>{m_makeLocal, m_duplicate, m_share, m_trash, m_save, m_cancel})
        row->addWidget(w, 1);
    // The host is held by reference and used at click time, so it must outlive the toolbar.
    connect(m_makeLocal, &QAbstractButton::clicked, this, [this] { m_host.OnToggleMakeLocal(); });
    connect(m_duplicate, &QAbstractButton::clicked, this, [this] { m_host.OnDuplicateRecord(); });
    connect(m_share, &QAbstractButton::clicked, this, [this] { m_host.ShareCurrentRecord(); });
    connect(m_trash, &QAbstractButton::clicked, this, [this] { m_host.OnTrash(); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_host.OnToolbarSave(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_host.OnCancelEdit(); });
}

bool CRecordToolbar::SyncsNothing() const { return SyncMethod() == kSyncNone; }

void CRecordToolbar::SetUpForRecords()
{
    // This only hides; buttons hidden by SetUpForTypes come back through SetEditMode(false).
    if (SyncsNothing())
        m_makeLocal->hide();
}

void CRecordToolbar::SetUpForTypes()
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_makeLocal, m_share, m_duplicate, m_save, m_cancel})
        w->hide();
    // Shown explicitly, since SetEditMode(true) may have hidden it.
    m_trash->show();
}

void CRecordToolbar::SetEditMode(bool edit)
{
    m_makeLocal->setVisible(!edit && !SyncsNothing());
    m_duplicate->setVisible(!edit);
    m_share->setVisible(!edit);
    m_trash->setVisible(!edit);
    m_save->setVisible(edit);
    m_cancel->setVisible(edit);
}

// The caption names what a click offers: keptLocal with method 1 gives image 356 and "Sync To
// Cloud", not keptLocal gives image 355 and "Make Local".
void CRecordToolbar::SetMakeLocalCaption(bool keptLocal)
{
    const int method = SyncMethod();
    if (method == kSyncNone) {
        m_makeLocal->hide();
        return;
    }
    if (keptLocal) {
        m_makeLocal->SetImages(356, 356, QColor(50, 50, 50));
        m_makeLocal->setText(method == kSyncCloud ? tr("Sync To Cloud") : tr("Sync To Device"));
    } else {
        m_makeLocal->SetImages(355, 355, QColor(50, 50, 50));
        m_makeLocal->setText(tr("Make Local"));
    }
    m_makeLocal->update();
}
