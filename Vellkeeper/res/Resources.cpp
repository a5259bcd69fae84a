#include "res/Resources.h"

#include <QFile>

#include <mutex>

// Q_INIT_RESOURCE names a function of the global namespace.
static void InitVellkeeperResources()
{
    Q_INIT_RESOURCE(vellkeeper);
}

namespace vk {

void EnsureResources()
{
    static std::once_flag once;
    std::call_once(once, InitVellkeeperResources);
}

QByteArray LoadResourceBytes(const QString& path)
{
    EnsureResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace vk
