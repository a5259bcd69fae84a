// A benchmark's own home: every file it makes (the wallets, the preferences,
// the named mutex) stays in one temporary folder, removed at its end.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace vkbench {

// Makes the folder, makes it HOME (no runtime folder of the user's), and
// gives wallet files `password`. Empty when the folder could not be made.
std::string MakeBenchHome(std::function<QString()> password);

} // namespace vkbench
