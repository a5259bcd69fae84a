// Whether a wallet item is still what its upload copy was made from. An
// item edited again while its upload was in flight is not, and must stay
// unsynced so that the newer state goes up with the next upload.
#pragma once

class Bytes;
class CCategoryItem;
class CRecord;
class CTypeItem;

namespace cloud {

bool SameBytes(const Bytes& a, const Bytes& b);

// sent is the copy as collected for the upload: a kept-local record's copy
// carries the deleted flag besides the wallet record's own flags. The synced
// flag is not compared.
bool StillAsSent(const CRecord& wallet, const CRecord& sent);
bool StillAsSent(const CTypeItem& wallet, const CTypeItem& sent);
bool StillAsSent(const CCategoryItem& wallet, const CCategoryItem& sent);

}  // namespace cloud
