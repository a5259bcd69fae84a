#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/NamedMutex.h"

using namespace std::chrono_literals;
using platform::NamedMutex;

namespace {

class NamedMutexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vk-mutex-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string m_folder;
};

}  // namespace

TEST_F(NamedMutexTest, RecursiveForItsThreadExclusiveForOthers)
{
    NamedMutex mutex("Shared", m_folder);
    NamedMutex sameName("Shared", m_folder);
    ASSERT_TRUE(mutex.Lock(100ms));
    ASSERT_TRUE(sameName.Lock(0ms));  // the owning thread may take it again, under any object

    bool otherGotIt = true;
    std::thread([&] {
        NamedMutex theirs("Shared", m_folder);
        otherGotIt = theirs.Lock(50ms);
    }).join();
    EXPECT_FALSE(otherGotIt);

    sameName.Unlock();
    mutex.Unlock();
    std::atomic<bool> taken{false};
    std::thread([&] {
        NamedMutex theirs("Shared", m_folder);
        taken = theirs.Lock(50ms);
        if (taken)
            theirs.Unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST_F(NamedMutexTest, ExcludesOtherProcessesThroughTheLockFile)
{
    NamedMutex mutex("Shared", m_folder);
    // Another process's hold is an flock on another open of the same file.
    const int fd = open(mutex.LockFilePath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex.TryLockFor(120ms), NamedMutex::EResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);

    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        flock(fd, LOCK_UN);
    });
    EXPECT_TRUE(mutex.Lock(2000ms));
    release.join();

    // While we hold it, the other side cannot.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
    mutex.Unlock();
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST_F(NamedMutexTest, UnusableLockFileOrNameIsNeverOwnership)
{
    std::filesystem::create_directory(m_folder + "/Taken.lock");  // cannot be opened as a file
    struct Case { std::string name, folder; };
    const Case cases[] = {
        {"Taken", m_folder}, {"Missing", m_folder + "/no/such/folder"}, {"../Escape", m_folder},
        {"..", m_folder},    {"", m_folder},
    };
    for (const auto& c : cases) {
        NamedMutex mutex(c.name, c.folder);
        EXPECT_FALSE(mutex.Lock(20ms)) << c.name;
        // Told apart from a wait that ran out: waiting longer would not help.
        EXPECT_EQ(mutex.TryLockFor(20ms), NamedMutex::EResult::NoLockFile) << c.name;
    }
    // A folder that can never be made, whoever runs the test: one under a
    // regular file.
    std::ofstream(m_folder + "/plain") << "x";
    NamedMutex underFile("Fine", m_folder + "/plain/sub");
    EXPECT_EQ(underFile.LockFolder(), m_folder + "/plain/sub");
    EXPECT_EQ(underFile.TryLockFor(20ms), NamedMutex::EResult::NoLockFile);
    NamedMutex fine("Fine", m_folder);
    EXPECT_EQ(fine.LockFilePath(), m_folder + "/Fine.lock");
    EXPECT_TRUE(fine.Lock(20ms));
    fine.Unlock();
}
