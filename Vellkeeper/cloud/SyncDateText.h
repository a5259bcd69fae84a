// The tenth value of a record holds its date of last change. The desktop
// keeps it in the long layout ("May 01, 2013"); the sync diff carries it in
// the wire layout ("2013-05-01 00:00:00 +0000", 25 characters). Only a text
// that really is a date in one of the two layouts is converted; any other
// text travels unchanged, so a value the user typed is never turned into a
// made-up date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cloud {

bool IsWireDateText(std::string_view text);
bool IsLongDateText(std::string_view text);

// The text in the wire layout, or nothing when the (trimmed) text is no date.
std::optional<std::string> ToWireDateText(std::string_view text);
// The text in the long layout, or nothing when the (trimmed) text is no date.
std::optional<std::string> ToLongDateText(std::string_view text);

}  // namespace cloud
