#include "core/RecordRowReader.h"

#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/Record.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "core/UID.h"

using vk::Low32;
using vk::UIDColumn;

CRecordRowReader::CRecordRowReader(CSQLiteDBWrapper& db, const CEmptyTextBlock& emptyText, const CTypesList& types,
                                   const CCategoryList& categories)
    : m_db(db), m_types(types), m_categories(categories), m_blobs(db, emptyText)
{
}

CRecord* CRecordRowReader::Read(sqlite3_stmt* stmt)
{
    CRecord* record = nullptr;
    {
        // The record lies beside the others the reader made.
        const CTextArena::CUse use(m_texts);
        record = new CRecord(CRecord::Unfilled{});
    }
    record->SetUID(UIDColumn(m_db, stmt, 0));
    record->SetDUID(Low32(m_db.ColumnInt64(stmt, 1)));

    // A category or type the wallet does not hold keeps its identifier,
    // unlinked: the cloud sync may not have taken it yet, and the record
    // must not lose it when it goes up again.
    const CUID categoryUid = UIDColumn(m_db, stmt, 2);
    record->SetCategoryLink(dynamic_cast<CCategoryItem*>(m_categories.FindAnyByUID(categoryUid)));
    record->SetCategoryUID(categoryUid);
    const CUID typeUid = UIDColumn(m_db, stmt, 3);
    record->SetTypeLink(dynamic_cast<CTypeItem*>(m_types.FindAnyByUID(typeUid)));
    record->SetTypeUID(typeUid);

    // The values and notes that do not fit inside their Bytes take their room
    // from the reader's arena; the column reader's own buffer does not.
    for (int i = 0; i < CRecord::kValueCount; ++i) {
        const UserBytes& value = m_blobs.Read(stmt, 4 + i);
        const CTextArena::CUse use(m_texts);
        record->SetValue(i, value);
    }
    {
        const UserBytes& notes = m_blobs.Read(stmt, 16);
        const CTextArena::CUse use(m_texts);
        record->SetNotes(notes);
    }
    record->SetCustom(m_db.ColumnInt(stmt, 17));
    record->SetIconID(m_db.ColumnInt(stmt, 18));
    record->SetMask(m_db.ColumnInt(stmt, 19));
    CRecord::LabelSet& labels = m_labels.Scratch();
    for (int i = 0; i < CRecord::kValueCount; ++i)
        labels[static_cast<std::size_t>(i)].Assign(m_blobs.Read(stmt, 20 + i));
    m_labels.GiveTo(*record);
    // After the labels: a record with an attachment holds a set of its own.
    record->SetAttachmentName(m_blobs.Read(stmt, 14));
    record->SetAttachmentKey(m_blobs.Read(stmt, 15));
    record->SetViewCount(m_db.ColumnInt(stmt, 30));
    record->SetFlags(static_cast<std::uint32_t>(m_db.ColumnInt(stmt, 31)));
    record->SetTimeStamp(Low32(m_db.ColumnInt64(stmt, 32)));
    return record;
}
