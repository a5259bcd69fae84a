/*
 * Finds record types by id, name or position with a scan from the front, and gives fallback values
 * when nothing matches. Searches by name and position pass over types marked deleted, but GetType
 * does not, so the name, icon, mask and labels of a deleted type can still be had by its id.
 * Serialize reads old archives as plain categories and then has ConvertOldEntries turn them into
 * types.
 */
#include "legacydb/TypesList.h"

#include "legacydb/AnsiText.h"
#include "legacydb/Archive.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CTypesList, CUniqueList)

CTypesList::CTypesList() = default;
CTypesList::~CTypesList() = default;

int CTypesList::GetListType() const
{
    return 1;
}

CBaseItem* CTypesList::MatchItem(const CBaseItem* item) const
{
    // The base class's match wins; the id decides only when that finds nothing.
    if (CBaseItem* match = CObjectList::MatchItem(item))
        return match;
    return item ? GetType(item->GetUniqueID()) : nullptr;
}

CBaseItem* CTypesList::CreateItem() const
{
    return new CTypeItem;
}

CTypeItem* CTypesList::GetType(const CUID& id) const
{
    for (const auto& item : m_items)
        if (item->GetUniqueID() == id)
            return dynamic_cast<CTypeItem*>(item.get());
    return nullptr;
}

CTypeItem* CTypesList::GetTypeByName(const std::string& name) const
{
    for (const auto& item : m_items)
        if (!item->IsDeleted() && detail::EqualsNoCase(item->GetName(), name))
            return dynamic_cast<CTypeItem*>(item.get());
    return nullptr;
}

CUID CTypesList::GetTypeIDByIndex(int n) const
{
    for (const auto& item : m_items)
        if (!item->IsDeleted() && n-- == 0)
            return item->GetUniqueID();
    return CUID();
}

std::string CTypesList::GetTypeName(const CUID& id) const
{
    const CTypeItem* type = GetType(id);
    return type ? type->GetName() : "Unfiled";
}

std::uint32_t CTypesList::GetTypeIcon(const CUID& id) const
{
    return GetIcon(GetTypeIconIndex(id));
}

std::uint8_t CTypesList::GetTypeIconIndex(const CUID& id) const
{
    const CTypeItem* type = GetType(id);
    // The index is cut to 8 bits, which keeps GetTypeIcon within 3000 to 3255.
    return static_cast<std::uint8_t>(type ? type->GetIconIndex() : kDefaultIconIndex);
}

std::uint32_t CTypesList::GetIcon(std::uint8_t iconIndex) const
{
    return 3000u + iconIndex;
}

std::uint16_t CTypesList::GetTypeMask(const CUID& id) const
{
    const CTypeItem* type = GetType(id);
    return type ? type->GetMaskBits() : 0;
}

std::vector<std::string> CTypesList::GetTypeLabels(const CUID& id) const
{
    const CTypeItem* type = GetType(id);
    std::vector<std::string> labels;
    // Without a type the names run from "Field0" to "Field9", one lower than those GetLabel gives
    // for the same index.
    for (int i = 0; i < kCustomCount; ++i)
        labels.push_back(type ? type->GetLabel(i) : "Field" + std::to_string(i));
    return labels;
}

std::string CTypesList::GetLabel(const CUID& id, int index) const
{
    if (const CTypeItem* type = GetType(id))
        return type->GetLabel(index);
    // Index 3 gives "Field4"; index 9, a larger one or a negative one gives "Field10".
    return "Field" + std::to_string(index >= 0 && index < 9 ? index + 1 : 10);
}

void CTypesList::CreateDefaults() {}

std::vector<const CRuntimeClass*> CTypesList::GetArchiveClasses(unsigned version) const
{
    if (version < 5)
        return {&CCategory::classCCategory};
    return {&CTypeItem::classCTypeItem};
}

void CTypesList::Serialize(CArchive& ar, unsigned version)
{
    const auto allowed = GetArchiveClasses(version);
    if (ar.IsStoring() || version >= 5) {
        SerializeItems(ar, allowed);
        return;
    }
    // The conversion has to run on failure as well, and the error still reaches the caller. A
    // plain category left in the list would make GetType return null for its id, because the cast
    // there fails.
    try {
        SerializeItems(ar, allowed);
    } catch (...) {
        // Even a list cut short must hold types only.
        ConvertOldEntries();
        throw;
    }
    ConvertOldEntries();
}

void CTypesList::ConvertOldEntries()
{
    std::vector<std::unique_ptr<CBaseItem>> converted;
    for (auto& item : m_items) {
        if (item->GetUniqueID().IsNull())
            continue;
        // An entry that is a type already is moved, not rebuilt, so it keeps its address and its
        // column layout.
        if (dynamic_cast<CTypeItem*>(item.get()))
            converted.push_back(std::move(item));
        else if (const auto* category = dynamic_cast<const CCategory*>(item.get()))
            converted.push_back(std::make_unique<CTypeItem>(*category));
    }
    // The assignment frees the old vector, and with it the converted categories and the entries
    // without an id. The order of the rest is unchanged.
    m_items = std::move(converted);
}

}  // namespace VKDB7
