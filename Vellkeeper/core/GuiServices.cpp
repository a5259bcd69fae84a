/*
 * Keeps the installed service object behind a mutex; GetGuiServices returns a shared_ptr copy,
 * which stays valid after a later SetGuiServices.
 */
#include "core/GuiServices.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<IGuiServices> g_services;
}  // namespace

void SetGuiServices(std::shared_ptr<IGuiServices> services)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_services = std::move(services);
}

std::shared_ptr<IGuiServices> GetGuiServices()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_services;
}
