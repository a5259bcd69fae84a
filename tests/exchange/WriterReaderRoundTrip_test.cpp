// Every file the program writes reads back as it was written. Random wallets
// of records of every shape (no texts, only blanks, only an attachment, only
// a category, only their own labels, icon and mask, labels differing from
// their type's only in case; nameless types and none;
// non-ASCII texts, quotes, commas, line breaks, every control character and
// NUL; texts at and past the most a file holds of one text; empty and large
// attachments under names with quotes and commas; user icons; date texts
// not in the wallet's form; categories the wallet does not hold) go through a
// backup and its restore, the vKX export, plain and protected, and its import
// into a new wallet and into one that holds records, and the CSV export and
// its import: each record comes back once as it was, its attachment's bytes
// included, and no row is counted as skipped. A text too long for a file
// comes back cut, and the writer names its record.
//
// Two fixed seeds run always; VK_ROUND_TRIP_RUNS=n runs n more seeds drawn at
// random, and VK_ROUND_TRIP_RECORDS=n sets the records of a wallet. A failure
// names its seed; VK_ROUND_TRIP_SEED=s runs that seed alone.
// The wallets also hold the names a restore must keep as they were (types
// and categories without records, names differing only in case, "Unfiled" as
// a sync or a handheld brings it, type names past 31 characters), and the
// wallet's types and categories are compared after a restore; an import
// takes them as it takes any file's names: cut to 31 characters, merged with
// a name differing only in case, "Unfiled" as none. VK_ROUND_TRIP_NAMES=0
// leaves them out.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/AppPrefMgr.h"
#include "core/DateTimeValue.h"
#include "core/IconIds.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportUi.h"
#include "exchange/VkxFormat.h"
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
// breaks of every form, blanks at either end, control characters (pasted
// terminal text), NUL, which ends a text the wallet keeps.
const std::string_view kRoundTripPieces[] = {
    "Ferry",  "north",       "Gr\u00FC\u00DFe \u20AC", "\U0001F511 key", "a, b",     "say \"hi\"", "\"",
    ",",      " lead",       "trail ",                "line\r\nbreak",    "lf\nonly", "cr\ronly",   "\u00E9t\u00E9",
    "x",      "12345678",    "\u041F\u0440\u0438",    "\x1B[31mred\x1B[0m", "\a\b",    "\x01\x02",   "\x0E\x1C\x1D",
    "\x1E\x1F", "\x7F",        "\v",                    "\f",             "\ttab",    "\t",         {"nul\0after", 9}};

// The most a file holds of one text.
constexpr int kRoundTripMax = int(vkx::kMaxFieldBytes);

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

    // The wallet filled with count records of random shapes; with extremes,
    // also records with texts at and past the most a file holds of one text
    // and a large attachment.
    void FillWallet(unsigned seed, int count, bool extremes = true)
    {
        std::mt19937 random(seed);
        const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        const auto text = [&] {
            std::string out;
            for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
                out += kRoundTripPieces[random() % std::size(kRoundTripPieces)];
            return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
        };
        auto wallet = Wallet();
        // Pictures of the user's own, as the icon chooser adds them.
        const QString icons = CAppPrefMgr::GetInstance()->GetIconsFolder();
        QDir().mkpath(icons);
        for (const int id : {vk::kFirstUserIconId, vk::kFirstUserIconId + 1}) {
            QFile icon(icons + u'/' + vk::IconFileName(id));
            ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
            icon.write("\x89PNG user icon");
        }
        const auto anyIcon = [&] {
            return chance(20) ? vk::kFirstUserIconId + static_cast<int>(random() % 2) : static_cast<int>(random() % 60);
        };

        // Types of its own beside the default ones: one with a non-ASCII
        // name, one without a name, one whose labels are all empty.
        SWalletShape shape;
        shape.types = {nullptr, TypeNamed(*wallet, "Web Logins"), TypeNamed(*wallet, "Bank Accounts"),
                       TypeNamed(*wallet, "Credit Cards")};
        const auto addType = [&](const QString& name, bool labels, int icon, int mask) {
            auto* type = new CTypeItem();
            if (name == QStringLiteral("Unfiled"))
                type->SetUID(CUID::New());  // as a sync or a handheld brings one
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
        addType(QStringLiteral("Own picture"), true, vk::kFirstUserIconId, 0x1);
        QStringList categoryNames = {QStringLiteral("Travel \"abroad\""), QStringLiteral("Caf\u00E9, bar")};
        if (m_names) {
            // Names a restore must keep as they stand.
            addType(QStringLiteral("WEB LOGINS"), true, 21, 0);
            addType(QStringLiteral("Harbour master's office, north quay"), true, 30, 0);  // past 31 characters
            addType(QStringLiteral("Unfiled"), true, 31, 0);
            categoryNames << QStringLiteral("TRAVEL \"ABROAD\"") << QStringLiteral("Unfiled");
            // Without records.
            addType(QStringLiteral("Spare type"), true, 32, 0);
            shape.types.pop_back();
            categoryNames << QStringLiteral("Spare category");
        }
        for (const QString& name : categoryNames) {
            auto* category = new CCategoryItem();
            if (name == QStringLiteral("Unfiled"))
                category->SetUID(CUID::New());
            category->SetNameText(name);
            ASSERT_TRUE(wallet->AddCategory(category));
            if (name == QStringLiteral("Spare category"))
                m_spareCategory = category->GetUID();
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
            if (chance(8))
                // A date text not in the wallet's form (a handheld's, a
                // typed one).
                record->SetValueText(CRecord::kDateModifiedValue, chance(50) ? text() : QStringLiteral("2024-03-05"));
            if (chance(40)) {
                const CUID category = categories.GetUIDAt(static_cast<int>(random() % categories.GetCount()));
                if (category != m_spareCategory)
                    record->SetCategoryUID(category);
            } else if (chance(5)) {
                // A category the wallet does not hold (deleted elsewhere).
                record->SetCategoryUID(CUID::New());
            }
            if (chance(25)) {
                // Its own labels (some empty), icon and mask.
                QStringList labels;
                for (int l = 0; l < CRecord::kValueCount; ++l)
                    labels << (chance(30) ? QString() : text());
                record->SetFieldLabels(labels);
                record->SetIconID(anyIcon());
                record->SetMask(static_cast<int>(random() % 0x400));
                record->SetCustom(1);
            } else if (CTypeItem* type = record->GetType(); type && chance(10)) {
                // Its type's layout but for one label, which may be emptied
                // or differ from the type's only in letter case.
                QStringList labels;
                type->GetFieldLabels(labels);
                QString& label = labels[static_cast<int>(random() % CRecord::kValueCount)];
                const int change = static_cast<int>(random() % 3);
                label = change == 0 ? QString()
                        : change == 1 ? text()
                                      : (label.toUpper() != label ? label.toUpper() : label.toLower());
                record->SetFieldLabels(labels);
                record->SetIconID(type->GetIconID());
                record->SetMask(type->GetMask());
                record->SetCustom(1);
            }
            if (i == 0) {
                // The first record written: control characters at the top of
                // every plain file.
                record->SetValueText(0, QStringLiteral("\x1B[1mTerminal\x1B[0m\a"));
                record->SetNotesText(QStringLiteral("\x01\x08 pasted \x1F"));
            } else if (extremes && i == 1) {
                // Past the most a file holds: cut before the character
                // that would pass it, and told.
                record->SetValueText(0, QStringLiteral("Long notes"));
                record->SetNotesText(QString(kRoundTripMax - 1, u'N') + QStringLiteral("\u00E9 and more"));
            } else if (extremes && i == 2) {
                // At the most a plain file holds: the line break reads back
                // as two bytes.
                record->SetValueText(0, QStringLiteral("At the limit"));
                record->SetValueText(2, QString(kRoundTripMax - 2, u'L') + u'\n');
            }
            if (chance(12) || (extremes && i == 3)) {
                // Names with the CSV's own characters; empty and large files.
                const QString file = Folder(QStringLiteral("attach-%1").arg(i)) +
                                     QStringLiteral("/scan \"%1\", copy.bin").arg(i);
                const int size = extremes && i == 3 ? 1536 * 1024
                                 : chance(15)       ? 0
                                                    : 1 + static_cast<int>(random() % 3000);
                QByteArray bytes(size, '\0');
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
        // A plain file writes every line break (CR LF, CR, LF, and the byte
        // that stands for one) in its one form, which reads back as CR LF.
        if (carries != ECarries::Everything)
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                .replace(u'\r', u'\n')
                .replace(u'\v', u'\n')
                .replace(u'\n', QStringLiteral("\r\n"));
        return text;
    }
    // A text as a file carries it: its line breaks as above, and cut to the
    // most a file holds of one text, whole characters only.
    static QString Carried(QString text, ECarries carries)
    {
        const auto bytes = [carries](const QString& t) { return LineBreaks(t, carries).toUtf8().size(); };
        if (text.size() > kRoundTripMax / 4) {
            if (const qsizetype over = bytes(text) - kRoundTripMax; over > 8)
                text.chop(over - 8);
            while (bytes(text) > kRoundTripMax)
                text.chop(1);
        }
        return LineBreaks(text, carries);
    }
    // A long text is shown by its length and a digest.
    static QString Shown(const QString& text)
    {
        if (text.size() <= 4096)
            return text;
        const QByteArray bytes = text.toUtf8();
        return QStringLiteral("<%1 bytes, %2>")
            .arg(bytes.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)));
    }
    // Notes whose line breaks are all lone CRs (old files) come in with
    // CR LF: so do they from any file.
    static QString NotesBreaks(QString notes)
    {
        if (notes.contains(u'\r') && !notes.contains(QStringLiteral("\r\n")))
            notes.replace(u'\r', QStringLiteral("\r\n"));
        return notes;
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
    // A record as a file of the kind carries it, or as it is held (read
    // back, or never written): the texts read back are compared as they
    // are, so a line break read in another form shows.
    // With importNames the type and category names as an import takes them
    // (see ImportName), and a record of a type the import merges with
    // another shows no word of its own layout: it is its new type's to say.
    std::string Describe(CDatabaseObj& wallet, const CRecord& r, ECarries carries, bool held,
                         bool importNames = false)
    {
        const auto text = [&](const QString& t) { return held ? t : Carried(t, carries); };
        const auto name = [&](const CBaseList& list, const CUID& uid, bool type) {
            const QString none = type ? QStringLiteral("<no type>") : QStringLiteral("<no category>");
            if (!list.FindByUID(uid))
                return none;
            const QString named = list.GetNameByUID(uid);
            return importNames ? ImportName(named, type, none) : named;
        };
        const QString typeName = name(wallet.GetTypesList(), r.GetTypeUID(), true);
        QStringList parts;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            parts << Shown(text(r.GetValueText(i)));
        parts << Shown(text(held ? r.GetNotesText() : NotesBreaks(r.GetNotesText()))) << typeName
              << name(wallet.GetCategoryList(), r.GetCategoryUID(), false);
        if (carries != ECarries::CsvColumns) {
            QStringList labels;
            r.GetFieldLabels(labels);
            for (QString& label : labels)
                parts << (held ? label : LineBreaks(label, carries));
            const QByteArray attachment = AttachmentBytes(r);
            parts << QString::number(r.GetMask()) << QString::number(r.GetIconID())
                  << r.GetAttachmentName().GetWideText() << r.GetAttachmentKey().GetWideText()
                  << QString::number(attachment.size()) + u' ' +
                         QString::fromLatin1(QCryptographicHash::hash(attachment, QCryptographicHash::Sha256).toHex())
                  << (importNames && (typeName == QStringLiteral("<no type>") || m_mergedTypes.contains(typeName))
                          ? QStringLiteral("layout of a merged type")
                      : OwnLayout(r) ? QStringLiteral("own layout")
                                     : QStringLiteral("its type's layout"));
        }
        return parts.join(QStringLiteral(" | ")).toStdString();
    }
    // A name as an import takes it: a type's cut to 31 characters, any letter
    // case alike, "Unfiled" none.
    static QString ImportName(QString name, bool type, const QString& none)
    {
        if (type)
            name = name.left(31);
        return name.compare(QStringLiteral("Unfiled"), Qt::CaseInsensitive) == 0 ? none : name.toCaseFolded();
    }
    // The wallet's type names an import takes as one type, or as none.
    void NoteMergedTypes(CDatabaseObj& wallet)
    {
        m_mergedTypes.clear();
        QStringList seen;
        CTypesList& types = wallet.GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i) {
            if (types.GetAt(i)->IsDeleted())
                continue;
            const QString name = ImportName(types.GetNameByUID(types.GetUIDAt(i)), true, QString());
            if (seen.contains(name))
                m_mergedTypes.insert(name);
            seen << name;
        }
    }
    std::vector<std::string> LiveRecords(ECarries carries, bool held = false, bool importNames = false)
    {
        auto wallet = Wallet();
        std::vector<std::string> out;
        CRecordList& records = wallet->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            if (!r->IsDeleted())
                out.push_back(Describe(*wallet, *r, carries, held, importNames));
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

    // The wallet's type and category names, sorted.
    static std::vector<std::string> Names(CDatabaseObj& wallet)
    {
        std::vector<std::string> out;
        CTypesList& types = wallet.GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i)
            if (!types.GetAt(i)->IsDeleted())
                out.push_back("type " + types.GetNameByUID(types.GetUIDAt(i)).toStdString());
        CCategoryList& categories = wallet.GetCategoryList();
        for (int i = 0; i < categories.GetCount(); ++i)
            if (!categories.GetAt(i)->IsDeleted())
                out.push_back("category " + categories.GetNameByUID(categories.GetUIDAt(i)).toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The records whose texts a file cannot hold whole, by title.
    std::vector<std::string> TooLongForAFile(ECarries carries)
    {
        auto wallet = Wallet();
        std::vector<std::string> out;
        CRecordList& records = wallet->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            bool cut = LineBreaks(r->GetNotesText(), carries).toUtf8().size() > kRoundTripMax;
            for (int v = 0; v < CRecord::kValueCount; ++v)
                cut = cut || LineBreaks(r->GetValueText(v), carries).toUtf8().size() > kRoundTripMax;
            // A title the record's mask hides stays hidden.
            if (cut && !r->IsDeleted())
                out.push_back('"' +
                              (r->GetMask() & (1 << CRecord::kTitleValue) ? std::string("****")
                                                                            : r->GetValueText(0).toStdString()) +
                              '"');
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The records a writer named as cut, by title.
    static std::vector<std::string> NamedAsCut(const QStringList& cutTexts)
    {
        std::vector<std::string> out;
        for (const QString& line : cutTexts) {
            const qsizetype end = line.indexOf(u'"', 1);
            out.push_back(line.left(end + 1).toStdString());
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    void RunSeed(unsigned seed, int count)
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VK_ROUND_TRIP_SEED=" + std::to_string(seed) +
                     " runs it again), " + std::to_string(count) + " records");
        NewWallet();
        FillWallet(seed, count);
        if (HasFatalFailure())
            return;
        NoteMergedTypes(*Wallet());
        const auto everything = LiveRecords(ECarries::Everything);
        const auto everythingImported = LiveRecords(ECarries::Everything, false, m_names);
        const auto plain = LiveRecords(ECarries::EverythingLineBreaksAsCrLf, false, m_names);
        const auto csv = LiveRecords(ECarries::CsvColumns, false, m_names);
        const auto names = Names(*Wallet());
        ASSERT_EQ(everything.size(), static_cast<std::size_t>(count));

        // The files, written as the backup and the export commands write
        // them, the record with control characters first.
        auto wallet = Wallet();
        std::vector<const CRecord*> all;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            all.push_back(static_cast<const CRecord*>(wallet->GetRecordList().GetAt(i)));
        std::stable_partition(all.begin(), all.end(), [](const CRecord* r) { return r->GetDUID() == 1; });
        QString backup = Folder(QStringLiteral("backup")) + QStringLiteral("/Backup-2026-01-02.vkx");
        QString plainVkx = Folder(QStringLiteral("plain")) + QStringLiteral("/Plain.vkx");
        QString lockedVkx = Folder(QStringLiteral("locked")) + QStringLiteral("/Locked.vkx");
        const QString csvFile = Folder(QStringLiteral("csv")) + QStringLiteral("/Export.csv");
        const auto tooLongLocked = TooLongForAFile(ECarries::Everything);
        const auto tooLongPlain = TooLongForAFile(ECarries::EverythingLineBreaksAsCrLf);
        {
            // As the backups write it: a copy of the wallet, then the file
            // made of the copy a piece at a time.
            const auto snapshot = CVkxWriter::TakeSnapshot(*wallet);
            CVkxWriter writer;
            ASSERT_TRUE(writer.WriteSnapshot(*snapshot, backup, MakeExportKey(snapshot->password).get()));
            // Whatever the file cannot hold whole is told, naming its record.
            EXPECT_EQ(NamedAsCut(writer.CutTexts()), tooLongLocked) << "backup";
        }
        {
            auto lock = wallet->LockItems();
            const auto write = [&](QString& path, bool vkx, const CBlowfish* key,
                                   const std::vector<std::string>& tooLong, const char* what) {
                CVkxWriter writer;
                ASSERT_TRUE(writer.WriteFile(all, vkx, path, key)) << what;
                EXPECT_EQ(NamedAsCut(writer.CutTexts()), tooLong) << what;
            };
            write(plainVkx, true, nullptr, tooLongPlain, "plain vKX");
            write(lockedVkx, true, MakeExportKey(kRoundTripExportPassword).get(), tooLongLocked, "protected vKX");
            QString path = csvFile;
            write(path, false, nullptr, tooLongPlain, "CSV");
        }
        all.clear();
        wallet.reset();

        struct SRoad
        {
            const char* name;
            QString file;
            QString password;
            bool restore;
            bool full;  // into a wallet that holds records
            const std::vector<std::string>* expected;
            ECarries carries;
        };
        const QString plainFile = Unpacked(plainVkx, QStringLiteral("Plain.vkx"));
        const QString lockedFile = Unpacked(lockedVkx, QStringLiteral("Locked.vkx"));
        const SRoad roads[] = {
            {"backup restored", Unpacked(backup, QStringLiteral("Backup-2026-01-02.vkx")), kRoundTripWalletPassword,
             true, false, &everything, ECarries::Everything},
            {"plain vKX export imported", plainFile, QString(), false, false, &plain,
             ECarries::EverythingLineBreaksAsCrLf},
            {"protected vKX export imported", lockedFile, kRoundTripExportPassword, false, false,
             &everythingImported, ECarries::Everything},
            {"CSV export imported", csvFile, QString(), false, false, &csv, ECarries::CsvColumns},
            {"plain vKX export imported into a full wallet", plainFile, QString(), false, true, &plain,
             ECarries::EverythingLineBreaksAsCrLf},
            {"protected vKX export imported into a full wallet", lockedFile, kRoundTripExportPassword, false, true,
             &everythingImported, ECarries::Everything},
        };
        for (const SRoad& road : roads) {
            SCOPED_TRACE(road.name);
            ASSERT_FALSE(road.file.isEmpty());
            if (road.carries != ECarries::Everything) {
                // The scenario of a plain file the import once took for
                // binary: control characters in its first bytes.
                QFile file(road.file);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QByteArray head = file.read(static_cast<qint64>(kDetectBytes));
                EXPECT_FALSE(IsPrintableText(head.constData(), static_cast<std::size_t>(head.size())));
            }
            // A restore goes over the wallet the backup was taken of, an
            // import into a new one, or one that holds records of its own.
            std::vector<std::string> expected = *road.expected;
            const bool importNames = m_names && !road.restore;
            if (road.restore) {
                ASSERT_TRUE(Wallet()->TakeTempBackup());
            } else {
                NewWallet();
                if (road.full) {
                    FillWallet(seed ^ 0x9E3779B9u, 40, false);
                    if (HasFatalFailure())
                        return;
                    const auto held = LiveRecords(road.carries, true, importNames);
                    expected.insert(expected.end(), held.begin(), held.end());
                    std::sort(expected.begin(), expected.end());
                }
            }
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
            ExpectSame(expected, LiveRecords(road.carries, true, importNames), road.name);
            if (road.restore && m_names) {
                EXPECT_EQ(Names(*Wallet()), names) << "the types and categories a restore left";
            }
        }
    }

    bool m_names = RoundTripEnvNumber("VK_ROUND_TRIP_NAMES", 1) != 0;
    QSet<QString> m_mergedTypes;
    CUID m_spareCategory;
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
