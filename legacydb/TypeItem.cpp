/*
 * Moves a record type between memory and two stored forms. The archive form is the base fields
 * followed by the column layout; the Palm form has numbers at fixed header offsets, then the name
 * and the labels as strings, and carries no layout. The name, labels, mask and icon sit in
 * inherited members, so the layout is the one field added here.
 */
#include "legacydb/TypeItem.h"

#include "legacydb/AnsiText.h"
#include "legacydb/Archive.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CTypeItem, CCategory)

CTypeItem::CTypeItem() = default;

CTypeItem::CTypeItem(const CCategory& category)
{
    CCategory::operator=(static_cast<const CBaseItem&>(category));
    m_name = category.GetName();
}

CTypeItem::~CTypeItem() = default;

CTypeItem& CTypeItem::operator=(const CTypeItem& source)
{
    CCategory::operator=(static_cast<const CBaseItem&>(source));
    return *this;
}

void CTypeItem::Serialize(CArchive& ar)
{
    CBaseItem::Serialize(ar);
    // Read even for an old schema, whose layout is replaced just below: the bytes must be consumed
    // for whatever follows in the archive to line up.
    m_columns.Serialize(ar);
    // Layouts stored before version 6 are not trusted.
    if (ar.IsLoading() && ar.GetObjectSchema() < 6)
        m_columns = CShowColumns();
}

int CTypeItem::GetListType() const
{
    return 1;
}

std::uint32_t CTypeItem::CalculateRecordSize() const
{
    std::size_t size = PalmTextLength(m_name) + kPalmHeaderSize + 1 + kPalmTrailerSize;
    // Each label costs one byte beyond its text, so an empty label still takes up room.
    for (const auto& label : m_custom)
        size += PalmTextLength(label) + 1;
    return static_cast<std::uint32_t>(size);
}

void CTypeItem::WritePalmRecord(CPalmWriter& out) const
{
    out.PutUID(2, m_uniqueId);
    out.PutWord(10, m_iconIndex);
    out.PutWord(12, m_maskBits);
    // The strings start at the header's end, wherever the last fixed field stopped.
    out.SetPosition(kPalmHeaderSize);
    WriteName(out);
    for (const auto& label : m_custom)
        out.WriteString(label);
}

void CTypeItem::ReadPalmRecord(CPalmReader& in)
{
    m_crc = in.WordAt(0);
    m_uniqueId = in.UIDAt(2);
    m_iconIndex = in.WordAt(10);
    m_maskBits = in.WordAt(12);
    in.SetPosition(kPalmHeaderSize);
    ReadName(in);
    const unsigned count = in.GetCustomCount();
    // Labels from count upward keep their former values. With a count of 6, labels 0 to 5 are
    // read, 9 becomes "Date Mod" and 6 to 8 stay as they were.
    for (unsigned i = 0; i < count; ++i)
        m_custom[i] = in.ReadString();
    if (count == 6)
        m_custom[9] = "Date Mod";
}

std::string CTypeItem::GetLabel(int index) const
{
    const std::string& label = GetCustom(index);
    return label.empty() ? "Field " + std::to_string(index + 1) : label;
}

std::vector<std::string> CTypeItem::GetLabels() const
{
    return {m_custom.begin(), m_custom.end()};
}

void CTypeItem::SetLabel(int index, const std::string& label)
{
    SetCustom(index, label);
}

void CTypeItem::SetLabels(const std::vector<std::string>& labels)
{
    SetCustom(labels);
}

void CTypeItem::SetDefaultLabels()
{
    // Numbered from 0, unlike the fallback in GetLabel: label 0 is stored as "Field 0", while an
    // empty label 0 reads as "Field 1".
    for (int i = 0; i < kCustomCount; ++i)
        m_custom[std::size_t(i)] = "Field " + std::to_string(i);
}

bool CTypeItem::IsEqual(const CTypeItem& other) const
{
    if (m_name != other.m_name || m_maskBits != other.m_maskBits || m_iconIndex != other.m_iconIndex)
        return false;
    // Comparing through GetLabel makes an empty label at index 2 equal to a stored "field 3". The
    // label at index 9 and the unique ids play no part.
    for (int i = 0; i < 9; ++i)
        if (!detail::EqualsNoCase(GetLabel(i), other.GetLabel(i)))
            return false;
    return true;
}

}  // namespace VKDB7
