// The numbers of the program's private window messages. Windows talk through
// signals here; the numbers stay as names where other code refers to them
// (logs, tests, the order of handling).
#pragma once

namespace vk::msg {

constexpr unsigned kWmUser = 0x400;

// record field windows and edit controls -> record details form
constexpr unsigned WM_FIELD_COPY = 0x406;
constexpr unsigned WM_FIELD_GENERATE = 0x407;
constexpr unsigned WM_FIELD_MASK = 0x408;
constexpr unsigned WM_FIELD_EDIT_DONE = 0x409;
constexpr unsigned WM_FIELD_RESIZED = 0x7E8;
constexpr unsigned WM_FIELD_CLICKED = 0x7E9;
constexpr unsigned WM_FIELD_WHEEL = 0x7EA;
constexpr unsigned WM_FIELD_KILLFOCUS = 0x7EB;
constexpr unsigned WM_OPEN_LINK = 0x7EC;
constexpr unsigned WM_ATTACHMENT_OPEN = 0x7F2;
constexpr unsigned WM_ATTACHMENT_SAVE_AS = 0x7F3;

// search box -> list panes; pattern control -> its page
constexpr unsigned WM_SEARCH_TEXT_CHANGED = 0x51E;
constexpr unsigned WM_PATTERN_DRAWN = kWmUser + 100;

// progress dialog
constexpr unsigned WM_PROGRESS_QUIT = kWmUser + 1;
constexpr unsigned WM_PROGRESS_CLOSE = kWmUser + 2000;
constexpr unsigned WM_PROGRESS_TEXT = kWmUser + 2001;

} // namespace vk::msg
