/*
 * Runs a stored callback once on a Qt timer; each Start replaces both the callback and the running
 * countdown.
 */
#include "shell/FrameTimer.h"

CQtFrameTimer::CQtFrameTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_fire)
            m_fire();
    });
}

void CQtFrameTimer::Start(int milliseconds, std::function<void()> fire)
{
    m_fire = std::move(fire);
    m_timer.start(milliseconds);
}

void CQtFrameTimer::Stop() { m_timer.stop(); }
