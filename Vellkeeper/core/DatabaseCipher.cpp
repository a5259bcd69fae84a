/*
 * Keeps one Blowfish schedule per process behind a mutex; each request reads the password anew
 * through the registered source and compares it with the cached one.
 */
#include "core/DatabaseCipher.h"

#include <mutex>

#include "core/Blowfish.h"
#include "core/PasswordKey.h"

namespace {

struct Cache
{
    std::mutex lock;
    std::function<QString()> source;
    QString password;
    std::shared_ptr<const CBlowfish> schedule;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

} // namespace

void SetDatabasePasswordSource(std::function<QString()> source)
{
    Cache& c = TheCache();
    std::lock_guard guard(c.lock);
    // The cached schedule stays, since the next request compares passwords anyway.
    c.source = std::move(source);
}

std::shared_ptr<const CBlowfish> GetDatabaseCipher()
{
    Cache& c = TheCache();
    std::function<QString()> source;
    {
        std::lock_guard guard(c.lock);
        source = c.source;
    }
    // Read the password outside the lock: the source may take the wallet's own.
    const QString password = source ? source() : QString();
    std::lock_guard guard(c.lock);
    // The null test matters on the first call: an empty password equals the initial one, yet no
    // schedule exists.
    if (!c.schedule || c.password != password) {
        const std::string key = PasswordKeyBytes(password);
        c.schedule = std::make_shared<const CBlowfish>(key.data(), key.size());
        c.password = password;
    }
    return c.schedule;
}
