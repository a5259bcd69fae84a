#include "res/Prompts.h"

#include "res/StringTable.h"

#include <atomic>

namespace {

CSilentPrompts g_silent;
std::atomic<IPrompts*> g_service{nullptr};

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

int ShowMessage(int stringId, EPromptButtons buttons, EPromptIcon icon)
{
    return ShowText(CStringTable::Get(stringId), buttons, icon);
}

int ShowText(const QString& text, EPromptButtons buttons, EPromptIcon icon)
{
    return Prompts().Show(SPrompt{text, PromptCaption(), buttons, icon});
}

} // namespace vk
