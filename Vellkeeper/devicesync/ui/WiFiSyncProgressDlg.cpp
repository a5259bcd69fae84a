/*
 * Shows the progress of a sync that runs on another thread. CSyncProgressWindow belongs to the
 * sync's side and touches no widget itself: it posts closures to the interface thread, where the
 * dialog is made, fed and closed. Both sides meet in a shared State that only those closures use,
 * which is why it has no lock. Messages go from PostSyncMessage to the dialog's OnSyncMessage, or
 * wait in State until the dialog exists. The bar merely runs in a circle on a timer and measures
 * nothing.
 */
#include "devicesync/ui/WiFiSyncProgressDlg.h"

#include "controls/AppMetrics.h"
#include "controls/GuiCall.h"
#include "controls/UnlockGate.h"
#include "devicesync/SyncSession.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>
#include <vector>

// The window flags leave a title bar without a close button. m_status is declared before m_label
// and so is set first, which the label needs for its opening text.
CWiFiSyncProgressDlg::CWiFiSyncProgressDlg(QWidget* parent)
    : CVellDialogEx(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_status(StatusText(SYNC_STATUS_STARTING)),
      m_label(new QLabel(m_status, this)),
      m_bar(new QProgressBar(this)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("WiFiSyncProgressDlg"));
    setWindowTitle(QStringLiteral("Sync progress"));
    setModal(false);
    // The window appears by itself during a sync, so it must not take the keyboard from what the
    // user is doing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    resize(CAppMetrics::ScaledX(400), CAppMetrics::ScaledY(100));
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CWiFiSyncProgressDlg::Tick);
    m_timer->start();
}

// Unknown statuses give a null string, which OnSyncMessage takes as "keep the present text".
QString CWiFiSyncProgressDlg::StatusText(int status)
{
    switch (status) {
    case SYNC_STATUS_STARTING: return QStringLiteral("Starting Sync...");
    case SYNC_STATUS_RECEIVING: return QStringLiteral("Getting data from handheld");
    case SYNC_STATUS_COMPARING: return QStringLiteral("Comparing data with desktop");
    case SYNC_STATUS_WRITING_DESKTOP: return QStringLiteral("Writing updated data to desktop");
    case SYNC_STATUS_WRITING_HANDHELD:
    case SYNC_STATUS_WRITING_HANDHELD2: return QStringLiteral("Writing updated data to handheld");
    case SYNC_STATUS_ABORTED: return QStringLiteral("Sync aborted due to unknown reason");
    case SYNC_STATUS_PASSWORD_MISMATCH: return QStringLiteral("Sync aborted due to password mismatch");
    case SYNC_STATUS_COMPLETED:
    case SYNC_STATUS_CLOSED: return QStringLiteral("Sync completed");
    case SYNC_STATUS_FINISHING: return QStringLiteral("Finishing...");
    case SYNC_STATUS_CANCELED: return QStringLiteral("Sync canceled");
    case SYNC_STATUS_DEVICE_TOO_OLD:
        return QStringLiteral("In order to sync with this version, you need to update the handheld\n"
                              "version to 6.2 or later.");
    default: return {};
    }
}

void CWiFiSyncProgressDlg::OnSyncMessage(unsigned message, qintptr wParam, qintptr /*lParam*/)
{
    switch (message) {
    case vk::msg::WM_SYNC_STATUS: {
        const QString text = StatusText(static_cast<int>(wParam));
        if (!text.isNull())
            m_status = text;
        m_label->setText(m_status);
        break;
    }
    case vk::msg::WM_SYNC_PROGRESS_TEXT: setWindowTitle(QStringLiteral("Synchronizing with device")); break;
    case vk::msg::WM_SYNC_FINISHED:
        // Stopped first, because another tick would turn the full bar back to 0.
        m_timer->stop();
        m_bar->setValue(100);
        done(1);
        break;
    default: break;
    }
}

int CWiFiSyncProgressDlg::Position() const { return m_bar->value(); }

bool CWiFiSyncProgressDlg::IsTimerRunning() const { return m_timer->isActive(); }

// One step per tick, from 0 to 100 and then back to 0: 101 ticks of 25 ms, so a round takes about
// 2.5 seconds.
void CWiFiSyncProgressDlg::Tick() { m_bar->setValue(m_bar->value() >= 100 ? 0 : m_bar->value() + 1); }

// ---- the sync's side

struct CSyncProgressWindow::State {
    // Interface thread only.
    QPointer<CWiFiSyncProgressDlg> dialog;
    // What came before the window could be shown (the program was locked).
    std::vector<std::tuple<unsigned, qintptr, qintptr>> early;
    // Tells a window not made yet from one already gone, since dialog is null in both cases.
    // Messages are kept only in the first.
    bool shown = false;
    // Set by the finish message or by the destructor; a window still waiting for the unlock is
    // then never made.
    bool over = false;
};

CSyncProgressWindow::CSyncProgressWindow(QObject* context) : m_context(context), m_state(std::make_shared<State>())
{
    // Captures the state and not this, because the sync may destroy this object before the closure
    // runs.
    vk::PostToGui(m_context, [state = m_state, owner = m_context] {
        // Here on the interface thread the owner is alive.
        QPointer<QObject> context(owner);
        // While the program is locked the window waits for the unlock, and
        // is never shown when the sync was over by then.
        vk::RunWhenUnlocked([state, context] {
            if (state->over || !context)
                return;
            // An owner that is no widget casts to null, and the window then has no parent.
            auto* dialog = new CWiFiSyncProgressDlg(qobject_cast<QWidget*>(context.data()));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            state->dialog = dialog;
            state->shown = true;
            dialog->show();
            // Replays what was kept, in the order it came. The finish message is never among it,
            // as that sets over and ends this closure above. shown is already true, so nothing is
            // added to the list during the loop.
            for (const auto& [message, w, l] : state->early)
                if (state->dialog)
                    state->dialog->OnSyncMessage(message, w, l);
            state->early.clear();
        });
    });
}

// Covers a sync that ended without a finish message. The closure holds its own share of the state,
// so it can run after this object is gone.
CSyncProgressWindow::~CSyncProgressWindow()
{
    vk::PostToGui(m_context, [state = m_state] {
        state->over = true;
        if (state->dialog) {
            state->dialog->done(1);
            state->dialog->deleteLater();
        }
    });
}

void CSyncProgressWindow::PostSyncMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    vk::PostToGui(m_context, [state = m_state, message, wParam, lParam] {
        if (message == vk::msg::WM_SYNC_FINISHED)
            state->over = true;
        // An open window gets the message at once; before it is made the message is kept; after it
        // is gone the message is dropped.
        if (state->dialog) {
            state->dialog->OnSyncMessage(message, wParam, lParam);
            if (state->over)
                state->dialog->deleteLater();
        } else if (!state->shown)
            state->early.emplace_back(message, wParam, lParam);
    });
}

std::unique_ptr<ISyncNotifyTarget> CSyncProgressWindow::Make(QObject* context)
{
    return std::make_unique<CSyncProgressWindow>(context);
}
