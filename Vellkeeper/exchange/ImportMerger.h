// Turns the rows an import reader delivers into types and records of one
// wallet: type rows become types unless one of that name exists, record rows
// become records of the type named last, and the attachment files of a
// version-4 file are copied in from the "Files" folder beside it.
#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "core/ImportNameCache.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportLine.h"

class CBaseItem;
class CBlowfish;
class CDatabaseObj;
class CRecord;

class CImportMerger
{
public:
    // path: the imported file (its folder may hold "Files"), or empty.
    // restore: the file is a backup of this wallet, whose type and category
    // names come back as they were written: whole, and told apart by case.
    CImportMerger(CDatabaseObj& wallet, EImportFormat kind, const QString& path, bool restore = false);

    // One row; the record made is appended to imported.
    void MergeRow(ImportLine& row, std::vector<CRecord*>& imported);

    // A record row's texts sealed ahead, by PrepareRow on any thread: it
    // reads only the row and the cipher.
    struct SPreparedRow
    {
        std::unique_ptr<CRecord> record;  // none: the row goes the one-row way
        bool noDate = false;  // the row's date-modified text is empty
    };
    static void PrepareRow(EImportFormat kind, const ImportLine& row, const CBlowfish& cipher, SPreparedRow& out);
    // As MergeRow, with the row's texts already sealed; rows in file order.
    void MergePreparedRow(ImportLine& row, SPreparedRow& prepared, std::vector<CRecord*>& imported);

    // Rows skipped because they are too short: record rows that end before
    // their notes (the type name, ten values and the notes), type rows that
    // end before their ten labels.
    int ShortRows() const { return m_shortRows; }
    // Short rows not merged here (the scan left them out).
    void AddShortRows(int rows) { m_shortRows += rows; }
    // The type or category is one this import made.
    bool Added(const CBaseItem& item) const { return m_names.WasAdded(item); }

private:
    void MergeTypeRow(const ImportLine& row);
    void MergeRecordRow(ImportLine& row, std::vector<CRecord*>& imported);
    // The mask and icon a record row gets: a vKX row keeps its own, a CSV row
    // takes its type's.
    void TypeMaskAndIcon(const QString& typeName, std::uint16_t& mask, std::uint16_t& icon);
    // The attachment file a record still needs copied in, once the wallet's
    // item lock is let go.
    struct SPendingFile
    {
        QString fileId;
        QString targetName;
    };
    // A record made from the row (none: nothing), settled while the caller
    // still holds the item lock it was added under: without a date when the
    // row had none, its attachment's name and key taken. The list shows the
    // record as soon as the lock is let go, so nothing of it may change later.
    SPendingFile SettleRecord(CRecord* record, bool noDate, const ImportLine& row);
    SPendingFile TakeAttachment(CRecord& record, const std::vector<std::string>& attachment);
    // The settled record's file copied in, and the record listed in imported.
    void FinishRecord(CRecord* record, const SPendingFile& file, std::vector<CRecord*>& imported);
    // The file of the stored id in the source "Files" folder, found without
    // regard to letter case; empty when there is none.
    QString SourceAttachment(const QString& fileId);

    CDatabaseObj& m_wallet;
    EImportFormat m_kind;
    QString m_sourceFiles;
    bool m_listedSource = false;
    QHash<QString, QString> m_sourceByUpperName;
    // The name of the type row seen last.
    QString m_typeName;
    // Type names are cut to this many characters (a restore: none).
    int m_typeNameLength;
    CImportNameCache m_names;
    int m_shortRows = 0;
};
