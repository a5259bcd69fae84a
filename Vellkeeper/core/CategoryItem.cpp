/*
 * Copies and compares categories; copying from another kind of item leaves the name alone, and
 * comparing decrypts both names.
 */
#include "core/CategoryItem.h"

void CCategoryItem::CopyFrom(const CBaseItem& other)
{
    CBaseItem::CopyFrom(other);
    if (const auto* category = dynamic_cast<const CCategoryItem*>(&other))
        m_name.Assign(category->m_name);
}

bool CCategoryItem::IsEqual(const CCategoryItem& other) const
{
    return GetNameText().compare(other.GetNameText(), Qt::CaseInsensitive) == 0;
}
