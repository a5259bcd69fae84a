// What screen readers meet in an icon list (the record, type and settings
// lists): a list whose children are its rows as list items, named by their
// first line, selected, focused and, in check mode, checked as the list
// draws them. The table of one column the view stands on is not shown to
// them.
#pragma once

namespace vk {

// Installs the accessibility factory for CIconListCtrl; once per process.
void InstallIconListAccessible();

} // namespace vk
