// The process-wide holder of the master password's key schedule, which the
// handheld sync sets and copies into its own contexts.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

class CBlowfish;

class CMasterPwdMgr
{
public:
    static std::shared_ptr<CMasterPwdMgr> GetInstance();

    // Replaces the schedule with one made from the text's bytes; an empty text
    // leaves none.
    void SetPassword(std::string_view ansiText);

    // The current schedule, or none. A schedule handed out stays valid for its
    // user after a later SetPassword.
    std::shared_ptr<const CBlowfish> GetSchedule() const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const CBlowfish> m_schedule;
};
