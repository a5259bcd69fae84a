// What a record shows when it loses its type: the labels, mask and icon it
// showed stay as its own, so that a value the type hid stays hidden.
#pragma once

class CRecord;
class CTypeItem;

namespace vk {

// Takes the record off its type. A record without a layout of its own keeps
// `lost`'s labels, mask and icon as its own; with no type at hand it keeps
// what it has. Every road that takes a type away from a record goes through
// here.
void LeaveType(CRecord& record, const CTypeItem* lost);

// Gives the record `from`'s own labels, mask and icon, as a custom layout.
void TakeOwnLayout(CRecord& record, const CRecord& from);

} // namespace vk
