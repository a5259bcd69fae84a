// One running program per user: the second claim fails and calls the first
// forward; once the first is gone the name is free again. Also with the
// program itself started twice as two processes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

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

} // namespace
