// A category of a version-7 wallet.
#pragma once

#include "legacydb/Category.h"

namespace VKDB7 {

// Gives the named item a list type and a packed layout, so that CBaseItem can pack and unpack it;
// copying works by assignment alone, as the copy constructor is deleted.
class VKDB7_API CCategoryItem : public CCategory
{
    VKDB7_DECLARE_SERIAL(CCategoryItem)

public:
    CCategoryItem();
    ~CCategoryItem() override;
    CCategoryItem(const CCategoryItem&) = delete;
    CCategoryItem& operator=(const CCategoryItem& source);
    using CCategory::operator=;

    int GetListType() const override;
    std::uint32_t CalculateRecordSize() const override;
    void WritePalmRecord(CPalmWriter& out) const override;
    void ReadPalmRecord(CPalmReader& in) override;
};

}  // namespace VKDB7
