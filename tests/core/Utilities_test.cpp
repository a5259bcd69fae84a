/*
 * Checks the helpers of CUtilities and the CRegistry store behind the autostart setting, from
 * e-mail syntax and text conversion to file sizes, dates and the reaction to a removed drive.
 * CRegistry keeps each value as a desktop entry file, so the tests reach the same data through the
 * classes and by reading the file. Tests that touch the user's folders create a TempHome first.
 * The connectivity probe and the GUI services are process-wide hooks, which a test replaces with
 * fakes and resets to null at its end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "core/GuiServices.h"
#include "core/Registry.h"
#include "core/Utilities.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

TEST(Utilities, IsValidEmail)
{
    struct Case {
        // A std::string can hold a zero byte. The last case gives its length, 15, explicitly,
        // because a plain literal would end after the "a" and test a different address.
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"john.smith@mail.example.com", true},
        {"a@b.c", true},
        {"user+tag@example.org", true},
        {"\"john\\ doe\"@example.com", true},    // escaped blank inside quotes
        {"\"john\".smith@example.com", true},     // quoted part followed by "."
        {"\"a\\\"b\"@example.com", true},        // escaped quote
        {"", false},
        {"user@localhost", false},               // no dot in the domain
        {"user@example.com.", false},
        {"user@.example.com", false},
        {"user@example..com", false},
        {"john.@example.com", false},
        {"@example.com", false},
        {"user@", false},
        {"no-at-sign.example.com", false},
        {"a@b@example.com", false},
        {"a b@example.com", false},
        {"a(b)@example.com", false},
        {"\"john doe\"@example.com", false},     // a bare blank is not printable
        {"\"open@example.com", false},           // quote never closed
        {"\"a\"b@example.com", false},           // nothing may follow the quote but "." or "@"
        {"j\xC3\xB6rg@example.com", false},      // bytes above 127
        {"jorg@ex\xE4mple.com", false},
        {"jorg@example.co\x7F", false},
        {std::string("a\0b@example.com", 15), false},
    };
    const CUtilities* u = CUtilities::GetInstance();
    for (const auto& c : cases)
        EXPECT_EQ(u->IsValidEmail(c.text), c.valid) << c.text;
}

TEST(Utilities, AutostartEntryWritesReadsAndDeletes)
{
    vktest::TempHome home;
    const CUtilities* u = CUtilities::GetInstance();
    const std::string entry = home.Home() + "/.config/autostart/vellkeeper.desktop";
    // Only .config is made here. The autostart folder below it has to come from SetRunAtStartup
    // itself.
    fs::create_directories(home.Home() + "/.config");

    EXPECT_FALSE(u->IsRunAtStartup());
    u->SetRunAtStartup(true);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(u->IsRunAtStartup());
    const std::string text = vktest::ReadFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);

    // The program's path in another letter case reads as not set; switching
    // on rewrites it exactly.
    const QString upper = u->GetModulePath().toUpper();
    // This opens the same store that SetRunAtStartup writes to, so the test can plant a wrong path
    // under the program's own value name.
    CRegistry run = CRegistry::CurrentUserRun();
    ASSERT_TRUE(run.Open());
    ASSERT_TRUE(run.WriteString(QStringLiteral("Vellkeeper"), upper));
    EXPECT_FALSE(u->IsRunAtStartup());
    u->SetRunAtStartup(true);
    EXPECT_TRUE(u->IsRunAtStartup());

    u->SetRunAtStartup(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(u->IsRunAtStartup());
}

TEST(Registry, ValuesSurviveQuotingAndMissingValuesLeaveTheOutputAlone)
{
    vktest::TempHome home;
    CRegistry key(QString::fromStdString(home.Base()), QStringLiteral("autostart"));
    QString out = QStringLiteral("untouched");
    EXPECT_FALSE(key.ReadString(QStringLiteral("App"), out));  // not open
    ASSERT_TRUE(key.Open());
    EXPECT_FALSE(key.ReadString(QStringLiteral("App"), out));
    // A failed read must not touch the output, so a caller can put a default there beforehand.
    EXPECT_EQ(out, QStringLiteral("untouched"));
    EXPECT_FALSE(key.DeleteValue(QStringLiteral("App")));

    // Blanks, percent signs, quotes, dollar signs, backticks and backslashes have a special
    // meaning in the Exec line of a desktop entry, so each must be escaped on writing and restored
    // on reading. The empty value comes last because the file check after the loop looks at what
    // it left behind.
    const QString values[] = {
        QStringLiteral("/opt/vell keeper/bin/Vellkeeper"),
        QStringLiteral("/home/x/100%/\"q\"/$HOME/`b`/back\\slash/Vellkeeper"),
        QStringLiteral("/plain/Vellkeeper"),
        QString(),
    };
    for (const QString& v : values) {
        ASSERT_TRUE(key.WriteString(QStringLiteral("App"), v)) << v.toStdString();
        QString back = QStringLiteral("x");
        ASSERT_TRUE(key.ReadString(QStringLiteral("App"), back)) << v.toStdString();
        EXPECT_EQ(back, v);
    }
    const std::string text = vktest::ReadFile(home.Base() + "/autostart/app.desktop");
    // An empty value is stored as a quoted empty string, which keeps it apart from a missing
    // value: reading it succeeds.
    EXPECT_NE(text.find("Exec=\"\"\n"), std::string::npos) << text;

    // A line break would end the Exec line and turn the rest into a key of its own, here
    // Hidden=true, so the write is refused.
    EXPECT_FALSE(key.WriteString(QStringLiteral("App"), QStringLiteral("/x\nHidden=true")));
    // The value name becomes the file name, as "App" gives app.desktop, so a name that would lead
    // out of the folder is refused.
    EXPECT_FALSE(key.WriteString(QStringLiteral("../evil"), QStringLiteral("/x")));
    EXPECT_TRUE(key.DeleteValue(QStringLiteral("App")));
    key.Close();
    EXPECT_FALSE(key.WriteString(QStringLiteral("App"), QStringLiteral("/x")));

    CRegistry missing(QString::fromStdString(home.Base() + "/nowhere"), QStringLiteral("autostart"));
    EXPECT_FALSE(missing.Open());
}

TEST(Utilities, FileSizesAre64Bit)
{
    vktest::TempHome home;
    const CUtilities* u = CUtilities::GetInstance();
    const std::string big = home.Base() + "/big.bin";
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 2^32 + 5 is 4294967301. Cut to 32 bits it would read as 5, which would also fail the
    // comparison with 1048576 below.
    const off_t size = (off_t(1) << 32) + 5;  // sparse: no real disk space
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_EQ(u->GetFileSize(QString::fromStdString(big)), std::uint64_t(size));
    EXPECT_GT(u->GetFileSize(QString::fromStdString(big)), 1048576u);
    EXPECT_EQ(u->GetFileSize(QString::fromStdString(home.Base() + "/missing")), 0u);
}

TEST(Utilities, TextDatesAndVersion)
{
    const CUtilities* u = CUtilities::GetInstance();
    // Four bytes make three characters: "a", a zero character and U+00E9 from the pair C3 A9. The
    // conversion has to go by length, not stop at the zero.
    const std::string withNul("a\0\xC3\xA9", 4);
    EXPECT_EQ(u->Utf8ToWide(withNul), QString(QStringLiteral("a")) + QChar(0) + QChar(0xE9));
    EXPECT_EQ(u->WideToUtf8(u->Utf8ToWide(withNul)), withNul);
    EXPECT_TRUE(u->Utf8ToWide("").isEmpty());

    EXPECT_EQ(u->GetMonthAbbreviation(1), "Jan");
    EXPECT_EQ(u->GetMonthAbbreviation(12), "Dec");
    EXPECT_EQ(u->GetMonthAbbreviation(0), "");
    EXPECT_EQ(u->GetMonthAbbreviation(13), "");

    vktest::ScopedEnv env;
    env.Set("TZ", "UTC-2");  // POSIX sign: two hours east of UTC
    ::tzset();
    // The value is marked as local time, but its date and clock fields are taken as UTC. Two hours
    // added to 23:30 on 31 January give 01:30 on 1 February, so day and month both have to carry
    // over.
    const QDateTime utc(QDate(2024, 1, 31), QTime(23, 30), Qt::LocalTime);
    const QDateTime local = u->VariantTimeToLocal(utc);
    EXPECT_EQ(local.date(), QDate(2024, 2, 1));
    EXPECT_EQ(local.time(), QTime(1, 30));
    EXPECT_FALSE(u->VariantTimeToLocal(QDateTime()).isValid());

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(u->GetAppVersion())
                    .hasMatch())
        << u->GetAppVersion().toStdString();
    EXPECT_FALSE(u->GetComputerName().isEmpty());
    QString text = QStringLiteral("name: ");
    // The name is added to the text already there. It starts after the last slash and keeps both
    // extensions, and the dot in the folder name plays no part.
    u->AppendFileNameAndExt(QStringLiteral("/a.b/c/report.tar.gz"), text);
    EXPECT_EQ(text, QStringLiteral("name: report.tar.gz"));
}

TEST(Utilities, ConnectivityAndWindowServicesAreInjectable)
{
    CUtilities* u = CUtilities::GetInstance();
    CUtilities::SetConnectivityProbe([] { return false; });
    EXPECT_FALSE(u->IsInternetConnected());
    CUtilities::SetConnectivityProbe([] { return true; });
    EXPECT_TRUE(u->IsInternetConnected());
    CUtilities::SetConnectivityProbe(nullptr);

    // Without the interface code the window operations decline.
    SetGuiServices(nullptr);
    // A leftover path must not look like a choice: after both calls have declined, it has to be
    // empty.
    QString path = QStringLiteral("stale");
    EXPECT_FALSE(u->BrowseForFolder(nullptr, QStringLiteral("t"), path));
    EXPECT_FALSE(u->ShowFileDialog(true, nullptr, QStringLiteral("t"), QString(), path, QString()));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(u->IsFontInstalled());

    struct Fake : IGuiServices {
        bool BrowseForFolder(QObject*, const QString&, QString& p) override { p = QStringLiteral("/picked"); return true; }
        bool ShowFileDialog(bool, QObject*, const QString&, const QString&, QString& p, const QString& init) override
        {
            // Building the path from init shows that the starting folder is passed through to the
            // service.
            p = init + QStringLiteral("/file.vkx");
            return true;
        }
        bool IsFontInstalled() override { return true; }
        // The answer differs from IsFontInstalled, so a call forwarded to the wrong method would
        // show up.
        bool InstallAppFont() override { return false; }
        void OpenWithShell(const QString&) override {}
        void ShowMessage(const QString&) override {}
        void BeginWaitCursor() override {}
        void EndWaitCursor() override {}
    };
    SetGuiServices(std::make_shared<Fake>());
    EXPECT_TRUE(u->BrowseForFolder(nullptr, QStringLiteral("t"), path));
    EXPECT_EQ(path, QStringLiteral("/picked"));
    EXPECT_TRUE(u->ShowFileDialog(false, nullptr, QString(), QString(), path, QStringLiteral("/home")));
    EXPECT_EQ(path, QStringLiteral("/home/file.vkx"));
    EXPECT_TRUE(u->IsFontInstalled());
    EXPECT_FALSE(u->InstallAppFont());
    SetGuiServices(nullptr);
}

TEST(Utilities, PreviousVersionDataIsTheOldFolderUnderDocuments)
{
    vktest::TempHome home;
    const CUtilities* u = CUtilities::GetInstance();
    EXPECT_FALSE(u->PreviousVersionDataExists());
    // An empty folder is enough; no data file has to be inside it.
    fs::create_directories(home.Home() + "/Documents/Merrowfell/Vellkeep");
    EXPECT_TRUE(u->PreviousVersionDataExists());
}

TEST(Utilities, RemovalOfTheProgramsDriveEndsTheEventLoop)
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are declared before it.
    int argc = 1;
    char name[] = "core_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CUtilities* u = CUtilities::GetInstance();
    QObject owner;
    ASSERT_TRUE(u->RegisterDeviceNotify(&owner));

    std::string table;
    {
        std::ifstream in("/proc/self/mountinfo");
        table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Tells a requested quit from a loop that would run on. A quit makes exec() return 0, while
    // the timer ends an idle loop after 300 ms with code 1, so the test cannot hang.
    const auto loopEndsByItself = [&app] {
        bool timedOut = false;
        QTimer::singleShot(300, &app, [&] {
            timedOut = true;
            app.exit(1);
        });
        return app.exec() == 0 && !timedOut;
    };

    // Another drive going away: the program's mount is still listed.
    EXPECT_TRUE(u->OnVolumeRemoved(table));
    EXPECT_FALSE(loopEndsByItself());

    // The program's own mount missing from the table: quit.
    EXPECT_TRUE(u->OnVolumeRemoved("1 0 0:1 / /nothing-here rw - tmpfs none rw\n"));
    // OnVolumeRemoved runs before exec() here, and a direct quit without a running loop has no
    // effect in Qt. The request therefore has to be queued for the loop to find when it starts.
    EXPECT_TRUE(loopEndsByItself());
}
