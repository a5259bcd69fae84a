// Every file the program writes reads back as it was written. Random wallets
// of records of every shape (no texts, only blanks, only an attachment, only
// a category, only their own labels, icon and mask; nameless types and none;
// non-ASCII texts, quotes, commas, line breaks) go through a backup and its
// restore, the vKX export, plain and protected, and its import into a new
// wallet, and the CSV export and its import: each record comes back once as
// it was, its attachment's bytes included, and no row is counted as skipped.
//
// Two fixed seeds run always; VK_ROUND_TRIP_RUNS=n runs n more seeds drawn at
// random, and VK_ROUND_TRIP_RECORDS=n sets the records of a wallet. A failure
// names its seed; VK_ROUND_TRIP_SEED=s runs that seed alone.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/DateTimeValue.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportUi.h"
#include "exchange/VkxWriter.h"
#include "platform/zip/ZipReader.h"
#include "res/Prompts.h"
#include "support/WalletObjectFixture.h"

namespace {

const QString kRoundTripWalletPassword = QStringLiteral("Otter-Lake 19");
const QString kRoundTripExportPassword = QStringLiteral("\u00C9t\u00E9-export 3");

// Answers every password question with the one password it is given.
class RoundTripImportUi : public IImportUi
{
public:
    std::unique_ptr<CBlowfish> AskImportPassword(const std::string& text, const QString&) override
    {
        ++asked;
        return FindImportKey(text.c_str(), password);
    }
    void BeginProgress(const QString&) override {}
    void EndProgress() override {}

    QString password;
    int asked = 0;
};

int RoundTripEnvNumber(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : otherwise;
}

// Pieces random texts are made of: non-ASCII, the CSV's own characters, line
// breaks of both forms, blanks at either end.
const char* const kRoundTripPieces[] = {"Ferry",    "north",         "Gr\u00FC\u00DFe \u20AC", "\U0001F511 key",
                               "a, b",     "say \"hi\"",    "\"",                     ",",
                               " lead",    "trail ",        "line\r\nbreak",          "lf\nonly",
                               "\u00E9t\u00E9", "x",       "12345678",               "\u041F\u0440\u0438"};

class WriterReaderRoundTrip : public vktest::WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        ui = std::make_shared<RoundTripImportUi>();
        SetImportUi(ui);
    }
    void TearDown() override
    {
        SetImportUi(nullptr);
        WalletObjectTest::TearDown();
    }

    // An empty wallet with its default categories and types, open, in place
    // of whatever wallet and attachment files there were.
    void NewWallet()
    {
        CDatabaseObj::ReleaseInstance();
        QFile::remove(WalletPath());
        QDir(CAttachmentCipher::GetFilesFolder()).removeRecursively();
        auto wallet = Wallet();
        ASSERT_TRUE(wallet->SetPassword(kRoundTripWalletPassword));
        ASSERT_EQ(wallet->OpenDatabase(1), 0);
        ASSERT_TRUE(wallet->CreateDefaultContent());
    }
    QString Folder(const QString& name) const
    {
        const QString path = QString::fromStdString(home.Base()) + u'/' + name;
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    struct SWalletShape
    {
        std::vector<CTypeItem*> types;  // null: no type
        std::vector<QString> categories;
    };

    // The wallet filled with count records of random shapes.
    void FillWallet(unsigned seed, int count)
    {
        std::mt19937 random(seed);
        const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        const auto text = [&] {
            std::string out;
            for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
                out += kRoundTripPieces[random() % std::size(kRoundTripPieces)];
            return QString::fromUtf8(out.c_str());
        };
        auto wallet = Wallet();

        // Types of its own beside the default ones: one with a non-ASCII
        // name, one without a name, one whose labels are all empty.
        SWalletShape shape;
        shape.types = {nullptr, TypeNamed(*wallet, "Web Logins"), TypeNamed(*wallet, "Bank Accounts"),
                       TypeNamed(*wallet, "Credit Cards")};
        const auto addType = [&](const QString& name, bool labels, int icon, int mask) {
            auto* type = new CTypeItem();
            type->SetNameText(name);
            if (labels) {
                type->SetDefaultLabels();
                type->SetFieldLabelText(1, QStringLiteral("Berth, pier"));
            }
            type->SetIconID(icon);
            type->SetMask(mask);
            ASSERT_TRUE(wallet->AddType(type));
            shape.types.push_back(type);
        };
        addType(QStringLiteral("Boat Moorings \u00E9t\u00E9"), true, 77, 0x6);
        addType(QString(), true, 40, 0x5);
        addType(QStringLiteral("Bare"), false, 0, 0);
        for (const QString& name : {QStringLiteral("Travel \"abroad\""), QStringLiteral("Caf\u00E9, bar")}) {
            auto* category = new CCategoryItem();
            category->SetNameText(name);
            ASSERT_TRUE(wallet->AddCategory(category));
        }
        CCategoryList& categories = wallet->GetCategoryList();

        std::vector<CRecord*> records;
        for (int i = 0; i < count; ++i) {
            auto* record = new CRecord;
            record->SetUID(CUID::New());
            record->SetDUID(i + 1);
            record->SetType(shape.types[random() % shape.types.size()]);
            switch (random() % 5) {
            case 0:  // no texts
                break;
            case 1:  // only blanks (an import writes any date-modified text
                     // in its one form, so that one is left empty)
                for (int v = 0; v < CRecord::kDateModifiedValue; ++v)
                    record->SetValueText(v, chance(50) ? QStringLiteral(" ") : QStringLiteral("\t "));
                record->SetNotesText(QStringLiteral("  "));
                break;
            case 2:  // a few texts
                record->SetValueText(static_cast<int>(random() % CRecord::kDateModifiedValue), text());
                break;
            default:  // most texts, a date, notes
                for (int v = 0; v < CRecord::kDateModifiedValue; ++v)
                    if (chance(70))
                        record->SetValueText(v, text());
                if (chance(60))
                    record->SetValueText(CRecord::kDateModifiedValue,
                                         QString::fromStdString(MonthName(1 + static_cast<int>(random() % 12))) +
                                             QStringLiteral(" %1, %2")
                                                 .arg(1 + random() % 28, 2, 10, QLatin1Char('0'))
                                                 .arg(1990 + random() % 40));
                if (chance(60))
                    record->SetNotesText(text() + QStringLiteral("\r\n") + text());
                break;
            }
            if (chance(40))
                record->SetCategoryUID(categories.GetUIDAt(static_cast<int>(random() % categories.GetCount())));
            if (chance(25)) {
                // Its own labels (some empty), icon and mask.
                QStringList labels;
                for (int l = 0; l < CRecord::kValueCount; ++l)
                    labels << (chance(30) ? QString() : text());
                record->SetFieldLabels(labels);
                record->SetIconID(static_cast<int>(random() % 60));
                record->SetMask(static_cast<int>(random() % 0x400));
                record->SetCustom(1);
            } else if (CTypeItem* type = record->GetType(); type && chance(10)) {
                // Its type's layout but for one label, which may be emptied.
                QStringList labels;
                type->GetFieldLabels(labels);
                labels[static_cast<int>(random() % CRecord::kValueCount)] = chance(50) ? QString() : text();
                record->SetFieldLabels(labels);
                record->SetIconID(type->GetIconID());
                record->SetMask(type->GetMask());
                record->SetCustom(1);
            }
            if (chance(12)) {
                const QString file = Folder(QStringLiteral("attach-%1").arg(i)) + QStringLiteral("/scan %1.bin").arg(i);
                QByteArray bytes(1 + static_cast<int>(random() % 3000), '\0');
                for (char& c : bytes)
                    c = static_cast<char>(random());
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(bytes);
                out.close();
                ASSERT_TRUE(record->AttachFile(file));
            }
            records.push_back(record);
        }
        ASSERT_TRUE(wallet->AddRecords(records, true));
    }

    // A record's attachment, decrypted as it is stored.
    QByteArray AttachmentBytes(const CRecord& record)
    {
        if (!record.HasAttachment())
            return {};
        const QString out = QString::fromStdString(home.Base()) + QStringLiteral("/decrypted");
        QFile::remove(out);
        CAttachmentCipher cipher(record.GetAttachmentKey().GetText(), record.GetAttachmentFileName());
        if (!cipher.DecryptFile(out))
            return QByteArrayLiteral("<unreadable>");
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
    }

    // What a file of a kind carries of a record.
    enum class ECarries { Everything, EverythingLineBreaksAsCrLf, CsvColumns };
    static QString LineBreaks(QString text, ECarries carries)
    {
        // A plain file writes every line break in its one form, which reads
        // back as CR LF.
        if (carries != ECarries::Everything)
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
        return text;
    }
    // The record shows a layout of its own, which a change of its type must
    // not reach. A record without type has only its own; one that keeps its
    // type's layout as its own shows its type's all the same.
    static bool OwnLayout(const CRecord& r)
    {
        const CTypeItem* type = r.GetType();
        if (!type || !r.IsCustom())
            return false;
        QStringList own;
        QStringList types;
        r.GetFieldLabels(own);
        type->GetFieldLabels(types);
        return own != types || r.GetMask() != type->GetMask() || r.GetIconID() != type->GetIconID();
    }
    std::string Describe(CDatabaseObj& wallet, const CRecord& r, ECarries carries)
    {
        QStringList parts;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            parts << LineBreaks(r.GetValueText(i), carries);
        parts << LineBreaks(r.GetNotesText(), carries)
              << (r.GetTypeUID().IsNull() ? QStringLiteral("<no type>")
                                          : wallet.GetTypesList().GetNameByUID(r.GetTypeUID()))
              << wallet.GetCategoryList().GetNameByUID(r.GetCategoryUID());
        if (carries != ECarries::CsvColumns) {
            QStringList labels;
            r.GetFieldLabels(labels);
            for (QString& label : labels)
                parts << LineBreaks(label, carries);
            const QByteArray attachment = AttachmentBytes(r);
            parts << QString::number(r.GetMask()) << QString::number(r.GetIconID())
                  << r.GetAttachmentName().GetWideText() << r.GetAttachmentKey().GetWideText()
                  << QString::number(attachment.size()) + u' ' +
                         QString::fromLatin1(QCryptographicHash::hash(attachment, QCryptographicHash::Sha256).toHex())
                  << (OwnLayout(r) ? QStringLiteral("own layout") : QStringLiteral("its type's layout"));
        }
        return parts.join(QStringLiteral(" | ")).toStdString();
    }
    // A CSV row carries a record whose row holds anything: its type's name
    // ("Unfiled" for none), a text or its category.
    static bool CsvCarries(CDatabaseObj& wallet, const CRecord& r)
    {
        if (r.GetTypeUID().IsNull() || !r.GetCategoryUID().IsNull() ||
            !wallet.GetTypesList().GetNameByUID(r.GetTypeUID()).isEmpty())
            return true;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            if (r.GetValue(i).Length() > 0)
                return true;
        return r.GetNotes().Length() > 0;
    }
    std::vector<std::string> LiveRecords(ECarries carries)
    {
        auto wallet = Wallet();
        std::vector<std::string> out;
        CRecordList& records = wallet->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            if (!r->IsDeleted() && (carries != ECarries::CsvColumns || CsvCarries(*wallet, *r)))
                out.push_back(Describe(*wallet, *r, carries));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The file the import command reads from the archive a writer made.
    QString Unpacked(const QString& zip, const QString& name)
    {
        const QString folder = Folder(name + QStringLiteral(".d"));
        if (!vkzip::ExtractZipFile(QFile::encodeName(zip).toStdString(), QFile::encodeName(folder).toStdString()))
            return QString();
        return folder + u'/' + name;
    }

    // The records read back against those written: the same, one for one.
    static void ExpectSame(const std::vector<std::string>& written, const std::vector<std::string>& read,
                           const char* road)
    {
        std::vector<std::string> lost;
        std::vector<std::string> made;
        std::set_difference(written.begin(), written.end(), read.begin(), read.end(), std::back_inserter(lost));
        std::set_difference(read.begin(), read.end(), written.begin(), written.end(), std::back_inserter(made));
        const auto shown = [](std::string text) {
            for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos;)
                text.replace(at, 1, text[at] == '\r' ? "\\r" : "\\n");
            return text;
        };
        std::string detail;
        for (std::size_t i = 0; i < 3 && (i < lost.size() || i < made.size()); ++i) {
            if (i < lost.size())
                detail += "\n  written: " + shown(lost[i]);
            if (i < made.size())
                detail += "\n  read:    " + shown(made[i]);
        }
        EXPECT_TRUE(lost.empty() && made.empty())
            << road << ": " << lost.size() << " of " << written.size() << " records lost or changed, " << made.size()
            << " read that were not written" << detail;
    }

    void RunSeed(unsigned seed, int count)
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VK_ROUND_TRIP_SEED=" + std::to_string(seed) +
                     " runs it again), " + std::to_string(count) + " records");
        NewWallet();
        FillWallet(seed, count);
        if (HasFatalFailure())
            return;
        const auto everything = LiveRecords(ECarries::Everything);
        const auto plain = LiveRecords(ECarries::EverythingLineBreaksAsCrLf);
        const auto csv = LiveRecords(ECarries::CsvColumns);
        ASSERT_EQ(everything.size(), static_cast<std::size_t>(count));

        // The files, written as the backup and the export commands write them.
        auto wallet = Wallet();
        std::vector<const CRecord*> all;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            all.push_back(static_cast<const CRecord*>(wallet->GetRecordList().GetAt(i)));
        QString backup = Folder(QStringLiteral("backup")) + QStringLiteral("/Backup-2026-01-02.vkx");
        QString plainVkx = Folder(QStringLiteral("plain")) + QStringLiteral("/Plain.vkx");
        QString lockedVkx = Folder(QStringLiteral("locked")) + QStringLiteral("/Locked.vkx");
        const QString csvFile = Folder(QStringLiteral("csv")) + QStringLiteral("/Export.csv");
        {
            // As the backups write it: a copy of the wallet, then the file
            // made of the copy a piece at a time.
            const auto snapshot = CVkxWriter::TakeSnapshot(*wallet);
            ASSERT_TRUE(CVkxWriter().WriteSnapshot(*snapshot, backup, MakeExportKey(snapshot->password).get()));
        }
        {
            auto lock = wallet->LockItems();
            ASSERT_TRUE(CVkxWriter().WriteFile(all, true, plainVkx, nullptr));
            ASSERT_TRUE(CVkxWriter().WriteFile(all, true, lockedVkx, MakeExportKey(kRoundTripExportPassword).get()));
            QString path = csvFile;
            ASSERT_TRUE(CVkxWriter().WriteFile(all, false, path, nullptr));
        }
        all.clear();
        wallet.reset();

        struct SRoad
        {
            const char* name;
            QString file;
            QString password;
            bool restore;
            const std::vector<std::string>* expected;
            ECarries carries;
        };
        const SRoad roads[] = {
            {"backup restored", Unpacked(backup, QStringLiteral("Backup-2026-01-02.vkx")), kRoundTripWalletPassword,
             true, &everything, ECarries::Everything},
            {"plain vKX export imported", Unpacked(plainVkx, QStringLiteral("Plain.vkx")), QString(), false, &plain,
             ECarries::EverythingLineBreaksAsCrLf},
            {"protected vKX export imported", Unpacked(lockedVkx, QStringLiteral("Locked.vkx")),
             kRoundTripExportPassword, false, &everything, ECarries::Everything},
            {"CSV export imported", csvFile, QString(), false, &csv, ECarries::CsvColumns},
        };
        for (const SRoad& road : roads) {
            SCOPED_TRACE(road.name);
            ASSERT_FALSE(road.file.isEmpty());
            // A restore goes over the wallet the backup was taken of, an
            // import into a new one.
            if (road.restore)
                ASSERT_TRUE(Wallet()->TakeTempBackup());
            else
                NewWallet();
            ui->password = road.password;
            std::vector<CRecord*> imported;
            int shortRows = -1;
            ASSERT_TRUE(CUtilities::GetInstance()->ImportFile(fmtText, road.file, imported, QString(), road.restore,
                                                              &shortRows));
            EXPECT_EQ(shortRows, 0) << "rows the writer wrote counted as skipped";
            EXPECT_EQ(imported.size(), road.expected->size());
            // As the wallet reads from its file.
            CDatabaseObj::ReleaseInstance();
            ASSERT_TRUE(Wallet()->SetPassword(kRoundTripWalletPassword));
            ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
            ExpectSame(*road.expected, LiveRecords(road.carries), road.name);
        }
    }

    std::shared_ptr<RoundTripImportUi> ui;
    CScriptedPrompts prompts;
};

}  // namespace

TEST_F(WriterReaderRoundTrip, EveryWrittenRecordReadsBackAsItWas)
{
    const int count = RoundTripEnvNumber("VK_ROUND_TRIP_RECORDS", 300);
    if (const int seed = RoundTripEnvNumber("VK_ROUND_TRIP_SEED", -1); seed >= 0) {
        RunSeed(static_cast<unsigned>(seed), count);
        return;
    }
    std::vector<unsigned> seeds = {20261217u, 74u};
    std::random_device entropy;
    for (int n = RoundTripEnvNumber("VK_ROUND_TRIP_RUNS", 0); n > 0; --n)
        seeds.push_back(entropy());
    for (const unsigned seed : seeds) {
        std::printf("round trip: seed %u\n", seed);
        RunSeed(seed, count);
        if (HasFailure())
            break;
    }
}
