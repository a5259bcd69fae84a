#include "controls/ModalRunner.h"

#include <QDialog>

#include <mutex>

namespace {

std::mutex g_lock;
vk::ModalRunner g_runner;

} // namespace

namespace vk {

int RunModal(QDialog& dialog)
{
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
