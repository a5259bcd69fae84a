/*
 * Copies the session cookie in and out under its lock, and makes the shared state once without
 * ever destroying it, so threads still running at exit can use it.
 */
#include "core/AppState.h"

std::string CAppState::GetSessionCookie() const
{
    std::lock_guard<std::mutex> guard(m_cookieLock);
    return m_strSessionCookie;
}

void CAppState::SetSessionCookie(std::string cookie)
{
    std::lock_guard<std::mutex> guard(m_cookieLock);
    m_strSessionCookie = std::move(cookie);
}

CAppState* GetAppState()
{
    static CAppState* state = new CAppState();
    return state;
}
