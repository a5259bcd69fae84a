// One per-item answer of the cloud service to an upload: which item (by the
// identifier text it was sent under) and what the service did with it.
#pragma once

#include <cstdint>
#include <string>

enum class SyncItemKind : std::uint8_t
{
    Record = 0,
    Type = 1,
    Category = 2,
    CustomIcon = 3,
};

struct SyncResultEntry
{
    SyncItemKind kind = SyncItemKind::Record;
    // As received: 16 hex digits for types and categories, the record id in
    // decimal for records, the icon number for icons.
    std::string id;
    // The low 8 bits of the decimal status. 1 and 2: stored; 6: stored, and
    // the desktop is to delete its copy.
    std::uint8_t status = 0;

    bool Confirms() const { return status == 1 || status == 2 || status == 6; }
    bool AsksDeletion() const { return status == 6; }
};
