/*
 * Returns the version string that the build supplies as VK_PROGRAM_VERSION.
 */
#include "core/BuildInfo.h"

namespace vk {
const char* ProgramVersion() { return VK_PROGRAM_VERSION; }
}
