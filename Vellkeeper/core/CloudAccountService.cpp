/*
 * Keeps the installed cloud service behind a mutex; callers get their own shared_ptr, so replacing
 * it leaves a running call's object alive.
 */
#include "core/CloudAccountService.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<ICloudAccountService> g_service;
} // namespace

void SetCloudAccountService(std::shared_ptr<ICloudAccountService> service)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_service = std::move(service);
}

std::shared_ptr<ICloudAccountService> GetCloudAccountService()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_service;
}
