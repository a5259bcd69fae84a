// A record as it goes to the printer: plain texts copied from the wallet
// while its items are locked, so that a print job never reads the wallet's
// lists (which a sync may change meanwhile) and hidden fields that are to
// print masked are never held in the clear.
#pragma once

#include <QString>
#include <vector>

#include "core/UID.h"

class CCategoryList;
class CDatabaseObj;
class CRecord;

struct SPrintRecord
{
    struct SField
    {
        QString label;
        QString text; // "****" for a masked field
    };
    QString description;
    QString category;
    // Fields 1 to 9 that hold a value, in order.
    std::vector<SField> fields;
    QString notes;
    bool hasAttachment = false;
};

// The record as it prints; `clear` prints hidden fields in the clear. The
// caller holds the wallet's item lock.
SPrintRecord CopyRecordForPrint(const CRecord& record, const CCategoryList& categories, bool clear);

// Copies of the wallet's records with these identifiers, in the order given;
// records that are gone or deleted meanwhile are left out. Takes the item
// lock itself.
std::vector<SPrintRecord> CopyRecordsForPrint(CDatabaseObj& wallet, const std::vector<CUID>& ids, bool clear);
