// After DisableCoreDumps the process writes no core file and is not
// dumpable. Run in a child, so the test program itself is left as it was.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/CoreDumps.h"

TEST(CoreDumps, OffForTheWholeProcess)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A limit of its own first, so that turning it off shows.
        rlimit some{};
        ::getrlimit(RLIMIT_CORE, &some);
        some.rlim_cur = some.rlim_max;
        ::setrlimit(RLIMIT_CORE, &some);
        const bool set = platform::DisableCoreDumps();
        rlimit after{1, 1};
        ::getrlimit(RLIMIT_CORE, &after);
        const bool ok = set && after.rlim_cur == 0 && after.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
