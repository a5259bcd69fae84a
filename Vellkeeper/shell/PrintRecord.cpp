/*
 * Copies wallet records into plain structures for printing, so the wallet's item lock is held only
 * while copying. The wallet is walked once, and each wanted record is put in the slot of its id,
 * which gives the result the order of the request. Hidden fields are masked during the copy unless
 * clear text is asked for.
 */
#include "shell/PrintRecord.h"

#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"

#include <QStringList>
#include <optional>
#include <unordered_map>

namespace {

// Values, labels and names print on one line each.
QString OneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    return text;
}

} // namespace

// Takes no lock itself: the caller must keep the record and categories from changing meanwhile.
SPrintRecord CopyRecordForPrint(const CRecord& record, const CCategoryList& categories, bool clear)
{
    SPrintRecord out;
    out.description = OneLine(record.GetValueText(CRecord::kTitleValue));
    out.category = OneLine(categories.GetNameByUID(record.GetCategoryUID()));
    // Notes keep their line breaks, unlike the other texts.
    out.notes = record.GetNotesText();
    out.hasAttachment = record.HasAttachment();

    QStringList labels;
    record.GetFieldLabels(labels);
    // The record's own mask when custom, else its type's; none without either.
    const std::int32_t mask = record.IsCustom() || record.GetType() ? record.GetMask() : 0;
    for (int i = 1; i < CRecord::kValueCount; ++i) {
        QString value = record.GetValueText(i);
        // An empty hidden field has nothing to hide: printing "****" for it
        // would claim a secret that is not there.
        if (value.isEmpty())
            continue;
        SPrintRecord::SField field;
        field.label = OneLine(i < labels.size() ? labels.at(i) : QString());
        // Bit i of the mask hides value i: with mask 4, value 2 prints as asterisks and value 1 in
        // full.
        field.text = !clear && (mask & (1 << i)) ? QStringLiteral("****") : OneLine(std::move(value));
        out.fields.push_back(std::move(field));
    }
    return out;
}

std::vector<SPrintRecord> CopyRecordsForPrint(CDatabaseObj& wallet, const std::vector<CUID>& ids, bool clear)
{
    // For a repeated id emplace keeps the first index: with A, B, A, slot 2 stays empty and A
    // prints once.
    std::unordered_map<CUID, std::size_t, CUIDHash> wanted;
    for (std::size_t i = 0; i < ids.size(); ++i)
        wanted.emplace(ids[i], i);

    std::vector<std::optional<SPrintRecord>> placed(ids.size());
    {
        auto lock = wallet.LockItems();
        const CRecordList& list = wallet.GetRecordList();
        const CCategoryList& categories = wallet.GetCategoryList();
        for (int i = 0, n = list.GetCount(); i < n; ++i) {
            const auto* record = static_cast<const CRecord*>(list.GetAt(i));
            if (!record || record->IsDeleted())
                continue;
            const auto found = wanted.find(record->GetUID());
            if (found != wanted.end() && !placed[found->second])
                placed[found->second] = CopyRecordForPrint(*record, categories, clear);
        }
    }
    std::vector<SPrintRecord> records;
    records.reserve(ids.size());
    // Slots left empty by deleted, unknown or repeated ids are skipped, so the result can be
    // shorter than ids.
    for (auto& copy : placed)
        if (copy)
            records.push_back(std::move(*copy));
    return records;
}
