// Stores the records of an accepted share in the wallet: all of them land in
// the category "Shared" (made once), each received type is matched by name
// with the wallet's types, and everything reaches the file in one
// transaction, so a failed write leaves file and memory as they were.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "core/Record.h"
#include "core/TypeItem.h"

class CDatabaseObj;

namespace share {

enum class EReceipt
{
    RequestFailed,  // the request told the user why
    Unreadable,     // no records, or texts that the password does not open
    NotSaved,       // the wallet could not be written; nothing changed
    HandheldSyncRunning,  // a handheld sync holds the wallet; nothing changed
    Stored,         // stored, and the share dropped on the service
    StoredShareKept,  // stored, but the service still holds the share
};

// Takes the records and the types the wallet keeps: Stored, or NotSaved or
// HandheldSyncRunning (nothing changed then, and the caller still owns all).
EReceipt StoreReceivedRecords(CDatabaseObj& wallet, std::vector<std::unique_ptr<CRecord>>& records,
                              std::vector<std::unique_ptr<CTypeItem>>& types);

// Fetches the share's records with the password and stores them in the
// wallet; the share is dropped on the service only once they are stored.
EReceipt ReceiveShare(int referenceId, const QString& password, CDatabaseObj& wallet);

}  // namespace share
