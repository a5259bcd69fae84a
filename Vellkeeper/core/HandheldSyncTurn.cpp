#include "core/HandheldSyncTurn.h"

#include "core/DatabaseObj.h"
#include "res/StringTable.h"

#include <atomic>
#include <thread>

namespace {

constexpr int kMsgHandheldSyncRunning = 451;
constexpr int kMsgWalletBusy = 452;

std::mutex g_holderLock;
// The thread holding the turn and its wallet's path; no path while free.
std::thread::id g_holder;
QString g_holderPath;

std::shared_mutex g_iconFiles;

std::atomic<int> g_conversations{0};

} // namespace

CHandheldSyncTurn::CHandheldSyncTurn(std::shared_ptr<CDatabaseObj> wallet, std::chrono::milliseconds wait)
    : m_wallet(std::move(wallet))
{
    if (!m_wallet)
        return;
    m_lock = m_wallet->TryLockChanges(wait);
    if (!m_lock.owns_lock())
        return;
    {
        std::lock_guard guard(g_holderLock);
        g_holder = std::this_thread::get_id();
        g_holderPath = m_wallet->GetPath();
    }
    // A single item's write checks for the turn and commits under the item
    // lock: one that began before the turn was taken is over once this hold
    // comes, so the sync's read finds it in the file.
    (void)m_wallet->LockItems();
}

CHandheldSyncTurn::~CHandheldSyncTurn()
{
    if (!m_lock.owns_lock())
        return;
    {
        std::lock_guard guard(g_holderLock);
        g_holder = {};
        g_holderPath.clear();
    }
    m_lock.unlock();
}

bool CHandheldSyncTurn::IsTaken()
{
    std::lock_guard guard(g_holderLock);
    return g_holder != std::thread::id();
}

bool CHandheldSyncTurn::IsTakenElsewhere(const QString& path)
{
    std::lock_guard guard(g_holderLock);
    return g_holder != std::thread::id() && g_holder != std::this_thread::get_id() && g_holderPath == path;
}

CHandheldConversationMark::CHandheldConversationMark()
{
    ++g_conversations;
}

CHandheldConversationMark::~CHandheldConversationMark()
{
    --g_conversations;
}

bool CHandheldConversationMark::IsOpen()
{
    return g_conversations.load() > 0;
}

bool PasswordChangeAllowedByHandhelds()
{
    return !CHandheldSyncTurn::IsTaken() && !CHandheldConversationMark::IsOpen();
}

std::shared_lock<std::shared_mutex> CIconFilesTurn::ForExchange()
{
    return std::shared_lock(g_iconFiles);
}

std::unique_lock<std::shared_mutex> CIconFilesTurn::TryForEdit()
{
    return std::unique_lock(g_iconFiles, std::try_to_lock);
}

QString HandheldSyncRunningMessage()
{
    return CStringTable::Get(kMsgHandheldSyncRunning);
}

QString WalletBusyMessage()
{
    return CStringTable::Get(kMsgWalletBusy);
}
