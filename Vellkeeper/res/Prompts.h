// Messages to the user. The program asks one process-wide service to show a
// text with its buttons and answers with the button pressed. The windowed
// program installs a message-box service; tests install CScriptedPrompts and
// read what would have been shown.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

enum class EPromptButtons { Ok, OkCancel, YesNo };
enum class EPromptIcon { None, Information, Warning, Error, Question };

// The answers keep the dialog-result numbers callers compare with.
enum EPromptAnswer : int { kPromptOk = 1, kPromptCancel = 2, kPromptYes = 6, kPromptNo = 7 };

struct SPrompt {
    QString text;
    QString caption;
    EPromptButtons buttons = EPromptButtons::Ok;
    EPromptIcon icon = EPromptIcon::None;
};

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // Shows the prompt and returns one of EPromptAnswer. May be called from
    // any thread; a windowed service shows it on the user-interface thread.
    virtual int Show(const SPrompt& prompt) = 0;
};

// Answers every prompt as if the user closed it: OK for OK, Cancel and No
// for questions. Used while no other service is installed.
class CSilentPrompts : public IPrompts {
public:
    int Show(const SPrompt& prompt) override;
    static int SafeAnswer(EPromptButtons buttons);
};

// A service for tests: it records every prompt and answers from a queue
// (then the safe answer). It installs itself while it lives.
class CScriptedPrompts : public IPrompts {
public:
    CScriptedPrompts();
    ~CScriptedPrompts() override;
    CScriptedPrompts(const CScriptedPrompts&) = delete;
    CScriptedPrompts& operator=(const CScriptedPrompts&) = delete;

    void QueueAnswer(int answer);
    int Show(const SPrompt& prompt) override;

    std::vector<SPrompt> Shown() const;
    QStringList ShownTexts() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<SPrompt> m_shown;
    IPrompts* m_previous = nullptr;
};

namespace vk {

IPrompts& Prompts();
// Installs `service` (nullptr: the silent one) and returns the one before.
IPrompts* SetPrompts(IPrompts* service);

// The caption of every message: string 128.
QString PromptCaption();

// Shows a prompt through the installed service, counted as open while it
// waits for its answer on the interface thread.
int ShowPrompt(const SPrompt& prompt);

// Whether a prompt is open on the interface thread: its answer is awaited in
// a nested event loop, where posted work runs too.
bool IsPromptOpen();
// Held while a prompt asked on another thread shows on the interface thread.
class CPromptOpen {
public:
    CPromptOpen();
    ~CPromptOpen();
    CPromptOpen(const CPromptOpen&) = delete;
    CPromptOpen& operator=(const CPromptOpen&) = delete;
};
// Posts `work` to `context`'s thread for when no prompt is open: once the
// last open one was answered and the code that asked it went on. Work that
// finds another prompt open by then waits again. Dropped with `context`.
void WhenNoPromptOpen(QObject* context, std::function<void()> work);

// Shows string-table text `stringId`.
int ShowMessage(int stringId, EPromptButtons buttons = EPromptButtons::Ok,
                EPromptIcon icon = EPromptIcon::None);
// Shows a formatted text.
int ShowText(const QString& text, EPromptButtons buttons = EPromptButtons::Ok,
             EPromptIcon icon = EPromptIcon::None);
// Shows string-table text `stringId` and under it the names of what it is
// about, one a line in quotes (the first few, then how many more): a
// question before something is deleted says what.
constexpr qsizetype kNamesListed = 5;
int ShowMessageNaming(int stringId, const QStringList& names, EPromptButtons buttons = EPromptButtons::YesNo,
                      EPromptIcon icon = EPromptIcon::Question);

} // namespace vk
