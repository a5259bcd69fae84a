/*
 * Recognises two date layouts and converts a text from either into the one asked for. Each
 * converter trims the text, tests it strictly and only then lets CDateTimeValue parse and format
 * it. A text already in the wanted layout takes the same path. When no layout fits, the empty
 * result tells the sync codec to keep the stored text.
 */
#include "cloud/SyncDateText.h"

#include <QDate>

#include "core/DateTimeValue.h"

namespace cloud {
namespace {

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of the digits at [from, from + count); -1 when one is no digit.
int Digits(std::string_view text, std::size_t from, std::size_t count)
{
    // The callers accept only positive or non-negative numbers, so -1 fails their range checks
    // without a separate test.
    if (count == 0 || from + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!IsDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

bool IsWireDateText(std::string_view text)
{
    // YYYY-MM-DD hh:mm:ss +hhmm
    if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || text[19] != ' ' || (text[20] != '+' && text[20] != '-'))
        return false;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    const int offset = Digits(text, 21, 4);
    // QDate refuses days such as February 30. The offset is read as one number: +0530 gives 530,
    // split into 5 hours and 30 minutes.
    return year > 0 && month > 0 && day > 0 && QDate(year, month, day).isValid() && hour >= 0 && hour < 24 &&
           minute >= 0 && minute < 60 && second >= 0 && second < 60 && offset >= 0 && offset % 100 < 60 &&
           offset / 100 <= 14;
}

bool IsLongDateText(std::string_view text)
{
    // Month DD, YYYY
    const std::size_t blank = text.find(' ');
    const std::size_t comma = text.find(',');
    // The day must have one or two digits, and a comma ahead of the blank fails here too, which
    // keeps the subtraction below from wrapping. In "May 01, 2013" the blank is at 3 and the comma
    // at 6.
    if (blank == std::string_view::npos || comma == std::string_view::npos || comma < blank + 2 ||
        comma > blank + 3 || comma + 2 >= text.size() || text[comma + 1] != ' ')
        return false;
    const int month = MonthFromName(text.substr(0, blank));
    const int day = Digits(text, blank + 1, comma - blank - 1);
    const std::size_t yearDigits = text.size() - comma - 2;
    // A year of one to four digits is read; a longer tail counts as no date.
    const int year = yearDigits <= 4 ? Digits(text, comma + 2, yearDigits) : -1;
    return month > 0 && day > 0 && year > 0 && QDate(year, month, day).isValid();
}

std::optional<std::string> ToWireDateText(std::string_view text)
{
    // Trimmed first because the wire test demands exactly 25 characters.
    text = Trim(text);
    if (IsWireDateText(text))
        return CDateTimeValue(text, CDateTimeValue::kISO).FormatISO();
    if (IsLongDateText(text))
        return CDateTimeValue(text, CDateTimeValue::kLongDate).FormatISO();
    return std::nullopt;
}

std::optional<std::string> ToLongDateText(std::string_view text)
{
    text = Trim(text);
    if (IsWireDateText(text))
        return CDateTimeValue(text, CDateTimeValue::kISO).FormatLong();
    if (IsLongDateText(text))
        return CDateTimeValue(text, CDateTimeValue::kLongDate).FormatLong();
    return std::nullopt;
}

}  // namespace cloud
