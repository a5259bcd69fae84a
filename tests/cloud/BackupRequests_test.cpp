// The cloud backup requests against the fake service: their exact bodies,
// what each answers for the service's refusals and broken replies, the list
// kept in the preferences (key58), and the file a download writes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include "CloudFixture.h"
#include "FakeCloudZip.h"
#include "cloud/CloudMessages.h"

using namespace cloudtest;

namespace {

// Runs the backup calls of Cloud() for one signed-in account against a fake service, and compares
// what was sent, what was returned and what was left behind. Replies come from the service's own
// store unless a test queues one or makes a request fail. A fetched list is kept in the
// preferences and Parse reads it from there, so GetBackupList has to run before Parse. Backup ids
// for the lock, restore and download calls are taken from that list.
constexpr const char* kKeeperEmail = "keeper@example.org";
constexpr const char* kKeeperPassword = "master pass 9";
constexpr const char* kStale = "earlier@example.org";

class BackupRequestsTest : public CloudTest
{
protected:
    // The account and the wallet are set up before Login, and the stale account is added only
    // after it, so the session is the keeper's.
    void SetUp() override
    {
        CloudTest::SetUp();
        AddAccount(kKeeperEmail, kKeeperPassword);
        wallet->password = QString::fromLatin1(kKeeperPassword);
        wallet->key1 = QString::fromLatin1(kKeeperEmail);
        service.SetClock([this] { return clock.load(); });
        ASSERT_EQ(Cloud().Login(QString::fromLatin1(kKeeperPassword)), 1);
        // The preference copy of the address goes stale (another account
        // signed in here once, or the e-mail changed): backups still belong
        // to the wallet's account.
        AddAccount(kStale, "other pass");
        // Drops what signing in has sent, so the tests see only their own requests.
        service.ClearRequests();
    }

    // The three vectors run in parallel: one index means the same backup in each. `locked` holds
    // the id of the master backup.
    struct Listed
    {
        bool ok = false;
        std::vector<std::string> ids, times, records;
        std::string locked;
    };
    // Takes no list as input: it reads whatever the last successful GetBackupList left in the
    // preferences.
    static Listed Parse()
    {
        Listed l;
        l.ok = CUtilities::GetInstance()->ParseBackupList(l.ids, l.times, l.records, l.locked);
        return l;
    }

    // Creates the folder under the test's own base directory. Calling it again with the same name
    // returns the same path and leaves the contents alone.
    QString Folder(const char* name)
    {
        const QString path = QString::fromStdString(home.Base()) + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // Seconds since 1970, handed to the service as its clock; the start value is 2023-11-14
    // 22:13:20 UTC. A test moves it forward to give backups different times.
    std::atomic<long> clock{1700000000};
};

}  // namespace

TEST_F(BackupRequestsTest, EachRequestSendsItsBodyAndTheServiceKeepsTheBackups)
{
    const std::string user = E(kKeeperEmail);
    // Empty until the third step has listed the backup made by the second. The lambdas capture it
    // by reference, so the later steps see the id found while the table is running.
    std::string madeId;
    // Both the call and its expected body are functions because the id they use does not exist yet
    // when the table is built.
    struct Step
    {
        const char* script;
        std::function<int()> run;
        std::function<std::string()> body;
    };
    const QString folder = Folder("downloads");
    const Step steps[] = {
        {"backupList.php", [&] { return Cloud().GetBackupList(); },
         [&] { return "{\"userName\":\"" + user + "\"}"; }},
        {"backupRecords.php", [&] { return Cloud().BackupRecords(); },
         [&] { return "{\"userName\":\"" + user + "\",\"lock\":\"MQ==\"}"; }},
        {"backupList.php", [&] { return Cloud().GetBackupList(); },
         [&] { return "{\"userName\":\"" + user + "\"}"; }},
        {"backupLock.php", [&] { return Cloud().BackupLock(madeId, 0); },
         [&] { return "{\"userName\":\"" + user + "\",\"lock\":\"MA==\",\"fileId\":\"" + B(madeId) + "\"}"; }},
        {"backupLock.php", [&] { return Cloud().BackupLock(madeId, 1); },
         [&] { return "{\"userName\":\"" + user + "\",\"lock\":\"MQ==\",\"fileId\":\"" + B(madeId) + "\"}"; }},
        {"backupRestore.php", [&] { return Cloud().BackupRestore(madeId); },
         [&] { return "{\"userName\":\"" + user + "\",\"fileId\":\"" + B(madeId) + "\"}"; }},
        {"backupDownload.php", [&] { return Cloud().BackupDownload(madeId, QStringLiteral("vkx p\xe4ss"), folder); },
         [&] {
             // `pwd` carries the master password and `pwdVkx` the one given to the call. The
             // expected text holds the umlaut as the single byte E4, where UTF-8 would have two
             // bytes, so the call has to encode the password from one-byte characters.
             return "{\"userName\":\"" + user + "\",\"pwd\":\"" + E(kKeeperPassword) + "\",\"pwdVkx\":\"" +
                    E("vkx p\xe4ss") + "\",\"fileId\":\"" + B(madeId) + "\"}";
         }},
    };
    // The order of the steps matters: the backup must be made before it can be listed, and listed
    // before its id can be locked, restored or downloaded.
    for (const Step& step : steps) {
        service.ClearRequests();
        EXPECT_EQ(step.run(), 1) << step.script;
        const auto r = OnlyRequest(step.script);
        EXPECT_EQ(r.target, std::string("/personal/webclient/sync/") + step.script) << "no query string";
        EXPECT_EQ(r.body, step.body()) << step.script;
        EXPECT_EQ(r.Header("Cookie"), GetAppState()->GetSessionCookie()) << step.script;
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size())) << step.script;
        // The first listing finds no backup and leaves the id empty; the second finds exactly one
        // and sets it. After that the id stays fixed.
        if (madeId.empty() && std::string(step.script) == "backupList.php" && Parse().ids.size() == 1)
            madeId = Parse().ids[0];
    }
    // With an empty id the later steps would still have compared equal bodies, so this proves that
    // they used a real one.
    ASSERT_FALSE(madeId.empty());
    // Looked up under the keeper's address: the backup must not land with the stale account.
    const auto kept = service.Backups().For(kKeeperEmail);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].time, 1700000000);
    EXPECT_EQ(service.Backups().Locked(kKeeperEmail), madeId) << "released, then locked again";
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(BackupRequestsTest, TheKeptListReadsBackWholeForNoneOneMasterAndMany)
{
    // No backups yet.
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    // An empty list is still a valid one, so parsing succeeds with no ids.
    Listed l = Parse();
    EXPECT_TRUE(l.ok);
    EXPECT_TRUE(l.ids.empty());

    // One, made as the master backup.
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    l = Parse();
    ASSERT_EQ(l.ids.size(), 1u);
    EXPECT_EQ(l.locked, l.ids[0]);
    EXPECT_EQ(l.times[0], "2023-11-14 22:13:20") << "the service's UTC time text";
    EXPECT_EQ(l.records[0], "0");

    // Many, newest first: the reply is far longer than any line buffer.
    for (int i = 0; i < 19; ++i) {
        // Nineteen steps of 3600 seconds add 19 hours, which takes the newest backup from 22:13:20
        // to 17:13:20 on the next day.
        clock += 3600;
        ASSERT_EQ(Cloud().BackupRecords(), 1);
    }
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    l = Parse();
    ASSERT_EQ(l.ids.size(), 20u);
    // Each new backup is made as the master, so the lock has moved from the first one to the
    // newest.
    EXPECT_EQ(l.locked, l.ids[0]);
    EXPECT_EQ(l.times[0], "2023-11-15 17:13:20");
    EXPECT_EQ(l.times[19], "2023-11-14 22:13:20");

    // A long reply laid out over lines comes back whole, and the preferences
    // file keeps its other keys.
    std::string reply = "{\n  \"intStatus\": 1,\n  \"bkupList\": {\n    \"backups\": \"150\",\n"
                        "    \"lastBackupTime\": \"x\",\n    \"lockedFileId\": \"f149\"";
    for (int i = 0; i < 150; ++i)
        reply += ",\n    \"" + std::to_string(i) + "\": {\"fid\": \"f" + std::to_string(i) +
                 "\", \"ts\": \"2024-01-01 00:00:00\", \"recs\": \"" + std::to_string(i) + "\"}";
    reply += "\n  }\n}\n";
    ASSERT_GT(reply.size(), 8000u);
    // Set before the list is stored and read again at the end, to show that storing a long list
    // leaves another key as it was.
    Prefs()->SetSyncMethod(1);
    service.QueueReply("backupList.php", Json(reply));
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    l = Parse();
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.ids.size(), 150u);
    // Index 149 is the last entry of the reply, so a list cut short anywhere would fail here or at
    // the count.
    EXPECT_EQ(l.ids[149], "f149");
    EXPECT_EQ(l.records[149], "149");
    EXPECT_EQ(l.locked, "f149");
    EXPECT_EQ(Prefs()->GetSyncMethod(), 1);
}

TEST_F(BackupRequestsTest, RefusalsAndBrokenRepliesAnswerAsTheCallerExpects)
{
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    // The good list from before the failures; no failed request may replace or clear it, a failed
    // GetBackupList included.
    const QString keptList = Prefs()->GetCachedBackupList();
    const std::string id = Parse().ids.at(0);
    const QString folder = Folder("refused");

    using Run = std::function<int()>;
    const std::pair<const char*, Run> requests[] = {
        {"backupList.php", [&] { return Cloud().GetBackupList(); }},
        {"backupRecords.php", [&] { return Cloud().BackupRecords(); }},
        {"backupLock.php", [&] { return Cloud().BackupLock(id, 1); }},
        {"backupRestore.php", [&] { return Cloud().BackupRestore(id); }},
        {"backupDownload.php", [&] { return Cloud().BackupDownload(id, QStringLiteral("v"), folder); }},
    };
    // A plain refusal gives exactly 0 and no message. A reply that cannot be understood gives some
    // value below 1 and the server error message. Being offline gives 0, and no request leaves at
    // all.
    struct Case
    {
        const char* what;
        std::function<void(const char* script)> arrange;
        bool expectLow;  // true: below 1; false: exactly 0
        bool told;       // message 32803
        bool sent;
    };
    const Case cases[] = {
        {"offline", [&](const char*) { online = false; }, false, false, false},
        {"the service says no", [&](const char* s) { service.QueueReply(s, Json(R"({"intStatus":0})")); }, false,
         false, true},
        {"not JSON", [&](const char* s) { service.QueueReply(s, Json("<html>busy</html>")); }, true, true, true},
        {"no status", [&](const char* s) { service.QueueReply(s, Json(R"({"status":1})")); }, true, true, true},
        {"a status that is no number", [&](const char* s) { service.QueueReply(s, Json(R"({"intStatus":"yes"})")); },
         true, true, true},
        {"a server error", [&](const char* s) { service.FailOnce(s, peers::FakeFailure::Http500); }, true, true, true},
    };
    // Each of the five requests goes through all six cases, 30 runs in total.
    for (const auto& [script, run] : requests) {
        for (const Case& c : cases) {
            // The offline case switches this off, so it is set back before every run.
            online = true;
            service.ClearRequests();
            ui->messages.clear();
            c.arrange(script);
            const int result = run();
            if (c.expectLow)
                EXPECT_LT(result, 1) << script << ": " << c.what;
            else
                EXPECT_EQ(result, 0) << script << ": " << c.what;
            EXPECT_EQ(ui->MessageIds(), c.told ? std::vector<int>{cloud::kMsgServerError.id} : std::vector<int>{})
                << script << ": " << c.what;
            EXPECT_EQ(service.RequestsTo(script).size(), c.sent ? 1u : 0u) << script << ": " << c.what;
            EXPECT_EQ(Prefs()->GetCachedBackupList(), keptList) << script << ": " << c.what;
        }
    }
    online = true;
    EXPECT_TRUE(QDir(folder).isEmpty()) << "no download file from a failed request";
    // The failed backupRecords runs must not have added a backup to the one made at the start.
    EXPECT_EQ(service.Backups().For(kKeeperEmail).size(), 1u);
}

TEST_F(BackupRequestsTest, ADownloadWritesTheDecodedBytesWhereTheUserChose)
{
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    const std::string id = Parse().ids.at(0);
    const QString folder = Folder("chosen");

    // Bytes the service sent, zip signature and zero bytes included, land
    // unchanged in a file named for the local time, readable only by the user.
    const std::string bytes = std::string("PK\x03\x04", 4) + std::string("\0\x01\xff\0tail", 8);
    service.QueueReply("backupDownload.php",
                       Json(R"({"intStatus":1,"vkx":")" + peers::Base64Encode(bytes) + "\"}"));
    const QString cwd = QDir::currentPath();
    QString written;
    ASSERT_EQ(Cloud().BackupDownload(id, QStringLiteral("v"), folder, &written), 1);
    EXPECT_EQ(QFileInfo(written).absolutePath(), folder);
    EXPECT_TRUE(QRegularExpression(R"(^Vellkeep-Backup-\d{4}-\d\d-\d\d \d\d_\d\d_\d\d\.vkx\.zip$)")
                    .match(QFileInfo(written).fileName())
                    .hasMatch())
        << written.toStdString();
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), bytes);
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir::currentPath(), cwd) << "the process's current folder stays";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);

    // The service's own archive holds the stand-in vKX file.
    ASSERT_EQ(Cloud().BackupDownload(id, QStringLiteral("v"), folder, &written), 1);
    QFile again(written);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    std::vector<peers::FakeZipEntry> entries;
    ASSERT_TRUE(peers::ReadZip(again.readAll().toStdString(), entries));
    ASSERT_EQ(entries.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the prefix of the entry.
    EXPECT_EQ(entries[0].data.rfind("Vellkeep vKX File", 0), 0u);

    // What writes nothing: a folder that is not absolute, a reply without the
    // archive, a wrong master password, a folder that is not there.
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        QString folder;
    };
    // Built by hand, because Folder would create it.
    const QString missing = QString::fromStdString(home.Base()) + "/not-there";
    const Case cases[] = {
        {"a relative folder", [] {}, QStringLiteral("chosen")},
        {"no folder", [] {}, QString()},
        {"no archive in the reply", [&] { service.QueueReply("backupDownload.php", Json(R"({"intStatus":1})")); },
         Folder("empty")},
        {"a wrong master password", [&] { wallet->password = QStringLiteral("not it"); }, Folder("empty")},
        {"a folder that is not there", [] {}, missing},
    };
    // Each case returns 0, reports no path and shows no message, even where the reply has a good
    // status but no archive.
    for (const Case& c : cases) {
        c.arrange();
        ui->messages.clear();
        // Still holds the path of an earlier download, so it is emptied to show that the failed
        // call sets none.
        written.clear();
        EXPECT_EQ(Cloud().BackupDownload(id, QStringLiteral("v"), c.folder, &written), 0) << c.what;
        EXPECT_TRUE(written.isEmpty()) << c.what;
        EXPECT_TRUE(ui->messages.empty()) << c.what;
        // Undoes the wrong password case, so the next case fails for its own reason.
        wallet->password = QString::fromLatin1(kKeeperPassword);
    }
    EXPECT_TRUE(QDir(Folder("empty")).isEmpty());
    // The download must not create the folder it was pointed at.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir::currentPath(), cwd);
}
