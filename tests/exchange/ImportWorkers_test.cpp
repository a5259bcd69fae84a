// A large import read and sealed over worker threads gives the wallet the one-
// thread walk of the file gives: the same types, categories and records, in
// the same order, with the same bytes, and the same rows in the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "core/Blowfish.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportUi.h"
#include "exchange/ImportWorkers.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxLines.h"
#include "res/Prompts.h"
#include "support/PinnedCpus.h"
#include "support/WalletObjectFixture.h"

namespace {

const QString kWalletPassword = QStringLiteral("Blue-Heron 42");
const QString kExportPassword = QStringLiteral("Export, seven");

class KeyUi : public IImportUi
{
public:
    std::unique_ptr<CBlowfish> AskImportPassword(const std::string& text, const QString&) override
    {
        return FindImportKey(text.c_str(), kExportPassword);
    }
    void BeginProgress(const QString&) override {}
    void EndProgress() override {}
};

// Lines of every sort, drawn from a fixed seed: type lines full and short,
// named alike but for case, "Unfiled", and nameless (the records after one
// take their first value as the type name); records full and cut short, with
// labels of their type, of their own or none, categories that repeat, dates
// that read and ones that do not, odd icons and masks, notes with quotes,
// commas and lone CRs, attachment texts; records without texts; blank lines,
// lines of a flag alone.
std::string MakeFile(EImportFormat kind, const CBlowfish* key, int lines, unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](const auto& from) -> const auto& { return from[random() % from.size()]; };
    const std::vector<std::string> typeNames = {"Kayaks", "KAYAKS", "Web Logins", "web logins", "Unfiled",
                                                "Ferries \xC3\xA9t\xC3\xA9", "Canoes", "A type name longer than thirty-one characters"};
    const std::vector<std::string> categories = {"Business", "business", "Travel", "Unfiled", "", "Neu \xC3\xBC",
                                                 "Travel"};
    const std::vector<std::string> dates = {"March 14, 2024", "2013-01-05 14:30:00 +0100", "not a date", "",
                                            "May 01, 2022"};
    const std::vector<std::string> notes = {"", "one\r\ntwo", "lone\rbreaks\rhere", "quote \"q\", comma",
                                            " padded ", "plain notes"};
    const std::vector<std::string> labels = {"Description", "Username", "Password", "URL", "Field 5",
                                             "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"};
    const std::vector<std::uint16_t> icons = {0, 5, 21, 255, 999, 24};

    std::string out;
    WriteVkxHeader(kind, out, key);
    if (kind == fmtVkx3)
        WriteVkxFlagLine(out, key);  // read past as in version 4
    const bool csv = kind == fmtExportFile;
    for (int n = 0; n < lines; ++n) {
        const unsigned what = random() % 20;
        if (what == 0) {
            out += "\r\n";  // a blank line
            continue;
        }
        if (what == 1 && !csv) {
            out += random() % 2 ? "F\r\n" : "T,3\r\n";  // no texts at all
            continue;
        }
        if (what <= 4 && !csv) {
            std::vector<std::string> texts = {what == 2 && random() % 3 == 0 ? std::string() : pick(typeNames)};
            if (random() % 4 != 0) {
                texts.insert(texts.end(), labels.begin(), labels.end());
                if (random() % 3 == 0)
                    texts[1 + random() % 9] = "Own " + std::to_string(random() % 3);
                WriteVkxTypeLine(out, kind, key, texts, static_cast<std::uint16_t>(random() % 8), pick(icons));
            } else {
                out += "T,40,";  // a short type line: the name and one label
                WriteVkxField(out, key, texts[0]);
                out += ",";
                WriteVkxField(out, key, "x");
                out += "\r\n";
            }
            continue;
        }
        if (what == 19) {
            // Every text empty, the category, labels, icon and mask given.
            if (csv)
                WriteCsvExportLine(out, std::vector<std::string>(12), pick(categories));
            else
                WriteVkxRecordLine(out, kind, key, std::vector<std::string>(11), 3, labels, pick(categories),
                                   {"", "", ""}, pick(icons));
            continue;
        }
        std::vector<std::string> texts;
        if (csv)
            texts.push_back(pick(typeNames));
        for (int v = 0; v < 9; ++v)
            texts.push_back(random() % 5 == 0 ? std::string() : "value " + std::to_string(v) + " of " + std::to_string(n));
        texts.push_back(pick(dates));
        texts.push_back(pick(notes));
        if (csv) {
            if (random() % 6 != 0) {
                WriteCsvExportLine(out, texts, pick(categories));
                continue;
            }
            // Ends early; a type name alone makes no record.
            texts.resize(1 + random() % 4);
            for (std::size_t i = 0; i < texts.size(); ++i)
                out += (i ? "," : "") + QuoteCsvField(texts[i]);
            out += "\r\n";
            continue;
        }
        std::vector<std::string> own;
        if (random() % 3 != 0) {
            own = labels;
            if (random() % 2 == 0)
                own[random() % 10] = random() % 2 ? std::string() : "Mine";
        }
        std::vector<std::string> custom = {"", "", ""};
        if (random() % 7 == 0)
            custom = {"scan.pdf", "K3y", "5A3C"};
        if (random() % 6 == 0) {
            // Cut short after a few values.
            out += "F,";
            out += std::to_string(pick(icons));
            for (std::size_t v = 0; v < 1 + random() % 9; ++v) {
                out += ",";
                WriteVkxField(out, key, texts[v]);
            }
            out += "\r\n";
            continue;
        }
        WriteVkxRecordLine(out, kind, key, texts, static_cast<std::uint16_t>(random() % 8), own, pick(categories),
                           custom, pick(icons));
    }
    return out;
}

// The file with a blank-looking line after each of its lines past the
// header: empty, blanks, commas, quoted empty fields. The header's own two
// lines stay together.
std::string Padded(const std::string& file)
{
    static const char* const kPadding[] = {"\r\n",       " \r\n", ",\r\n",           " , ,\t\r\n",
                                           ",,,,,,\r\n", "\t\r\n", ",,,,,,,,,,,,\r\n", "\"\",\"\",\"\"\r\n"};
    std::string out;
    int breaks = 0;
    for (char c : file) {
        out += c;
        if (c == '\n' && ++breaks >= 2)
            out += kPadding[breaks % std::size(kPadding)];
    }
    return out;
}

class ImportWorkersTest : public vktest::WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        SetImportUi(ui);
    }
    void TearDown() override
    {
        SetImportWorkerLimit(0);
        SetImportUi(nullptr);
        WalletObjectTest::TearDown();
    }

    struct SResult
    {
        bool ok = false;
        std::size_t imported = 0;
        int shortRows = -1;
        std::string memory;
        std::string file;
        QStringList messages;
        std::set<std::int32_t> recordIds;
    };

    // The file imported into a new wallet on a home of its own.
    SResult ImportInto(vktest::TempHome& at, const std::string& text, unsigned workers)
    {
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::ReleaseInstance();
        auto wallet = Wallet();
        EXPECT_TRUE(wallet->SetPassword(kWalletPassword));
        EXPECT_EQ(wallet->OpenDatabase(1), 0);
        EXPECT_TRUE(wallet->CreateDefaultContent());
        const QString path = QString::fromStdString(at.Base()) + "/in/file.vkx";
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();

        SetImportWorkerLimit(workers);
        prompts.Clear();
        SResult result;
        std::vector<CRecord*> imported;
        result.ok = CUtilities::GetInstance()->ImportFile(fmtText, path, imported, QString(), false, &result.shortRows);
        result.imported = imported.size();
        result.messages = prompts.ShownTexts();
        result.memory = Memory(*wallet, imported);
        result.file = CanonicalFile(WalletPath());
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            result.recordIds.insert(wallet->GetRecordList().GetAt(i)->GetDUID());
        return result;
    }

    static std::string Hex(const Bytes& bytes)
    {
        return QByteArray(reinterpret_cast<const char*>(bytes.Data()), bytes.Length()).toHex().toStdString();
    }
    static int IndexIn(const CBaseList& list, const CBaseItem* item)
    {
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetAt(i) == item)
                return i;
        return -1;
    }
    // The lists in their order, every text as its bytes; items named by place.
    static std::string Memory(CDatabaseObj& wallet, const std::vector<CRecord*>& imported)
    {
        std::string out;
        const CTypesList& types = wallet.GetTypesList();
        const CCategoryList& categories = wallet.GetCategoryList();
        for (int i = 0; i < types.GetCount(); ++i) {
            const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
            out += "type " + Hex(t->GetName()) + " " + std::to_string(t->GetIconID()) + " " +
                   std::to_string(t->GetMask()) + " " + std::to_string(t->GetFlags());
            for (int l = 0; l < CTypeItem::kFieldCount; ++l)
                out += " " + Hex(t->GetFieldLabel(l));
            out += "\n";
        }
        for (int i = 0; i < categories.GetCount(); ++i) {
            const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(i));
            out += "category " + Hex(c->GetName()) + " " + std::to_string(c->GetFlags()) + "\n";
        }
        const auto describe = [&](const CRecord& r) {
            std::string line = "record " + std::to_string(IndexIn(types, r.GetType())) + " " +
                               std::to_string(IndexIn(types, types.FindByUID(r.GetTypeUID()))) + " " +
                               std::to_string(IndexIn(categories, r.GetCategory())) + " " +
                               std::to_string(IndexIn(categories, categories.FindByUID(r.GetCategoryUID())));
            for (int v = 0; v < CRecord::kValueCount; ++v)
                line += " " + Hex(r.GetValue(v)) + "/" + Hex(r.GetOwnLabel(v));
            line += " " + Hex(r.GetNotes()) + " " + Hex(r.GetAttachmentName()) + " " + Hex(r.GetAttachmentKey()) +
                    " " + std::to_string(r.GetCustom()) + " " + std::to_string(r.GetMask(true)) + " " +
                    std::to_string(r.GetIconID(true)) + " " + std::to_string(r.GetFlags()) + " " +
                    std::to_string(r.GetViewCount());
            return line + "\n";
        };
        for (int i = 0; i < wallet.GetRecordList().GetCount(); ++i)
            out += describe(*static_cast<const CRecord*>(wallet.GetRecordList().GetAt(i)));
        out += "imported, in order:\n";
        for (const CRecord* r : imported)
            out += describe(*r);
        return out;
    }
    // Every row in the order it was written, identifiers named by their first
    // appearance, time stamps left out.
    static std::string CanonicalFile(const QString& path)
    {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        std::map<std::string, int> names;
        const auto name = [&](const std::string& id) {
            return "#" + std::to_string(names.emplace(id, static_cast<int>(names.size())).first->second);
        };
        std::string out;
        for (const char* table : {"CATEGORIESTABLE", "TYPESTABLE", "RECORDSTABLE"}) {
            const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid;";
            sqlite3_stmt* stmt = nullptr;
            if (db.PrepareV2(sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                db.Finalize(stmt);
                return "<no table>";
            }
            const bool records = std::string(table) == "RECORDSTABLE";
            while (db.Step(stmt) == SQLITE_ROW) {
                const int columns = db.ColumnCount(stmt);
                for (int c = 0; c + 1 < columns; ++c) {  // the last column is the time stamp
                    const int type = db.ColumnType(stmt, c);
                    const auto* blob = static_cast<const char*>(db.ColumnBlob(stmt, c));
                    const std::string value = blob ? std::string(blob, static_cast<std::size_t>(db.ColumnBytes(stmt, c)))
                                                   : std::string();
                    const bool id = type == SQLITE_TEXT || (records && c == 1);
                    out += std::to_string(type) + ":" + (id ? name(value) : value) + "|";
                }
                out += "\n";
            }
            db.Finalize(stmt);
            out += "--\n";
        }
        return out;
    }

    std::shared_ptr<KeyUi> ui = std::make_shared<KeyUi>();
    CScriptedPrompts prompts;
};

TEST_F(ImportWorkersTest, ManyLinesOverWorkersGiveWhatTheOneThreadWalkGives)
{
    constexpr int kLines = 3000;
    constexpr unsigned kWorkers = 4;
    SetImportWorkerLimit(kWorkers);
    ASSERT_EQ(ImportWorkersFor(kLines / 2), kWorkers) << "the file must be large enough to take the workers";
    const auto exportKey = MakeExportKey(kExportPassword);
    std::string refused = MakeFile(fmtVkx4, nullptr, kLines, 7);
    refused.insert(refused.size() / 3 * 2, "T,1,\"" + std::string(1100000, 'b') + "\"\r\n");
    const struct
    {
        const char* name;
        std::string text;
        unsigned workers = kWorkers;
    } cases[] = {
        {"vKX 4", MakeFile(fmtVkx4, nullptr, kLines, 1)},
        {"vKX 4, protected", MakeFile(fmtVkx4, exportKey.get(), kLines, 2)},
        {"vKX 3", MakeFile(fmtVkx3, nullptr, kLines, 3)},
        {"vKX 3, protected", MakeFile(fmtVkx3, exportKey.get(), kLines, 4)},
        {"CSV export", MakeFile(fmtExportFile, nullptr, kLines, 5)},
        // The scan leaves lines that can be no record out; the rows too
        // short among them are counted all the same.
        {"CSV export padded with blank-looking lines", Padded(MakeFile(fmtExportFile, nullptr, kLines, 9))},
        {"vKX 4 padded with blank-looking lines", Padded(MakeFile(fmtVkx4, nullptr, kLines, 10))},
        {"a field over the limit two thirds in", refused},
        // Two workers cannot read every line ahead of the merge: each reads
        // later lines into the line objects of its chunks already merged.
        {"vKX 4 over two workers", MakeFile(fmtVkx4, nullptr, kLines, 8), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vktest::TempHome oneHome;
        const SResult one = ImportInto(oneHome, c.text, 1);
        vktest::TempHome manyHome;
        const SResult many = ImportInto(manyHome, c.text, c.workers);
        EXPECT_EQ(many.ok, one.ok);
        EXPECT_EQ(many.messages, one.messages);
        EXPECT_EQ(many.imported, one.imported);
        EXPECT_EQ(many.shortRows, one.shortRows);
        EXPECT_EQ(many.memory, one.memory);
        EXPECT_EQ(many.file, one.file);
        EXPECT_EQ(many.recordIds.size(), many.imported) << "record ids are unique";
        if (std::string(c.name).find("limit") == std::string::npos) {
            // Nearly half the lines are records; the rest are type lines,
            // rows cut short, blank lines and rows without texts.
            EXPECT_GT(one.imported, static_cast<std::size_t>(kLines * 2 / 5));
            EXPECT_GT(one.shortRows, 0) << "the lines cut short are skipped and counted";
        } else
            EXPECT_EQ(one.imported, 0u);
    }
}

}  // namespace

// A large import takes a worker for each CPU the process may run on: a pinned
// start gets no more threads than it has CPUs.
TEST(ImportWorkerCount, FollowsTheCpusTheProcessMayRunOn)
{
    SetImportWorkerLimit(0);
    for (const int count : {1, 2}) {
        vktest::PinnedCpus pinned(count);
        if (!pinned.Ok())
            continue;
        EXPECT_EQ(ImportWorkersFor(100000), static_cast<unsigned>(count));
    }
}
