#include <gtest/gtest.h>

#include "platform/PresentPages.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

namespace {

long ThreadFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

}  // namespace

// Pages made present are not faulted in one by one when written, and keep
// what they held; only the pages wholly inside the range are made present.
TEST(PresentPages, WrittenPagesOfARangeMadePresentTakeNoFaultEach)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 64;
    const auto map = [&] {
        void* memory = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : static_cast<unsigned char*>(memory);
    };
    // The faults of writing one byte on each page but the first and last.
    const auto writeInner = [&](unsigned char* bytes) {
        const long before = ThreadFaults();
        for (std::size_t p = 1; p + 1 < kPages; ++p)
            bytes[p * page + 7] = 1;
        return ThreadFaults() - before;
    };
    unsigned char* fresh = map();
    unsigned char* present = map();
    ASSERT_TRUE(fresh && present);
    present[page + 5] = 42;
    // Off the pages' bounds at both ends: the two outer pages are left.
    if (!platform::MakePagesPresent(present + 1, kPages * page - 2)) {
        ::munmap(fresh, kPages * page);
        ::munmap(present, kPages * page);
        GTEST_SKIP() << "this kernel cannot make pages present";
    }
    const long freshFaults = writeInner(fresh);
    const long presentFaults = writeInner(present);
    EXPECT_GE(freshFaults, static_cast<long>(kPages - 2)) << "each fresh page faults when first written";
    // A sanitizer's own bookkeeping may fault a few pages of its own.
    EXPECT_LT(presentFaults, freshFaults / 4);
    EXPECT_EQ(present[page + 5], 42) << "what the pages held stays";
    const long before = ThreadFaults();
    present[0] = 1;
    present[(kPages - 1) * page] = 1;
    EXPECT_GE(ThreadFaults() - before, 2) << "the outer pages were only partly inside the range";
    EXPECT_FALSE(platform::MakePagesPresent(present + 1, page - 2)) << "no whole page inside";
    ::munmap(fresh, kPages * page);
    ::munmap(present, kPages * page);
}
