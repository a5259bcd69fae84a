/*
 * Holds one immutable key schedule behind a shared pointer that is swapped and copied under a
 * lock.
 */
#include "core/MasterPwdMgr.h"

#include "core/Blowfish.h"

std::shared_ptr<CMasterPwdMgr> CMasterPwdMgr::GetInstance()
{
    static const auto instance = std::make_shared<CMasterPwdMgr>();
    return instance;
}

void CMasterPwdMgr::SetPassword(std::string_view ansiText)
{
    // Built before the lock is taken, so readers don't wait for the key set-up.
    std::shared_ptr<const CBlowfish> schedule;
    if (!ansiText.empty())
        schedule = std::make_shared<const CBlowfish>(ansiText);
    std::lock_guard guard(m_lock);
    m_schedule = std::move(schedule);
}

std::shared_ptr<const CBlowfish> CMasterPwdMgr::GetSchedule() const
{
    std::lock_guard guard(m_lock);
    return m_schedule;
}
