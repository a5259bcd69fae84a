/*
 * Checks that CDateTimeValue reads three text layouts, writes two of them back and takes the
 * current time, and that month names convert both ways. Parsing runs off a table of inputs whose
 * year, month and day go through ExpectDate. Where the zone matters, a ScopedTZ at the top of the
 * loop body swaps TZ for one pass, so values that depend on it must be made after it. TZ belongs
 * to the whole process, so no other thread may read local time meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/DateTimeValue.h"

namespace {

class ScopedTZ
{
public:
    explicit ScopedTZ(const char* tz)
    {
        // The old text is copied before setenv, which may overwrite or free what getenv points at.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        // localtime_r need not read TZ again by itself; without tzset the previous zone could stay
        // in force.
        tzset();
    }
    ~ScopedTZ()
    {
        // An unset TZ means the system's zone and an empty one means UTC, so the two are told
        // apart on the way back.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

struct Ymd
{
    int y, m, d;
};

void ExpectDate(const CDateTimeValue& v, Ymd want, const std::string& what)
{
    EXPECT_EQ(v.Time().year, want.y) << what;
    EXPECT_EQ(v.Time().month, want.m) << what;
    EXPECT_EQ(v.Time().day, want.d) << what;
}

} // namespace

TEST(DateTimeValue, ParsesEachLayout)
{
    struct Case
    {
        const char* text;
        int layout;
        Ymd date;
    };
    // Input that cannot be read gives zero fields, not an error. An unknown month keeps the day
    // and year: the -1 of MonthFromName lands in the month as 65535, its unsigned 16-bit form.
    const Case cases[] = {
        {"January 05, 2013", CDateTimeValue::kLongDate, {2013, 1, 5}},
        {"january 5, 2013", CDateTimeValue::kLongDate, {2013, 1, 5}},
        {"DECEMBER 31,1999", CDateTimeValue::kLongDate, {1999, 12, 31}},
        {"1/5/2013", CDateTimeValue::kSlashDate, {2013, 1, 5}},
        {"12/31/1999", CDateTimeValue::kSlashDate, {1999, 12, 31}},
        {"2013-01-05 14:30:00 +0100", CDateTimeValue::kISO, {2013, 1, 5}},
        {"2013-01-05 14:30:00 +0100", 7, {0, 0, 0}},                      // unknown layout: empty
        {"Smarch 05, 2013", CDateTimeValue::kLongDate, {2013, 65535, 5}}, // unknown month
        {"", CDateTimeValue::kISO, {0, 0, 0}},
        {"garbage", CDateTimeValue::kSlashDate, {0, 0, 0}},
    };
    for (const auto& c : cases)
        ExpectDate(CDateTimeValue(c.text, c.layout), c.date, c.text);

    const CDateTimeValue iso("2013-01-05 14:30:59 -0500", CDateTimeValue::kISO);
    EXPECT_EQ(iso.Time().hour, 14);
    EXPECT_EQ(iso.Time().minute, 30);
    EXPECT_EQ(iso.Time().second, 59);
    EXPECT_EQ(iso.UtcOffset(), -500);
    // Year and offset are too large for their fields; the month between them must still come out
    // as 1.
    EXPECT_EQ(CDateTimeValue("9999999999999-1-1 0:0:0 +99999999999", CDateTimeValue::kISO).Time().month, 1);
}

TEST(DateTimeValue, FormatsAndRoundTripsInAnyZone)
{
    // Parsing and formatting carry the offset as written, never the local zone.
    for (const char* tz : {"EST5EDT,M3.2.0,M11.1.0", "IST-5:30"}) {
        ScopedTZ zone(tz);
        CDateTimeValue v;
        v.SetTime(SystemTime{2013, 1, 6, 5, 14, 30, 0, 0});
        EXPECT_EQ(v.FormatLong(), "January 05, 2013");
        struct Case
        {
            // Hours times 100 plus minutes, signed: 530 is +0530, five and a half hours, not 530
            // minutes.
            int offset;
            const char* iso;
        };
        for (const Case& c : {Case{-500, "2013-01-05 14:30:00 -0500"}, Case{100, "2013-01-05 14:30:00 +0100"},
                              Case{0, "2013-01-05 14:30:00 +0000"}, Case{530, "2013-01-05 14:30:00 +0530"}}) {
            v.SetUtcOffset(c.offset);
            EXPECT_EQ(v.FormatISO(), c.iso);
            EXPECT_EQ(CDateTimeValue(c.iso, CDateTimeValue::kISO).FormatISO(), c.iso);
        }
        CDateTimeValue noMonth;
        noMonth.SetTime(SystemTime{2013, 0, 0, 5, 0, 0, 0, 0});
        // Month 0 has an empty name, so the text starts with the space that would follow it.
        EXPECT_EQ(noMonth.FormatLong(), " 05, 2013");
        EXPECT_EQ(CDateTimeValue("march 7, 2020", CDateTimeValue::kLongDate).FormatLong(), "March 07, 2020");
    }
}

TEST(DateTimeValue, MonthNames)
{
    EXPECT_EQ(MonthFromName("September"), 9);
    EXPECT_EQ(MonthFromName("sEPTEMBER"), 9);
    EXPECT_EQ(MonthFromName("Sept"), -1);
    EXPECT_EQ(MonthFromName(""), -1);
    EXPECT_EQ(MonthName(1), "January");
    EXPECT_EQ(MonthName(12), "December");
    EXPECT_EQ(MonthName(0), "");
    EXPECT_EQ(MonthName(13), "");
}

TEST(DateTimeValue, NowCarriesTheStandardOffsetOfTheZone)
{
    struct Case
    {
        const char* tz;
        int offset;
        bool daylight;
    };
    // POSIX zone strings count westwards, so the sign turns round: IST-5:30 lies east and gives
    // 530.
    const Case cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", -500, true}, // five hours west, with daylight saving
        {"IST-5:30", 530, false},               // five and a half hours east
        {"UTC0", 0, false},
        {"NPT-5:45", 545, false},
    };
    for (const auto& c : cases) {
        ScopedTZ zone(c.tz);
        const CDateTimeValue now(CDateTimeValue::kNow);
        EXPECT_EQ(now.UtcOffset(), c.offset) << c.tz;
        // Expected true for EST5EDT on whatever day this runs: the flag tells that the zone has
        // daylight saving, not that it is in force now. The offset likewise stays -500 in summer.
        EXPECT_EQ(now.Daylight() != 0, c.daylight) << c.tz;
        EXPECT_EQ(now.Time().milliseconds, 0);

        // The fields are the local time of that zone.
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        EXPECT_EQ(now.Time().year, local.tm_year + 1900) << c.tz;
        EXPECT_EQ(now.Time().day, local.tm_mday) << c.tz;
        // The clock is read a second time here, so a minute may have passed; counting minutes of
        // the day lets 13:59 and 14:00 differ by 1.
        EXPECT_NEAR(now.Time().hour * 60 + now.Time().minute, local.tm_hour * 60 + local.tm_min, 1) << c.tz;
    }
    EXPECT_EQ(CDateTimeValue(5).Time().year, 0); // any other code: empty
}
