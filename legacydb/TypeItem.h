// A record type of a version-7 wallet: a name, ten field labels, a mask, an
// icon and a column layout.
#pragma once

#include <string>
#include <vector>

#include "legacydb/Category.h"
#include "legacydb/ShowColumns.h"

namespace VKDB7 {

class VKDB7_API CTypeItem : public CCategory
{
    VKDB7_DECLARE_SERIAL(CTypeItem)

public:
    CTypeItem();
    // The type of an old file's entry: its common fields and name, and the
    // default column layout.
    explicit CTypeItem(const CCategory& category);
    ~CTypeItem() override;
    CTypeItem(const CTypeItem&) = delete;
    CTypeItem& operator=(const CTypeItem& source);
    using CCategory::operator=;

    void Serialize(CArchive& ar) override;
    int GetListType() const override;
    std::uint32_t CalculateRecordSize() const override;
    void WritePalmRecord(CPalmWriter& out) const override;
    void ReadPalmRecord(CPalmReader& in) override;

    // The label, or "Field %d" with index + 1 when it is empty.
    std::string GetLabel(int index) const;
    // The ten stored labels.
    std::vector<std::string> GetLabels() const;
    void SetLabel(int index, const std::string& label);
    void SetLabels(const std::vector<std::string>& labels);
    // Label i becomes "Field %d" with i.
    void SetDefaultLabels();
    // Same name (case counts), mask and icon, and the first nine labels equal
    // without regard to case.
    bool IsEqual(const CTypeItem& other) const;

    const CShowColumns& GetColumnInfo() const { return m_columns; }
    void SetColumnInfo(const CShowColumns& columns) { m_columns = columns; }

private:
    CShowColumns m_columns;
};

}  // namespace VKDB7
