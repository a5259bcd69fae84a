/*
 * Copies the fields items share: CopyFrom leaves the change code as it was, assignment takes it
 * too, and both note a change unconditionally.
 */
#include "core/BaseItem.h"

void CBaseItem::CopyFrom(const CBaseItem& other)
{
    m_uid = other.m_uid;
    m_duid = other.m_duid;
    m_flags = other.m_flags;
    m_timeStamp = other.m_timeStamp;
    vk::NoteItemsChanged();
}

CBaseItem& CBaseItem::operator=(const CBaseItem& other)
{
    m_uid = other.m_uid;
    m_duid = other.m_duid;
    m_flags = other.m_flags;
    m_timeStamp = other.m_timeStamp;
    m_changeCode = other.m_changeCode;
    vk::NoteItemsChanged();
    return *this;
}
