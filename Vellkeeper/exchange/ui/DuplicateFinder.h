// Finds records that repeat an earlier record of the list, asks the user,
// and marks the confirmed ones deleted. The first record of each group of
// equal records is kept.
#pragma once

#include <functional>
#include <vector>

class CRecord;
class CRecordList;
class QWidget;

class CDuplicateFinder {
public:
    // Rewrites one record in the wallet file; false when the write failed.
    using RecordWriter = std::function<bool(CRecord* record)>;

    CDuplicateFinder(CRecordList& records, QWidget* parent);
    void SetRecordWriter(RecordWriter writer) { m_writer = std::move(writer); }

    // The duplicates, grouped by the record they repeat, in list order.
    // Records marked deleted are never compared.
    int FindDuplicates(std::vector<CRecord*>& duplicates) const;
    // Shows the duplicates and answers true on "Yes"; with none, says so.
    // Safe to call from a worker: the dialog runs on the interface thread.
    bool ConfirmDelete(const std::vector<CRecord*>& duplicates) const;
    // Marks each record deleted, not synced, stamped now, and rewrites it.
    // The number rewritten.
    int DeleteRecords(const std::vector<CRecord*>& duplicates) const;

private:
    CRecordList& m_records;
    QWidget* m_parent;
    RecordWriter m_writer;
};
