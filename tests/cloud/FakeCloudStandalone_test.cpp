/*
 * Runs the fake cloud service as a separate process twice over one folder and checks that an
 * account saved in the first run can still log in during the second. StandaloneFake stands for one
 * run: its constructor spawns the program and waits for the address it writes, its destructor
 * stops it and checks how it ended. The runs share only that folder, so the client is pointed at
 * each run's address anew.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CloudFixture.h"

extern char** environ;

using namespace cloudtest;

namespace {

// The standalone fake service as `make run` starts it.
class StandaloneFake
{
public:
    StandaloneFake(const std::string& folder) : m_addressFile(folder + "/address")
    {
        // An address left by an earlier run would end the wait below at once, with a port that run
        // no longer serves.
        std::remove(m_addressFile.c_str());
        const std::string program = std::string(VK_TEST_BINARY_DIR) + "/bin/vk-fake-cloud";
        std::vector<std::string> args = {program,           "--state",      folder + "/state.json",
                                         "--tls-dir",       folder + "/tls", "--address-file",
                                         m_addressFile};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        m_ok = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // Waits at most 500 times 10 ms, about five seconds; an address still empty after that
        // tells the test that the start failed.
        for (int i = 0; m_ok && i < 500 && m_address.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(m_addressFile);
            std::getline(in, m_address);
        }
    }
    ~StandaloneFake()
    {
        // Without a child m_pid is still -1, and kill with -1 would signal every process this user
        // may signal.
        if (!m_ok)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A process ended by the signal itself does not count as exited, so the service
                // has to handle SIGTERM and return 0.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service did not stop cleanly";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the service ignored SIGTERM";
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    const std::string& Address() const { return m_address; }

private:
    std::string m_addressFile;
    std::string m_address;
    pid_t m_pid = -1;
    bool m_ok = false;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(CloudTest, StandaloneServiceKeepsItsAccountsBetweenRuns)
{
    const std::string folder = home.Base() + "/fake-cloud";
    std::filesystem::create_directories(folder);
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("newcomer@example.com"));

    const auto pointAt = [&](const std::string& address) {
        CCloudSettings settings;
        settings.baseAddress = address;
        settings.caFile = folder + "/tls/ca.pem";
        SetCloudSettings(settings);
    };
    {
        StandaloneFake fake(folder);
        ASSERT_FALSE(fake.Address().empty());
        EXPECT_EQ(fake.Address().rfind("https://127.0.0.1:", 0), 0u);
        pointAt(fake.Address());
        EXPECT_EQ(Cloud().SaveUser(QStringLiteral("first secret"), QString(), 0), 1);
        EXPECT_EQ(Cloud().Login(QStringLiteral("first secret")), 1);
    }
    // Read after the block has stopped the service. Finding the e-mail shows that the file was
    // read: ReadAll gives an empty string for a missing one, and no secret would be found in that
    // either.
    const std::string state = ReadAll(folder + "/state.json");
    EXPECT_NE(state.find("newcomer@example.com"), std::string::npos);
    EXPECT_EQ(state.find("first secret"), std::string::npos);  // only a salted hash is kept
    {
        StandaloneFake fake(folder);  // a new port, the same authority and accounts
        ASSERT_FALSE(fake.Address().empty());
        pointAt(fake.Address());
        EXPECT_EQ(Cloud().Login(QStringLiteral("first secret")), 1);
        EXPECT_EQ(Cloud().Login(QStringLiteral("wrong")), 4);
    }
}
