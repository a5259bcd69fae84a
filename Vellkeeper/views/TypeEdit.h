// A type's editable values as an editor holds them before they reach the
// wallet. Editors check every value here first and change the wallet's type
// only once all of them passed, so a refused value never stays in the live
// wallet, where a later write would store it.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "core/UID.h"

class CTypeItem;
class CTypesList;

struct STypeEdit
{
    QString name;
    std::array<QString, 10> labels; // label 10 is the date field's
    std::int32_t mask = 0;          // bit i: field i + 1 is masked
    std::int32_t iconId = 0;

    static STypeEdit From(const CTypeItem& type);
    // Differs from the type (names and labels with regard to case).
    bool DiffersFrom(const CTypeItem& type) const;
    void ApplyTo(CTypeItem& type) const;
};

enum class ETypeRefusal {
    None,
    EmptyName,
    NameTaken, // "Unfiled" in any case, or the name of another live type
    UnsafeText,
};

// The checks every type editor makes, in this order: an empty name, a name
// taken (letter case ignored; the type `self` itself does not count), tags
// in the name, tags in a label.
ETypeRefusal CheckTypeEdit(const CTypesList& types, const CUID& self, const STypeEdit& edit);
bool IsTypeNameTaken(const CTypesList& types, const QString& name, const CUID& self);
