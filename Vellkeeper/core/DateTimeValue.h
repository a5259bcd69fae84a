// A calendar date and time with the local UTC offset, converted between the
// three text forms dates are written in: the long English form ("January 05,
// 2013"), the ISO-like form with offset ("2013-01-05 14:30:00 +0100") and the
// month/day/year form ("1/5/2013"). All texts are 8-bit.
#pragma once

#include <string>
#include <string_view>

#include "core/SystemTime.h"

class CDateTimeValue
{
public:
    // Layout codes of the text constructor, and the code of "now".
    enum Code { kLongDate = 1, kISO = 2, kNow = 3, kSlashDate = 4 };

    // Empty: every field zero.
    CDateTimeValue() = default;
    // Parses text by layout; an unknown layout leaves the value empty.
    CDateTimeValue(std::string_view text, int layout);
    // kNow gives the current local time (milliseconds 0) and the zone's
    // offset; any other code gives the empty value.
    explicit CDateTimeValue(int code);

    void ParseISO(std::string_view text);
    void ParseLongDate(std::string_view text);
    void ParseSlashDate(std::string_view text);
    // The zone's standard offset, whatever daylight saving time is in force.
    void SetTimeZone();

    std::string FormatISO() const;
    std::string FormatLong() const;

    const SystemTime& Time() const { return m_time; }
    void SetTime(const SystemTime& time) { m_time = time; }
    // Hours and minutes as hhmm: +100 one hour east of UTC, -500 five west.
    int UtcOffset() const { return m_utcOffset; }
    void SetUtcOffset(int offset) { m_utcOffset = offset; }
    int Daylight() const { return m_daylight; }
    int DaylightBias() const { return m_daylightBias; }

private:
    SystemTime m_time;
    int m_utcOffset = 0;
    int m_daylight = 0;
    int m_daylightBias = 0;
};

// The one form a date-modified text from outside (an import, a received
// share) is kept in: read in the ISO-like layout when it is exactly as long
// as that layout, else in the long layout, and written in the long form. A
// text from which no whole date (day, month and year) reads is kept as it
// stands.
std::string DateModifiedLongForm(std::string_view text);

// 1 to 12 for an English month name in any letter case, else -1.
int MonthFromName(std::string_view name);
// The English name of month 1 to 12, else an empty string.
std::string MonthName(int month);
