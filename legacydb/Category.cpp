/*
 * Adds a name to the base item and supplies the name hooks that the unpackers of CBaseItem and the
 * derived record classes call.
 */
#include "legacydb/Category.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CCategory, CBaseItem)

CCategory::CCategory() = default;
CCategory::~CCategory() = default;

CCategory& CCategory::operator=(const CCategory& source)
{
    operator=(static_cast<const CBaseItem&>(source));
    return *this;
}

// A builtin item counts as synced even when its record id is zero.
bool CCategory::WasSynced() const
{
    return IsBuiltin() || m_recordId != 0;
}

bool CCategory::IsBuiltin() const
{
    // Only the last byte may differ: seven zeros and a 5 is builtin, and so is an id of all zeros.
    const std::uint8_t* id = m_uniqueId.GetBytes();
    for (int i = 0; i < 7; ++i)
        if (id[i] != 0)
            return false;
    return true;
}

// The name is copied only when the source is a category too; otherwise the old one stays.
CBaseItem& CCategory::operator=(const CBaseItem& source)
{
    CBaseItem::operator=(source);
    if (const auto* category = dynamic_cast<const CCategory*>(&source))
        m_name = category->m_name;
    return *this;
}

std::string CCategory::GetName() const
{
    return m_name;
}

std::size_t CCategory::GetNameSize() const
{
    return PalmTextLength(m_name) + 1;
}

std::size_t CCategory::WriteName(CPalmWriter& out) const
{
    return out.WriteString(m_name);
}

void CCategory::ReadName(CPalmReader& in)
{
    m_name = in.ReadString();
}

}  // namespace VKDB7
