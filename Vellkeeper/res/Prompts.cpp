/*
 * Routes messages through one process-wide prompt service and holds back work until no prompt is
 * open. ShowMessage and ShowText fill an SPrompt, ShowPrompt counts it as open on the interface
 * thread, and the installed service returns the answer. g_open and g_waiting share g_openLock, and
 * the CPromptOpen that brings the count to zero posts the waiting work.
 */
#include "res/Prompts.h"

#include "res/StringTable.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QObject>

#include <atomic>
#include <utility>

namespace {

CSilentPrompts g_silent;
// Null stands for g_silent. The pointer is not owned, so a service must stay alive while it is
// installed.
std::atomic<IPrompts*> g_service{nullptr};

// The prompts open on the interface thread, and the work waiting for none.
std::mutex g_openLock;
// A count and not a flag, because a prompt's nested event loop can open another prompt on top of
// it.
int g_open = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_waiting;

bool OnInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PostWhenNoPromptOpen(const QPointer<QObject>& context, std::function<void()> work)
{
    if (!context)
        return;
    // Queued even on the context's own thread, so the code that asked the prompt goes on first.
    QMetaObject::invokeMethod(
        context.data(),
        [context, work = std::move(work)]() mutable {
            // Checked again on delivery, since another prompt may have opened after the work was
            // posted.
            if (vk::IsPromptOpen())
                vk::WhenNoPromptOpen(context.data(), std::move(work));
            else
                work();
        },
        Qt::QueuedConnection);
}

} // namespace

int CSilentPrompts::SafeAnswer(EPromptButtons buttons)
{
    switch (buttons) {
    case EPromptButtons::Ok: return kPromptOk;
    case EPromptButtons::OkCancel: return kPromptCancel;
    case EPromptButtons::YesNo: return kPromptNo;
    }
    return kPromptCancel;
}

int CSilentPrompts::Show(const SPrompt& prompt) { return SafeAnswer(prompt.buttons); }

CScriptedPrompts::CScriptedPrompts() { m_previous = vk::SetPrompts(this); }

// SetPrompts reports an empty slot as &g_silent, so that is turned back into null here. Nested
// services must end in reverse order of creation, because each puts back the one it found.
CScriptedPrompts::~CScriptedPrompts() { vk::SetPrompts(m_previous == &g_silent ? nullptr : m_previous); }

void CScriptedPrompts::QueueAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

int CScriptedPrompts::Show(const SPrompt& prompt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back(prompt);
    if (m_answers.empty())
        return CSilentPrompts::SafeAnswer(prompt.buttons);
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<SPrompt> CScriptedPrompts::Shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

QStringList CScriptedPrompts::ShownTexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList texts;
    for (const SPrompt& p : m_shown)
        texts << p.text;
    return texts;
}

void CScriptedPrompts::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.clear();
    m_answers.clear();
}

namespace vk {

IPrompts& Prompts()
{
    IPrompts* s = g_service.load();
    return s ? *s : g_silent;
}

IPrompts* SetPrompts(IPrompts* service)
{
    IPrompts* previous = g_service.exchange(service);
    return previous ? previous : &g_silent;
}

QString PromptCaption() { return CStringTable::Get(128); }

CPromptOpen::CPromptOpen()
{
    std::lock_guard<std::mutex> lock(g_openLock);
    ++g_open;
}

CPromptOpen::~CPromptOpen()
{
    // Swapped out under the lock and posted after its release, so g_openLock is not held while
    // work is handed to the event loop.
    decltype(g_waiting) waiting;
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        if (--g_open == 0)
            waiting.swap(g_waiting);
    }
    for (auto& [context, work] : waiting)
        PostWhenNoPromptOpen(context, std::move(work));
}

bool IsPromptOpen()
{
    std::lock_guard<std::mutex> lock(g_openLock);
    return g_open > 0;
}

void WhenNoPromptOpen(QObject* context, std::function<void()> work)
{
    {
        // Testing the count and joining the list share one lock; otherwise the last prompt could
        // close in between and leave the work stranded.
        std::lock_guard<std::mutex> lock(g_openLock);
        if (g_open > 0) {
            g_waiting.emplace_back(context, std::move(work));
            return;
        }
    }
    PostWhenNoPromptOpen(context, std::move(work));
}

int ShowPrompt(const SPrompt& prompt)
{
    // A prompt asked on a worker thread is counted where it shows, if it
    // shows on the interface thread at all.
    if (!OnInterfaceThread())
        return Prompts().Show(prompt);
    CPromptOpen open;
    return Prompts().Show(prompt);
}

int ShowMessage(int stringId, EPromptButtons buttons, EPromptIcon icon)
{
    return ShowText(CStringTable::Get(stringId), buttons, icon);
}

int ShowText(const QString& text, EPromptButtons buttons, EPromptIcon icon)
{
    return ShowPrompt(SPrompt{text, PromptCaption(), buttons, icon});
}

int ShowMessageNaming(int stringId, const QStringList& names, EPromptButtons buttons, EPromptIcon icon)
{
    // Enough names to tell which (kNamesListed); a long choice is counted,
    // not listed.
    QString text = CStringTable::Get(stringId);
    // Names bring their own newline, so this one leaves a blank line under the message.
    if (!names.isEmpty())
        text += QStringLiteral("\n");
    for (qsizetype i = 0; i < names.size() && i < kNamesListed; ++i)
        text += QStringLiteral("\n\u201C%1\u201D").arg(names[i]);
    // Seven names give five lines and then a count of 2.
    if (names.size() > kNamesListed)
        text += u'\n' + QObject::tr("and %1 more").arg(names.size() - kNamesListed);
    return ShowText(text, buttons, icon);
}

} // namespace vk
