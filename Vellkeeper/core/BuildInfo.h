// The program's name and version as the build knows them.
#pragma once

namespace vk {
const char* ProgramVersion();
}
