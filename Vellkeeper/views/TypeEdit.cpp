/*
 * Copies a type's name, labels, mask and icon into a plain value, compares that value with a type,
 * writes it back and checks it. From fills the value, DiffersFrom tells whether anything in it was
 * changed, and ApplyTo writes it without checking, so the checks must come before. No lock is
 * taken here: the caller holds the wallet's item lock while it passes a live type or list.
 */
#include "views/TypeEdit.h"

#include "core/SafeText.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "res/StringTable.h"

namespace {
constexpr int kStrUnfiled = 250;
}

STypeEdit STypeEdit::From(const CTypeItem& type)
{
    STypeEdit edit;
    edit.name = type.GetNameText();
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        edit.labels[static_cast<std::size_t>(i)] = type.GetFieldLabelText(i);
    edit.mask = type.GetMask();
    edit.iconId = type.GetIconID();
    return edit;
}

bool STypeEdit::DiffersFrom(const CTypeItem& type) const
{
    if (name != type.GetNameText() || mask != type.GetMask() || iconId != type.GetIconID())
        return true;
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        if (labels[static_cast<std::size_t>(i)] != type.GetFieldLabelText(i))
            return true;
    return false;
}

void STypeEdit::ApplyTo(CTypeItem& type) const
{
    if (name != type.GetNameText())
        type.SetNameText(name);
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        if (labels[static_cast<std::size_t>(i)] != type.GetFieldLabelText(i))
            type.SetFieldLabelText(i, labels[static_cast<std::size_t>(i)]);
    type.SetMask(mask);
    type.SetIconID(iconId);
}

bool IsTypeNameTaken(const CTypesList& types, const QString& name, const CUID& self)
{
    if (name.compare(CStringTable::Get(kStrUnfiled), Qt::CaseInsensitive) == 0)
        return true;
    for (int i = 0; i < types.GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
        // A deleted type frees its name, and the type being edited may keep its own name or change
        // only the letter case. A null self, as for a new type, excludes no type.
        if (t->IsDeleted() || (!self.IsNull() && t->GetUID() == self))
            continue;
        if (t->GetNameText().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ETypeRefusal CheckTypeEdit(const CTypesList& types, const CUID& self, const STypeEdit& edit)
{
    if (edit.name.isEmpty())
        return ETypeRefusal::EmptyName;
    if (IsTypeNameTaken(types, edit.name, self))
        return ETypeRefusal::NameTaken;
    if (!IsSafeText(edit.name))
        return ETypeRefusal::UnsafeText;
    // This covers all ten labels, so the date field's is checked too.
    for (const QString& label : edit.labels)
        if (!IsSafeText(label))
            return ETypeRefusal::UnsafeText;
    return ETypeRefusal::None;
}
