/*
 * Builds the account page and connects its links to the dialogs, the frame and the preferences.
 * The e-mail, the sync method and the log-out button are set once, in the constructor; only the
 * offline row is refreshed later, by RefreshOfflineMode. The sync method decides what is shown: a
 * cloud account gets the log-out button, the other methods get the offline row. Switching to the
 * sync page is left to the function the owner passes in.
 */
#include "shell/SettingsAccount.h"

#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "controls/AppMetrics.h"
#include "controls/ModalRunner.h"
#include "controls/Separator.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/GuiServices.h"
#include "core/INIAppPrefs.h"
#include "shell/MainFrame.h"
#include "views/ChangePwdDialog.h"
#include "views/UnlockDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The same number as the first case of SyncMethodText; the two must stay in step.
constexpr int kSyncCloud = 1;

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// A flat button dressed as a link, so it keeps a button's clicked signal and keyboard handling.
// The parent owns it.
QPushButton* Link(const QString& text, QWidget* parent)
{
    auto* link = new QPushButton(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: #007FFF; text-decoration: underline; border: none; "
                                       "text-align: left; padding: 0; }"));
    return link;
}

// A free function has no tr of its own, so the texts are translated in QObject's context. A number
// outside 1 to 3 gives an empty text.
QString SyncMethodText(int method)
{
    switch (method) {
    case 1: return QObject::tr("Cloud Sync");
    case 2: return QObject::tr("Local Wifi Sync");
    case 3: return QObject::tr("No Sync");
    default: return QString();
    }
}

} // namespace

CSettingsAccount::CSettingsAccount(CMainFrame& frame, std::function<void()> showSyncPane, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
    , m_showSyncPane(std::move(showSyncPane))
{
    setObjectName(QStringLiteral("SettingsAccount"));
    // Without this the widget would not paint the white Window colour set below.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto prefs = Prefs();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(CAppMetrics::ScaledX(24), CAppMetrics::ScaledY(16), CAppMetrics::ScaledX(24),
                               CAppMetrics::ScaledY(16));
    auto* heading = new QLabel(tr("Account Settings"), this);
    CAppMetrics::UseAppFont(heading, 10, QFont::DemiBold);
    layout->addWidget(heading);

    auto* grid = new QGridLayout;
    m_email = new QLabel(QString::fromLocal8Bit(CDatabaseObj::GetInstance()->GetKey1Email()), this);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_sync = new QLabel(SyncMethodText(prefs->GetSyncMethod()), this);
    m_changeEmail = Link(tr("Change Email"), this);
    m_changePassword = Link(tr("Change Password"), this);
    m_changeSync = Link(tr("Change Sync"), this);
    grid->addWidget(new QLabel(tr("Email"), this), 0, 0);
    grid->addWidget(m_email, 0, 1);
    grid->addWidget(m_changeEmail, 0, 2);
    grid->addWidget(new QLabel(tr("Password"), this), 1, 0);
    // A fixed text: neither the password nor its length is read for it.
    grid->addWidget(new QLabel(QStringLiteral("****************"), this), 1, 1);
    grid->addWidget(m_changePassword, 1, 2);
    grid->addWidget(new QLabel(tr("Sync"), this), 2, 0);
    grid->addWidget(m_sync, 2, 1);
    grid->addWidget(m_changeSync, 2, 2);
    // The middle column takes the spare width, which keeps the links lined up at the right edge.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    m_offlineRow = new QWidget(this);
    {
        auto* row = new QHBoxLayout(m_offlineRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(tr("Offline Mode"), m_offlineRow));
        m_offlineState = new QLabel(m_offlineRow);
        row->addWidget(m_offlineState);
        // Made without a text; RefreshOfflineMode gives it one that fits the current state.
        m_offlineToggle = Link(QString(), m_offlineRow);
        row->addWidget(m_offlineToggle);
        row->addStretch(1);
    }
    layout->addWidget(m_offlineRow);

    auto* line = new CSeparator(this);
    line->setFixedHeight(CAppMetrics::ScaledY(9));
    layout->addWidget(line);

    m_logout = new QPushButton(tr("Logout"), this);
    m_logout->setStyleSheet(QStringLiteral("QPushButton { background: #66AFFF; color: white; border: none; "
                                           "padding: 6px 24px; }"));
    // Decided once: a pane that is already open does not follow a later change of the sync method.
    m_logout->setVisible(prefs->GetSyncMethod() == kSyncCloud);
    auto* logoutRow = new QHBoxLayout;
    logoutRow->addWidget(m_logout);
    logoutRow->addStretch(1);
    layout->addLayout(logoutRow);
    layout->addStretch(1);
    // Comes after the offline row, its state label and its link are made, because it writes to all
    // three.
    RefreshOfflineMode();

    connect(m_changeEmail, &QPushButton::clicked, this, [] {
        // Without a services object the click does nothing.
        if (auto services = GetGuiServices())
            services->OpenWithShell(QString::fromStdString(GetCloudSettings().baseAddress));
    });
    connect(m_changePassword, &QPushButton::clicked, this, &CSettingsAccount::OnChangePassword);
    connect(m_changeSync, &QPushButton::clicked, this, [this] {
        // The function may be empty. It may also lead to this pane being replaced, so it must not
        // delete the pane before the click handler has returned; CSettingsFrameView queues the
        // switch for that reason.
        if (m_showSyncPane)
            m_showSyncPane();
    });
    connect(m_logout, &QPushButton::clicked, this, [this] { m_frame.LogOut(); });
    connect(m_offlineToggle, &QPushButton::clicked, this, &CSettingsAccount::OnOfflineToggle);
}

// Reads the preferences again each time, so it can be called after any change of the mode. The
// link names the opposite of the state: "On" stands beside "Turn Off".
void CSettingsAccount::RefreshOfflineMode()
{
    auto prefs = Prefs();
    const bool cloud = prefs->GetSyncMethod() == kSyncCloud;
    m_offlineRow->setVisible(!cloud);
    const bool offline = prefs->GetOfflineMode() != 0;
    m_offlineState->setText(offline ? tr("On") : tr("Off"));
    m_offlineToggle->setText(offline ? tr("Turn Off ") : tr("Turn On "));
}

void CSettingsAccount::OnChangePassword()
{
    // The current password first; only then a new one.
    CUnlockDlg unlock(this, 0);
    // Cancelling the first dialog leaves the method before the second one is even made.
    if (vk::RunModal(unlock) != QDialog::Accepted)
        return;
    CChangePwdDialog change(this, 0);
    vk::RunModal(change);
}

// Flips the stored mode, has the cloud manager check the user, and then shows the mode from the
// preferences, not the one that was asked for.
void CSettingsAccount::OnOfflineToggle()
{
    auto prefs = Prefs();
    {
        // The work below runs on the interface thread, so the pane does not respond until it is
        // done. Each override needs its own restore, or the wait cursor stays.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Stored before CheckUser is called, so the check already runs under the new mode. Any
        // value other than 0 counts as on and becomes 0.
        prefs->SetOfflineMode(prefs->GetOfflineMode() != 0 ? 0 : 1);
        int resetPassword = 0, syncMethod = 0;
        CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
        QApplication::restoreOverrideCursor();
    }
    RefreshOfflineMode();
}
