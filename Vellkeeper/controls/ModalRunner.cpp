#include "controls/ModalRunner.h"

#include <QDialog>

#include <mutex>

#include "controls/ProgramEnd.h"

namespace {

std::mutex g_lock;
vk::ModalRunner g_runner;

} // namespace

namespace vk {

int RunModal(QDialog& dialog)
{
    // A program that is ending shows no more dialogs: the one that would
    // come next answers as if it were closed.
    if (IsProgramEnding())
        return QDialog::Rejected;
    ModalRunner runner;
    {
        std::lock_guard lock(g_lock);
        runner = g_runner;
    }
    return runner ? runner(dialog) : dialog.exec();
}

ModalRunner SetModalRunner(ModalRunner runner)
{
    std::lock_guard lock(g_lock);
    std::swap(g_runner, runner);
    return runner;
}

} // namespace vk
