// A named item: the base of categories and types, and the type entry of files
// before version 5.
#pragma once

#include <string>

#include "legacydb/BaseItem.h"

namespace VKDB7 {

class VKDB7_API CCategory : public CBaseItem
{
    VKDB7_DECLARE_SERIAL(CCategory)

public:
    CCategory();
    ~CCategory() override;
    CCategory(const CCategory&) = delete;
    CCategory& operator=(const CCategory& source);

    bool WasSynced() const override;
    // The first seven bytes of the unique id are zero.
    bool IsBuiltin() const override;
    CBaseItem& operator=(const CBaseItem& source) override;
    std::string GetName() const override;
    std::size_t GetNameSize() const override;
    std::size_t WriteName(CPalmWriter& out) const override;
    void ReadName(CPalmReader& in) override;

    void SetName(const std::string& name) { m_name = name; }

protected:
    std::string m_name;
};

}  // namespace VKDB7
