#include "controls/ProgressDlg.h"

#include "controls/UnlockGate.h"

#include "controls/AppMetrics.h"
#include "controls/GuiCall.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <QPointer>

#include <algorithm>
#include <functional>
#include <mutex>

namespace {

// Runs `f` on the user interface thread: at once when already there, else
// queued behind what this thread queued before.
void RunOnGui(std::function<void()> f)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        f();
    else
        vk::PostToGui(app, std::move(f));
}

} // namespace

CProgressDlg::CProgressDlg(QWidget* owner)
    : CVellDialogEx(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString());
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    CAppMetrics::UseAppFont(this, 8);

    m_label = new QLabel(this);
    m_label->setWordWrap(false);
    m_label->setTextFormat(Qt::PlainText);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setValue(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    // 251 x 42 dialog units in the program's 8-point font.
    resize(CAppMetrics::ScaledX(380), CAppMetrics::ScaledY(72));

    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CProgressDlg::Tick);
    m_timer->start();
}

void CProgressDlg::SetText(const QString& text)
{
    m_text = text;
    UpdateLabel();
}

QString CProgressDlg::DisplayedText() const { return m_label->text(); }

void CProgressDlg::UpdateLabel()
{
    const int width = std::max(0, m_label->contentsRect().width());
    m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, width));
}

void CProgressDlg::resizeEvent(QResizeEvent* event)
{
    CVellDialogEx::resizeEvent(event);
    UpdateLabel();
}

void CProgressDlg::Tick()
{
    m_nPos = (m_nPos >= 100) ? 0 : m_nPos + 1;
    m_bar->setValue(m_nPos);
}

struct CProgressHandle::State {
    std::mutex mutex;
    QString text;
    bool closed = false;
    QPointer<CProgressDlg> dlg; // touched on the user interface thread only

    QString Text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    bool Closed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return closed;
    }
};

CProgressHandle::CProgressHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<CProgressHandle> CProgressHandle::Start(QWidget* owner)
{
    auto state = std::make_shared<State>();
    // While the program is locked the window waits for the unlock (and is
    // never shown when the work ends first).
    RunOnGui([state, owner] {
        vk::RunWhenUnlocked([state, owner] {
            if (state->Closed())
                return;
            auto* dlg = new CProgressDlg(owner);
            dlg->setAttribute(Qt::WA_DeleteOnClose);
            dlg->SetText(state->Text());
            // Centred over the owner, or on the screen without one.
            const QRect area = owner ? owner->frameGeometry()
                                     : (dlg->screen() ? dlg->screen()->availableGeometry() : QRect());
            if (area.isValid())
                dlg->move(area.center() - dlg->rect().center());
            dlg->show();
            state->dlg = dlg;
        });
    });
    return std::unique_ptr<CProgressHandle>(new CProgressHandle(std::move(state)));
}

CProgressHandle::~CProgressHandle() { Close(); }

void CProgressHandle::SetText(QString text)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->text = std::move(text);
    }
    // The window always shows the latest text, so an update queued behind a
    // newer one never brings back an older one.
    RunOnGui([state = m_state] {
        if (state->dlg)
            state->dlg->SetText(state->Text());
    });
}

void CProgressHandle::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->closed = true;
    }
    RunOnGui([state = m_state] {
        if (state->dlg)
            state->dlg->close();
    });
}

bool CProgressHandle::IsClosed() const { return m_state->Closed(); }

CProgressDlg* CProgressHandle::Dialog() const { return m_state->dlg; }
