/*
 * Lays out a category's packed record, with the id at byte 2 and the name from byte 22. Writing
 * and reading must agree on these offsets; PackPalmRecord adds the check sum afterwards.
 */
#include "legacydb/CategoryItem.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CCategoryItem, CCategory)

CCategoryItem::CCategoryItem() = default;
CCategoryItem::~CCategoryItem() = default;

CCategoryItem& CCategoryItem::operator=(const CCategoryItem& source)
{
    CCategory::operator=(static_cast<const CBaseItem&>(source));
    return *this;
}

int CCategoryItem::GetListType() const
{
    return 2;
}

// A text length of 4 gives 4 + 22 + 1 for the NUL + 7 = 34.
std::uint32_t CCategoryItem::CalculateRecordSize() const
{
    return static_cast<std::uint32_t>(PalmTextLength(m_name) + kPalmHeaderSize + 1 + kPalmTrailerSize);
}

void CCategoryItem::WritePalmRecord(CPalmWriter& out) const
{
    out.PutUID(2, m_uniqueId);
    out.SetPosition(kPalmHeaderSize);
    WriteName(out);
}

void CCategoryItem::ReadPalmRecord(CPalmReader& in)
{
    m_crc = in.WordAt(0);
    m_uniqueId = in.UIDAt(2);
    in.SetPosition(kPalmHeaderSize);
    ReadName(in);
}

}  // namespace VKDB7
