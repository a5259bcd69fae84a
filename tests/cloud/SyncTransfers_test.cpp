// The attachment and icon archives of the sync: what a hostile archive or
// answer can and cannot do to the user's folders, and whose attachment file
// stays when the merge keeps a local record.
#include "FakeCloudZip.h"
#include "SyncFixture.h"
#include "cloud/CloudUploader.h"
#include "cloud/SyncRequest.h"
#include "core/Log.h"
#include "platform/PrivateTemp.h"

using namespace synctest;

namespace {

std::string Definition(const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "{\"def\":[],\"data\":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r ? ",[" : "[";
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            out += (c ? ",\"" : "\"") + rows[r][c] + "\"";
        out += "]";
    }
    return out + "]}";
}

peers::FakeReply Zip(const std::vector<peers::FakeZipEntry>& entries)
{
    return peers::FakeReply{200, peers::MakeZip(entries), {{"Content-Type", "application/zip"}}};
}

void PutRecord(peers::FakeSyncAccount& s, std::uint32_t id, const std::string& title, bool attachment, long now)
{
    std::vector<std::string> cells = {Cell(CUID::FormatHex(Uid(id))), Cell(std::to_string(id)), Cell("0000000000000000"),
                                      Cell("0000000000000000"), Cipher(title)};
    for (int i = 2; i <= 10; ++i)
        cells.push_back(Cipher(""));
    cells.push_back(Cipher(""));
    cells.push_back(Cell(attachment ? "1" : "0"));
    cells.push_back(Cell("0"));
    cells.push_back(Cell("5000"));
    cells.push_back(Cell("0"));
    s.records[id] = peers::FakeSyncItem{cells, std::vector<std::string>(12), false, now};
}

class SyncTransfersTest : public SyncTest
{
};

}  // namespace

TEST_F(SyncTransfersTest, HostileArchiveEntriesNeverBecomeFiles)
{
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) { PutRecord(s, 123, "Scan", true, service.Now()); });
    service.QueueReply("getAttachment.php",
                       Zip({{"definition.json", Definition({{Cell("123"), Cipher("key"), Cipher("scan.png"), Cell("1")}})},
                            {"../../evil", "x"},
                            {"/tmp/absolute", "x"},
                            {"12/../../x", "x"},
                            {"7b", "hex is no record id"},
                            {"0", "no record has id 0"},
                            {"123", "the attachment"},
                            {"123.zfa", "x"}}));
    service.QueueReply("getCustomIcon.php",
                       Zip({{"definition.json", Definition({{Cell("1001")}, {Cell("../x")}, {Cell("1003")}})},
                            {"1001", "listed icon"},
                            {"1002", "not listed"},
                            {"../1003", "x"},
                            {"x.png", "x"}}));
    const QString base = QString::fromStdString(home.Base());
    const std::set<std::string> before = FilesUnder(base);

    Cloud().DownloadChanges();

    ASSERT_NE(FindRecord(123), nullptr);
    EXPECT_EQ(Text(FindRecord(123)->GetAttachmentName()), "scan.png");
    EXPECT_EQ(FilesUnder(FilesFolder()), std::set<std::string>{"7B.zfa"});
    EXPECT_EQ(ReadBytes(FilesFolder() + "/7B.zfa"), "the attachment");
    EXPECT_EQ(FilesUnder(IconsFolder()), std::set<std::string>{"1001.png"});
    // Nothing else appeared anywhere under the test's folders (the
    // preferences and the wallet file aside), and no staging folder is left.
    std::string added;
    for (const std::string& name : FilesUnder(base))
        if (!before.count(name) && name.find("/Files/") == std::string::npos &&
            name.find("/Icons/") == std::string::npos && name.find("Preferences") == std::string::npos &&
            name.find("VellkeepDatabase") == std::string::npos && !name.ends_with(".log"))
            added += name + " ";
    EXPECT_EQ(added, "");
}

TEST_F(SyncTransfersTest, OnlyRecordsTheMergeBringsTakeDownloadedFiles)
{
    ASSERT_TRUE(QDir().mkpath(FilesFolder()));
    // 0x7B kept on this computer, 0x7C newer here, 0x7D older here and its
    // server version has no attachment (an old lower-case copy lies beside
    // it), 0x7E older here and the server has a new file.
    for (std::int32_t id : {0x7B, 0x7C, 0x7D, 0x7E}) {
        CRecord* record = AddRecord(id, "local", id == 0x7C ? 9000 : 10);
        record->SetLocal(id == 0x7B);
        record->SetSynced(true);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
        ASSERT_TRUE(WriteBytes(FilesFolder() + u'/' + record->GetAttachmentFileName(), "local file"));
    }
    ASSERT_TRUE(WriteBytes(FilesFolder() + "/7d.zfa", "old lower-case copy"));
    ASSERT_TRUE(WriteBytes(FilesFolder() + "/7e.zfa", "old lower-case copy"));
    const long now = service.Now();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        for (std::uint32_t id : {0x7Bu, 0x7Cu, 0x7Eu}) {
            PutRecord(s, id, "server", true, now);
            s.attachments[id] = peers::FakeSyncFile{Cipher("k"), Cipher("n"), Cell("1"), "server file", now};
        }
        PutRecord(s, 0x7D, "server", false, now);
    });

    Cloud().DownloadChanges();

    EXPECT_EQ(Title(*FindRecord(0x7B)), "local");
    EXPECT_EQ(ReadBytes(FilesFolder() + "/7B.zfa"), "local file");
    EXPECT_EQ(Title(*FindRecord(0x7C)), "local");
    EXPECT_EQ(ReadBytes(FilesFolder() + "/7C.zfa"), "local file");
    EXPECT_EQ(Title(*FindRecord(0x7D)), "server");
    EXPECT_FALSE(QFile::exists(FilesFolder() + "/7D.zfa"));
    EXPECT_FALSE(QFile::exists(FilesFolder() + "/7d.zfa"));
    EXPECT_EQ(Title(*FindRecord(0x7E)), "server");
    EXPECT_EQ(ReadBytes(FilesFolder() + "/7E.zfa"), "server file");
    EXPECT_FALSE(QFile::exists(FilesFolder() + "/7e.zfa"));
}

TEST_F(SyncTransfersTest, IconAnswersDeleteOnlyTheIconsJustSent)
{
    const QString waiting = IconsFolder() + "/SyncIcons";
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/2002.png", "2002"));
    ASSERT_TRUE(WriteBytes(waiting + "/2002.png", "2002"));
    ASSERT_TRUE(WriteBytes(waiting + "/2003.png", "2003"));
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/victim.png", "victim"));

    platform::PrivateTempDir work = CAppPrefMgr::GetInstance()->MakeOperationTempFolder("test");
    CCloudUploader uploader(QString::fromStdString(work.Path()), cloud::SSyncQuery::Current());
    const QString definition = uploader.WriteDefinition(nullptr, CCloudUploader::kIcons);
    ASSERT_FALSE(definition.isEmpty());
    // An icon the user adds while these are on their way is not part of them.
    ASSERT_TRUE(WriteBytes(waiting + "/3003.png", "3003"));
    const QString archive = uploader.BuildArchive(definition, CCloudUploader::kIcons);
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_FALSE(QFile::exists(definition));

    service.QueueReply("saveCustomIcon.php",
                       Json("{\"icon\":[[\"2002\",\"1\"],[\"2003\",\"3\"],[\"3003\",\"1\"],"
                                                  "[\"../victim\",\"1\"],[\"2002x\",\"6\"],[\"../SyncIcons/2003\",\"2\"]]}"));
    EXPECT_GE(uploader.PostArchive(archive, CCloudUploader::kIcons), 0);
    EXPECT_FALSE(QFile::exists(archive));

    EXPECT_FALSE(QFile::exists(waiting + "/2002.png"));
    EXPECT_TRUE(QFile::exists(waiting + "/2003.png")) << "status 3 leaves it waiting";
    EXPECT_TRUE(QFile::exists(waiting + "/3003.png")) << "not sent";
    EXPECT_TRUE(QFile::exists(IconsFolder() + "/victim.png"));
    EXPECT_TRUE(QFile::exists(IconsFolder() + "/2002.png")) << "the icon in use stays";

    std::vector<peers::FakeZipEntry> entries;
    const auto posted = service.RequestsTo("saveCustomIcon.php");
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(peers::ReadZip(posted[0].body, entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"definition.json", "2002", "2003"}));
}

namespace {

// A record this desktop holds with its file, changed on the service (title
// and stamp) with a new file there.
void PrepareChangedRecordWithFile(CDatabaseObj& wallet, peers::FakeCloudService& service, const char* email,
                                  std::uint32_t id, long storedAt)
{
    CRecord* record = AddRecord(static_cast<std::int32_t>(id), "local", 10);
    record->SetAttachmentName(UserBytes("local.txt"));
    record->SetAttachmentKey(UserBytes("local key"));
    record->SetSynced(true);
    ASSERT_TRUE(wallet.UpdateRecord(record));
    ASSERT_TRUE(WriteBytes(FilesFolder() + u'/' + record->GetAttachmentFileName(), "local file"));
    service.Sync().Update(email, [&](peers::FakeSyncAccount& s) {
        PutRecord(s, id, "server", true, storedAt);
        s.attachments[id] = peers::FakeSyncFile{Cipher("server key"), Cipher("server.txt"), Cell("1"), "server file",
                                                storedAt};
    });
}

}  // namespace

// The record's "HASATTACHMENT" cell says the service holds a file; when that
// file does not come in a readable archive, no file changes: the record keeps
// the name, key and file it had, the file is owed (also across a restart),
// and the next download brings it.
TEST_F(SyncTransfersTest, AFileThatDidNotComeIsOwedAndNeverDeleted)
{
    struct Case
    {
        const char* what;
        std::function<void(std::uint32_t id)> fail;
    };
    const Case cases[] = {
        {"HTTP 500", [&](std::uint32_t) { service.FailOnce("getAttachment.php", peers::FakeFailure::Http500); }},
        {"a failure status",
         [&](std::uint32_t) { service.FailOnce("getAttachment.php", peers::FakeFailure::FailureStatus); }},
        {"a truncated archive",
         [&](std::uint32_t) { service.FailOnce("getAttachment.php", peers::FakeFailure::TruncatedBody); }},
        {"broken archive data",
         [&](std::uint32_t) { service.FailOnce("getAttachment.php", peers::FakeFailure::BrokenArchive); }},
        {"bytes that are no archive",
         [&](std::uint32_t) {
             service.QueueReply("getAttachment.php", peers::FakeReply{200, "PK but no zip", {}});
         }},
        {"a definition that is no JSON",
         [&](std::uint32_t id) {
             service.QueueReply("getAttachment.php",
                                Zip({{"definition.json", "{\"data\":[[\"" + Cell(std::to_string(id))},
                                     {std::to_string(id), "server file"}}));
         }},
        {"no definition",
         [&](std::uint32_t id) { service.QueueReply("getAttachment.php", Zip({{std::to_string(id), "server file"}})); }},
        {"a definition row without its entry",
         [&](std::uint32_t id) {
             service.QueueReply("getAttachment.php",
                                Zip({{"definition.json",
                                      Definition({{Cell(std::to_string(id)), Cipher("server key"), Cipher("server.txt"),
                                                   Cell("1")}})}}));
         }},
    };
    std::uint32_t id = 0x100;
    for (const Case& c : cases) {
        ++id;
        Prefs()->SetSyncTime(static_cast<int>(clock.load()), true);
        Tick();
        PrepareChangedRecordWithFile(*Wallet(), service, kEmail, id, clock.load());
        const QString file = FilesFolder() + u'/' + QString::number(id, 16).toUpper() + ".zfa";
        c.fail(id);
        Tick();
        Cloud().DownloadChanges();
        {
            const CRecord* record = FindRecord(static_cast<std::int32_t>(id));
            ASSERT_NE(record, nullptr) << c.what;
            EXPECT_EQ(Title(*record), "server") << c.what << ": the record itself is taken";
            EXPECT_EQ(Text(record->GetAttachmentName()), "local.txt") << c.what;
            EXPECT_EQ(Text(record->GetAttachmentKey()), "local key") << c.what;
            EXPECT_EQ(ReadBytes(file), "local file") << c.what;
        }
        EXPECT_NE(Prefs()->GetOwedAttachments(), QString()) << c.what;

        // A restart in between forgets nothing.
        OpenWalletAtHome();
        Tick();
        Cloud().DownloadChanges();
        const CRecord* record = FindRecord(static_cast<std::int32_t>(id));
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(Text(record->GetAttachmentName()), "server.txt") << c.what;
        EXPECT_EQ(Text(record->GetAttachmentKey()), "server key") << c.what;
        EXPECT_EQ(ReadBytes(file), "server file") << c.what;
        EXPECT_EQ(Prefs()->GetOwedAttachments(), QString()) << c.what << ": nothing is owed any more";
    }
}

// Only an archive the service took counts as delivered: an HTTP error or a
// refusal in the reply leaves the record unsynced (and the icon waiting), so
// both go up again with the next upload.
TEST_F(SyncTransfersTest, ARefusedArchiveIsSentAgain)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& script)> fail;
    };
    const Case cases[] = {
        {"HTTP 500", [&](const std::string& script) { service.FailOnce(script, peers::FakeFailure::Http500); }},
        {"a failure status",
         [&](const std::string& script) { service.FailOnce(script, peers::FakeFailure::FailureStatus); }},
        {"intStatus 0", [&](const std::string& script) { service.QueueReply(script, Json("{\"intStatus\":0}")); }},
        {"HTTP 503 with the success text",
         [&](const std::string& script) { service.QueueReply(script, peers::FakeReply{503, "{\"status\":\"1\"}", {}}); }},
    };
    std::int32_t id = 0x300;
    std::uint32_t icon = 4000;
    for (const Case& c : cases) {
        ++id;
        ++icon;
        const QString source = QString::fromStdString(home.Base()) + "/scan.bin";
        ASSERT_TRUE(WriteBytes(source, std::string("scan ") + c.what));
        CRecord* record = AddRecord(id, c.what);
        ASSERT_TRUE(record->AttachFile(source));
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
        const QString iconName = QString::number(icon) + ".png";
        ASSERT_TRUE(WriteBytes(IconsFolder() + u'/' + iconName, "icon"));
        ASSERT_TRUE(WriteBytes(IconsFolder() + "/SyncIcons/" + iconName, "icon"));

        c.fail("saveAttachment.php");
        c.fail("saveCustomIcon.php");
        Cloud().UploadChanges();
        EXPECT_FALSE(FindRecord(id)->IsSynced()) << c.what;
        EXPECT_FALSE(Server().attachments.count(static_cast<std::uint32_t>(id))) << c.what;
        EXPECT_TRUE(QFile::exists(IconsFolder() + "/SyncIcons/" + iconName)) << c.what;

        Cloud().UploadChanges();
        EXPECT_TRUE(FindRecord(id)->IsSynced()) << c.what;
        ASSERT_TRUE(Server().attachments.count(static_cast<std::uint32_t>(id))) << c.what;
        EXPECT_EQ(Server().attachments.at(static_cast<std::uint32_t>(id)).bytes,
                  ReadBytes(FilesFolder() + u'/' + FindRecord(id)->GetAttachmentFileName()))
            << c.what;
        EXPECT_FALSE(QFile::exists(IconsFolder() + "/SyncIcons/" + iconName)) << c.what;
        EXPECT_EQ(Server().icons.at(icon).bytes, "icon") << c.what;
    }
}

// An icon given to a type that a download then took away has no item upload
// to go with: an upload with nothing unsynced sends the waiting icons by
// themselves, not while uploads wait for a download, again after a failed
// exchange, and an icon the service did not confirm only with items again.
TEST_F(SyncTransfersTest, AWaitingIconGoesUpWithNothingElseToSend)
{
    Sync();
    ASSERT_FALSE(Cloud().HasUnsyncedItems());
    const auto icons = [&] { return service.RequestsTo("saveCustomIcon.php").size(); };
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/1001.png", "icon 1001"));
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/SyncIcons/1001.png", "icon 1001"));

    ASSERT_TRUE(Prefs()->SetSyncDownloadOwed(true));
    Cloud().UploadChanges();
    EXPECT_EQ(icons(), 0u) << "uploads wait for a download";
    ASSERT_TRUE(Prefs()->SetSyncDownloadOwed(false));

    service.FailOnce("saveCustomIcon.php", peers::FakeFailure::Http500);
    Cloud().UploadChanges();
    EXPECT_EQ(icons(), 1u);
    EXPECT_FALSE(Server().icons.count(1001));
    Cloud().UploadChanges();
    ASSERT_TRUE(Server().icons.count(1001));
    EXPECT_EQ(Server().icons.at(1001).bytes, "icon 1001");
    EXPECT_FALSE(QFile::exists(IconsFolder() + "/SyncIcons/1001.png"));

    ASSERT_TRUE(WriteBytes(IconsFolder() + "/1002.png", "icon 1002"));
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/SyncIcons/1002.png", "icon 1002"));
    service.QueueReply("saveCustomIcon.php", Json("{\"icon\":[[\"1002\",\"3\"]]}"));
    Cloud().UploadChanges();
    Cloud().UploadChanges();
    EXPECT_EQ(icons(), 3u) << "a refused icon goes alone once";
    EXPECT_TRUE(QFile::exists(IconsFolder() + "/SyncIcons/1002.png"));
    AddRecord(0x401, "New");
    Cloud().UploadChanges();
    EXPECT_EQ(icons(), 4u);
    ASSERT_TRUE(Server().icons.count(1002));
    EXPECT_FALSE(QFile::exists(IconsFolder() + "/SyncIcons/1002.png"));
}

// Staging folders of transfers a killed run left behind go at the next start;
// other folders of the temporary folder stay.
TEST_F(SyncTransfersTest, StaleStagingFoldersAreRemoved)
{
    const QString temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    for (const char* name : {"download-a1B2c3", "upload-Zz9yY8", "download-short", "Attachments", "downloads"})
        ASSERT_TRUE(WriteBytes(temp + u'/' + name + "/Files/7B.zfa", "x")) << name;
    CCloudManager::RemoveStaleTransferFolders();
    EXPECT_FALSE(QFile::exists(temp + "/download-a1B2c3"));
    EXPECT_FALSE(QFile::exists(temp + "/upload-Zz9yY8"));
    for (const char* name : {"download-short", "Attachments", "downloads"})
        EXPECT_TRUE(QFile::exists(temp + u'/' + name)) << name;
}

// An icon archive that did not come whole leaves the sync time where it was,
// so the icon comes with the next sync; icons are not owed as files are.
TEST_F(SyncTransfersTest, AnIconWhoseArchiveFailedComesWithTheNextSync)
{
    const struct
    {
        const char* what;
        peers::FakeFailure failure;
    } cases[] = {
        {"HTTP 500", peers::FakeFailure::Http500},
        {"cut off", peers::FakeFailure::TruncatedBody},
        {"damaged", peers::FakeFailure::BrokenArchive},
    };
    std::uint32_t number = 1001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::number(number) + ".png";
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            s.icons[number] = peers::FakeSyncIcon{"png " + std::to_string(number), service.Now()};
        });
        Tick();
        service.FailOnce("getCustomIcon.php", c.failure);
        const int before = Prefs()->GetSyncTime(true);
        Cloud().DownloadChanges();
        EXPECT_FALSE(QFile::exists(IconsFolder() + u'/' + name));
        EXPECT_EQ(Prefs()->GetSyncTime(true), before);

        Sync();
        EXPECT_EQ(ReadBytes(IconsFolder() + u'/' + name), "png " + std::to_string(number));
        EXPECT_GT(Prefs()->GetSyncTime(true), before);
        ++number;
    }
}

// A type that names a custom icon comes before the icon does (its sender's
// icon upload failed, or the icon went up later): once the icon is here the
// type shows it, and nothing sends a stand-in icon back over the user's.
TEST_F(SyncTransfersTest, ATypeWhoseIconComesLaterShowsIt)
{
    const CUID uid = Uid(0x7101);
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        std::vector<std::string> cells = {Cell(CUID::FormatHex(uid)), Cipher("Scans"), Cell("1001"), Cell("2")};
        for (int i = 1; i <= 10; ++i)
            cells.push_back(Cipher("label " + std::to_string(i)));
        cells.push_back(Cell("1500"));
        cells.push_back(Cell("0"));
        s.types[CUID::FormatHex(uid)] = peers::FakeSyncItem{cells, {}, false, service.Now()};
    });
    Tick();
    Sync();
    ASSERT_NE(Wallet()->GetTypesList().FindByUID(uid), nullptr);

    Tick();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.icons[1001] = peers::FakeSyncIcon{"png 1001", service.Now()};
    });
    Sync();
    Sync();
    EXPECT_EQ(ReadBytes(IconsFolder() + "/1001.png"), "png 1001");
    const auto* type = static_cast<const CTypeItem*>(Wallet()->GetTypesList().FindByUID(uid));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetIconID(), 1001);
    std::string icon;
    peers::Base64Decode(service.Sync().Get(kEmail).types.at(CUID::FormatHex(uid)).cells[2], icon);
    EXPECT_EQ(icon, "1001") << "the service keeps the user's icon";
}

// The archives hold no status key; a sync whose archives came whole logs no
// failed request, and one whose archive did not come names it.
TEST_F(SyncTransfersTest, OnlyArchivesThatDidNotComeAreLoggedAsFailed)
{
    const std::string program = home.Base() + "/Vellkeeper";
    SetLogProgramPath(program);
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        PutRecord(s, 7, "Scan", true, service.Now());
        s.attachments[7] = peers::FakeSyncFile{Cipher("key"), Cipher("scan.png"), Cell("1"), "bytes", service.Now()};
        s.icons[1001] = peers::FakeSyncIcon{"\x89PNG", service.Now()};
    });
    Sync();
    const std::string whole = vktest::ReadFile(program + ".log");
    EXPECT_EQ(whole.find("getAttachment.php"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("getCustomIcon.php"), std::string::npos) << whole;

    service.FailOnce("getAttachment.php", peers::FakeFailure::Http500);
    service.FailOnce("getCustomIcon.php", peers::FakeFailure::Http500);
    Sync();
    SetLogProgramPath({});
    const std::string failed = vktest::ReadFile(program + ".log");
    EXPECT_NE(failed.find("getAttachment.php"), std::string::npos) << failed;
    EXPECT_NE(failed.find("getCustomIcon.php"), std::string::npos) << failed;
}

namespace {

// A picture made an icon on the active desktop, numbered as the icon chooser
// numbers it (the first number free in the Icons folder), and a new type
// showing it.
void MakeIconAndType(std::uint32_t typeId, const std::string& picture)
{
    int number = 1001;
    while (QFile::exists(IconsFolder() + u'/' + QString::number(number) + ".png"))
        ++number;
    const QString name = QString::number(number) + ".png";
    ASSERT_TRUE(WriteBytes(IconsFolder() + u'/' + name, picture));
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/SyncIcons/" + name, picture));
    auto* type = new CTypeItem();
    type->SetUID(Uid(typeId));
    type->SetDefaultLabels();
    type->SetNameText(QString::fromStdString(picture));
    type->SetIconID(number);
    type->SetTimeStamp(1600);
    ASSERT_TRUE(Wallet()->AddType(type));
}

// The picture each type shows on the active desktop.
std::map<std::uint32_t, std::string> PicturesOfTypes(const std::vector<std::uint32_t>& typeIds)
{
    std::map<std::uint32_t, std::string> pictures;
    const auto lock = Wallet()->LockItems();
    for (std::uint32_t id : typeIds) {
        const auto* type = static_cast<const CTypeItem*>(Wallet()->GetTypesList().FindByUID(Uid(id)));
        pictures[id] = type ? ReadBytes(IconsFolder() + u'/' + QString::number(type->GetIconID()) + ".png")
                            : std::string("<no type>");
    }
    return pictures;
}

}  // namespace

// Two desktops that each made an icon between syncs gave both the same
// number: every desktop ends with each user's picture on that user's type.
TEST_F(SyncTransfersTest, IconsMadeOnTwoDesktopsBetweenSyncsKeepTheirPictures)
{
    const struct
    {
        const char* what;
        bool failIconArchiveOnB;
        // B changes the master password before it syncs: its upload under
        // the new key goes before any download, icons with it.
        bool passwordChangeOnB;
    } cases[] = {{"plain", false, false},
                 {"B's icon archive fails first", true, false},
                 {"B changes the master password first", false, true}};
    std::uint32_t typeId = 0x7200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t typeA = ++typeId, typeB = ++typeId;
        const std::string pictureA = std::string("png of A ") + c.what, pictureB = std::string("png of B ") + c.what;
        Use(*a);
        MakeIconAndType(typeA, pictureA);
        Use(*b);
        MakeIconAndType(typeB, pictureB);
        Use(*a);
        Sync();
        Use(*b);
        if (c.passwordChangeOnB) {
            const QString password = QStringLiteral("changed on B");
            ChangePasswordHere(password);
            Sync();
            Use(*a);
            TakeOverPassword(password);
        }
        if (c.failIconArchiveOnB) {
            service.FailOnce("getCustomIcon.php", peers::FakeFailure::Http500);
            Sync();
        }
        for (int round = 0; round < 3; ++round)
            for (Desktop* d : {a.get(), b.get()}) {
                Use(*d);
                Sync();
            }
        const std::map<std::uint32_t, std::string> expected = {{typeA, pictureA}, {typeB, pictureB}};
        for (Desktop* d : {a.get(), b.get()}) {
            Use(*d);
            EXPECT_EQ(PicturesOfTypes({typeA, typeB}), expected) << (d == a.get() ? "A" : "B");
        }
    }
}

// A file that did not come is owed to a record the user then keeps on this
// computer only. Once the service took the record's removal it sends no file
// of it any more: the file is owed no longer, and the downloads stop asking
// for files from the time it was first owed (every file since came with
// every sync again, and the computers never got quiet).
TEST_F(SyncTransfersTest, AFileOwedToARecordKeptHereIsNotAskedForOnceTheServiceTookItsRemoval)
{
    const QString source = QString::fromStdString(home.Base()) + "/scan.bin";
    ASSERT_TRUE(WriteBytes(source, "scan of the record"));
    CRecord* record = AddRecord(0x41, "kept here later");
    ASSERT_TRUE(record->AttachFile(source));
    ASSERT_TRUE(Wallet()->UpdateRecord(record));
    Sync();
    ASSERT_TRUE(Server().attachments.count(0x41));

    Use(*b);
    service.FailOnce("getAttachment.php", peers::FakeFailure::Http500);
    Sync();
    ASSERT_NE(FindRecord(0x41), nullptr);
    ASSERT_NE(Prefs()->GetOwedAttachments(), QString()) << "the file is owed";
    {
        const auto lock = Wallet()->LockItems();
        CRecord* kept = FindRecord(0x41);
        kept->SetLocal(true);
        kept->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(kept));
    }
    Sync();
    ASSERT_TRUE(Server().records.at(0x41).deleted) << "the record left the cloud";
    Sync();
    EXPECT_EQ(Prefs()->GetOwedAttachments(), QString());
    service.ClearRequests();
    Sync();
    // Files are asked for from where the changes are.
    const auto from = [](const std::string& query) {
        const std::size_t at = query.find("lastUpdatedTimestamp=");
        return at == std::string::npos ? std::string() : query.substr(at, query.find('&', at) - at);
    };
    const auto files = service.RequestsTo("getAttachment.php");
    const auto changes = service.RequestsTo("getSyncDiff.php");
    ASSERT_FALSE(changes.empty());
    if (!files.empty()) {
        EXPECT_EQ(from(files.back().query), from(changes.back().query));
    }
    ASSERT_NE(FindRecord(0x41), nullptr);
    EXPECT_TRUE(FindRecord(0x41)->IsLocal());
}
