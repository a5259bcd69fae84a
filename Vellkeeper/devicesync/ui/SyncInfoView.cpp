#include "devicesync/ui/SyncInfoView.h"

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

CSyncInfoView::CSyncInfoView(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(QStringLiteral("Last Sync: Not Available"), this))
{
    setObjectName(QStringLiteral("SyncInfoView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
}

void CSyncInfoView::ShowSynchronizing() { m_text->setText(QStringLiteral("Synchronizing...")); }

QString CSyncInfoView::FormatLastSync(int time)
{
    if (time == 0)
        return QStringLiteral("Not Sync'd Yet");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(time);
    return QLocale::c().toString(when, QStringLiteral("MMM dd, yyyy 'at' hh:mm AP"));
}

void CSyncInfoView::UpdateLastSyncTime()
{
    m_text->setText(FormatLastSync(CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncTime(true)));
}

QString CSyncInfoView::Text() const { return m_text->text(); }
