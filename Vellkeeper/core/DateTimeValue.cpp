/*
 * Reads dates by cutting the text at fixed delimiters and turning each piece into a number, then
 * writes them back from the same stored fields. The parsers reject nothing: a missing or
 * unreadable piece becomes 0, and an unknown month name becomes a value outside 1 to 12. A caller
 * that needs a real date must therefore check the fields before formatting, as
 * DateModifiedLongForm does.
 */
#include "core/DateTimeValue.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// As atol, but saturating instead of undefined on overflow.
long ToLong(std::string_view s)
{
    // The cast to unsigned char is needed because isspace is undefined for negative char values.
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long long value = 0;
    // Clamping after each digit keeps the next multiplication within long long, however long the
    // text. "12x" gives 12, "99999999999" gives 2147483647, and a text without leading digits
    // gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > std::numeric_limits<int>::max())
            value = std::numeric_limits<int>::max();
    }
    return static_cast<long>(negative ? -value : value);
}

// Walks a text piece by piece: each piece runs up to the next delimiter, and
// a missing delimiter makes the rest of the text the piece.
class Pieces
{
public:
    explicit Pieces(std::string_view text) : m_text(text) {}
    std::string_view UpTo(char delimiter)
    {
        const std::size_t end = m_text.find(delimiter, m_pos);
        const std::string_view piece =
            m_text.substr(m_pos, end == std::string_view::npos ? std::string_view::npos : end - m_pos);
        // The position never passes the end of the text, beyond which substr would throw. Once a
        // delimiter is missing, later pieces are empty.
        m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
        return piece;
    }
    std::string_view Rest() const { return m_text.substr(m_pos); }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The cast keeps the low 16 bits, so "-1" becomes 65535.
std::uint16_t Field(std::string_view s)
{
    return static_cast<std::uint16_t>(ToLong(s));
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

CDateTimeValue::CDateTimeValue(std::string_view text, int layout)
{
    switch (layout) {
    case kISO:
        ParseISO(text);
        break;
    case kLongDate:
        ParseLongDate(text);
        break;
    case kSlashDate:
        ParseSlashDate(text);
        break;
    default:
        break;
    }
}

CDateTimeValue::CDateTimeValue(int code)
{
    if (code != kNow)
        return;
    m_time = GetLocalSystemTime();
    m_time.milliseconds = 0;
    SetTimeZone();
}

// The offset stays a decimal hhmm number: "+0100" gives 100 and "-0500" gives -500. A bare
// "2013-01-05" leaves time and offset 0.
void CDateTimeValue::ParseISO(std::string_view text)
{
    Pieces p(text);
    m_time.year = Field(p.UpTo('-'));
    m_time.month = Field(p.UpTo('-'));
    m_time.day = Field(p.UpTo(' '));
    m_time.hour = Field(p.UpTo(':'));
    m_time.minute = Field(p.UpTo(':'));
    m_time.second = Field(p.UpTo(' '));
    m_utcOffset = static_cast<int>(ToLong(p.Rest()));
}

void CDateTimeValue::ParseLongDate(std::string_view text)
{
    Pieces p(text);
    // An unknown name gives -1, stored as 65535.
    m_time.month = static_cast<std::uint16_t>(MonthFromName(p.UpTo(' ')));
    m_time.day = Field(p.UpTo(','));
    // The rest still starts with the blank after the comma, which ToLong skips.
    m_time.year = Field(p.Rest());
}

void CDateTimeValue::ParseSlashDate(std::string_view text)
{
    Pieces p(text);
    m_time.month = Field(p.UpTo('/'));
    m_time.day = Field(p.UpTo('/'));
    m_time.year = Field(p.Rest());
}

void CDateTimeValue::SetTimeZone()
{
    // Must come first: it fills the timezone and daylight globals read below.
    tzset();
    const long west = ::timezone; // seconds west of UTC, standard time
    const long hours = west / 3600;
    const long minutes = (west < 0 ? -west : west) % 3600 / 60;
    const long offset = (hours < 0 ? -hours : hours) * 100 + minutes;
    // The sign comes from the seconds, as whole hours are 0 for offsets under an hour. 18000 west
    // gives -500; -19800 gives 530.
    m_utcOffset = static_cast<int>(west > 0 ? -offset : offset);
    m_daylight = ::daylight;
    m_daylightBias = ::daylight ? -3600 : 0;
}

std::string CDateTimeValue::FormatISO() const
{
    // Widened so that negating the lowest int cannot overflow.
    const long long offset = m_utcOffset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %c%.4lld", m_time.year, m_time.month,
                  m_time.day, m_time.hour, m_time.minute, m_time.second, offset < 0 ? '-' : '+',
                  offset < 0 ? -offset : offset);
    return buf;
}

std::string CDateTimeValue::FormatLong() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %.2d, %.4d", MonthName(m_time.month).c_str(), m_time.day, m_time.year);
    return buf;
}

// Matches full names only; "Jan" gives -1.
int MonthFromName(std::string_view name)
{
    const std::string wanted = Lower(name);
    for (int i = 0; i < 12; ++i) {
        if (Lower(kMonths[i]) == wanted)
            return i + 1;
    }
    return -1;
}

std::string DateModifiedLongForm(std::string_view text)
{
    // Written by the date-and-offset layout: "2013-01-05 14:30:00 +0100".
    constexpr std::size_t kIsoLength = 25;
    const CDateTimeValue value(text, text.size() == kIsoLength ? CDateTimeValue::kISO : CDateTimeValue::kLongDate);
    // A text that holds no whole date is kept as it stands: the long form of
    // what it read (" 00, 0000") would lose it.
    const SystemTime& time = value.Time();
    // The day is not checked against the month's length, so February 31 passes.
    if (time.year == 0 || time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31)
        return std::string(text);
    return value.FormatLong();
}

std::string MonthName(int month)
{
    return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string();
}
