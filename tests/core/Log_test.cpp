/*
 * Drives the log writer and checks the text it leaves behind. Two tests set the program path,
 * write through WriteLog, clear the path again and then read the log file back line by line; the
 * third checks a formatted line alone. The program path and the environment variables belong to
 * the whole process, so each test clears or puts back what it set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "core/Log.h"

namespace {

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Log, EntriesAreStampedLinesBesideTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string program = dir.path().toStdString() + "/Vellkeeper";
    SetLogProgramPath(program);

    WriteLog("first failure");
    WriteLog("second failure\n"); // brings its own line end: no blank line
    SetLogProgramPath({});

    const auto lines = Lines(program + ".log");
    ASSERT_EQ(lines.size(), 2u);
    // regex_match must cover the whole line, so the capture is the bare message: "12:34:56 UTC -
    // first failure" gives "first failure".
    const std::regex stamped(R"(\d\d:\d\d:\d\d \S* - (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamped)) << lines[0];
    EXPECT_EQ(m[1], "first failure");
    ASSERT_TRUE(std::regex_match(lines[1], m, stamped)) << lines[1];
    EXPECT_EQ(m[1], "second failure");
}

TEST(Log, FallsBackToStateFolderWhenProgramFolderIsUnwritable)
{
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    // Copied into a string before setenv runs, since the pointer getenv returns may no longer hold
    // afterwards.
    const std::string old = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    setenv("XDG_STATE_HOME", state.path().toStdString().c_str(), 1);
    SetLogProgramPath("/nonexistent-folder/for-sure/Vellkeeper");

    WriteLog("database did not open");

    SetLogProgramPath({});
    if (old.empty())
        unsetenv("XDG_STATE_HOME");
    else
        setenv("XDG_STATE_HOME", old.c_str(), 1);

    const auto lines = Lines(state.path().toStdString() + "/vellkeeper/Vellkeeper.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" - database did not open"), std::string::npos);
}

TEST(Log, FormatUsesTheLocalZone)
{
    setenv("TZ", "UTC0", 1);
    // Makes the C library read the new TZ; without it the zone of an earlier call could remain in
    // use.
    tzset();
    EXPECT_TRUE(std::regex_match(FormatLogLine("x"), std::regex(R"(\d\d:\d\d:\d\d UTC - x)")));
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_TRUE(std::regex_match(FormatLogLine("x"), std::regex(R"(\d\d:\d\d:\d\d EST - x)")));
    unsetenv("TZ");
    tzset();
}
