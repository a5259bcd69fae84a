// A named group of records.
#pragma once

#include <QString>

#include "core/BaseItem.h"
#include "core/Bytes.h"

class CCategoryItem : public CBaseItem
{
public:
    CCategoryItem() = default;
    CCategoryItem(const CCategoryItem&) = default;
    CCategoryItem& operator=(const CCategoryItem&) = default;
    ~CCategoryItem() override = default;

    // Also copies the encrypted name when the other is a category.
    void CopyFrom(const CBaseItem& other) override;
    // The decrypted names are equal without regard to case.
    virtual bool IsEqual(const CCategoryItem& other) const;
    int GetListType() const override { return kListCategories; }
    const UserBytes* GetNameBytes() const override { return &m_name; }

    const UserBytes& GetName() const { return m_name; }
    void SetName(const Bytes& name) { m_name.Assign(name); }
    QString GetNameText() const { return m_name.GetWideText(); }
    // Encrypts under the wallet key.
    void SetNameText(const QString& name) { m_name.SetWideText(name); }

private:
    UserBytes m_name;
};
