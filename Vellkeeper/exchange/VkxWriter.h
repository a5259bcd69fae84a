// CVkxWriter turns a list of wallet records into one export file: a vKX
// version-4 file (protected under an export key, or plain without one)
// packed with the records' attachment files into a zip archive, or the plain
// CSV export. The text is built in memory and the file replaces its target
// only when it was written completely; exports are private (0600).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Record.h"
#include "core/UID.h"
#include "exchange/ImportFormat.h"

class CBlowfish;
class CCategoryList;
class CDatabaseObj;
class CTypesList;

class CVkxWriter
{
public:
    // Records are named by the process-wide wallet's types and categories.
    CVkxWriter();
    // Records are named by these lists, which must outlive the writer.
    CVkxWriter(const CTypesList& types, const CCategoryList& categories);
    ~CVkxWriter();

    // A vKX file (vkx true) or the CSV export of the records not marked
    // deleted, protected when key is given (vKX only). For a vKX file, path
    // names the file inside the archive, and on success it becomes the path
    // of the archive: path with ".zip" appended. False when anything failed;
    // a file that was at the target stays as it was. A text too long for an
    // import to take back is written cut to fit, and CutTexts names it.
    bool WriteFile(const std::vector<const CRecord*>& records, bool vkx, QString& path, const CBlowfish* key);
    // The texts the last file holds cut, one line each naming the record
    // (or type) and the text: empty when nothing was cut.
    const QStringList& CutTexts() const { return m_cutTexts; }
    // What the user is told of cut texts.
    static QString CutTextsMessage(const QStringList& cutTexts);

    struct SSnapshot;
    // What a backup writes, copied from the wallet under short holds of its
    // item lock (recordsPerHold records each; betweenHolds, when given, runs
    // after each hold but the last): the file is then written without
    // holding it, so the search and the form go on meanwhile, and edits
    // made during the write are not in it. The copy is the wallet of one
    // moment: a change between two holds that it must not straddle makes
    // it begin again.
    static constexpr std::size_t kRecordsPerHold = 1000;
    static std::unique_ptr<SSnapshot> TakeSnapshot(CDatabaseObj& wallet, std::size_t recordsPerHold = kRecordsPerHold,
                                                   const std::function<void()>& betweenHolds = {});
    // The snapshot's vKX file, as WriteFile writes one; the wallet is not
    // read or locked.
    bool WriteSnapshot(const SSnapshot& snapshot, QString& path, const CBlowfish* key);

    // A first guess at the output's size, used to reserve memory.
    std::size_t EstimateSize(const std::vector<const CRecord*>& records, const CBlowfish* key) const;
    // Every record not marked deleted, each after its type line when its
    // type differs from the last one written. attachmentNames receives the
    // stored file ids of the records with an attachment.
    void WriteRecords(std::string& out, const std::vector<const CRecord*>& records,
                      std::vector<QString>& attachmentNames, const CBlowfish* key, bool vkx);
    void WriteTypeLineIfNeeded(std::string& out, EImportFormat kind, const CBlowfish* key, const CUID& typeUid);
    void WriteRecordLine(std::string& out, std::vector<QString>& attachmentNames, EImportFormat kind,
                         const CBlowfish* key, const CRecord& record, bool vkx);
    // Copies each named attachment file into folder's "Files" sub-folder. A
    // file missing from the wallet is left out; a copy that fails is a failure.
    bool CopyAttachments(EImportFormat kind, const std::vector<QString>& attachmentNames, const QString& folder);
    // The CSV export straight to path; a vKX file into workFolder (named as
    // path's last part), then the archive of workFolder at path + ".zip",
    // which path becomes.
    bool WriteOutputFile(EImportFormat kind, const std::string& content, QString& path, const QString& workFolder);

    struct TypeTexts
    {
        bool found = false;
        std::vector<std::string> texts;  // name and ten labels
        std::uint16_t mask = 0;
        std::uint16_t icon = 0;
        // The labels as a vKX record line holds them, made on first use
        // under the export's key.
        mutable std::string encodedLabels;
        mutable bool labelsEncoded = false;
        mutable const CBlowfish* labelsKey = nullptr;
    };

private:
    // A record's text: decrypted with the key the records are held under.
    std::string TextOf(const UserBytes& text) const;
    const TypeTexts& TypeOf(const CUID& uid);
    // Cuts a text the readers would refuse as too long to what they take,
    // and names it (owner: the record or type; what: which of its texts).
    void Fit(std::string& text, const CBlowfish* key, const QString& owner, const QString& what);
    // Cuts the text to what the readers take; true when it was cut.
    static bool CutToFit(std::string& text, bool encrypted);
    static QString RecordName(const std::string& title, std::uint16_t mask, const TypeTexts& type);
    const std::string& CategoryNameOf(const CUID& uid);

    std::shared_ptr<CDatabaseObj> m_wallet;
    // The key of the records' texts, fetched once per export.
    std::shared_ptr<const CBlowfish> m_textKey;
    // Names come only from the caches (a snapshot's); the lists are not read.
    bool m_namesFixed = false;
    const CTypesList* m_types = nullptr;
    const CCategoryList* m_categories = nullptr;
    CUID m_lastType;
    QStringList m_cutTexts;
    // Decrypted once per export.
    std::unordered_map<CUID, TypeTexts, CUIDHash> m_typeCache;
    std::unordered_map<CUID, std::string, CUIDHash> m_categoryCache;
};

struct CVkxWriter::SSnapshot
{
    // The records not marked deleted, in list order.
    std::vector<CRecord> records;
    // The key their texts are held under, and the master password of that
    // moment (a password change re-encrypts them under the item lock).
    std::shared_ptr<const CBlowfish> textKey;
    QString password;
    std::unordered_map<CUID, TypeTexts, CUIDHash> types;
    std::unordered_map<CUID, std::string, CUIDHash> categories;
};
