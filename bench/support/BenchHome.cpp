/*
 * Points HOME at a fresh temporary folder before setting the database password source.
 */
#include "support/BenchHome.h"

#include <stdlib.h>

#include <filesystem>
#include <utility>

#include "core/DatabaseCipher.h"

namespace vkbench {

std::string MakeBenchHome(std::function<QString()> password)
{
    std::string base = (std::filesystem::temp_directory_path() / "vkbench-XXXXXX").string();
    // mkdtemp fills in the X's inside base itself, so base then names the real folder.
    if (!::mkdtemp(base.data()))
        return {};
    ::setenv("HOME", base.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    SetDatabasePasswordSource(std::move(password));
    return base;
}

} // namespace vkbench
