// CUtilities: the import drivers, for a file the user chose and for the
// built-in sample records.
#include <QFileInfo>
#include <algorithm>
#include <thread>

#include "core/AppPrefMgr.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/INIAppPrefs.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportMerger.h"
#include "exchange/ImportUi.h"
#include "exchange/ImportWorkers.h"
#include "exchange/VkxReader.h"
#include "platform/PrivateTemp.h"
#include "platform/zip/ZipReader.h"

namespace {

constexpr quint16 kSampleRecordsId = 381;
constexpr quint16 kSampleFilesId = 382;

EImportFormat DetectKind(const std::string& text)
{
    return DetectImportFormat(text.c_str(), std::min(text.size(), kDetectBytes));
}

bool IsVkx(EImportFormat kind)
{
    return kind >= fmtVkx1 && kind <= fmtVkx4;
}

// The imported records are appended as they come and the lists sorted once
// at the end, by the preferences' column and direction: inserting each
// record at its sorted place would move half the list per record. The sort
// runs however the import ends.
class CAppendThenSort
{
public:
    explicit CAppendThenSort(CDatabaseObj& wallet) : m_wallet(wallet)
    {
        auto lock = m_wallet.LockItems();
        CRecordList& records = m_wallet.GetRecordList();
        records.Sort(kAppendOnly, records.IsSortDescending());
    }
    ~CAppendThenSort()
    {
        auto lock = m_wallet.LockItems();
        SortTypes();
        if (!m_recordsSorted)
            SortRecords(Order());
    }
    CAppendThenSort(const CAppendThenSort&) = delete;
    CAppendThenSort& operator=(const CAppendThenSort&) = delete;

    // Under the caller's hold of the wallet's item lock.
    void SortTypes()
    {
        if (!m_typesSorted)
            m_wallet.GetTypesList().Sort();
        m_typesSorted = true;
    }
    // The records' sort for another thread, which runs it under the hold of
    // the item lock of the thread that waits for it, beside that thread's
    // write; the order is read here.
    std::function<void()> RecordSort()
    {
        return [this, order = Order()] { SortRecords(order, kWritingThread); };
    }

private:
    static constexpr int kAppendOnly = -1;  // a kind the list does not sort by
    // The CPU the write beside the sort holds: a sort worker more would take
    // turns with it, and the write is the longer of the two.
    static constexpr unsigned kWritingThread = 1;
    struct SOrder
    {
        int column = 0;
        bool descending = false;
    };
    static SOrder Order()
    {
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        return {prefs->GetSortColumn(), prefs->GetSortDescending() != 0};
    }
    void SortRecords(SOrder order, unsigned busyCpus = 0)
    {
        m_wallet.GetRecordList().Sort(order.column, order.descending, busyCpus);
        m_recordsSorted = true;
    }

    CDatabaseObj& m_wallet;
    bool m_typesSorted = false;
    bool m_recordsSorted = false;
};

}  // namespace

bool CUtilities::ImportFile(EImportFormat kind, const QString& path, std::vector<CRecord*>& imported,
                            const QString& prompt, bool replace, int* shortRows) const
{
    std::string text;
    if (ReadFileToString(path, text) != 0) {
        ShowExchangeMessage(kMsgErrorReadingImport);
        return false;
    }
    if (kind == fmtText)
        kind = DetectKind(text);
    if (!HasImportReader(kind)) {
        ShowExchangeMessage(kMsgUnsupportedFormat);
        return false;
    }
    std::unique_ptr<CBlowfish> key;
    if (IsVkx(kind) && IsVkxFileEncrypted(text.c_str())) {
        const auto ui = GetImportUi();
        key = ui ? ui->AskImportPassword(text, prompt) : nullptr;
        if (!key)
            return false;
    }
    const auto ui = GetImportUi();
    if (ui)
        ui->BeginProgress(QStringLiteral("Importing %1...").arg(GetFileNameOfPath(path)));
    const bool done = ImportRecords(kind, text, std::move(key), path, imported, replace, shortRows);
    if (ui)
        ui->EndProgress();
    return done;
}

bool CUtilities::ImportSampleData() const
{
    return ImportSampleText(LoadResourceText(kSampleRecordsId, "VKX"));
}

bool CUtilities::ImportSampleText(const std::string& text) const
{
    const EImportFormat kind = DetectKind(text);
    if (kind == fmtBinary) {
        ShowExchangeMessage(kMsgInvalidVkxFile);
        return false;
    }
    if (kind == fmtVkxOther)
        return false;
    std::unique_ptr<CBlowfish> key;
    if (IsVkx(kind) && IsVkxFileEncrypted(text.c_str())) {
        const auto ui = GetImportUi();
        key = ui ? ui->AskImportPassword(text, QString()) : nullptr;
        if (!key)
            return true;  // cancelled: nothing imported, nothing wrong
    }
    if (!HasImportReader(kind)) {
        ShowExchangeMessage(kMsgUnsupportedFormat);
        return false;
    }
    const platform::PrivateTempDir folder = PrepareSampleFiles();
    if (!folder.IsValid())
        return false;
    std::vector<CRecord*> imported;
    return ImportRecords(kind, text, std::move(key), QFile::decodeName(folder.Path().c_str()) + u'/', imported);
}

platform::PrivateTempDir CUtilities::PrepareSampleFiles() const
{
    platform::PrivateTempDir folder = CAppPrefMgr::GetInstance()->MakeOperationTempFolder("sample");
    if (folder.IsValid())
        ExtractSampleFiles(QFile::decodeName(folder.Path().c_str()));
    return folder;
}

bool CUtilities::ExtractSampleFiles(const QString& folder) const
{
    const QByteArray archive = LoadResourceStream(QString::number(kSampleFilesId), QStringLiteral("ZIP"));
    return !archive.isEmpty() &&
           vkzip::ExtractZipBytes(std::string_view(archive.constData(), static_cast<std::size_t>(archive.size())),
                                  QFile::encodeName(folder).toStdString());
}

bool CUtilities::ImportRecords(EImportFormat kind, const std::string& text, std::unique_ptr<CBlowfish> key,
                               const QString& path, std::vector<CRecord*>& imported, bool replace,
                               int* shortRows) const
{
    if (shortRows)
        *shortRows = 0;
    // Every row is read once before anything changes, so a file that cannot
    // be read leaves the wallet as it was. This pass needs no decryption: a
    // field's length is that of its text in the file, and whether a text is
    // empty its first block tells.
    std::vector<const char*> lineStarts;
    int shortLinesLeftOut = 0;
    EParseStatus scanned = EParseStatus::Line;
    if (replace) {
        scanned = ScanImportFile(kind, text.c_str(), key.get(), lineStarts, shortLinesLeftOut);
    } else {
        // The new records take ids no record of the wallet has: the table of
        // those in use, made once for a large wallet, is made beside this
        // pass, under this thread's hold of the item lock (the pass reads
        // only the file).
        const auto wallet = CDatabaseObj::GetInstance();
        auto lock = wallet->LockItems();
        const CRecordList& records = wallet->GetRecordList();
        {
            std::jthread ids([&records] { records.IsRecordIDInUse(0); });
            scanned = ScanImportFile(kind, text.c_str(), key.get(), lineStarts, shortLinesLeftOut);
        }
        // Room for an id of every line: the table grows here once rather
        // than while the rows are merged.
        records.ReserveRecordIds(lineStarts.size());
    }
    if (scanned == EParseStatus::FieldTooLong) {
        ShowExchangeMessage(kMsgErrorReadingImport);
        return false;
    }
    if (scanned == EParseStatus::Unsupported) {
        ShowExchangeMessage(kMsgUnsupportedFormat);
        return false;
    }

    enum class EWrite { Written, NotWritten, NothingToWrite };
    const EWrite write = [&] {
        const auto wallet = CDatabaseObj::GetInstance();
        // A cloud sync's merge or answers, landing between this import's
        // merge and its write, could write rows of items that are in memory
        // only, or take the import's new items for its own: they wait for
        // each other. Nothing here waits for the interface meanwhile.
        const auto changes = wallet->LockChanges();
        CImportMerger merger(*wallet, kind, path, replace);
        const auto merge = [&] {
            if (const unsigned workers = ImportWorkersFor(lineStarts.size()); workers > 1) {
                const std::shared_ptr<const CBlowfish> cipher = GetDatabaseCipher();
                MergeLinesOverWorkers(kind, lineStarts, key.get(), *cipher, workers, merger, imported);
                // The scan left out the lines that could be no record; a
                // walk of the whole text counts those it reads itself.
                merger.AddShortRows(shortLinesLeftOut);
            } else {
                EParseStatus status = EParseStatus::Line;
                ImportLine row;
                for (const char* pos = text.c_str(); pos;) {
                    pos = ParseImportFile(kind, pos, key.get(), row, status);
                    if (pos)
                        merger.MergeRow(row, imported);
                }
            }
            if (shortRows)
                *shortRows = merger.ShortRows();
        };
        if (!replace) {
            // Only the rows the import adds are written, in one transaction:
            // the rest of the wallet is already in the file as it is in
            // memory. The types and categories are those the merge made,
            // whoever else added some meanwhile.
            const std::size_t before = imported.size();
            CAppendThenSort sortAtEnd(*wallet);
            merge();
            auto lock = wallet->LockItems();
            // The new types are written in the types' sorted order.
            sortAtEnd.SortTypes();
            std::vector<CCategoryItem*> categories;
            for (int i = 0; i < wallet->GetCategoryList().GetCount(); ++i)
                if (merger.Added(*wallet->GetCategoryList().GetAt(i)))
                    categories.push_back(static_cast<CCategoryItem*>(wallet->GetCategoryList().GetAt(i)));
            std::vector<CTypeItem*> types;
            for (int i = 0; i < wallet->GetTypesList().GetCount(); ++i)
                if (merger.Added(*wallet->GetTypesList().GetAt(i)))
                    types.push_back(static_cast<CTypeItem*>(wallet->GetTypesList().GetAt(i)));
            const std::vector<CRecord*> records(imported.begin() + static_cast<std::ptrdiff_t>(before),
                                                imported.end());
            // The record list is sorted while the rows are written: the write
            // reads only the items, and a large wallet's sort takes as long
            // as the disk does.
            if (wallet->SaveAddedItems(categories, types, records, sortAtEnd.RecordSort()))
                return EWrite::Written;
            // Nothing of the import is in the file, and nothing of it is
            // left in memory: the list shows the wallet as it is on disk.
            imported.resize(before);
            return EWrite::NotWritten;
        }
        // A restore that stopped half-way would leave the old items deleted
        // and the backup's only partly there: it is one transaction, or
        // nothing.
        bool filled = false;
        const bool restored = wallet->ReplaceAllItems([&] {
            {
                CAppendThenSort sortAtEnd(*wallet);
                merge();
            }
            filled = !imported.empty();
            return filled;
        });
        if (restored)
            return EWrite::Written;
        imported.clear();
        // The backup's records were read and could not be written, or it
        // held none.
        return filled ? EWrite::NotWritten : EWrite::NothingToWrite;
    }();
    if (write == EWrite::NotWritten)
        ShowExchangeMessage(kMsgImportNotSaved);
    return write == EWrite::Written;
}
