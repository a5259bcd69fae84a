// A record type: up to ten field labels, a mask of the fields shown hidden,
// and an icon.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "core/BaseItem.h"
#include "core/Bytes.h"

class CTypeItem : public CBaseItem
{
public:
    static constexpr int kFieldCount = 10;

    CTypeItem() = default;
    CTypeItem(const CTypeItem&) = default;
    // Every member, texts as encrypted bytes.
    CTypeItem& operator=(const CTypeItem&) = default;
    ~CTypeItem() override = default;

    // Also copies name, mask, icon and labels when the other is a type.
    void CopyFrom(const CBaseItem& other) override;
    // Same name, mask, icon id and labels 0 to 8 as texts, with regard to
    // case, whichever encrypted form each holds (the date label is not
    // compared). A type with a name never set equals no type.
    virtual bool IsEqual(const CTypeItem& other) const;
    int GetListType() const override { return kListTypes; }
    const UserBytes* GetNameBytes() const override { return &m_name; }

    const UserBytes& GetName() const { return m_name; }
    void SetName(const Bytes& name) { m_name.Assign(name); }
    QString GetNameText() const { return m_name.GetWideText(); }
    void SetNameText(const QString& name) { m_name.SetWideText(name); }

    std::int32_t GetMask() const { return m_mask; }
    void SetMask(std::int32_t mask) { m_mask = mask; }
    std::int32_t GetIconID() const { return m_iconId; }
    void SetIconID(std::int32_t iconId) { m_iconId = iconId; }

    // Index 0 to 9; another index reads as an empty label and sets nothing.
    const UserBytes& GetFieldLabel(int index) const;
    void SetFieldLabel(int index, const Bytes& label);
    QString GetFieldLabelText(int index) const { return GetFieldLabel(index).GetWideText(); }
    void SetFieldLabelText(int index, const QString& label);
    // Appends the ten labels, decrypted.
    void GetFieldLabels(QStringList& labels) const;

    // "Field 1" to "Field 9", then "Date Mod".
    void SetDefaultLabels();

private:
    UserBytes m_name;
    std::int32_t m_mask = 0;
    std::int32_t m_iconId = -1;
    std::array<UserBytes, kFieldCount> m_labels;
};
