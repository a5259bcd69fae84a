/*
 * Shows the account e-mail and the sync method in two labels and asks for the settings when it is
 * pressed. The labels are filled from the preferences at construction and at each call of
 * UpdateAccountInfo; nothing here watches the preferences, so a change appears only after that
 * call.
 */
#include "cloud/ui/AccountInfoView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"

CAccountInfoView::CAccountInfoView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountInfoView"));
    // Without this the widget would not paint the white set in its palette.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    m_email = new QLabel(this);
    layout->addWidget(m_email);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Sync:"), this));
    m_sync = new QLabel(this);
    QPalette grey = m_sync->palette();
    grey.setColor(QPalette::WindowText, QColor(80, 80, 80));
    m_sync->setPalette(grey);
    row->addWidget(m_sync, 1);
    layout->addLayout(row);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFixedHeight(3);
    layout->addWidget(separator);
    // Comes last because it writes to both labels, which have to exist by then.
    UpdateAccountInfo();
}

// A value outside 1 to 3, such as 0, reads "Not Set".
QString CAccountInfoView::SyncMethodText(int method)
{
    switch (method) {
    case 1:
        return QStringLiteral("Cloud Sync");
    case 2:
        return QStringLiteral("WiFi Sync");
    case 3:
        return QStringLiteral("No Sync");
    default:
        return QStringLiteral("Not Set");
    }
}

void CAccountInfoView::UpdateAccountInfo()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_email->setText(prefs->GetAccountEmail());
    m_sync->setText(SyncMethodText(prefs->GetSyncMethod()));
}

void CAccountInfoView::mousePressEvent(QMouseEvent* event)
{
    // Acts on the press, not on the release, and for the left button only.
    if (event->button() == Qt::LeftButton)
        emit settingsRequested(2);
    QWidget::mousePressEvent(event);
}
