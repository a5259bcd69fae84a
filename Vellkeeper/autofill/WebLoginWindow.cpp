#include "autofill/WebLoginWindow.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "autofill/WebLoginAddress.h"
#include "res/Prompts.h"

namespace vk {

namespace {

int g_loadTimeLimit = 60000;

constexpr int kAutofillFailed = 21;

} // namespace

CWebLoginWindow::CWebLoginWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    // No storage name: the profile keeps cookies and cache in memory only.
    m_profile = new QWebEngineProfile(this);
    m_address = new QLineEdit(this);
    m_address->setReadOnly(true);
    m_view = new QWebEngineView(this);
    m_view->setPage(new QWebEnginePage(m_profile, m_view));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_address);
    layout->addWidget(m_view, 1);
    resize(1024, 768);

    // The user always sees which site the window shows.
    connect(m_view, &QWebEngineView::urlChanged, this,
            [this](const QUrl& url) { m_address->setText(url.toDisplayString()); });
    connect(m_view, &QWebEngineView::titleChanged, this, &QWidget::setWindowTitle);
    connect(m_view, &QWebEngineView::loadFinished, this, &CWebLoginWindow::OnLoadFinished);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { Finish(EOutcome::Failed); });
}

CWebLoginWindow::~CWebLoginWindow()
{
    WipeText(m_fill.userName);
    WipeText(m_fill.password);
    // The page must go before its profile.
    delete m_view;
    m_view = nullptr;
}

QWebEnginePage* CWebLoginWindow::Page() const
{
    return m_view ? m_view->page() : nullptr;
}

void CWebLoginWindow::SetLoadTimeLimit(int milliseconds)
{
    g_loadTimeLimit = milliseconds;
}

void CWebLoginWindow::Open(const SWebLoginFill& fill)
{
    m_fill = fill;
    m_outcome = EOutcome::Loading;
    m_result = SWebLoginFillResult();
    m_limit.start(g_loadTimeLimit);
    m_view->load(fill.site);
}

void CWebLoginWindow::OnLoadFinished(bool ok)
{
    // Only the first page is filled in; what the user or the submitted form
    // opens later is left alone.
    if (m_outcome != EOutcome::Loading || m_scriptRunning)
        return;
    if (!ok) {
        Finish(EOutcome::Failed);
        return;
    }
    // After redirects: another site never sees the login. The script checks
    // again, in case the page moves on before it runs.
    if (!IsSameSite(m_fill.site, m_view->url())) {
        Finish(EOutcome::OtherSite);
        return;
    }
    m_scriptRunning = true;
    QString script = MakeFillScript(m_fill);
    QPointer<CWebLoginWindow> self(this);
    m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& answer) {
        if (self)
            self->OnFilled(answer);
    });
    WipeText(script);
}

void CWebLoginWindow::OnFilled(const QVariant& answer)
{
    m_scriptRunning = false;
    if (m_outcome != EOutcome::Loading)
        return;
    m_result = ReadFillResult(answer);
    if (!m_result.ran)
        Finish(EOutcome::Failed);
    else if (!m_result.sameSite)
        Finish(EOutcome::OtherSite);
    else
        Finish(EOutcome::Filled);
}

void CWebLoginWindow::Finish(EOutcome outcome)
{
    if (m_outcome != EOutcome::Loading)
        return;
    m_limit.stop();
    m_outcome = outcome;
    WipeText(m_fill.userName);
    WipeText(m_fill.password);
    // Told once the browser's own call has returned: a message box must not
    // spin its loop inside the engine's callback.
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            if (outcome == EOutcome::Failed)
                ShowMessage(kAutofillFailed);
            else if (outcome == EOutcome::OtherSite)
                ShowText(tr("The page opened on another site than the login's address, so the login was not "
                            "filled in."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            emit autofillDone();
        },
        Qt::QueuedConnection);
}

} // namespace vk
