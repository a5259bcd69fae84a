// The program's built-in resources (images, sound, tables) are compiled into
// the program. Everything that reads them calls EnsureResources first, so
// they are registered even when nothing else pulled them into the link.
#pragma once

#include <QByteArray>
#include <QString>

namespace vk {

void EnsureResources();

// The bytes of a built-in resource (":/png/418", ":/csv/384", ...); empty
// when there is no such resource.
QByteArray LoadResourceBytes(const QString& path);

} // namespace vk
