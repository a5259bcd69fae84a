// Letter case of Windows-1252 text, for the comparisons "without regard to
// case" of names, labels and searches.
#pragma once

#include <string>
#include <string_view>

namespace VKDB7::detail {

char FoldAnsiCase(char c);
std::string ToLowerAnsi(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0 or >0 as a sorts before, with or after b, letters compared in lower case.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace VKDB7::detail
