// The import drivers on the process-wide wallet: a wallet exported and
// imported back into an empty one, the sample records, how rows become types
// and records, attachments beside the file, and the files that are refused.
#include <gtest/gtest.h>

#include <QDir>
#include <cstring>
#include <QDirIterator>
#include <QFile>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/IconIds.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportUi.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxLines.h"
#include "exchange/VkxWriter.h"
#include "platform/zip/ZipReader.h"
#include "platform/PrivateTemp.h"
#include "res/Prompts.h"
#include "support/WalletObjectFixture.h"

namespace {

// Runs whole imports through CUtilities on the process-wide wallet and checks what arrives in its
// lists, in its database file and in its attachment folder. The fixture opens a wallet with
// default content before a test and registers a scripted import window, so a test sets the
// password first and reads the recorded prompts and progress afterwards. Test files are mostly
// written as literal rows, imported, and their records then looked up by title. Tests that need
// another wallet must release the instance or run the teardown and setup again, because the wallet
// is shared by the process.
const QString kWalletPassword = QStringLiteral("Blue-Heron 42");

// Answers the password dialog with a typed password (none: Cancel), checked
// as the dialog checks it; counts the progress window's steps.
class ScriptedImportUi : public IImportUi
{
public:
    // The prompt is noted before the password is looked at, so a cancelled import leaves its
    // prompt in the list too. With a password set, the key is sought against the file's own text.
    std::unique_ptr<CBlowfish> AskImportPassword(const std::string& text, const QString& prompt) override
    {
        prompts << prompt;
        return password.isEmpty() ? nullptr : FindImportKey(text.c_str(), password);
    }
    void BeginProgress(const QString& text) override { progress << text; }
    // Goes into the same list as the opening texts, so one comparison shows both that the window
    // was closed and that this came after its opening.
    void EndProgress() override { progress << QStringLiteral("closed"); }

    QString password;
    QStringList prompts;
    QStringList progress;
};

// Some tests call TearDown and SetUp themselves to start over with a new wallet. That replaces ui
// with a new object, while prompts is a plain member and keeps what it has shown until it is
// cleared.
class ImportDriverTest : public vktest::WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        ui = std::make_shared<ScriptedImportUi>();
        SetImportUi(ui);
        NewWallet();
    }
    void TearDown() override
    {
        // Takes the scripted window out of the process-wide slot, so that it does not stay
        // registered after the test.
        SetImportUi(nullptr);
        WalletObjectTest::TearDown();
    }

    // An empty wallet with its default categories and types, open.
    void NewWallet()
    {
        auto wallet = Wallet();
        ASSERT_TRUE(wallet->SetPassword(kWalletPassword));
        // Success is 0 here, unlike the calls around it that return true. The password is set
        // before opening, as it is wherever these tests reopen a wallet.
        ASSERT_EQ(wallet->OpenDatabase(1), 0);
        ASSERT_TRUE(wallet->CreateDefaultContent());
    }
    // Makes the folder if needed and returns its path. A second call with the same name gives the
    // same folder, with the files already in it.
    QString Folder(const QString& name) const
    {
        const QString path = QString::fromStdString(home.Base()) + u'/' + name;
        QDir().mkpath(path);
        return path;
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Fills out whether or not the import succeeded, so a test can check that a failed one hands
    // back no records. The fixed text "prompt" is what ScriptedImportUi should record when a
    // password is asked for.
    bool Import(const QString& path, std::vector<CRecord*>* out = nullptr, EImportFormat kind = fmtText)
    {
        std::vector<CRecord*> imported;
        const bool ok = CUtilities::GetInstance()->ImportFile(kind, path, imported, QStringLiteral("prompt"));
        if (out)
            *out = imported;
        return ok;
    }
    // CSV exports and vKX files both go through here under the same name and kind, so the import
    // has to tell them apart by their content. Each call overwrites the file of the call before.
    bool ImportText(const QByteArray& text, std::vector<CRecord*>* out = nullptr)
    {
        const QString path = Folder("in") + "/file.vkx";
        Write(path, text);
        return Import(path, out);
    }
    // Searches the list from the front by the first value and returns the first match, or null.
    // Where an import has brought the same title twice, it cannot tell the records apart.
    static CRecord* RecordTitled(CDatabaseObj& wallet, const QString& title)
    {
        for (int i = 0; i < wallet.GetRecordList().GetCount(); ++i) {
            auto* r = static_cast<CRecord*>(wallet.GetRecordList().GetAt(i));
            if (r->GetValueText(0) == title)
                return r;
        }
        return nullptr;
    }
    // Everything a user sees of a record, decrypted, as one text.
    static std::string Describe(CDatabaseObj& wallet, const CRecord& r)
    {
        // The result is compared between two wallets, so it leaves out what may differ there, such
        // as the name under which the attachment file is stored.
        QStringList parts;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            parts << r.GetValueText(i);
        // Type and category go in by name, so the text does not depend on both wallets using the
        // same UIDs.
        parts << r.GetNotesText() << wallet.GetTypesList().GetNameByUID(r.GetTypeUID())
              << wallet.GetCategoryList().GetNameByUID(r.GetCategoryUID());
        QStringList labels;
        r.GetFieldLabels(labels);
        parts << labels << QString::number(r.GetMask()) << QString::number(r.GetIconID())
              << r.GetAttachmentName().GetWideText() << r.GetAttachmentKey().GetWideText()
              // A record without type is compared with icon -1 on import, so
              // it comes back custom; one with a type keeps its flag.
              << (r.GetTypeUID().IsNull() ? QString() : QString::number(r.GetCustom()));
        return parts.join(u'|').toStdString();
    }

    std::shared_ptr<ScriptedImportUi> ui;
    CScriptedPrompts prompts;
};

// Takes a text of every record by title, exports under a password, imports into a second wallet
// and compares the texts after reopening that wallet, so that the file on disk is tested and not
// just memory.
TEST_F(ImportDriverTest, AnExportedWalletImportsIntoAnEmptyOneWithNothingLostOrChanged)
{
    auto source = Wallet();
    CTypeItem* logins = TypeNamed(*source, "Web Logins");
    CTypeItem* banks = TypeNamed(*source, "Bank Accounts");
    auto* custom = new CTypeItem();
    custom->SetNameText(QStringLiteral("Boat Moorings \u00E9t\u00E9"));
    custom->SetDefaultLabels();
    // The comma inside a label makes the type row need quoting, as the quotes in the category name
    // below do for the record row.
    custom->SetFieldLabelText(1, QStringLiteral("Berth, pier"));
    custom->SetIconID(77);
    custom->SetMask(0x6);
    ASSERT_TRUE(source->AddType(custom));
    auto* travel = new CCategoryItem();
    travel->SetNameText(QStringLiteral("Travel \"abroad\""));
    ASSERT_TRUE(source->AddCategory(travel));

    // Long notes that also contain a line break: 17000 characters, then a second line.
    const std::string bigNotes = std::string(17000, 'x') + "\r\nlast line";
    struct Row
    {
        CTypeItem* type;
        QString title, password, date, notes;
    };
    // The rows hold what a comma-separated line can easily lose: commas, quotes, blanks at either
    // end, line breaks, a leading break and letters outside ASCII. The password 12345678 fills
    // exactly one eight-byte cipher block, and the last row has no type.
    const std::vector<Row> rows = {
        {logins, "Ferry, north", " leading space", "March 14, 2024", "one\r\ntwo"},
        {logins, "Quotes \"here\"", "trailing ", "not a date at all", QString::fromStdString(bigNotes)},
        {banks, "Gr\u00FC\u00DFe \u20AC \U0001F511", "12345678", "", ""},
        {custom, "Mooring", "p\u00E4ss", "June 02, 2023", "\r\nstarts with a break"},
        {nullptr, "No type", "x,y", "", "plain"},
    };
    for (const Row& row : rows) {
        CRecord* r = NewRecord(row.type, row.title, row.password, row.date);
        r->SetNotesText(row.notes);
        if (row.type == custom)
            r->SetCategoryUID(travel->GetUID());
        ASSERT_TRUE(source->AddRecord(r));
    }
    // Differs from its type in labels, mask, icon and custom flag, so a record that took these
    // from Web Logins on import would fail the comparison.
    CRecord* ownLabels = NewRecord(logins, "Own labels", "pw");
    ownLabels->SetFieldLabels({"Site", "Login", "Secret", "Address", "", "", "", "", "", "Changed"});
    ownLabels->SetMask(0x4);
    ownLabels->SetIconID(12);
    ownLabels->SetCustom(1);
    ASSERT_TRUE(source->AddRecord(ownLabels));
    const QString attachmentFile = Folder("docs") + "/scan.pdf";
    // 5000 bytes and 11 more make 5011, which is not a multiple of the cipher's eight-byte block.
    Write(attachmentFile, QByteArray(5000, 'p') + "end of scan");
    CRecord* withFile = RecordTitled(*source, "Mooring");
    ASSERT_TRUE(withFile->AttachFile(attachmentFile));
    ASSERT_TRUE(source->UpdateRecord(withFile));

    std::map<QString, std::string> before;
    for (int i = 0; i < source->GetRecordList().GetCount(); ++i) {
        const auto* r = static_cast<CRecord*>(source->GetRecordList().GetAt(i));
        before[r->GetValueText(0)] = Describe(*source, *r);
    }
    // Five rows and the record with its own labels. The map is keyed by title, so two equal titles
    // would fold into one entry and show up here as a lower count.
    ASSERT_EQ(before.size(), 6u);
    // A date-modified text that reads as no date comes in as it stands.
    ASSERT_NE(before[QStringLiteral("Quotes \"here\"")].find("|not a date at all|"), std::string::npos);

    // Export, protected under another password, then unpack as the import
    // command does.
    const QString exportPassword = QStringLiteral("\u00DCber-Export 7");
    QString path = Folder("out") + "/Export.vkx";
    std::vector<const CRecord*> all;
    for (int i = 0; i < source->GetRecordList().GetCount(); ++i)
        all.push_back(static_cast<CRecord*>(source->GetRecordList().GetAt(i)));
    auto key = MakeExportKey(exportPassword);
    ASSERT_TRUE(CVkxWriter().WriteFile(all, true, path, key.get()));
    // This is a folder in spite of its ending: the archive is unpacked into it, and the file to
    // import then lies inside as Export.vkx.
    const QString unpacked = Folder("tmp") + "/Export.vkx";
    ASSERT_TRUE(vkzip::ExtractZipFile(QFile::encodeName(path).toStdString(), QFile::encodeName(unpacked).toStdString()));

    // A wallet of its own on another home.
    vktest::TempHome otherHome;
    // The second wallet needs preferences made after otherHome and a released instance, or the
    // next call to Wallet would go on with the first one. Folder still uses the fixture's own
    // home, where the unpacked export lies.
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    CDatabaseObj::ReleaseInstance();
    NewWallet();
    auto target = Wallet();
    ASSERT_NE(target, source);
    ASSERT_EQ(target->GetRecordList().GetCount(), 0);

    // The file opens with the password of the export, which differs from the one protecting either
    // wallet.
    ui->password = exportPassword;
    std::vector<CRecord*> imported;
    ASSERT_TRUE(Import(unpacked + "/Export.vkx", &imported));
    EXPECT_EQ(imported.size(), 6u);
    // A list of one entry also shows that the password was asked for once and no more.
    EXPECT_EQ(ui->prompts, QStringList{"prompt"});
    EXPECT_EQ(ui->progress, (QStringList{"Importing Export.vkx...", "closed"}));
    EXPECT_TRUE(prompts.Shown().empty());

    // Reopened from the file, every record reads as it did.
    CDatabaseObj::ReleaseInstance();
    // The target is opened afresh, so the records compared below are decrypted from what the
    // import wrote.
    target = Wallet();
    ASSERT_TRUE(target->SetPassword(kWalletPassword));
    ASSERT_EQ(target->OpenDatabase(1), 0);
    ASSERT_EQ(target->GetRecordList().GetCount(), 6);
    for (const auto& [title, text] : before) {
        CRecord* r = RecordTitled(*target, title);
        ASSERT_NE(r, nullptr) << title.toStdString();
        EXPECT_EQ(Describe(*target, *r), text) << title.toStdString();
    }
    // The 16 default types and Boat Moorings. A default type not recognised by its name would come
    // in a second time and raise the count.
    EXPECT_EQ(target->GetTypesList().GetCount(), 17);
    // The two default categories and the one named Travel.
    EXPECT_EQ(target->GetCategoryList().GetCount(), 3);

    CRecord* moved = RecordTitled(*target, "Mooring");
    const QString copy = Folder("check") + "/scan.pdf";
    // The key comes from the imported record and the file name from the new wallet, so this fails
    // if the key was altered or the stored file was not brought along.
    ASSERT_TRUE(CAttachmentCipher(moved->GetAttachmentKey().GetText(), moved->GetAttachmentFileName())
                    .DecryptFile(copy));
    // The decrypted copy may run past the original's 5011 bytes because the cipher works in whole
    // blocks, so the comparison stops at the original's length.
    EXPECT_EQ(Read(copy).left(Read(attachmentFile).size()), Read(attachmentFile));
}

TEST_F(ImportDriverTest, AProtectedExportWithNotesNearTheLimitImportsBack)
{
    // Encrypted, the notes take twice their length in the file.
    auto wallet = Wallet();
    // Forty less than the limit plus the eleven of the last line leaves the notes 29 bytes below
    // it. Their encrypted form is far above it, so an import that held the file's text to the
    // plain limit would refuse this record.
    const QString notes = QString(int(vkx::kMaxFieldBytes) - 40, u'n') + QStringLiteral("\r\nlast line");
    CRecord* record = NewRecord(TypeNamed(*wallet, "Web Logins"), "Long notes", "pw");
    record->SetNotesText(notes);
    ASSERT_TRUE(wallet->AddRecord(record));

    QString path = Folder("out") + "/Long.vkx";
    auto key = MakeExportKey(QStringLiteral("tide"));
    ASSERT_TRUE(CVkxWriter().WriteFile({record}, true, path, key.get()));
    const QString unpacked = Folder("tmp") + "/Long.vkx";
    ASSERT_TRUE(vkzip::ExtractZipFile(QFile::encodeName(path).toStdString(), QFile::encodeName(unpacked).toStdString()));
    ui->password = QStringLiteral("tide");
    std::vector<CRecord*> imported;
    ASSERT_TRUE(Import(unpacked + "/Long.vkx", &imported));
    ASSERT_EQ(imported.size(), 1u);
    // Comparing the whole text, with the marked last line, shows that nothing was cut off at the
    // end.
    EXPECT_EQ(imported[0]->GetNotesText(), notes);
    EXPECT_TRUE(prompts.Shown().empty());
}

// An empty text is the one encrypted block of zeros in a protected export, as
// other programs expect, and comes back as no bytes; so does an empty field,
// as earlier exports of this program wrote it.
TEST_F(ImportDriverTest, EmptyTextsAreOneBlockInAProtectedExportAndComeBackEmpty)
{
    auto wallet = Wallet();
    CRecord* record = NewRecord(TypeNamed(*wallet, "Web Logins"), "Sparse", "pw");
    ASSERT_TRUE(wallet->AddRecord(record));

    QString path = Folder("out") + "/Sparse.vkx";
    auto key = MakeExportKey(QStringLiteral("tide"));
    ASSERT_TRUE(CVkxWriter().WriteFile({record}, true, path, key.get()));
    const QString unpacked = Folder("tmp") + "/Sparse.vkx";
    ASSERT_TRUE(vkzip::ExtractZipFile(QFile::encodeName(path).toStdString(), QFile::encodeName(unpacked).toStdString()));
    std::uint8_t block[8] = {};
    // Encrypts the zero block in place with the export's own key, which gives the exact text an
    // empty field must have in this file.
    key->EncryptBlocks(block, block, sizeof block);
    // Eight bytes become sixteen capital hex digits, the form in which the writer puts encrypted
    // fields.
    const QByteArray emptyBlock = QByteArray(reinterpret_cast<const char*>(block), 8).toHex().toUpper();
    const QByteArray text = Read(unpacked + "/Sparse.vkx");
    ASSERT_NE(text, "<missing>");
    // Splitting at plain line breaks and commas is enough here, since the encrypted fields are hex
    // digits and contain neither.
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_GE(lines.size(), 4);
    const QList<QByteArray> fields = lines[3].trimmed().split(',');  // the record line
    // Kind and number, ten values, three attachment texts, the mask, ten labels, then category and
    // notes: 28 fields. Counted from 0, the title is field 2, the password 4, the attachment texts
    // 12 to 14, the mask 15, the labels 16 to 25, the category 26 and the notes 27.
    ASSERT_EQ(fields.size(), 2 + 10 + 3 + 1 + 10 + 2);
    // Values 2 and 4 to 9, the attachment texts, the category and the notes.
    for (int i : {3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 26, 27})
        EXPECT_EQ(fields[i], emptyBlock) << "field " << i;

    // Read back as written, and with every empty block an empty field.
    QList<QByteArray> emptiedLines;
    for (const QByteArray& line : text.split('\n')) {
        QList<QByteArray> parts = line.split(',');
        for (QByteArray& part : parts)
            if (part == emptyBlock)
                part.clear();
        emptiedLines << parts.join(',');
    }
    const QByteArray emptied = emptiedLines.join('\n');
    // More than eleven blocks of sixteen digits, 176 characters, must have gone. Otherwise the
    // second pass below would read nearly the same file and prove little about empty fields.
    ASSERT_LT(emptied.size(), text.size() - 11 * 16);
    for (const QByteArray& file : {text, emptied}) {
        // The two files differ in length, so the size tells which one failed.
        SCOPED_TRACE(file.size());
        Write(unpacked + "/Sparse.vkx", file);
        ui->password = QStringLiteral("tide");
        std::vector<CRecord*> imported;
        ASSERT_TRUE(Import(unpacked + "/Sparse.vkx", &imported));
        // The wallet already holds the original and keeps the record of the first pass, all titled
        // Sparse, so the checks use the returned record and not a look-up by title.
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(imported[0]->GetValueText(2), "pw");
        // These are counted from 0, so they are values 2 and 4 to 9 of the check above. The length
        // is that of the stored bytes: a block of encrypted zeros kept as it came would not be 0.
        for (int i : {1, 3, 4, 5, 6, 7, 8})
            EXPECT_EQ(imported[0]->GetValue(i).Length(), 0) << i;
        EXPECT_EQ(imported[0]->GetNotes().Length(), 0);
        EXPECT_EQ(imported[0]->GetAttachmentName().Length(), 0);
        EXPECT_TRUE(wallet->GetCategoryList().GetNameByUID(imported[0]->GetCategoryUID()) == "Unfiled");
    }
}

TEST_F(ImportDriverTest, TheSampleRecordsInstallWithoutDuplicateTypes)
{
    ASSERT_TRUE(CUtilities::GetInstance()->ImportSampleData());
    auto wallet = Wallet();
    // The same 16 types the default content brings, so the sample's type rows were matched to them
    // by name.
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 16);
    EXPECT_EQ(wallet->GetCategoryList().GetCount(), 2);
    ASSERT_EQ(wallet->GetRecordList().GetCount(), 10);
    // Collects the distinct types. With ten records, a size of 10 below means that no two share
    // one.
    std::unordered_set<CUID, CUIDHash> types;
    for (int i = 0; i < 10; ++i) {
        const auto* r = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
        EXPECT_TRUE(r->GetValueText(0).endsWith("(sample)")) << r->GetValueText(0).toStdString();
        EXPECT_NE(wallet->GetTypesList().FindByUID(r->GetTypeUID()), nullptr);
        EXPECT_NE(wallet->GetCategoryList().FindByUID(r->GetCategoryUID()), nullptr);
        EXPECT_FALSE(r->IsCustom());
        types.insert(r->GetTypeUID());
    }
    EXPECT_EQ(types.size(), 10u);
    // One record is checked in detail, its notes for the line break inside them and its date for
    // the long form.
    const CRecord* bank = RecordTitled(*wallet, "Tidewater Savings (sample)");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetNotesText(), "A made-up account to show how records look.\r\nReplace it with your own, or delete it.");
    EXPECT_EQ(bank->GetValueText(CRecord::kDateModifiedValue), "March 14, 2024");

    // A second install adds the records again but no types.
    ASSERT_TRUE(CUtilities::GetInstance()->ImportSampleData());
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 16);
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 20);
}

TEST_F(ImportDriverTest, TheSampleAttachmentArchiveUnpacksIntoAPrivateFolder)
{
    const QString current = QDir::currentPath();
    const platform::PrivateTempDir folder = CUtilities::GetInstance()->PrepareSampleFiles();
    ASSERT_TRUE(folder.IsValid());
    // The path comes back in the file system's encoding and has to be decoded before Qt can use
    // it.
    const QString files = QFile::decodeName(folder.Path().c_str()) + "/Files";
    const QStringList names = QDir(files).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    // Reads the attachment as it is stored, still encrypted, and then decrypts it directly with
    // the fixed key instead of going through a record.
    const QByteArray stored = Read(files + u'/' + names.front());
    const CBlowfish key(std::string_view("SampleAttachKey1"));
    // A search backwards from position 0 can match at the very start alone, so a result of 0 means
    // that the decrypted text begins with these words.
    EXPECT_EQ(key.DecryptText(stored.constData(), static_cast<std::size_t>(stored.size())).rfind(
                  "Vellkeeper sample attachment", 0),
              0u);
    EXPECT_EQ(QDir::currentPath(), current) << "the current folder stays where it was";
}

// A record belongs to the type row last accepted above it; the number in its own row does not
// choose the type. Names match without regard to case, and the Unfiled row means that the records
// after it have no type.
TEST_F(ImportDriverTest, TypeRowsNameTheRecordsThatFollow)
{
    // A type row needs its name and ten labels. A shorter one is skipped and leaves the type in
    // force unchanged: after Short Type that is none, because the Unfiled row came before, and
    // after Short Type Two, which has nine labels, it is still Kayaks.
    const QByteArray file =
        "Vellkeep vKX File -v4.0\r\nF\r\n"
        "F,0,Before any type,,,,,,,,,,,,,0,,,,,,,,,,,,\r\n"
        "T,21,Web Logins,Description,Username,Password,URL,Field 5,Field 6,Field 7,Field 8,Field 9,Date Modified,4,\r\n"
        "F,21,Known type,,,,,,,,,,,,,4,,,,,,,,,,,Business,\r\n"
        "T,21,web logins,A,B,C,D,E,F,G,H,I,J,4,\r\n"
        "F,21,Same type again,,,,,,,,,,,,,4,,,,,,,,,,,,\r\n"
        "T,24,Unfiled,0,\r\n"
        "F,0,Filed nowhere,,,,,,,,,,,,,0,,,,,,,,,,,,\r\n"
        "T,40,Short Type,x\r\n"
        "F,40,After a short type row,,,,,,,,,,,,,0\r\n"
        "T,50,Kayaks,Hull,Paddle,Colour,,,,,,,,9,\r\n"
        "F,50,Red kayak,,,,,,,,,,,,,9,,,,,,,,,,,New category,notes\r\n"
        "T,41,Short Type Two,a,b,c,d,e,f,g,h,i\r\n"
        "F,41,After a type row one label short,,,,,,,,,,,,,0\r\n";
    std::vector<CRecord*> imported;
    const QString path = Folder("in") + "/file.vkx";
    Write(path, file);
    // Starts at a value that no count can have, so a call that left it untouched would not pass
    // for zero skipped rows.
    int skipped = -1;
    ASSERT_TRUE(CUtilities::GetInstance()->ImportFile(fmtText, path, imported, QString(), false, &skipped));
    // One for each row beginning with F, also for those that follow a skipped type row.
    ASSERT_EQ(imported.size(), 7u);
    EXPECT_EQ(skipped, 2) << "the two short type rows; the short \"Unfiled\" row is the format's own";
    auto wallet = Wallet();
    // The marker for a missing record keeps it apart from a record without type, which reads as
    // Unfiled.
    auto typeOf = [&](const QString& title) {
        const CRecord* r = RecordTitled(*wallet, title);
        return r ? wallet->GetTypesList().GetNameByUID(r->GetTypeUID()) : QStringLiteral("<no record>");
    };
    EXPECT_EQ(typeOf("Before any type"), "Unfiled");
    EXPECT_EQ(typeOf("Known type"), "Web Logins");
    EXPECT_EQ(typeOf("Same type again"), "Web Logins");
    EXPECT_EQ(typeOf("Filed nowhere"), "Unfiled");
    EXPECT_EQ(typeOf("After a short type row"), "Unfiled") << "a short type row names no type";
    EXPECT_EQ(typeOf("Red kayak"), "Kayaks");
    EXPECT_EQ(typeOf("After a type row one label short"), "Kayaks");
    EXPECT_EQ(TypeNamed(*wallet, "Web Logins")->GetFieldLabelText(0), "Description") << "an existing type stays";
    const CTypeItem* kayaks = TypeNamed(*wallet, "Kayaks");
    ASSERT_NE(kayaks, nullptr);
    // The icon is the number after the T, and the mask is the number after the ten labels.
    EXPECT_EQ(kayaks->GetIconID(), 50);
    EXPECT_EQ(kayaks->GetMask(), 9);
    EXPECT_EQ(kayaks->GetFieldLabelText(1), "Paddle");
    EXPECT_EQ(TypeNamed(*wallet, "Short Type"), nullptr);
    EXPECT_EQ(TypeNamed(*wallet, "Short Type Two"), nullptr);
    // Kayaks is the one type added to the 16 default ones; web logins was matched, and the two
    // short rows and Unfiled made none.
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 17);
    EXPECT_EQ(wallet->GetCategoryList().GetNameByUID(RecordTitled(*wallet, "Red kayak")->GetCategoryUID()),
              "New category");
    EXPECT_EQ(RecordTitled(*wallet, "After a short type row")->GetValueText(CRecord::kDateModifiedValue), "");
}

TEST_F(ImportDriverTest, AnImportWritesWhatAWholeSaveWouldWrite)
{
    NewWallet();
    auto wallet = Wallet();
    ASSERT_TRUE(ImportText("Vellkeep Export File\r\nWeb Logins,Ferry,ann,pw,,,,,,,,note,Personal\r\n"));
    // A record looked at since it was written: its view count reaches the
    // file with the next write, as it did with a whole save.
    CRecord* viewed = RecordTitled(*wallet, "Ferry");
    ASSERT_NE(viewed, nullptr);
    // Changed in memory and then announced to the wallet. No write happens until the import below,
    // which has to take the new count along.
    viewed->SetViewCount(viewed->GetViewCount() + 3);
    wallet->NoteViewCountChanged(viewed->GetUID());

    // New types, a new category, records with and without labels of their own.
    const QByteArray file =
        "Vellkeep vKX File -v4.0\r\nF\r\n"
        "T,50,Kayaks,Hull,Paddle,Colour,,,,,,,,9,\r\n"
        "F,50,Red kayak,,,,,,,,,,,,,9,,,,,,,,,,,New category,notes\r\n"
        "T,40,Short Type,x\r\n"
        "F,40,No labels,,,,,,,,,,,,,0\r\n";
    std::vector<CRecord*> imported;
    ASSERT_TRUE(ImportText(file, &imported));
    ASSERT_EQ(imported.size(), 2u);
    // Taken straight after the import and before the full save. If the import had left anything
    // unwritten, the save would add it and the two dumps would differ.
    const std::string written = vktest::DumpWallet(WalletPath());
    ASSERT_TRUE(wallet->Save());
    EXPECT_EQ(vktest::DumpWallet(WalletPath()), written);

    // Records that bring no labels take the default ones, byte for byte.
    CRecord defaults;
    defaults.SetDefaultLabels();
    // Its row stops at the mask and so brings no labels. It follows a skipped type row, which
    // leaves Kayaks in force, so this also shows that Hull and Paddle do not slip in as its own
    // labels.
    const CRecord* plain = RecordTitled(*wallet, "No labels");
    ASSERT_NE(plain, nullptr);
    for (int i = 0; i < CRecord::kValueCount; ++i)
        EXPECT_EQ(plain->GetOwnLabel(i).Compare(defaults.GetOwnLabel(i)), 0) << i;
}

// Every date-modified text an import brings takes the one long form, also a
// text that reads as no date; a record without a date stays without one.
TEST_F(ImportDriverTest, ImportedDatesTakeTheLongFormOrStayAsTheyStand)
{
    // Each text with the form it must have after the import. A bare year-month-day and a month
    // without a day stay as typed, while the one with a time and zone loses both and takes the
    // long form, and a day of one digit gains a zero.
    const struct
    {
        const char* text;
        const char* stored;
    } dates[] = {
        {"tomorrow", "tomorrow"},
        {"2024-03-05", "2024-03-05"},
        {"march 2024", "march 2024"},
        {"march 5, 2024", "March 05, 2024"},
        {"2013-01-05 14:30:00 +0100", "January 05, 2013"},
        {"", ""},
    };
    // Both formats are run with the same table, as their rows are laid out differently but must
    // treat the date alike.
    for (const bool csv : {true, false}) {
        SCOPED_TRACE(csv ? "CSV export" : "vKX 4");
        QByteArray file = csv ? "Vellkeep Export File\r\n"
                              : "Vellkeep vKX File -v4.0\r\nF\r\n"
                                "T,21,Web Logins,Description,Username,Password,URL,Field 5,Field 6,Field 7,Field 8,"
                                "Field 9,Date Modified,4,\r\n";
        int n = 0;
        for (const auto& d : dates) {
            // Numbered titles such as "csv 0" and "vkx 0" stay distinct in the one wallet that
            // takes both files. The checking loop resets the counter and goes through the table in
            // the same order to find them again.
            const QByteArray title = QByteArray(csv ? "csv " : "vkx ") + QByteArray::number(n++);
            // Quoted because some of the dates contain a comma, which would otherwise split them
            // into two fields.
            const QByteArray date = QByteArray("\"") + d.text + "\"";
            // Nine commas after the title put the date in the tenth value in both layouts; the vKX
            // row then has three empty attachment texts before its mask.
            file += csv ? "Web Logins," + title + ",,,,,,,,," + date + ",notes\r\n"
                        : "F,21," + title + ",,,,,,,,," + date + ",,,,4,,,,,,,,,,,,notes\r\n";
        }
        std::vector<CRecord*> imported;
        ASSERT_TRUE(ImportText(file, &imported));
        ASSERT_EQ(imported.size(), std::size(dates));
        n = 0;
        for (const auto& d : dates) {
            const CRecord* r = RecordTitled(*Wallet(), QStringLiteral("%1 %2").arg(csv ? "csv" : "vkx").arg(n++));
            ASSERT_NE(r, nullptr) << d.text;
            EXPECT_EQ(r->GetValueText(CRecord::kDateModifiedValue).toStdString(), d.stored) << d.text;
        }
    }
}

// A record row that ends before its notes is no record, in every kind of
// file however far it got: it is skipped and counted. A row that goes on past
// its values (vKX: a mask) has its notes, empty when the line ends. A row with
// nothing in any field (a line of blanks, a spreadsheet's empty row of commas
// or quoted empty fields, a type line of a kind alone) is no row: nothing is
// made of it and it is not counted, and the rows after such a type line keep
// the type named before. Any other row is one: a record without texts that
// carries only a category, its labels, an icon or a mask, plain or
// protected, and a type without a name, whose records are its own.
TEST_F(ImportDriverTest, RowsEndingBeforeTheirNotesAreCountedAndRowsWithNothingAreNot)
{
    const QByteArray webLogins =
        "T,21,Web Logins,Description,Username,Password,URL,Field 5,Field 6,Field 7,Field 8,Field 9,Date Modified,4,\r\n";
    const QString password = QStringLiteral("tide");
    // Builds the protected case with the exporter's own functions. Its empty fields are encrypted
    // blocks and not empty text, so the import has to decrypt them before it can see that there is
    // nothing in them.
    const auto protectedFile = [&] {
        const auto key = MakeExportKey(password);
        std::string out;
        WriteVkxHeader(fmtVkx4, out, key.get());
        const std::vector<std::string> labels = {"Description", "Username", "Password", "URL",     "Field 5",
                                                 "Field 6",     "Field 7",  "Field 8",  "Field 9", "Date Modified"};
        std::vector<std::string> type = {"Web Logins"};
        type.insert(type.end(), labels.begin(), labels.end());
        WriteVkxTypeLine(out, fmtVkx4, key.get(), type, 4, 21);
        const auto record = [&](const std::string& title, const std::string& category,
                                const std::vector<std::string>& own) {
            // Ten values, with the notes last at index 10. A record without a title gets no notes
            // either, which leaves its texts entirely empty.
            std::vector<std::string> texts(11);
            texts[0] = title;
            texts[10] = title.empty() ? "" : "notes";
            WriteVkxRecordLine(out, fmtVkx4, key.get(), texts, 4, own, category, {"", "", ""}, 21);
        };
        record("Full", "Business", labels);
        record("", "Business", labels);
        // No texts, category or labels, but still a mask of 4 and a number, so it counts as a
        // record.
        record("", "", std::vector<std::string>(10));
        // Eleven empty texts are the name and the ten labels. With its number and mask the row
        // still names a type, and the next record must belong to this nameless type and not to Web
        // Logins.
        WriteVkxTypeLine(out, fmtVkx4, key.get(), std::vector<std::string>(11), 0, 30);
        record("Of a nameless type", "", labels);
        // Put together by hand because the row has to stop after two values, while each of its
        // fields must still be encrypted with the key.
        out += "F,21,";
        WriteVkxField(out, key.get(), "Two values");
        out += ",";
        WriteVkxField(out, key.get(), "x");
        out += "\r\n";
        return QByteArray::fromStdString(out);
    };
    // Each record made: its title, "@", its type's name.
    const struct
    {
        const char* name;
        QByteArray file;
        // In the vKX 4 case the type line of commas leaves Web Logins in force. The line numbered
        // 30 begins a nameless type, which is why the record after it has nothing behind its "@".
        QStringList records;
        // Rows that end too early and no others. In the vKX 4 case these are the ones ending after
        // the attachment texts, after the values and after one value, which makes 3; the lines of
        // blanks or commas add nothing.
        int shortRows;
        QString password;
    } cases[] = {
        {"CSV export",
         "Vellkeep Export File\r\n"
         "Web Logins,Full,,,,,,,,,,notes,Personal\r\n"
         ",,,,,,,,,,,,\r\n"
         "  \t \r\n"
         "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
         ",,,,,,,,,,,,Personal\r\n"
         "Web Logins,,,,,,,,,,,,Travel\r\n"
         "Web Logins,Notes without category,,,,,,,,,,notes\r\n"
         "Web Logins,Ends after its values,,,,,,,,,,\r\n"
         "Web Logins,Two values,x\r\n"
         "Web Logins\r\n",
         {"Full@Web Logins", "@", "@Web Logins", "Notes without category@Web Logins"},
         3,
         {}},
        {"vKX 4",
         "Vellkeep vKX File -v4.0\r\nF\r\n" + webLogins +
             "F,21,Full,,,,,,,,,,,,,4,,,,,,,,,,,Business,notes\r\n"
             "F,21,,,,,,,,,,,,,,4,,,,,,,,,,,Business,\r\n"
             "F,21,,,,,,,,,,,,,,4,L,L,L,L,L,L,L,L,L,L,,\"\"\r\n"
             "F,0,,,,,,,,,,,,,,0,,,,,,,,,,,,\r\n"
             ",,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
             " \t \r\n"
             "T,,,,,,,,,,,,,,\r\n"
             "F,21,After a type line of nothing,,,,,,,,,,,,,4,,,,,,,,,,,,\r\n"
             "T,30,,,,,,,,,,,,0,\r\n"
             "F,21,Ends after its mask,,,,,,,,,,,,,4\r\n"
             "F,21,Ends after its attachment texts,,,,,,,,,,,,\r\n"
             "F,21,Ends after its values,,,,,,,,,\r\n"
             "F,21,One value\r\n",
         {"Full@Web Logins", "@Web Logins", "@Web Logins", "@Web Logins", "After a type line of nothing@Web Logins",
          "Ends after its mask@"},
         3,
         {}},
        {"vKX 3",
         "Vellkeep vKX File -v3.0\r\nF\r\n" + webLogins +
             "F,21,Full,,,,,,,,,,4,,,,,,,,,,,Business,notes\r\n"
             "F,21,,,,,,,,,,,4,,,,,,,,,,,Business,\r\n"
             "T,30,,,,,,,,,,,,0,\r\n"
             "F,21,Ends after its mask,,,,,,,,,,4\r\n"
             "F,21,Ends after its values,,,,,,,,,\r\n"
             "F,21,Three values,,\r\n",
         {"Full@Web Logins", "@Web Logins", "Ends after its mask@"},
         2,
         {}},
        {"vKX 4, protected",
         protectedFile(),
         {"Full@Web Logins", "@Web Logins", "@Web Logins", "Of a nameless type@"},
         1,
         password},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString walletPath = WalletPath();
        // Each case gets a wallet of its own, so the counts below are those of one file. The old
        // wallet file is removed between teardown and setup, or the next case would begin with its
        // records.
        TearDown();
        ASSERT_TRUE(QFile::remove(walletPath));
        SetUp();
        // Has to come after SetUp, which puts a new window object in place. An empty password here
        // means Cancel, but the unprotected cases do not ask.
        ui->password = c.password;
        const QString path = Folder("short") + "/file.vkx";
        Write(path, c.file);
        std::vector<CRecord*> imported;
        int shortRows = -1;
        ASSERT_TRUE(CUtilities::GetInstance()->ImportFile(fmtText, path, imported, QString(), false, &shortRows));
        QStringList records;
        for (const CRecord* r : imported)
            records << r->GetValueText(0) + u'@' + Wallet()->GetTypesList().GetNameByUID(r->GetTypeUID());
        // Both lists are sorted, so the comparison is about which records came in and how often,
        // not about their order.
        records.sort();
        QStringList expected = c.records;
        expected.sort();
        EXPECT_EQ(records, expected);
        EXPECT_EQ(shortRows, c.shortRows);
        EXPECT_EQ(Wallet()->GetRecordList().GetCount(), c.records.size());
        // Counts the rows in the database file itself, beside the list in memory checked above.
        EXPECT_EQ(QueryInt(WalletPath(), "SELECT count(*) FROM RECORDSTABLE;"), c.records.size());
        const CRecord* full = RecordTitled(*Wallet(), "Full");
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->GetNotesText(), "notes");
    }
}

// Looking an icon id up makes no folder. -1, which a type without an icon
// exports and which 16 bits carry as 65535, is no icon's id: the row gets
// the fallback, never a file of that number.
TEST_F(ImportDriverTest, IconIdsAreLookedUpWithoutMakingFoldersAndMinusOneIsNoIcon)
{
    const QString icons = CAppPrefMgr::GetInstance()->GetDataFolder() + "/Icons";
    ASSERT_FALSE(QFileInfo::exists(icons));
    // The number goes into every name so that the second import makes new types. A type that is
    // already there keeps its icon, and the files added in between would then change nothing.
    const auto file = [](const QByteArray& n) {
        return "Vellkeep vKX File -v4.0\r\nF\r\n"
               "T,-1,Minus one " + n + ",A,B,C,D,E,F,G,H,I,J,0,\r\n"
               "T,65535,Sixteen bits " + n + ",A,B,C,D,E,F,G,H,I,J,0,\r\n"
               "T,1500,User icon " + n + ",A,B,C,D,E,F,G,H,I,J,0,\r\n"
               "F,65535,Record " + n + ",,,,,,,,,,,,,0,,,,,,,,,,,,\r\n";
    };
    ASSERT_TRUE(ImportText(file("1")));
    EXPECT_FALSE(QFileInfo::exists(icons)) << "a look-up makes no folder";
    auto wallet = Wallet();
    // No icon file exists yet, so the user icon 1500 falls back as well.
    for (const char* type : {"Minus one 1", "Sixteen bits 1", "User icon 1"})
        EXPECT_EQ(TypeNamed(*wallet, type)->GetIconID(), vk::kNewTypeIconId) << type;

    // Both files now exist, so 65535 staying on the fallback below is due to the number itself and
    // not to a missing file.
    Write(icons + "/1500.png", "png");
    Write(icons + "/65535.png", "png");
    ASSERT_TRUE(ImportText(file("2")));
    EXPECT_EQ(TypeNamed(*wallet, "Minus one 2")->GetIconID(), vk::kNewTypeIconId);
    EXPECT_EQ(TypeNamed(*wallet, "Sixteen bits 2")->GetIconID(), vk::kNewTypeIconId);
    EXPECT_EQ(TypeNamed(*wallet, "User icon 2")->GetIconID(), 1500);
    const CRecord* record = RecordTitled(*wallet, "Record 2");
    ASSERT_NE(record, nullptr);
    // The record's row asks for 65535 but follows the type with icon 1500, and it is that type's
    // icon it shows.
    EXPECT_EQ(record->GetIconID(true), 1500) << "the type's icon";
}

TEST_F(ImportDriverTest, TheCsvExportImportsByTypeName)
{
    // The columns are the type's name, ten values, the notes and the category. The date is quoted
    // for its comma, and there are no type rows, so an unknown name such as Canoes has to make its
    // type here.
    const QByteArray file = "Vellkeep Export File\r\n"
                            "Web Logins,Ferry,ann,pw,https://ferry.example,,,,,,\"May 01, 2022\",note,Personal\r\n"
                            "Unfiled,Loose,,,,,,,,,,,\r\n"
                            "Canoes,Green canoe,,,,,,,,,,,\r\n";
    ASSERT_TRUE(ImportText(file));
    auto wallet = Wallet();
    ASSERT_EQ(wallet->GetRecordList().GetCount(), 3);
    const CRecord* ferry = RecordTitled(*wallet, "Ferry");
    EXPECT_EQ(wallet->GetTypesList().GetNameByUID(ferry->GetTypeUID()), "Web Logins");
    EXPECT_EQ(ferry->GetNotesText(), "note");
    EXPECT_FALSE(ferry->IsCustom());
    EXPECT_TRUE(RecordTitled(*wallet, "Loose")->GetTypeUID().IsNull()) << "no type named Unfiled appears";
    EXPECT_EQ(TypeNamed(*wallet, "Unfiled"), nullptr);
    EXPECT_NE(TypeNamed(*wallet, "Canoes"), nullptr);
}

TEST_F(ImportDriverTest, AttachmentsComeFromTheFilesFolderBesideTheFile)
{
    const QString folder = Folder("import");
    Write(folder + "/Files/5a3c.zfa", "stored bytes");  // found without regard to case
    // The id "." with the ending added gives exactly this name, so the row with that id would find
    // it if such an id were accepted.
    Write(folder + "/Files/..zfa", "must not be taken");
    // Joined to the Files folder, the id ../../evil leads up two levels to this file, so a copy of
    // it would show in the list of stored files below.
    Write(QString::fromStdString(home.Base()) + "/evil.zfa", "outside");
    // The three texts before the mask are the attachment's name, its key and the id that names the
    // file in the Files folder.
    const QByteArray file =
        "Vellkeep vKX File -v4.0\r\nF\r\n"
        "T,21,Web Logins,Description,Username,Password,URL,Field 5,Field 6,Field 7,Field 8,Field 9,Date Modified,4,\r\n"
        "F,21,Has file,,,,,,,,,,scan.pdf,K3y,5A3C,4,,,,,,,,,,,,\r\n"
        "F,21,File missing,,,,,,,,,,photo.png,K3y,77,4,,,,,,,,,,,,\r\n"
        "F,21,Hostile id,,,,,,,,,,x.txt,K3y,../../evil,4,,,,,,,,,,,,\r\n"
        "F,21,Dot id,,,,,,,,,,x.txt,K3y,.,4,,,,,,,,,,,,\r\n"
        "F,21,Key missing,,,,,,,,,,x.txt,,5A3C,4,,,,,,,,,,,,\r\n";
    Write(folder + "/in.vkx", file);
    ASSERT_TRUE(Import(folder + "/in.vkx"));

    auto wallet = Wallet();
    const QString files = CAttachmentCipher::GetFilesFolder();
    const CRecord* has = RecordTitled(*wallet, "Has file");
    EXPECT_EQ(has->GetAttachmentName().GetWideText(), "scan.pdf");
    EXPECT_EQ(has->GetAttachmentKey().GetWideText(), "K3y");
    // The bytes arrive unchanged under the name the new record gives them; no decryption takes
    // place on the way.
    EXPECT_EQ(Read(files + u'/' + has->GetAttachmentFileName()), "stored bytes");

    const CRecord* missing = RecordTitled(*wallet, "File missing");
    // A record whose file is not there still keeps its attachment texts, but no file is made for
    // it.
    EXPECT_TRUE(missing->HasAttachment());
    EXPECT_FALSE(QFile::exists(files + u'/' + missing->GetAttachmentFileName()));
    EXPECT_TRUE(RecordTitled(*wallet, "Hostile id")->HasAttachment());
    // The file for this row exists, so it is the empty key alone that leaves the record without an
    // attachment.
    EXPECT_FALSE(RecordTitled(*wallet, "Key missing")->HasAttachment());
    // The one file copied is that of the first row, although five rows name an attachment.
    EXPECT_EQ(QDir(files).entryList(QDir::Files), QStringList{has->GetAttachmentFileName()});

    // Without the Files folder the records come in with their texts only.
    QDir(folder + "/Files").removeRecursively();
    ASSERT_TRUE(Import(folder + "/in.vkx"));
    // Still the file of the first import: the second one had no folder to copy from.
    EXPECT_EQ(QDir(files).entryList(QDir::Files).size(), 1);
}

TEST_F(ImportDriverTest, RefusedFilesLeaveTheWalletAsItWas)
{
    auto wallet = Wallet();
    // The whole content of the wallet file before any attempt. Comparing it after each case finds
    // changes that the record and type counts would miss.
    const QString dump = QString::fromStdString(vktest::DumpWallet(WalletPath()));
    const int records = wallet->GetRecordList().GetCount();
    const int types = wallet->GetTypesList().GetCount();

    // A single quoted field of 1,100,000 characters, which is over the field limit, so reading
    // stops with an error although the format line is valid.
    const QString hugeField = "Vellkeep vKX File -v4.0\r\nF\r\nT,1,Boats,\"" + QString(1100000, u'b') + "\"\r\n";
    const struct
    {
        const char* name;
        QByteArray content;  // empty: no file at all
        // Null means that no message may appear. This is the cancelled case: no password is set in
        // this test, so ScriptedImportUi returns no key.
        const char* message;
    } cases[] = {
        {"missing file", QByteArray(), "There was an error reading the import file."},
        {"version 1", "Vellkeep vKX File -v1.0\r\nF\r\nT,1,x\r\n", "Invalid or unsupported VKX format."},
        {"version 2", "Vellkeep vKX File -v2.0\r\nF\r\n", "Invalid or unsupported VKX format."},
        {"other version", "Vellkeep vKX File -v9.9\r\n", "Invalid or unsupported VKX format."},
        {"other product", "CryptInfo Export\r\nx", "Invalid or unsupported VKX format."},
        {"plain text", "Name,Password\r\nx,y\r\n", "Invalid or unsupported VKX format."},
        {"binary", QByteArray("PK\x03\x04\x14\x00\x08\x00", 8), "Invalid or unsupported VKX format."},
        {"field over the limit", hugeField.toUtf8(), "There was an error reading the import file."},
        {"protected, cancelled", "Vellkeep vKX File -v4.0\r\nT,00112233445566778899\r\nT,1,AB\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Clear();
        const QString path = Folder("refused") + "/" + c.name + ".vkx";
        // Nothing is written for empty content, so the path does not exist and the import has to
        // report that it cannot read the file.
        if (!c.content.isEmpty())
            Write(path, c.content);
        EXPECT_FALSE(Import(path));
        EXPECT_EQ(prompts.ShownTexts(), c.message ? QStringList{c.message} : QStringList());
        EXPECT_EQ(wallet->GetRecordList().GetCount(), records);
        EXPECT_EQ(wallet->GetTypesList().GetCount(), types);
        EXPECT_EQ(QString::fromStdString(vktest::DumpWallet(WalletPath())), dump);
    }
}

// A large import into a wallet that holds records: the list ends sorted by
// name whether the rows are written (the sort then runs beside the write),
// the write fails, or the wallet may not be written at all; in the last two
// it holds the wallet's records alone.
TEST_F(ImportDriverTest, ALargeImportLeavesTheListSortedHoweverTheWriteEnds)
{
    enum class EWrite { Written, Fails, Refused };
    for (const EWrite write : {EWrite::Written, EWrite::Fails, EWrite::Refused}) {
        SCOPED_TRACE(static_cast<int>(write));
        // The first pass uses the wallet from the fixture's own setup. The others start again, so
        // neither the 3000 records nor a refusal set up before carries over.
        if (write != EWrite::Written) {  // a new wallet file for each case
            const QString path = WalletPath();
            TearDown();
            ASSERT_TRUE(QFile::remove(path));
            SetUp();
        }
        auto wallet = Wallet();
        // The order checked at the end depends on these settings, so they are in place before the
        // first rows arrive.
        Prefs()->SetSortColumn(CRecordList::kSortName);
        Prefs()->SetSortDescending(0);
        // Titles whose sorted order interleaves the wallet's and the file's.
        const auto title = [](int n) {
            // Multiplying and taking the remainder scatters the numbers: 0, 1, 2 and 3 become
            // 00000, 07919, 15838 and 03746. The two factors share no divisor, so the titles are
            // distinct, and padding to five digits makes text order equal number order.
            return QStringLiteral("Entry %1").arg((n * 7919) % 20011, 5, 10, QChar(u'0'));
        };
        QByteArray had = "Vellkeep Export File\r\n";
        // Even numbers go into the wallet now and odd ones into the second file, 1500 each, so
        // sorting has to merge the two sets and not just append one.
        for (int i = 0; i < 3000; i += 2)
            had += "Web Logins," + title(i).toUtf8() + ",ann,,,,,,,,,,\r\n";
        ASSERT_TRUE(ImportText(had));
        ASSERT_EQ(wallet->GetRecordList().GetCount(), 1500);
        if (write == EWrite::Fails) {
            // Lets the wallet open and the import begin, but makes the database reject each new
            // record row.
            ASSERT_TRUE(Refuse(WalletPath(), "INSERT", "RECORDSTABLE"));
        }
        if (write == EWrite::Refused) {
            // Leaves the owner nothing but reading, so here the file as a whole cannot be written.
            ASSERT_TRUE(QFile::setPermissions(WalletPath(), QFile::ReadOwner));
        }

        QByteArray file = "Vellkeep Export File\r\n";
        for (int i = 1; i < 3000; i += 2)
            file += "Web Logins," + title(i).toUtf8() + ",bob,,,,,,,,,,\r\n";
        EXPECT_EQ(ImportText(file), write == EWrite::Written);

        QStringList titles;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            titles << static_cast<CRecord*>(wallet->GetRecordList().GetAt(i))->GetValueText(0);
        // After a failed write the 1500 imported records must be out of the list again, with the
        // earlier 1500 still in it.
        ASSERT_EQ(titles.size(), write == EWrite::Written ? 3000 : 1500);
        // The titles differ in their five digits alone, so this plain text sort gives the same
        // order as sorting by name.
        QStringList sorted = titles;
        sorted.sort();
        EXPECT_EQ(titles, sorted);
        if (write != EWrite::Refused) {
            EXPECT_EQ(QueryInt(WalletPath(), "SELECT count(*) FROM RECORDSTABLE;"),
                      write == EWrite::Written ? 3000 : 1500);
        }
    }
}

// An import whose rows cannot be written is told of, and leaves nothing of
// itself behind: memory, which the list shows, is the wallet as it is on
// disk, and the attachment files it brought are gone again. Once the file
// can be written, the same import comes in whole.
TEST_F(ImportDriverTest, AnImportThatCannotBeWrittenIsToldAndLeavesTheWalletAsOnDisk)
{
    auto wallet = Wallet();
    ASSERT_TRUE(ImportText("Vellkeep Export File\r\nWeb Logins,Kept,,,,,,,,,,,\r\n"));
    // Gathers the UIDs of categories, types and records in one sorted list. Any item left over or
    // lost shows up as a difference, while a mere change of order does not.
    const auto inMemory = [&] {
        QStringList items;
        for (const CBaseList* list : {static_cast<const CBaseList*>(&wallet->GetCategoryList()),
                                      static_cast<const CBaseList*>(&wallet->GetTypesList()),
                                      static_cast<const CBaseList*>(&wallet->GetRecordList())})
            for (int i = 0; i < list->GetCount(); ++i)
                items << QString::fromStdString(CUID::FormatHex(list->GetAt(i)->GetUID()));
        items.sort();
        return items;
    };
    const QStringList before = inMemory();
    const std::string dump = vktest::DumpWallet(WalletPath());
    const QString files = CAttachmentCipher::GetFilesFolder();
    const QString folder = Folder("import");
    Write(folder + "/Files/5A3C.zfa", "stored bytes");
    Write(folder + "/in.vkx",
          "Vellkeep vKX File -v4.0\r\nF\r\n"
          "T,50,Kayaks,Hull,Paddle,Colour,,,,,,,,9,\r\n"
          "F,50,Red kayak,,,,,,,,,,scan.pdf,K3y,5A3C,9,,,,,,,,,,,Rivers,notes\r\n");

    const struct
    {
        const char* name;
        std::function<bool()> refuse;
        // Undoes refuse. Without it the next case and the final import would still be blocked by
        // the obstacle of the case before.
        std::function<bool()> allow;
    } cases[] = {
        {"a row refused", [&] { return Refuse(WalletPath(), "INSERT", "RECORDSTABLE"); },
         [&] { return Exec(WalletPath(), "DROP TRIGGER refuse_RECORDSTABLE;"); }},
        {"the file read-only", [&] { return QFile::setPermissions(WalletPath(), QFile::ReadOwner); },
         [&] { return QFile::setPermissions(WalletPath(), QFile::ReadOwner | QFile::WriteOwner); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.refuse());
        prompts.Clear();
        std::vector<CRecord*> imported;
        EXPECT_FALSE(Import(folder + "/in.vkx", &imported));
        // The records made during the failed import must not be handed to the caller, as they are
        // no longer part of the wallet.
        EXPECT_TRUE(imported.empty());
        // One message for the whole import, also when its type and category could not stay either.
        ASSERT_EQ(prompts.ShownTexts().size(), 1);
        EXPECT_TRUE(prompts.ShownTexts().front().contains("could not be written")) << prompts.ShownTexts().front().toStdString();
        EXPECT_EQ(inMemory(), before);
        EXPECT_EQ(TypeNamed(*wallet, "Kayaks"), nullptr);
        EXPECT_EQ(vktest::DumpWallet(WalletPath()), dump);
        // The wallet had no attachments before, so an empty folder means that the copied file was
        // taken away again.
        EXPECT_TRUE(QDir(files).entryList(QDir::Files).isEmpty());
        ASSERT_TRUE(c.allow());
    }
    ASSERT_TRUE(Import(folder + "/in.vkx"));
    // The type Kayaks, the category Rivers and the record Red kayak. This also shows that the two
    // failures left nothing that hinders the same file later.
    EXPECT_EQ(inMemory().size(), before.size() + 3);
    const CRecord* kayak = RecordTitled(*wallet, "Red kayak");
    ASSERT_NE(kayak, nullptr);
    EXPECT_EQ(Read(files + u'/' + kayak->GetAttachmentFileName()), "stored bytes");
}

TEST_F(ImportDriverTest, AWalletThatCannotBeSavedMakesTheImportFail)
{
    // With record rows rejected by the database, the file itself is valid and readable, so the
    // result below reflects the write alone.
    ASSERT_TRUE(Refuse(WalletPath(), "INSERT", "RECORDSTABLE"));
    EXPECT_FALSE(ImportText("Vellkeep Export File\r\nWeb Logins,Ferry,,,,,,,,,,,\r\n"));
}

}  // namespace
