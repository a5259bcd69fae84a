/*
 * Copies, compares and edits a record type's name, mask, icon and labels. Copying assigns the
 * stored texts without decrypting them here, while IsEqual fetches the database cipher and
 * compares texts; the label accessors check the index before they touch the array.
 */
#include "core/TypeItem.h"

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"

namespace {
// GetFieldLabel returns a reference, so an index out of range needs an object that outlives the
// call.
const UserBytes kNoLabel;
}

void CTypeItem::CopyFrom(const CBaseItem& other)
{
    CBaseItem::CopyFrom(other);
    const auto* type = dynamic_cast<const CTypeItem*>(&other);
    // The base part is already copied by now; for another kind of item the name, mask, icon and
    // labels stay as they were.
    if (!type)
        return;
    m_name.Assign(type->m_name);
    m_mask = type->m_mask;
    m_iconId = type->m_iconId;
    for (int i = 0; i < kFieldCount; ++i)
        m_labels[i].Assign(type->m_labels[i]);
}

bool CTypeItem::IsEqual(const CTypeItem& other) const
{
    // These tests need no cipher, so they come first. An unnamed type is unequal even to itself.
    if (m_name.IsEmpty() || other.m_name.IsEmpty() || m_mask != other.m_mask || m_iconId != other.m_iconId)
        return false;
    const auto cipher = GetDatabaseCipher();
    if (!UserBytes::SameText(m_name, other.m_name, *cipher))
        return false;
    for (int i = 0; i < kFieldCount - 1; ++i) {
        if (!UserBytes::SameText(m_labels[i], other.m_labels[i], *cipher))
            return false;
    }
    return true;
}

const UserBytes& CTypeItem::GetFieldLabel(int index) const
{
    if (index < 0 || index >= kFieldCount)
        return kNoLabel;
    return m_labels[index];
}

void CTypeItem::SetFieldLabel(int index, const Bytes& label)
{
    if (index >= 0 && index < kFieldCount)
        m_labels[index].Assign(label);
}

void CTypeItem::SetFieldLabelText(int index, const QString& label)
{
    if (index >= 0 && index < kFieldCount)
        m_labels[index].SetWideText(label);
}

void CTypeItem::GetFieldLabels(QStringList& labels) const
{
    for (const auto& label : m_labels)
        labels.append(label.GetWideText());
}

void CTypeItem::SetDefaultLabels()
{
    for (int i = 0; i < kFieldCount - 1; ++i)
        m_labels[i].SetWideText(QStringLiteral("Field %1").arg(i + 1));
    m_labels[kFieldCount - 1].SetWideText(QStringLiteral("Date Mod"));
}
