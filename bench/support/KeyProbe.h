// What a keystroke's search needs of the wallet while other work runs
// beside it: a "key" thread takes the item lock every 2 ms, holds it briefly
// and keeps the slowest wait for it. Set against the same thread's slowest
// wait before the work, in the same run.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/DatabaseObj.h"

namespace vkbench {

class CKeyProbe
{
public:
    explicit CKeyProbe(CDatabaseObj& wallet) : m_wallet(wallet)
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                const auto asked = std::chrono::steady_clock::now();
                {
                    const auto lock = m_wallet.LockItems();
                    const double waited =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
                    m_slowest = std::max(m_slowest.load(), waited);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~CKeyProbe() { Stop(); }
    CKeyProbe(const CKeyProbe&) = delete;
    CKeyProbe& operator=(const CKeyProbe&) = delete;

    // The slowest wait in ms, once a key waiting now has had its turn.
    double Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_slowest.load();
    }

    // The slowest wait of a key thread running alone for `ms`.
    static double Idle(CDatabaseObj& wallet, int ms)
    {
        CKeyProbe idle(wallet);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return idle.Stop();
    }

private:
    CDatabaseObj& m_wallet;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_slowest{0};
    std::thread m_thread;
};

} // namespace vkbench
