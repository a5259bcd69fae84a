// libFuzzer target for the version-7 wallet reader: any bytes must read
// cleanly or fail with the archive's error, and whatever reads must write and
// read back to the same lists.
#include <cstdint>
#include <cstdlib>

#include "legacydb/Archive.h"
#include "legacydb/Cipher.h"
#include "legacydb/DatabaseObj7.h"

using namespace VKDB7;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A context, so that files with a password go through the cipher and the check.
    SetLegacyCipherKey("fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CDatabaseObj7 db;
    CArchive in(data, size);
    try {
        db.Serialize(in);
    } catch (const CArchiveException&) {
        return 0;
    }

    CArchive out;
    try {
        db.Serialize(out);
    } catch (const CArchiveException& e) {
        // Re-packing may grow a record past what the format can hold.
        if (e.m_cause != CArchiveException::badLength)
            std::abort();
        return 0;
    }

    CDatabaseObj7 again;
    CArchive back(out.GetBuffer().data(), out.GetBuffer().size());
    try {
        again.Serialize(back);
    } catch (const CArchiveException&) {
        std::abort();
    }
    if (again.GetRecordList().GetCount() != db.GetRecordList().GetCount() ||
        again.GetTypesList().GetCount() != db.GetTypesList().GetCount() ||
        again.GetCategoryList().GetCount() != db.GetCategoryList().GetCount())
        std::abort();
    return 0;
}
