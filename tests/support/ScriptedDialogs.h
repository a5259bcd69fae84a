// Drives the program's modal dialogs in tests: every dialog run through
// vk::RunModal takes the next scripted step, which must be for a dialog of
// the expected class. The step is given the shown dialog and acts on it like
// a user (typing, clicking); the dialog's result is what it ended with, or
// Rejected when the step left it open (the user closed it).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <typeinfo>
#include <vector>

#include "controls/ModalRunner.h"

namespace vktest {

class ScriptedDialogs {
public:
    ScriptedDialogs()
    {
        m_previous = vk::SetModalRunner([this](QDialog& dialog) { return Run(dialog); });
    }
    ~ScriptedDialogs() { vk::SetModalRunner(m_previous); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    template <class Dialog>
    void Add(std::function<void(Dialog&)> act)
    {
        m_steps.push_back({typeid(Dialog).name(), [act](QDialog& d) {
                               if (auto* typed = dynamic_cast<Dialog*>(&d))
                                   act(*typed);
                           }});
    }
    // The dialog is closed by the user without its button.
    template <class Dialog>
    void Close()
    {
        Add<Dialog>([](Dialog&) {});
    }

    // Class names of the dialogs shown, in order.
    const std::vector<QString>& Shown() const { return m_shown; }
    bool AllUsed() const { return m_steps.empty(); }

private:
    struct Step {
        const char* type;
        std::function<void(QDialog&)> act;
    };

    int Run(QDialog& dialog)
    {
        m_shown.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        if (m_steps.empty()) {
            ADD_FAILURE() << "no scripted step for " << dialog.metaObject()->className();
            return QDialog::Rejected;
        }
        Step step = m_steps.front();
        m_steps.pop_front();
        if (std::string(step.type) != typeid(dialog).name()) {
            ADD_FAILURE() << "expected another dialog than " << dialog.metaObject()->className();
            return QDialog::Rejected;
        }
        dialog.setResult(0);
        dialog.show();
        QApplication::processEvents();
        step.act(dialog);
        QApplication::processEvents();
        const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
        dialog.hide();
        return result;
    }

    std::deque<Step> m_steps;
    std::vector<QString> m_shown;
    vk::ModalRunner m_previous;
};

} // namespace vktest
