/*
 * Shows one line of sync status beside a picture and, while cloud sync is the chosen method, acts
 * as a button. It neither runs nor follows a sync: a click only emits a signal, and other code
 * calls ShowSynchronizing when a sync begins and UpdateLastSyncTime to go back to the stored time.
 */
#include "devicesync/ui/SyncInfoView.h"

#include "controls/Separator.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "res/Resources.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kSyncCloud = 1;
constexpr int kPictureSize = 28;

} // namespace

CSyncInfoView::CSyncInfoView(QWidget* parent)
    : QWidget(parent)
    , m_picture(new QLabel(this))
    , m_text(new QLabel(QStringLiteral("Last Sync: Not Available"), this))
    , m_separator(new CSeparator(this))
{
    setObjectName(QStringLiteral("SyncInfoView"));
    m_text->setObjectName(QStringLiteral("LastSyncText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    vk::EnsureResources();
    QPixmap picture;
    if (picture.loadFromData(vk::LoadResourceBytes(QStringLiteral(":/PNG/422")), "PNG"))
        m_picture->setPixmap(picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The size is fixed even when the picture could not be loaded, so the text keeps its place.
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    layout->addWidget(m_picture, 0, Qt::AlignVCenter);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text, 1);
    // Clicks belong to the page, not to its text or picture.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_separator->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Replaces the "Not Available" text the label was made with.
    UpdateLastSyncTime();
}

void CSyncInfoView::ShowSynchronizing() { m_text->setText(QStringLiteral("Synchronizing...")); }

// The time is in seconds since 1970 UTC and is shown in local time; the C locale keeps month names
// English on every system. In a UTC time zone 86400 gives "Jan 02, 1970 at 12:00 AM".
QString CSyncInfoView::FormatLastSync(int time)
{
    if (time == 0)
        return QStringLiteral("Not Sync'd Yet");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(time);
    return QLocale::c().toString(when, QStringLiteral("MMM dd, yyyy 'at' hh:mm AP"));
}

void CSyncInfoView::UpdateLastSyncTime()
{
    // Without a preference manager the time counts as 0, so the page says "Not Sync'd Yet".
    const auto mgr = CAppPrefMgr::GetInstance();
    m_text->setText(FormatLastSync(mgr ? mgr->GetPrefs()->GetSyncTime(true) : 0));
}

QString CSyncInfoView::Text() const { return m_text->text(); }

QPixmap CSyncInfoView::Picture() const { return m_picture->pixmap(); }

// False also when there is no preference manager; the page then ignores clicks.
bool CSyncInfoView::IsCloudSync()
{
    const auto mgr = CAppPrefMgr::GetInstance();
    return mgr && mgr->GetPrefs()->GetSyncMethod() == kSyncCloud;
}

void CSyncInfoView::enterEvent(QEnterEvent* event)
{
    // The method may have changed since the last visit.
    if (IsCloudSync())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::enterEvent(event);
}

void CSyncInfoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && IsCloudSync()) {
        // Set before the signal, so that a slot called directly by it already finds the flag.
        GetAppState()->m_bRefreshCloudViews = true;
        emit syncNowRequested();
    }
    QWidget::mousePressEvent(event);
}

void CSyncInfoView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackgroundColor());
    QWidget::paintEvent(event);
}

// The separator is in no layout, so its width has to follow the page by hand here.
void CSyncInfoView::resizeEvent(QResizeEvent* event)
{
    // The line across the top takes the page's whole width.
    m_separator->setGeometry(0, 0, width(), 3);
    QWidget::resizeEvent(event);
}
