/*
 * Checks IniFile on real files in a temporary folder. Tests put raw bytes in the file and read
 * them through the getters, or write through IniFile and compare the resulting bytes, values or
 * file mode. Several rewrite or remove the file behind a living IniFile object, so a getter has to
 * answer from the file as it is at the call and not from an earlier reading. Refused input is
 * followed by a read that shows the old content still stands.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/IniFile.h"
#include "support/TempHome.h"

using platform::IniFile;
using vktest::ReadFile;
using vktest::WriteFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Declared before path, whose initializer uses it; members are initialized in this order.
    vktest::TempHome home;
    std::string path = home.Base() + "/Preferences.ini";
};

// Puts the FF FE mark first, then each unit low byte first: U+00E9 becomes E9 00.
std::string Utf16LeWithBom(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

}  // namespace

TEST_F(IniFileTest, ReadsFilesInEveryEncodingAndSpelling)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cases spell the same two values differently, so one set of expectations serves them all.
    // A lone E9 byte is not valid UTF-8 and is read as Windows-1252, coming back as C3 A9. Blanks
    // and one pair of quotes around a value are dropped, and key17 under [other] must not be
    // picked up.
    const Case cases[] = {
        {"windows-1252 with CRLF", "[Preferences]\r\nkey17=caf\xE9@example.org\r\nkey20=  \"/data/x\"  \r\n"},
        {"utf-8", "[Preferences]\nkey17=caf\xC3\xA9@example.org\nkey20='/data/x'\n"},
        {"utf-8 with BOM", "\xEF\xBB\xBF[Preferences]\nkey17 = caf\xC3\xA9@example.org\nkey20=/data/x\n"},
        {"utf-8 with the mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[Preferences]\nkey17=caf\xC3\xA9@example.org\nkey20=/data/x\n"},
        {"utf-16le with BOM", Utf16LeWithBom(u"[Preferences]\r\nkey17=caf\u00e9@example.org\r\nkey20=/data/x\r\n")},
        {"mixed-case names", "; comment\n[other]\nkey17=no\n[  PREFERENCES ]\nKEY17=caf\xC3\xA9@example.org\nKey20=/data/x\n"},
    };
    IniFile ini(path);
    for (const auto& c : cases) {
        WriteFile(path, c.bytes);
        EXPECT_EQ(ini.GetString("Preferences", "key17", ""), "caf\xC3\xA9@example.org") << c.name;
        EXPECT_EQ(ini.GetString("preferences", "KEY20", ""), "/data/x") << c.name;
        EXPECT_EQ(ini.GetString("Preferences", "key99", "dflt"), "dflt") << c.name;
    }
}

TEST_F(IniFileTest, IntegersFollowTheProfileRules)
{
    struct Case {
        const char* stored;  // nullptr: key missing
        int expected;
    };
    // A missing or empty value gives the default, 77, but text without leading digits gives 0.
    // Reading stops at the first character that is no digit, so "12abc" is 12. 4294967295 is 2^32
    // - 1 and wraps to -1 in 32 bits.
    const Case cases[] = {
        {nullptr, 77}, {"", 77}, {"-1", -1}, {"  42  ", 42}, {"12abc", 12},
        {"abc", 0},    {"+7", 7}, {"\"5\"", 5}, {"4294967295", -1}, {"-2147483648", INT32_MIN},
    };
    IniFile ini(path);
    for (const auto& c : cases) {
        WriteFile(path, c.stored ? std::string("[S]\nk=") + c.stored + "\n" : "[S]\n");
        EXPECT_EQ(ini.GetInt("S", "k", 77), c.expected) << (c.stored ? c.stored : "(missing)");
    }
    std::filesystem::remove(path);
    EXPECT_EQ(ini.GetInt("S", "k", -10), -10);
}

TEST_F(IniFileTest, WritesKeepEverythingElseAndProduceUtf8)
{
    WriteFile(path, Utf16LeWithBom(u"; kept\r\n[Other]\r\na=1\r\n\r\n[Preferences]\r\nKEY05=3\r\nname=\u00e9\r\n\r\n[Tail]\r\nz=9\r\n"));
    IniFile ini(path);
    // The line is changed in place and keeps the file's spelling, KEY05, though the caller wrote
    // key05.
    ASSERT_TRUE(ini.WriteString("preferences", "key05", "4"));
    // A new key goes after the section's last entry, before the blank line that parts it from
    // [Tail].
    ASSERT_TRUE(ini.WriteString("Preferences", "key06", "1"));
    ASSERT_TRUE(ini.WriteString("New", "x", "y"));
    ASSERT_TRUE(ini.DeleteKey("Other", "a"));
    // Deleting a key that is not there counts as success.
    EXPECT_TRUE(ini.DeleteKey("Other", "missing"));

    // The UTF-16 file comes out as UTF-8 without a mark and with LF line ends. [Other] keeps its
    // header though its only key is gone, and [New] is added at the end after a blank line.
    EXPECT_EQ(ReadFile(path),
              "; kept\n[Other]\n\n[Preferences]\nKEY05=4\nname=\xC3\xA9\nkey06=1\n\n[Tail]\nz=9\n\n[New]\nx=y\n");
    EXPECT_EQ(ini.GetInt("Preferences", "key05", 0), 4);
    EXPECT_EQ(ini.GetString("Tail", "z", ""), "9");
}

TEST_F(IniFileTest, CreatesTheFileOnFirstWriteOnlyWhereItsFolderExists)
{
    IniFile ini(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(ini.WriteString("Preferences", "key06", "1"));
    EXPECT_EQ(ReadFile(path), "[Preferences]\nkey06=1\n");

    // Only the file is created on demand; a missing folder makes the write fail and is not made.
    IniFile nowhere(home.Base() + "/missing/Preferences.ini");
    EXPECT_FALSE(nowhere.WriteString("Preferences", "key06", "1"));
    EXPECT_FALSE(std::filesystem::exists(home.Base() + "/missing"));
}

TEST_F(IniFileTest, LongValuesComeBackWholeAndLineBreaksCannotBreakTheFile)
{
    IniFile ini(path);
    const std::string longText(70000, 'j');
    ASSERT_TRUE(ini.WriteString("Preferences", "key58", longText));
    EXPECT_EQ(ini.GetString("Preferences", "key58", ""), longText);

    ASSERT_TRUE(ini.WriteString("Preferences", "key17", "a@b.c"));
    // Stored as it is, this value would add a second section holding key06=1; the read of key06 at
    // the end shows that it did not.
    EXPECT_FALSE(ini.WriteString("Preferences", "key17", "x\n[Preferences]\nkey06=1"));
    // The length is given because the literal would otherwise end at the NUL, leaving a valid "x".
    EXPECT_FALSE(ini.WriteString("Preferences", "key17", std::string("x\0y", 3)));
    // A key with '=', a section with ']' and an empty key could not be read back under the same
    // name.
    EXPECT_FALSE(ini.WriteString("Preferences", "key=06", "1"));
    EXPECT_FALSE(ini.WriteString("Pref]x", "key06", "1"));
    EXPECT_FALSE(ini.WriteString("Preferences", "", "1"));
    EXPECT_EQ(ini.GetString("Preferences", "key17", ""), "a@b.c");
    EXPECT_EQ(ini.GetInt("Preferences", "key06", 0), 0);
}

TEST_F(IniFileTest, StructsRoundTripAndRejectDamage)
{
    IniFile ini(path);
    const unsigned char data[5] = {0x00, 0x7F, 0x80, 0xFF, 0x10};
    ASSERT_TRUE(ini.WriteStruct("Preferences", "key13", data, sizeof data));
    // Two hex digits a byte, then a checksum byte, the low eight bits of the sum: 00+7F+80+FF+10 =
    // 20E, so 0E.
    EXPECT_EQ(ini.GetString("Preferences", "key13", ""), "007F80FF100E");

    unsigned char out[5] = {};
    ASSERT_TRUE(ini.GetStruct("Preferences", "key13", out, sizeof out));
    EXPECT_EQ(0, std::memcmp(out, data, sizeof data));

    // In turn: a wrong checksum, no checksum, a byte too many, a digit that is not hex, and
    // nothing at all.
    const char* damaged[] = {"007F80FF100F", "007F80FF10", "007F80FF100E00", "007G80FF100E", ""};
    for (const char* text : damaged) {
        ASSERT_TRUE(ini.WriteString("Preferences", "key13", text));
        unsigned char untouched[5] = {1, 2, 3, 4, 5};
        EXPECT_FALSE(ini.GetStruct("Preferences", "key13", untouched, sizeof untouched)) << text;
        // A failed read must leave the caller's buffer alone.
        EXPECT_EQ(untouched[0], 1) << text;
    }
    EXPECT_FALSE(ini.GetStruct("Preferences", "nothing", out, sizeof out));
}

TEST_F(IniFileTest, ConcurrentWritersNeverLoseOrCorruptEntries)
{
    WriteFile(path, "[Preferences]\nkeep=yes\n");
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};

    // Reads all through the writes. If a write emptied the file before filling it again, "keep"
    // would now and then be missing here.
    std::thread reader([&] {
        IniFile ini(path);
        while (!done) {
            if (ini.GetString("Preferences", "keep", "") != "yes")
                failed = true;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            IniFile ini(path);  // each thread its own object, as two callers would
            for (int r = 0; r < kRounds; ++r) {
                // Each writer has a key of its own, t0 to t7, in the one shared file. Were reading
                // and rewriting not a single locked step, one writer would put back an old value
                // of another's key.
                if (!ini.WriteString("Preferences", "t" + std::to_string(t), std::to_string(r)))
                    failed = true;
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // Set only after the writers have ended, so the reader covers every write.
    done = true;
    reader.join();

    EXPECT_FALSE(failed);
    IniFile ini(path);
    // The last round writes 39; a lost key would read as -1.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ini.GetInt("Preferences", "t" + std::to_string(t), -1), kRounds - 1);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // The entry named "home" is not counted, so a leftover temporary or lock file would raise the
    // count above 1.
    for (const auto& e : std::filesystem::directory_iterator(home.Base()))
        entries += e.path().filename() != "home";
    EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, EveryWriteLeavesTheFileTheUsersAlone)
{
    // The preferences name the account: an older file's wider mode is not
    // carried over, but a file made read-only stays so.
    struct Case {
        mode_t before;  // 0: no file yet
        mode_t after;
    };
    // For an existing file the result is the old mode cut to the owner's read and write bits: 0755
    // & 0600 = 0600, 0444 & 0600 = 0400.
    const Case cases[] = {{0, 0600}, {0644, 0600}, {0666, 0600}, {0755, 0600}, {0600, 0600}, {0444, 0400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Clears the last case's file, whose mode would otherwise carry over into this one.
        std::filesystem::remove(path);
        if (c.before != 0) {
            WriteFile(path, "[Preferences]\n");
            // chmod sets the exact mode, where creating a file would be subject to the umask.
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        IniFile ini(path);
        // Must succeed for the 0444 file too, which an ordinary user could not open for writing.
        ASSERT_TRUE(ini.WriteString("Preferences", "key17", "a@b.c"));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(ini.GetString("Preferences", "key17", ""), "a@b.c");
    }
}
