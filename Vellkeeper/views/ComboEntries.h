// A combo box given its entries again (the filter combos at every keystroke,
// the details form's type and category at every record shown): when it shows
// the same items in the same places, only the texts that differ change, and
// its list is not made anew.
#pragma once

#include <QComboBox>
#include <QString>
#include <QVariant>

#include "core/UID.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace vk {

// The data of an entry (a combo's, a menu's) that names an item: its
// identifier in hex, which survives the entry being made anew.
inline QVariant UidData(const CUID& uid)
{
    return QString::fromStdString(CUID::FormatHex(uid));
}
inline CUID UidFromData(const QVariant& data)
{
    return UIDFromHexString(data.toString().toStdString());
}

// Each entry's text and data, in order.
using ComboEntries = std::vector<std::pair<QString, QVariant>>;

inline void SetComboEntries(QComboBox* combo, const ComboEntries& entries)
{
    bool same = combo->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemData(i) == entries[static_cast<std::size_t>(i)].second;
    if (!same) {
        combo->clear();
        for (const auto& [text, data] : entries)
            combo->addItem(text, data);
        return;
    }
    for (int i = 0; i < combo->count(); ++i)
        if (const QString& text = entries[static_cast<std::size_t>(i)].first; combo->itemText(i) != text)
            combo->setItemText(i, text);
}

} // namespace vk
