/*
 * Shows a prompt as a Qt message box and turns the button pressed into a prompt code. A call on
 * the application's thread opens the box directly, while one from another thread goes through the
 * unlock gate. With no application object nothing is shown and the safe answer for the buttons is
 * returned.
 */
#include "shell/MessageBoxPrompts.h"

#include "controls/UnlockGate.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

int CMessageBoxPrompts::Show(const SPrompt& prompt)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return CSilentPrompts::SafeAnswer(prompt.buttons);
    if (QThread::currentThread() == app->thread())
        return ShowOnGuiThread(prompt);
    // A worker's message waits while the program is locked.
    int answer = CSilentPrompts::SafeAnswer(prompt.buttons);
    // The lambda fills answer by reference. If it is dropped unrun, the safe answer set above
    // stands.
    vk::CallWhenUnlocked([&] {
        const vk::CPromptOpen open;
        answer = ShowOnGuiThread(prompt);
    });
    return answer;
}

int CMessageBoxPrompts::ShowOnGuiThread(const SPrompt& prompt)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(prompt.caption);
    // Plain text keeps Qt from reading markup into the message.
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt.text);
    switch (prompt.icon) {
    case EPromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case EPromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case EPromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case EPromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case EPromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (prompt.buttons) {
    case EPromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case EPromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case EPromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return kPromptOk;
    case QMessageBox::Yes: return kPromptYes;
    case QMessageBox::No: return kPromptNo;
    // Cancel lands here, as would a result not listed above: Yes/No prompts then give No, the
    // others Cancel.
    default: return prompt.buttons == EPromptButtons::YesNo ? kPromptNo : kPromptCancel;
    }
}
