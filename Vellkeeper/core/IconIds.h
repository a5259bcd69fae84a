// Icon ids: the program's own icons are 0 to 329 and stand at the same
// positions in the icon lists; the user's icons are numbered from 1001 and
// stored as "<id>.png" in the Icons folder of the data folder.
#pragma once

#include <QString>
#include <cstdint>

namespace vk {

constexpr int kBuiltInIconCount = 330;
// The first id the icon chooser gives an added picture; ids below 1000 are
// the program's and are never deleted.
constexpr int kFirstUserIconId = 1001;
constexpr int kUserIconFloor = 1000;
// The icon a new type gets.
constexpr int kNewTypeIconId = 24;

inline bool IsBuiltInIconId(int id) { return id >= 0 && id < kBuiltInIconCount; }
// The file of an icon id in the Icons folder ("1001.png").
QString IconFileName(int id);
// The id is a built-in icon, or a user icon whose file exists in the Icons
// folder.
bool IsUsableIconId(int id);
// An icon id that came from outside (a sync, an import): itself when usable,
// else the fallback.
int ClampIconId(int id, int fallback);
// Import files carry icon ids as 16 bits, in which -1 (no icon, as a type
// without one exports it) reads as 65535: that is no user icon's id.
inline int IconIdFrom16Bits(std::uint16_t id) { return id == 0xFFFF ? -1 : int(id); }

} // namespace vk
