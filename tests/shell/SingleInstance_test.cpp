// One running program per user: the second claim fails and calls the first
// forward; once the first is gone the name is free again. Also with the
// program itself started twice as two processes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/SingleInstance.h"
#include "support/QtTestApp.h"
#include "support/TempHome.h"

namespace {

TEST(SingleInstance, SecondClaimFailsAndCallsTheFirstForward)
{
    vktest::TempHome home;
    const QString name = QString::fromStdString(home.Base()) + QStringLiteral("/instance");
    auto first = std::make_unique<CSingleInstance>(name);
    ASSERT_TRUE(first->Claim());
    QSignalSpy forward(first.get(), &CSingleInstance::bringToFrontRequested);

    CSingleInstance second(name);
    EXPECT_FALSE(second.Claim());
    EXPECT_TRUE(forward.wait(3000));

    first.reset();
    CSingleInstance third(name);
    EXPECT_TRUE(third.Claim());
}

// The program on a fresh home waits in its first-run dialog; a second start
// of it ends at once and quietly, and the first keeps running.
TEST(SingleInstance, TheProgramStartedTwiceRunsOnce)
{
    vktest::TempHome home;
    const QString runtime = QString::fromStdString(home.Base()) + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.Home()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = vktest::BinDir() + QStringLiteral("/Vellkeeper");
    const QString instance = runtime + QStringLiteral("/VellkeeperMutex-") + QString::number(::getuid());

    auto start = [&](QProcess& process) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
        return process.waitForStarted(10000);
    };
    QProcess first;
    ASSERT_TRUE(start(first));
    for (int i = 0; i < 600 && !(QFile::exists(instance + QStringLiteral(".lock")) &&
                                 QFile::exists(instance + QStringLiteral(".sock")));
         ++i)
        QTest::qWait(50);
    ASSERT_TRUE(QFile::exists(instance + QStringLiteral(".sock"))) << "the first start never claimed";

    QProcess second;
    ASSERT_TRUE(start(second));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Once the first is gone (even killed), the next start is the one.
    first.kill();
    first.waitForFinished(10000);
    QProcess third;
    ASSERT_TRUE(start(third));
    EXPECT_FALSE(third.waitForFinished(3000));
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(10000);
}

// The running program writes no core file, whatever limit it was started
// with, and its instance lock is the user's alone, whatever the umask.
TEST(SingleInstance, TheRunningProgramKeepsItsSecretsToItself)
{
    vktest::TempHome home;
    const QString runtime = QString::fromStdString(home.Base()) + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.Home()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString instance = runtime + QStringLiteral("/VellkeeperMutex-") + QString::number(::getuid());

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier([] {
        ::umask(022);
        rlimit core{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &core) != 0) {
            ::getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    });
    program.start(vktest::BinDir() + QStringLiteral("/Vellkeeper"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    for (int i = 0; i < 600 && !QFile::exists(instance + QStringLiteral(".sock")); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(QFile::exists(instance + QStringLiteral(".sock"))) << "the program never claimed";

    QFile limits(QStringLiteral("/proc/%1/limits").arg(program.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    QString coreLine;
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            coreLine = QString::fromLatin1(line).simplified();
    EXPECT_EQ(coreLine, QStringLiteral("Max core file size 0 0 bytes"));

    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(instance + QStringLiteral(".lock")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    program.kill();
    program.waitForFinished(10000);
}

} // namespace
