#include "devicesync/SyncController.h"

#include "core/AppPrefMgr.h"
#include "core/FolderHelpers.h"

bool CSyncController::BackupDataFolder(const QString& folder)
{
    const QString data = CAppPrefMgr::GetInstance()->GetDataFolder();
    return !data.isEmpty() && CopyFolderTree(data, folder) == 0;
}

void CSyncController::SetProgressWindowFactory(ProgressWindowFactory factory)
{
    std::lock_guard guard(m_factoryLock);
    m_progressFactory = std::move(factory);
}

CSyncController::CProgressWindowScope::CProgressWindowScope(CSyncController& controller) : m_controller(controller)
{
    ProgressWindowFactory factory;
    {
        std::lock_guard guard(controller.m_factoryLock);
        factory = controller.m_progressFactory;
    }
    if (factory)
        m_window = factory();
    controller.SetNotifyWindow(m_window.get());
}

CSyncController::CProgressWindowScope::~CProgressWindowScope()
{
    m_controller.RemoveNotifyWindow(m_window.get());
}
