/*
 * Shares one installed import interface between threads under a mutex.
 */
#include "exchange/ImportUi.h"

#include <mutex>

#include "res/Prompts.h"

namespace {

std::mutex g_lock;
std::shared_ptr<IImportUi> g_ui;

}  // namespace

void SetImportUi(std::shared_ptr<IImportUi> ui)
{
    std::lock_guard guard(g_lock);
    g_ui = std::move(ui);
}

std::shared_ptr<IImportUi> GetImportUi()
{
    std::lock_guard guard(g_lock);
    // The returned copy keeps the object alive if another is installed meanwhile; null before the
    // first install.
    return g_ui;
}

void ShowExchangeMessage(int stringId)
{
    vk::ShowMessage(stringId, EPromptButtons::Ok, EPromptIcon::Warning);
}
