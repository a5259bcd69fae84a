/*
 * Checks CINIAppPrefs against a real Preferences.ini in a temporary home. Values go in through a
 * setter and are looked up both by the getter and in the file itself, or go in as raw text through
 * Store and are read by the getter. That way the key names and the stored form are pinned down as
 * well as the round trip, and a profile written earlier stays readable. One prefs object lives
 * through each test while the file changes beneath it, so its getters have to follow the file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/INIAppPrefs.h"
#include "support/TempHome.h"

namespace {

class PrefsTest : public ::testing::Test {
protected:
    vktest::TempHome home;
    // Members are built in the order they are declared: path needs home, and prefs needs path.
    std::string path = home.Base() + "/Preferences.ini";
    CINIAppPrefs prefs{QString::fromStdString(path)};

    // The body is one or more key=value lines, each with its own line end; the section header is
    // put before it here.
    void Store(const std::string& body) { vktest::WriteFile(path, "[Preferences]\n" + body); }
};

// One integer-like preference: its key, getter, setter, default and a value
// that differs from the default.
struct IntKey {
    const char* key;
    std::function<int(CINIAppPrefs&)> get;
    std::function<void(CINIAppPrefs&, int)> set;
    int defaultValue;
    // Were it equal to the default, a setter that does nothing would pass the round trip.
    int sample;
};

}  // namespace

TEST_F(PrefsTest, EveryKeyReadsItsDefaultAndRoundTripsItsSetter)
{
    // Some entries share a getter: the bool argument picks key15 or key16, and key54 or key38. The
    // two splitter widths are set by one call, so each lambda first reads both and hands the other
    // back unchanged; setting key68 to 340 then keeps the 210 under key67. SetLocalPasswordCheck
    // takes no value and can only switch on, which is why its sample is 1.
    const IntKey keys[] = {
        {"key05", &CINIAppPrefs::GetSortColumn, &CINIAppPrefs::SetSortColumn, 0, 3},
        {"key06", [](CINIAppPrefs& p) { return int(p.GetLocalPasswordCheck()); },
         [](CINIAppPrefs& p, int) { p.SetLocalPasswordCheck(); }, 0, 1},
        {"key10", &CINIAppPrefs::GetAutoLockMinutes, &CINIAppPrefs::SetAutoLockMinutes, 10, 25},
        {"key15", [](CINIAppPrefs& p) { return p.GetWiFiSyncMode(false); },
         [](CINIAppPrefs& p, int v) { p.SetWiFiSyncMode(v, false); }, 2, 0},
        {"key16", [](CINIAppPrefs& p) { return p.GetWiFiSyncMode(true); },
         [](CINIAppPrefs& p, int v) { p.SetWiFiSyncMode(v, true); }, 2, 1},
        {"key24", [](CINIAppPrefs& p) { return int(p.GetAutoSubmitWebLogins()); },
         [](CINIAppPrefs& p, int v) { p.SetAutoSubmitWebLogins(v); }, 0, 1},
        {"key26", [](CINIAppPrefs& p) { return int(p.GetPlayLockSound()); },
         [](CINIAppPrefs& p, int v) { p.SetPlayLockSound(v); }, 1, 0},
        {"key27", [](CINIAppPrefs& p) { return int(p.GetClearFiltersOnExit()); },
         [](CINIAppPrefs& p, int v) { p.SetClearFiltersOnExit(v); }, 1, 0},
        {"key29", [](CINIAppPrefs& p) { return int(p.GetClearClipboardOnExit()); },
         [](CINIAppPrefs& p, int v) { p.SetClearClipboardOnExit(v); }, 0, 1},
        {"key31", [](CINIAppPrefs& p) { return int(p.GetAutoFillWebLogins()); },
         [](CINIAppPrefs& p, int v) { p.SetAutoFillWebLogins(v); }, 0, 1},
        {"key37", &CINIAppPrefs::GetUnlockMethod, &CINIAppPrefs::SetUnlockMethod, 0, 1},
        {"key38", [](CINIAppPrefs& p) { return p.GetSyncTime(true); },
         [](CINIAppPrefs& p, int v) { p.SetSyncTime(v, true); }, 0, 1700000000},
        {"key39", &CINIAppPrefs::GetPasswordChanged, &CINIAppPrefs::SetPasswordChanged, 0, 1},
        {"key40", &CINIAppPrefs::GetAuthStatus, &CINIAppPrefs::SetAuthStatus, -10, 13},
        {"key42", &CINIAppPrefs::GetSyncMethod, &CINIAppPrefs::SetSyncMethod, 0, 2},
        {"key45", &CINIAppPrefs::GetTwoFactorUid, &CINIAppPrefs::SetTwoFactorUid, 0, -123456789},
        {"key46", &CINIAppPrefs::GetTwoFactorEnabled, &CINIAppPrefs::SetTwoFactorEnabled, 0, 1},
        {"key47", &CINIAppPrefs::GetTwoFactorVerified, &CINIAppPrefs::SetTwoFactorVerified, 0, 1},
        {"key51", &CINIAppPrefs::GetReceivedRecordsTime, &CINIAppPrefs::SetReceivedRecordsTime, 0, 1600000000},
        {"key53", &CINIAppPrefs::GetGeneratorCharClasses, &CINIAppPrefs::SetGeneratorCharClasses, 15, 5},
        {"key54", [](CINIAppPrefs& p) { return p.GetSyncTime(false); },
         [](CINIAppPrefs& p, int v) { p.SetSyncTime(v, false); }, 0, 1650000000},
        {"key55", &CINIAppPrefs::GetCloudSetupPending, &CINIAppPrefs::SetCloudSetupPending, 0, 1},
        {"key56", &CINIAppPrefs::GetGeneratorLength, &CINIAppPrefs::SetGeneratorLength, 8, 24},
        {"key61", &CINIAppPrefs::GetLastBackupTime, &CINIAppPrefs::SetLastBackupTime, 0, 1690000000},
        {"key62", &CINIAppPrefs::GetBackupIntervalDays, &CINIAppPrefs::SetBackupIntervalDays, 1, 7},
        {"key63", &CINIAppPrefs::GetLastAutoBackupTime, &CINIAppPrefs::SetLastAutoBackupTime, 0, 1691000000},
        {"key64", &CINIAppPrefs::GetAutoBackup, &CINIAppPrefs::SetAutoBackup, 1, 0},
        {"key65", &CINIAppPrefs::GetActiveView, &CINIAppPrefs::SetActiveView, 0, 5},
        {"key66", &CINIAppPrefs::GetSortDescending, &CINIAppPrefs::SetSortDescending, 0, 1},
        {"key67", [](CINIAppPrefs& p) { int a, b; p.GetSplitterWidths(a, b); return a; },
         [](CINIAppPrefs& p, int v) { int a, b; p.GetSplitterWidths(a, b); p.SetSplitterWidths(v, b); }, 0, 210},
        {"key68", [](CINIAppPrefs& p) { int a, b; p.GetSplitterWidths(a, b); return b; },
         [](CINIAppPrefs& p, int v) { int a, b; p.GetSplitterWidths(a, b); p.SetSplitterWidths(a, v); }, 0, 340},
        {"key69", &CINIAppPrefs::GetCompactView, &CINIAppPrefs::SetCompactView, 0, 1},
        {"key72", &CINIAppPrefs::GetOfflineMode, &CINIAppPrefs::SetOfflineMode, 0, 1},
    };
    struct TextKey {
        const char* key;
        std::function<QString(CINIAppPrefs&)> get;
        std::function<void(CINIAppPrefs&, const QString&)> set;
    };
    const TextKey texts[] = {
        {"key07", &CINIAppPrefs::GetAccountUuid, [](CINIAppPrefs& p, const QString& v) { p.SetAccountUuid(v); }},
        {"key17", &CINIAppPrefs::GetAccountEmail, &CINIAppPrefs::SetAccountEmail},
        {"key20", &CINIAppPrefs::GetDataFolder, [](CINIAppPrefs& p, const QString& v) { p.SetDataFolder(v); }},
        {"key21", &CINIAppPrefs::GetBackupFolder, [](CINIAppPrefs& p, const QString& v) { p.SetBackupFolder(v); }},
        {"key57", &CINIAppPrefs::GetCachedDashboardRecords, &CINIAppPrefs::SetCachedDashboardRecords},
        {"key58", &CINIAppPrefs::GetCachedBackupList, &CINIAppPrefs::SetCachedBackupList},
    };

    // A fresh profile: every getter answers its default and no file appears.
    for (const auto& k : keys)
        EXPECT_EQ(k.get(prefs), k.defaultValue) << k.key;
    for (const auto& t : texts)
        EXPECT_TRUE(t.get(prefs).isEmpty()) << t.key;
    EXPECT_EQ(prefs.GetTypeFilter(), CUID::AllItems());
    EXPECT_EQ(prefs.GetCategoryFilter(), CUID::AllItems());
    EXPECT_TRUE(prefs.GetAutoLockEnabled());
    SDisplayFont font;
    // With no stored font the getter returns false, so a caller has to bring its own font.
    EXPECT_FALSE(prefs.GetDisplayFont(font));
    EXPECT_FALSE(std::filesystem::exists(path));

    // Each setter is read back by its getter and lands under its own key.
    for (const auto& k : keys) {
        k.set(prefs, k.sample);
        EXPECT_EQ(k.get(prefs), k.sample) << k.key;
        // A reader opened anew after each set sees what is on disk, so a setter must have written
        // the file by the time it returns. The fallback 12345 is no entry's sample, so a missing
        // key cannot pass for a stored one.
        platform::IniFile ini(path);
        EXPECT_EQ(ini.GetInt("Preferences", k.key, 12345), k.sample) << k.key;
    }
    for (const auto& t : texts) {
        // The key's name is part of the value, so a text stored under another key shows up; the
        // accented letter checks that the encoding survives the file.
        const QString value = QStringLiteral("v\u00e9 %1").arg(QString::fromLatin1(t.key));
        t.set(prefs, value);
        EXPECT_EQ(t.get(prefs), value) << t.key;
    }
    CUID uid;
    const std::uint8_t bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    uid = CUID(bytes);
    prefs.SetTypeFilter(uid);
    prefs.SetCategoryFilter(CUID::AllItems());
    EXPECT_EQ(prefs.GetTypeFilter(), uid);
    EXPECT_EQ(prefs.GetCategoryFilter(), CUID::AllItems());
    const std::string file = vktest::ReadFile(path);
    // The eight bytes are written in order as upper-case hex digits, 0x12 first. The line end in
    // the searched text makes sure nothing follows the sixteenth digit.
    EXPECT_NE(file.find("Key02=123456789ABCDEF0\n"), std::string::npos);
    EXPECT_NE(file.find("key03=000000000000FFFF\n"), std::string::npos);
}

TEST_F(PrefsTest, StoredValuesReadTheWayTheProgramAlwaysReadThem)
{
    struct Case {
        const char* stored;
        std::function<int(CINIAppPrefs&)> get;
        int expected;
    };
    // The flags do not agree on what 2 means: key06 takes it as on, key24 and key09 as off. A
    // key14 of 30 wins over key10 for the minutes and turns locking on although key09 is 0.
    // Numbers are read from the front: " 3days" gives 3, "weekly" has no digits and gives 0, and
    // 99999999999 stops at INT32_MAX. An empty value counts as missing and gives the default, 1
    // for key62. Key names match in either case.
    const Case cases[] = {
        {"key16=-1", [](CINIAppPrefs& p) { return p.GetWiFiSyncMode(true); }, 2},
        {"key16=5", [](CINIAppPrefs& p) { return p.GetWiFiSyncMode(true); }, 5},
        {"key15=-1", [](CINIAppPrefs& p) { return p.GetWiFiSyncMode(false); }, 2},
        {"key24=2", [](CINIAppPrefs& p) { return int(p.GetAutoSubmitWebLogins()); }, 0},
        {"key06=2", [](CINIAppPrefs& p) { return int(p.GetLocalPasswordCheck()); }, 1},
        {"key14=30\nkey10=60\nkey09=0", [](CINIAppPrefs& p) { return p.GetAutoLockMinutes(); }, 30},
        {"key14=30\nkey10=60\nkey09=0", [](CINIAppPrefs& p) { return int(p.GetAutoLockEnabled()); }, 1},
        {"key14=999\nkey09=0", [](CINIAppPrefs& p) { return int(p.GetAutoLockEnabled()); }, 0},
        {"key09=2", [](CINIAppPrefs& p) { return int(p.GetAutoLockEnabled()); }, 0},
        {"key62=weekly", &CINIAppPrefs::GetBackupIntervalDays, 0},
        {"key62=", &CINIAppPrefs::GetBackupIntervalDays, 1},
        {"key62= 3days", &CINIAppPrefs::GetBackupIntervalDays, 3},
        {"key61=", &CINIAppPrefs::GetLastBackupTime, 0},
        {"key63=99999999999", &CINIAppPrefs::GetLastAutoBackupTime, INT32_MAX},
        {"KEY40=-3", &CINIAppPrefs::GetAuthStatus, -3},
    };
    for (const auto& c : cases) {
        // Each case brings its own file, so a getter that kept an earlier answer would fail the
        // next case.
        Store(std::string(c.stored) + "\n");
        EXPECT_EQ(c.get(prefs), c.expected) << c.stored;
    }

    // An empty filter must come out as AllItems, the same as a missing one, and not as an id of
    // zeros.
    Store("Key02=\nkey03=000000000000FFFF\n");
    EXPECT_EQ(prefs.GetTypeFilter(), CUID::AllItems());
    EXPECT_EQ(prefs.GetCategoryFilter(), CUID::AllItems());
}

TEST_F(PrefsTest, FailedUnlockCountStopsAtTen)
{
    prefs.SetFailedUnlockCount(10);
    // One past the limit: the stored count has to stay 10. It is read from the file with fallback
    // 0, so a count that was never written fails too.
    prefs.SetFailedUnlockCount(11);
    platform::IniFile ini(path);
    EXPECT_EQ(ini.GetInt("Preferences", "key33", 0), 10);
}

TEST_F(PrefsTest, DeviceIdIsMadeOnceAndKept)
{
    const std::string first = prefs.GetDeviceId();
    // Has to stop here when empty, because std::stol below throws on a text without digits.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos) << first;
    // The id is decimal text that fits in 16 unsigned bits.
    EXPECT_LE(std::stol(first), 65535);
    EXPECT_EQ(prefs.GetDeviceId(), first);

    // An id already in the file is handed out as it stands, not made anew.
    Store("key73=4242\n");
    EXPECT_EQ(prefs.GetDeviceId(), "4242");
}

TEST_F(PrefsTest, DisplayFontKeepsItsLayoutAndRejectsDamage)
{
    SDisplayFont font;
    // A negative height shows the byte order: -16 is FFFFFFF0 as 32 bits, so stored low byte first
    // it begins with F0FFFFFF.
    font.lfHeight = -16;
    font.lfWeight = 700;
    font.lfItalic = 1;
    font.lfCharSet = 0xEE;
    const std::u16string face = u"Open Sans \u00e9";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    prefs.SetDisplayFont(font);

    SDisplayFont back;
    ASSERT_TRUE(prefs.GetDisplayFont(back));
    EXPECT_TRUE(back == font);
    // Little-endian fields, then the checksum byte: 92 bytes, 186 digits.
    platform::IniFile ini(path);
    const std::string text = ini.GetString("Preferences", "key13", "");
    // Both the substr and the index 185 below rely on this length: 92 bytes of fields and one of
    // checksum, two digits each.
    ASSERT_EQ(text.size(), 186u);
    EXPECT_EQ(text.substr(0, 8), "F0FFFFFF");

    std::string damaged = text;
    // Changes the last digit, the low half of the checksum byte, to one that surely differs; the
    // fields themselves stay intact.
    damaged[185] = damaged[185] == '0' ? '1' : '0';
    Store("key13=" + damaged + "\n");
    SDisplayFont untouched;
    // Set beforehand to show that a refused font leaves the caller's struct as it was.
    untouched.lfWeight = 400;
    EXPECT_FALSE(prefs.GetDisplayFont(untouched));
    EXPECT_EQ(untouched.lfWeight, 400);
}

TEST_F(PrefsTest, CachedRepliesStayWholeAndOnOneLine)
{
    // Thousands of characters, so that a read through a buffer of fixed size would show as a cut
    // text.
    const QString reply = QStringLiteral("{\r\n \"bkupList\": [\n") + QString(9000, u'x') + QStringLiteral("]}");
    prefs.SetCachedBackupList(reply);
    prefs.SetCachedDashboardRecords(QString(5000, u'd'));
    QString expected = reply;
    // The pair goes first, so that \r\n becomes one space; the other way round the \r would be
    // left behind. The single \n after the bracket becomes a space of its own.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
    EXPECT_EQ(prefs.GetCachedBackupList(), expected);
    EXPECT_EQ(prefs.GetCachedDashboardRecords().size(), 5000);

    // A folder with a line break would change the file's meaning: refused.
    ASSERT_TRUE(prefs.SetDataFolder(QStringLiteral("/data/a")));
    EXPECT_FALSE(prefs.SetDataFolder(QStringLiteral("/data\n[Preferences]\nkey06=1")));
    EXPECT_EQ(prefs.GetDataFolder(), QStringLiteral("/data/a"));
    // Written as given, the folder's last line would have been read as key06=1 and switched this
    // on.
    EXPECT_FALSE(prefs.GetLocalPasswordCheck());
}
