// One running program per user: the second claim fails and calls the first
// forward; once the first is gone the name is free again.
#include <QSignalSpy>
#include <QTest>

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

} // namespace
