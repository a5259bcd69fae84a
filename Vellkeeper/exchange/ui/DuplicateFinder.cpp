#include "exchange/ui/DuplicateFinder.h"

#include "core/Record.h"
#include "core/RecordList.h"
#include "core/SystemTime.h"
#include "exchange/ui/ConfirmationDlg.h"
#include "res/Prompts.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

namespace {

// Everything that makes two records equal: the description as shown
// unmasked, type, category, fields 1 to 8, attachment name and notes. The
// date-modified value and the record's own labels, mask and icon do not
// count. Each part is length-prefixed so no two different records can share
// a key.
QString DuplicateKey(const CRecord& record)
{
    QString key;
    auto add = [&key](const QString& part) {
        key += QString::number(part.size());
        key += QLatin1Char(':');
        key += part;
    };
    add(record.GetFieldDisplayText(0, false));
    key += QString::fromStdString(CUID::FormatHex(record.GetTypeUID()));
    key += QString::fromStdString(CUID::FormatHex(record.GetCategoryUID()));
    for (int i = 1; i <= 8; ++i)
        add(record.GetValueText(i));
    add(record.GetAttachmentName().GetWideText());
    add(record.GetNotesText());
    return key;
}

} // namespace

CDuplicateFinder::CDuplicateFinder(CRecordList& records, QWidget* parent)
    : m_records(records)
    , m_parent(parent)
{
}

int CDuplicateFinder::FindDuplicates(std::vector<CRecord*>& duplicates) const
{
    duplicates.clear();
    const int count = m_records.GetCount();
    if (count <= 1)
        return 0;
    // One pass with a table of groups instead of comparing every pair, so a
    // large wallet stays quick; the order is the pairwise search's: groups
    // in the order of their first record, members in list order.
    QHash<QString, int> groupOf;
    std::vector<std::vector<CRecord*>> groups;
    groupOf.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto* record = static_cast<CRecord*>(m_records.GetAt(i));
        if (!record || record->IsDeleted())
            continue;
        const QString key = DuplicateKey(*record);
        const auto it = groupOf.constFind(key);
        if (it == groupOf.constEnd()) {
            groupOf.insert(key, static_cast<int>(groups.size()));
            groups.emplace_back();
        } else {
            groups[static_cast<size_t>(*it)].push_back(record);
        }
    }
    for (const auto& group : groups)
        duplicates.insert(duplicates.end(), group.begin(), group.end());
    return static_cast<int>(duplicates.size());
}

bool CDuplicateFinder::ConfirmDelete(const std::vector<CRecord*>& duplicates) const
{
    if (duplicates.empty()) {
        vk::ShowMessage(48);
        return false;
    }
    QStringList names;
    names.reserve(static_cast<int>(duplicates.size()));
    for (const CRecord* record : duplicates)
        names << record->GetFieldDisplayText(0, false);
    return CConfirmationDlg::Ask(m_parent, names, false);
}

int CDuplicateFinder::DeleteRecords(const std::vector<CRecord*>& duplicates) const
{
    int written = 0;
    const auto now = static_cast<std::int32_t>(QDateTime::currentSecsSinceEpoch());
    for (CRecord* record : duplicates) {
        const std::uint32_t oldFlags = record->GetFlags();
        const std::int32_t oldStamp = record->GetTimeStamp();
        record->SetDeleted(true);
        record->SetSynced(false);
        record->SetTimeStamp(now);
        if (m_writer && m_writer(record)) {
            ++written;
        } else {
            // Memory follows the file: a record that was not rewritten stays.
            record->SetFlags(oldFlags);
            record->SetTimeStamp(oldStamp);
        }
    }
    return written;
}
