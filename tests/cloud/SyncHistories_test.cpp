// Random histories of a cloud account: several computers (one joining late)
// add, edit, delete, trash and keep records local, change categories, types,
// attachments and icons, change the master password and take changes made
// elsewhere over, go offline, meet failed and late-answered requests and are
// killed half-way through a sync, with clocks off by minutes to hours and
// changes in the same second; another client writes items as older versions
// do; backups are made and restored, also while computers are behind. At the
// end every computer syncs until quiet, and then all must hold the same
// items, each the last change a user made of it, with no deletion undone.
//
// Fixed seeds run here. VK_SYNC_HISTORIES (how many), VK_SYNC_SEED (the
// first seed) and VK_SYNC_STEPS (steps of each) ask for a longer run;
// VK_SYNC_KNOWN_FAULTS=1 lets the histories take the roads of faults still
// being mended, and VK_SYNC_TRACE=1 prints each computer's records around
// its syncs and every history. A failure prints the seed and the history's steps.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "FakeCloudCodec.h"
#include "FakeCloudZip.h"
#include "SyncFixture.h"
#include "cloud/CloudBackupRestore.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudSettings.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncForeignNote.h"
#include "cloud/SyncOwedAttachments.h"
#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/CloudAccountService.h"
#include "core/IconIds.h"
#include "core/RecordLayout.h"
#include "core/SQLiteDBWrapper.h"
#include "core/PasswordKey.h"
#include "core/Utilities.h"
#include "platform/IniFileHook.h"
#include "support/StepLog.h"

using namespace synctest;

namespace {

int EnvNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Roads of faults not mended yet. A history takes one only when it is
// marked mended here or VK_SYNC_KNOWN_FAULTS=1 asks for all of them.
enum class Road
{
    // A category's one-block name with a control byte, as older versions
    // stored it, comes in a download before the records filed in it.
    OneBlockNames,
    // A password change on a computer that owes an attachment file.
    PasswordChangeOwingAFile,
    // A password change on a computer that has not downloaded a deletion
    // made elsewhere: the change uploads before it downloads.
    PasswordChangeBeforeADeletionCame,
    // A kill between two preference writes of a sync.
    KillBetweenPreferenceWrites,
    // A download that fails (the diff cut or refused) on a computer that has
    // not downloaded a deletion made elsewhere: the upload that follows
    // sends its older copy (every item, after it took a new password over)
    // over the deletion.
    UploadAfterAFailedDownload,
};

bool RoadOpen(Road road)
{
    static const std::set<Road> mended = {Road::OneBlockNames, Road::PasswordChangeOwingAFile,
                                          Road::PasswordChangeBeforeADeletionCame, Road::KillBetweenPreferenceWrites,
                                          Road::UploadAfterAFailedDownload};
    return mended.count(road) || EnvNumber("VK_SYNC_KNOWN_FAULTS", 0) != 0;
}

// A point inside every wallet write: each wallet connection opened once
// WatchWalletWrites() answered true calls the hook as it commits, with the
// file it writes, before the commit is on disk. A kill there leaves the file
// and its journal as a crash in the middle of the write does.
std::mutex g_walletWriteMutex;
std::function<void(const std::string&)> g_walletWriteHook;
std::set<std::string> g_walletPaths;  // the connections' files, for their hooks
void* (*g_commitHook)(sqlite3*, int (*)(void*), void*) = nullptr;
const char* (*g_fileName)(sqlite3*, const char*) = nullptr;

int OnWalletCommit(void* path)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_walletWriteMutex);
        hook = g_walletWriteHook;
    }
    if (hook)
        hook(static_cast<const char*>(path));
    return 0;  // the commit goes on
}

int OnWalletOpen(sqlite3* db, const char**, const void*)
{
    const char* file = g_fileName(db, "main");
    const char* path = nullptr;
    {
        std::lock_guard lock(g_walletWriteMutex);
        path = g_walletPaths.insert(file ? file : "").first->c_str();
    }
    g_commitHook(db, OnWalletCommit, const_cast<char*>(path));
    return SQLITE_OK;
}

template <typename Fn>
bool Symbol(void* library, const char* name, Fn& fn)
{
    void* symbol = dlsym(library, name);
    std::memcpy(&fn, &symbol, sizeof fn);
    return symbol != nullptr;
}

bool WatchWalletWrites()
{
    static const bool watching = [] {
        // The library the wallet loads, loaded here first: the same copy.
        void* library = dlopen(CSQLiteDBWrapper::LibraryName().c_str(), RTLD_NOW);
        int (*autoExtension)(void (*)()) = nullptr;
        if (!library || !Symbol(library, "sqlite3_auto_extension", autoExtension) ||
            !Symbol(library, "sqlite3_commit_hook", g_commitHook) || !Symbol(library, "sqlite3_db_filename", g_fileName))
            return false;
        int (*open)(sqlite3*, const char**, const void*) = OnWalletOpen;
        void (*entry)() = nullptr;
        std::memcpy(&entry, &open, sizeof entry);
        return autoExtension(entry) == SQLITE_OK;
    }();
    return watching;
}

void SetWalletWriteHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(g_walletWriteMutex);
    g_walletWriteHook = std::move(hook);
}

class WalletForHistories : public ICloudWallet
{
public:
    QString GetPassword() const override { return CDatabaseObj::GetInstance()->GetPassword(); }
    void SetKey1(const QString& email) override { CDatabaseObj::GetInstance()->SetKey1(email); }
    std::string GetKey1() const override { return CDatabaseObj::GetInstance()->GetKey1Email(); }
};

// What the password change asks of the cloud client, as the program wires it.
class AccountForHistories : public ICloudAccountService
{
public:
    int SavePassword(const QString& current, const QString& next, const QString& hint) override
    {
        return CCloudManager::GetInstance()->SavePassword(current, next, hint);
    }
    int SavePasswordOffline(const QString& current, const QString& next, const QString& hint) override
    {
        return CCloudManager::GetInstance()->SavePasswordOffline(current, next, hint);
    }
    void UploadChanges() override { CCloudManager::GetInstance()->UploadChanges(); }
    void DownloadChanges() override { CCloudManager::GetInstance()->DownloadChanges(); }
};

void CopyHome(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

std::string HexOrNone(const CUID& uid)
{
    return uid.IsNull() ? std::string() : CUID::FormatHex(uid);
}

bool IsPseudo(const std::string& name)
{
    return name == "All Categories" || name == "All Types" || name == "Unfiled";
}

// A record as the user sees it, every field the sync carries: what the
// comparison looks at.
struct RecordView
{
    std::string texts;     // the ten values (the tenth its date) and the notes
    std::string category;  // identifiers as hex, empty for none
    std::string type;
    std::string layout;      // its own layout: icon, mask, labels; empty for none
    std::string attachment;  // the attachment's name, empty for none
    std::string file;        // the attachment's plain bytes, empty for none
    bool local = false;
    // The layout its type gives it (as a record that loses its type keeps
    // it); not compared.
    std::string typeLayout;

    std::string Describe() const
    {
        std::string file8 = file.size() > 64 ? file.substr(0, 48) + "...(" + std::to_string(file.size()) + " bytes)"
                                              : file;
        return texts + " c" + category + " t" + type + (layout.empty() ? "" : " layout[" + layout + "]") +
               " att[" + attachment + "] file[" + file8 + "#" + std::to_string(std::hash<std::string>()(file)) +
               "]" + (local ? " local" : "");
    }
};

// Everything of one computer the histories compare.
struct ComputerView
{
    std::map<std::string, std::string> categories, types;  // by hex identifier: every field
    std::map<std::int32_t, RecordView> records;            // alive records by record id
    std::set<std::string> pictures;                        // the custom icons' pictures
};

// An icon as the user sees it: a custom one by its picture (its number may
// move when two computers gave theirs the same), a built-in one by its number.
std::string IconText(std::int32_t id)
{
    if (id < vk::kUserIconFloor)
        return "icon" + std::to_string(id);
    return "picture{" + ReadBytes(IconsFolder() + u'/' + QString::number(id) + ".png") + "}";
}

std::string TypeView(const CTypeItem& t)
{
    std::string view = Text(t.GetName()) + " " + IconText(t.GetIconID()) + " m" + std::to_string(t.GetMask());
    for (int l = 0; l < CTypeItem::kFieldCount; ++l)
        view += "|" + Text(t.GetFieldLabel(l));
    return view;
}

std::string PlainFile(const CRecord& record, const QString& scratch)
{
    if (!record.HasAttachment())
        return {};
    const std::string key = Text(record.GetAttachmentKey());
    CAttachmentCipher cipher(key, record.GetAttachmentFileName());
    QFile::remove(scratch);
    if (!cipher.DecryptFile(scratch))
        return "<unreadable>";
    const std::string bytes = ReadBytes(scratch);
    QFile::remove(scratch);
    return bytes;
}

// The layout a type gives the records of it.
std::string TypeLayout(const CTypeItem& t)
{
    std::string layout = IconText(t.GetIconID()) + " m" + std::to_string(t.GetMask());
    for (int l = 0; l < CRecord::kValueCount; ++l)
        layout += "|" + Text(t.GetFieldLabel(l));
    return layout;
}

RecordView ViewOf(const CRecord& r, const QString& scratch)
{
    RecordView view;
    for (int v = 0; v < CRecord::kValueCount; ++v)
        view.texts += Text(r.GetValue(v)) + "|";
    view.texts += "notes " + Text(r.GetNotes());
    view.category = HexOrNone(r.GetCategoryUID());
    view.type = HexOrNone(r.GetTypeUID());
    if (r.IsCustom()) {
        view.layout = IconText(r.GetIconID(true)) + " m" + std::to_string(r.GetMask(true));
        for (int l = 0; l < CRecord::kValueCount; ++l)
            view.layout += "|" + Text(r.GetOwnLabel(l));
    }
    const auto* t = r.GetTypeUID().IsNull()
                        ? nullptr
                        : static_cast<const CTypeItem*>(Wallet()->GetTypesList().FindByUID(r.GetTypeUID()));
    if (t && !r.IsCustom())
        view.typeLayout = TypeLayout(*t);
    if (r.HasAttachment())
        view.attachment = Text(r.GetAttachmentName());
    view.file = PlainFile(r, scratch);
    view.local = r.IsLocal();
    return view;
}

ComputerView LookAtWallet(const QString& scratch)
{
    ComputerView view;
    const auto wallet = Wallet();
    const auto lock = wallet->LockItems();
    const CCategoryList& categories = wallet->GetCategoryList();
    for (int i = 0; i < categories.GetCount(); ++i) {
        const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(i));
        const std::string name = Text(c->GetName());
        if (!c->IsDeleted() && !IsPseudo(name))
            view.categories[HexOrNone(c->GetUID())] = name;
    }
    const CTypesList& types = wallet->GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
        const std::string name = Text(t->GetName());
        if (!t->IsDeleted() && !IsPseudo(name))
            view.types[HexOrNone(t->GetUID())] = TypeView(*t);
    }
    const CRecordList& records = wallet->GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        if (!r->IsDeleted())
            view.records[r->GetDUID()] = ViewOf(*r, scratch);
    }
    QDirIterator it(IconsFolder(), {QStringLiteral("*.png")}, QDir::Files);
    while (it.hasNext())
        view.pictures.insert(ReadBytes(it.next()));
    // A link to an item this computer does not hold shows as none.
    for (auto& [id, r] : view.records) {
        if (!r.category.empty() && !view.categories.count(r.category))
            r.category.clear();
        if (!r.type.empty() && !view.types.count(r.type))
            r.type.clear();
    }
    return view;
}

// The changes users made of an item. The newest one (by stamp) is the one
// every computer ends with, unless the service took a deletion a user made
// of it, which is final. A deletion on the service no user made excuses
// nothing.
template <typename Value>
struct ModelItem
{
    struct Change
    {
        std::int32_t stamp;
        Value value;
        bool deletion;  // kept local counts as deleted for the other computers
        // Of two changes in the same second, the one the service took
        // first wins (a copy here of the service's stamp is no newer).
        bool firstOnService = false;
    };
    std::vector<Change> changes;
    // The computers that keep the record to themselves, each with what it
    // kept (one that did not know another had kept it keeps it too).
    std::map<int, Value> keptOn;
    // A restore removed it (it came after the backup): its removal on the
    // service is final as a user's deletion is, also over a later change of
    // a computer that had not heard of the restore yet.
    bool removedByRestore = false;
    // The service was seen holding a user's deletion of it: every computer
    // takes a deletion from the service whatever the stamps, so no later
    // change brings the item back (a restore of a backup holding it does).
    bool deletionServed = false;

    // The change a copy stamped so is of: its own stamp, or a few seconds
    // below it (the service's stamp of a record is one above the edit's, a
    // merge's unlink on the way one more).
    const Change* ChangeOf(long copyStamp) const
    {
        const Change* found = nullptr;
        for (const auto& c : changes)
            if (c.stamp <= copyStamp && c.stamp >= copyStamp - 5 && (!found || c.stamp > found->stamp))
                found = &c;
        return found;
    }
    const Change* Newest() const
    {
        const Change* newest = nullptr;
        for (const auto& c : changes)
            if (!newest || c.stamp > newest->stamp ||
                (c.stamp == newest->stamp && c.firstOnService && !newest->firstOnService))
                newest = &c;
        return newest;
    }
    bool Alive(bool usersDeletionOnService) const
    {
        const Change* newest = Newest();
        return newest && !newest->deletion && !usersDeletionOnService;
    }
    // Whether the service's copy is a deletion a user made (its stamp is
    // one of the deletions', a record's one higher, or a few seconds above:
    // a merge's unlink on the way moves a record's stamp on by one) or the
    // restore's. Users' changes lie ten seconds apart.
    bool UsersDeletionServed(const peers::FakeSyncItem* served, std::size_t stampCell, long offset) const
    {
        if (deletionServed)
            return true;
        if (!served || !served->deleted)
            return false;
        if (removedByRestore)
            return true;
        if (served->cells.size() <= stampCell)
            return false;
        std::string text;
        peers::Base64Decode(served->cells[stampCell], text);
        const long stamp = std::atol(text.c_str());
        return std::any_of(changes.begin(), changes.end(),
                           [&](const Change& c) {
                               return c.deletion && stamp >= c.stamp + offset && stamp <= c.stamp + offset + 4;
                           });
    }
};
using ModelRecord = ModelItem<RecordView>;
using ModelNamed = ModelItem<std::string>;

// One computer on the account.
struct Computer
{
    std::string name;
    std::string home;
    QString password;
    std::string cookie;
    bool joined = false;
    bool online = true;
    // A file download of this computer failed since it last synced whole.
    bool mayOweFile = false;
    // The service's clock when this computer last synced whole, and how
    // many of its next syncs fail to fetch files (a flaky line).
    long syncedAt = 0;
    int flakyFileSyncs = 0;
    // The history's deletions this computer has taken in (the count then).
    int deletionsSeen = 0;
    bool needsStart = true;  // a kill ended its program: the next use starts it
    // How far its clock is off (seconds): its users' changes carry its time.
    std::int32_t skew = 0;
};

enum class Fault
{
    None,
    Http500,
    CutBody,
    BrokenArchive,
    Timeout,  // the service does the request's work; its answer comes after the program gave up
};

// The program gives up on a request after a second without a byte, as it
// does after a minute, while the service holds the answer back longer (a
// second keeps the histories short; another request of that sync slow to
// answer fails too, which the sync's failure covers).
class Impatient
{
public:
    Impatient() : m_before(GetCloudSettings())
    {
        CCloudSettings settings = m_before;
        settings.lowSpeedTimeSeconds = 1;
        SetCloudSettings(settings);
    }
    ~Impatient() { SetCloudSettings(m_before); }
    Impatient(const Impatient&) = delete;
    Impatient& operator=(const Impatient&) = delete;

private:
    CCloudSettings m_before;
};

class SyncHistoryTest : public cloudtest::CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        syncUi = std::make_shared<SyncUi>();
        ui = syncUi;
        CCloudManager::SetUserInterface(ui);
        CCloudManager::SetWallet(std::make_shared<WalletForHistories>());
        SetCloudAccountService(std::make_shared<AccountForHistories>());
        service.SetClock([this] { return clock.load(); });
        ASSERT_TRUE(WatchWalletWrites()) << "the wallet's writes cannot be watched";
        scratch = QString::fromStdString(home.Base()) + "/scratch.bin";
        // The computers' homes lie in memory where the system keeps a folder
        // for it: every sync writes its preferences and wallet through to the
        // disk, and on a busy disk those waits took most of a history's time.
        // A kill here is a copy of the files at that moment, not a crash, so
        // nothing is lost by it.
        std::string memory = "/dev/shm/vkhistories-XXXXXX";
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable() && ::mkdtemp(memory.data()))
            homes = memory;
        else
            homes = home.Base();
    }
    void TearDown() override
    {
        Leave();
        platform::SetIniAfterWriteHook(nullptr);
        SetWalletWriteHook(nullptr);
        service.Sync().SetScriptHook(nullptr);
        SetCloudAccountService(nullptr);
        SetDatabasePasswordSource(nullptr);
        CloudTest::TearDown();
        if (homes != home.Base()) {
            std::error_code ignored;
            std::filesystem::remove_all(homes, ignored);
        }
    }

    // The service does the request's work and holds its answer back past
    // the program's patience, for the first request to the script only,
    // until the program gave up (ReleaseAnswers). The program measures its
    // patience as a transfer slower than a byte a second over the last
    // seconds, its request's own bytes counted: it gives up some six
    // seconds after it sent them, however short its limit.
    void HoldAnswer(const std::string& script, std::optional<Impatient>& impatient)
    {
        heldAnswer = std::make_shared<std::atomic<int>>(0);
        service.Sync().SetScriptHook([script, held = heldAnswer](const std::string& called) {
            int none = 0;
            if (called != script || !held->compare_exchange_strong(none, 1))
                return;
            for (int i = 0; i < 3000 && held->load() == 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        impatient.emplace();
    }
    void ReleaseAnswers(std::optional<Impatient>& impatient)
    {
        if (heldAnswer)
            heldAnswer->store(2);
        heldAnswer.reset();
        impatient.reset();
        service.Sync().SetScriptHook(nullptr);
    }
    // Whether the user was told since then that the service could not be
    // reached or did not answer as it should.
    bool ToldOfAServerError(std::size_t messagesBefore)
    {
        std::lock_guard lock(syncUi->mutex);
        for (std::size_t i = messagesBefore; i < syncUi->messages.size(); ++i)
            if (syncUi->messages[i].id == cloud::kMsgServerError.id)
                return true;
        return false;
    }

    // ---- the log of a history

    void Log(const std::string& line) { steps.Add(line); }
    std::string History() const { return steps.Text(); }

    // ---- computers

    void Leave()
    {
        if (!active)
            return;
        active->cookie = GetAppState()->GetSessionCookie();
        active->password = Wallet()->GetPassword();
        CDatabaseObj::ReleaseInstance();
        active = nullptr;
    }

    void Use(Computer& c)
    {
        if (active == &c)
            return;
        Leave();
        home.Env().Set("HOME", c.home);
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::ReleaseInstance();
        // As the unlock does: the wallet is read first and the password
        // typed is checked against its verifier (setting a password writes
        // its verifier). A kill may have left the wallet under the password
        // it had before.
        auto wallet = CDatabaseObj::GetInstance();
        ASSERT_EQ(wallet->Load(), 0) << c.name << "'s wallet";
        bool opened = false;
        std::vector<QString> tries = {c.password};
        tries.insert(tries.end(), passwords.rbegin(), passwords.rend());
        for (const QString& password : tries) {
            if (wallet->HasVerifier() ? wallet->CheckPassword(password) : password == c.password) {
                if (password != c.password)
                    Log(c.name + "'s wallet is still under '" + password.toStdString() + "'");
                wallet->SetPassword(password);
                c.password = password;
                opened = true;
                break;
            }
        }
        ASSERT_TRUE(opened) << c.name << "'s wallet opens under none of the history's passwords";
        if (c.needsStart) {
            CCloudManager::RemoveStaleTransferFolders();
            c.needsStart = false;
        }
        Prefs()->SetSyncMethod(1);
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(email));
        // The account the first sign-in noted in the wallet, which backups name.
        if (CDatabaseObj::GetInstance()->GetKey1Email().empty())
            CDatabaseObj::GetInstance()->SetKey1(QString::fromStdString(email));
        GetAppState()->SetSessionCookie(c.cookie);
        active = &c;
    }

    // Users' changes lie 100 seconds apart on the history's clock and carry
    // the time of their computer's clock, off by its skew: a whole number of
    // 100 s plus ten times the computer's place, so that two computers'
    // changes never come within ten seconds of each other (the merge's own
    // one-second steps, the service's stamp one above the edit's, a kept
    // layout one above the copy, never reach another change), but where a
    // history draws the same second on purpose.
    std::int32_t NextStamp()
    {
        stamp += 100;
        if (sameSecond != 0)
            return std::exchange(sameSecond, 0);
        return stamp + (active ? active->skew : 0);
    }
    // A clock off by minutes to hours either way, or right.
    std::int32_t SomeSkew(int place)
    {
        const std::int32_t off = Chance(30) ? 0 : (Chance(50) ? 1 : -1) * 100 * (1 + Pick(108));
        return off + 10 * place;
    }

    // ---- picking

    int Pick(int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::vector<Computer*> Joined()
    {
        std::vector<Computer*> out;
        for (auto& c : computers)
            if (c->joined)
                out.push_back(c.get());
        return out;
    }
    Computer& AnyJoined()
    {
        auto joined = Joined();
        return *joined[static_cast<std::size_t>(Pick(static_cast<int>(joined.size())))];
    }
    int IndexOf(const Computer& c) const
    {
        for (std::size_t i = 0; i < computers.size(); ++i)
            if (computers[i].get() == &c)
                return static_cast<int>(i);
        return -1;
    }

    // A record of the active wallet the user may change: alive, not kept
    // local. Often the one another computer changed last, so that two
    // computers change the same record in turn before either syncs.
    CRecord* AnyRecord()
    {
        std::vector<CRecord*> candidates;
        const CRecordList& records = Wallet()->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            auto* r = static_cast<CRecord*>(records.GetAt(i));
            if (!r->IsDeleted() && !r->IsLocal())
                candidates.push_back(r);
        }
        if (candidates.empty())
            return nullptr;
        if (sameItem || Chance(40))
            for (CRecord* r : candidates)
                if (r->GetDUID() == hotRecord)
                    return r;
        CRecord* r = candidates[static_cast<std::size_t>(Pick(static_cast<int>(candidates.size())))];
        hotRecord = r->GetDUID();
        return r;
    }
    template <typename Item>
    Item* AnyNamed(const CBaseList& list)
    {
        std::vector<Item*> candidates;
        for (int i = 0; i < list.GetCount(); ++i) {
            auto* item = static_cast<Item*>(list.GetAt(i));
            if (!item->IsDeleted() && !IsPseudo(Text(item->GetName())))
                candidates.push_back(item);
        }
        if (candidates.empty())
            return nullptr;
        if (sameItem || Chance(40))
            for (Item* item : candidates)
                if (item->GetUID() == hotNamed)
                    return item;
        Item* item = candidates[static_cast<std::size_t>(Pick(static_cast<int>(candidates.size())))];
        hotNamed = item->GetUID();
        return item;
    }

    // Texts as users type them (UTF-8), now and then with a pasted control
    // byte, a character past ASCII (one differing only in case too) or a
    // long paste.
    std::string SomeText(const std::string& base)
    {
        static const char* const controls[] = {"\v", "\f", "\x1b", "\b", "\t", "\x7f"};
        std::string text = base + std::to_string(Pick(1000));
        if (Chance(20))
            text.insert(1, controls[Pick(6)]);
        static const char* const wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "\xC3\x89"};
        if (Chance(10))
            text += wide[Pick(5)];
        if (Chance(5))
            text += std::string(static_cast<std::size_t>(200 + Pick(2000)), static_cast<char>('a' + Pick(26)));
        return text;
    }
    // A date of last change as the desktop keeps it, now and then a text
    // that is no date.
    std::string SomeDate()
    {
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        if (Chance(15))
            return SomeText("not a date ");
        char text[32];
        std::snprintf(text, sizeof text, "%s %02d, %d", months[Pick(12)], 1 + Pick(28), 1990 + Pick(60));
        return text;
    }
    // A custom icon of this computer's Icons folder, or a built-in one.
    std::int32_t SomeIcon()
    {
        std::vector<std::int32_t> own;
        QDirIterator it(IconsFolder(), {QStringLiteral("*.png")}, QDir::Files);
        while (it.hasNext()) {
            bool ok = false;
            const int id = QFileInfo(it.next()).completeBaseName().toInt(&ok);
            if (ok && id >= vk::kFirstUserIconId)
                own.push_back(id);
        }
        if (!own.empty() && Chance(40))
            return own[static_cast<std::size_t>(Pick(static_cast<int>(own.size())))];
        return Pick(vk::kBuiltInIconCount);
    }

    // A file's bytes: any byte, now and then a large file, up to the
    // largest the program attaches (the attachment field refuses more).
    std::string SomeFile(std::int32_t id)
    {
        std::string bytes = "file of " + std::to_string(id) + " #" + std::to_string(Pick(1000));
        if (Chance(20)) {
            constexpr auto largest = static_cast<std::size_t>(CAttachmentCipher::kMaxFileSize);
            const std::size_t size = !Chance(25) ? static_cast<std::size_t>(Pick(5000))
                                     : Chance(50) ? largest - bytes.size() - static_cast<std::size_t>(Pick(16))
                                                  : static_cast<std::size_t>(Pick(static_cast<int>(largest - bytes.size())));
            for (std::size_t i = 0; i < size; ++i)
                bytes += static_cast<char>(rng() & 0xFF);
        }
        return bytes;
    }

    // ---- the model

    void Accept(CRecord& r, const std::string& what)
    {
        auto& m = model[r.GetDUID()];
        lastAccepted = r.GetDUID();
        RecordView view = ViewOf(r, scratch);
        // A computer whose file download failed holds the record without its
        // file until it comes: an edit there leaves the file as it was.
        const bool fileChange = what.find("attach") != std::string::npos || what.find("file") != std::string::npos;
        if (active->mayOweFile && !fileChange && m.Newest() && view.file.empty()) {
            view.file = m.Newest()->value.file;
            if (view.attachment.empty())
                view.attachment = m.Newest()->value.attachment;
        }
        Log(active->name + " " + what + " record " + std::to_string(r.GetDUID()) + " @" +
            std::to_string(r.GetTimeStamp()) + ": " + view.Describe());
        m.changes.push_back({r.GetTimeStamp(), view, r.IsDeleted() || r.IsLocal()});
        if (r.IsLocal()) {
            m.keptOn[IndexOf(*active)] = view;
        }
        if (r.IsDeleted() || r.IsLocal())
            Deleted();
    }

    // A record this computer keeps to itself loses the link here only: no
    // other computer holds this copy.
    void KeptUnlinked(const CRecord& r)
    {
        RecordView view = ViewOf(r, scratch);
        Log(active->name + " unlinks its own record " + std::to_string(r.GetDUID()) + ": " + view.Describe());
        model[r.GetDUID()].keptOn[IndexOf(*active)] = std::move(view);
    }

    // A record kept here shows the layout its type has here now: a change
    // of the type here reaches it, as its losing the type later keeps it.
    void KeptFollowType(const CTypeItem& type)
    {
        const std::string uid = HexOrNone(type.GetUID());
        for (auto& [id, m] : model)
            if (const auto kept = m.keptOn.find(IndexOf(*active));
                kept != m.keptOn.end() && kept->second.type == uid && kept->second.layout.empty())
                kept->second.typeLayout = TypeLayout(type);
    }

    // The records this computer keeps to itself follow its categories and
    // types as it holds them now: a type a download changed gives them its
    // layout, which they keep when a later download takes the type away,
    // and a category or type a user deleted that is gone from here took them
    // off it (a restore that brings the item back brings none of them).
    void KeptFollowItemsHere()
    {
        const auto lock = Wallet()->LockItems();
        std::set<std::string> held;
        const CTypesList& types = Wallet()->GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i) {
            const auto& type = *static_cast<const CTypeItem*>(types.GetAt(i));
            if (!type.IsDeleted()) {
                KeptFollowType(type);
                held.insert(HexOrNone(type.GetUID()));
            }
        }
        const CCategoryList& categories = Wallet()->GetCategoryList();
        for (int i = 0; i < categories.GetCount(); ++i)
            if (!categories.GetAt(i)->IsDeleted())
                held.insert(HexOrNone(categories.GetAt(i)->GetUID()));
        const auto deletedHere = [&](const std::map<std::string, ModelNamed>& names, const std::string& uid) {
            const auto m = names.find(uid);
            return !uid.empty() && !held.count(uid) && m != names.end() &&
                   (m->second.deletionServed ||
                    std::any_of(m->second.changes.begin(), m->second.changes.end(),
                                [](const auto& c) { return c.deletion; }));
        };
        for (auto& [id, m] : model) {
            const auto kept = m.keptOn.find(IndexOf(*active));
            if (kept == m.keptOn.end())
                continue;
            RecordView& view = kept->second;
            if (deletedHere(categoryModel, view.category))
                view.category.clear();
            if (deletedHere(typeModel, view.type)) {
                if (view.layout.empty())
                    view.layout = view.typeLayout;
                view.type.clear();
            }
        }
    }

    void Deleted()
    {
        // This computer knows of its own deletion, and of the earlier ones
        // only when it knew of them before.
        if (active->deletionsSeen == deletions)
            ++active->deletionsSeen;
        ++deletions;
    }

    // ---- user changes on the active computer

    void WriteRecord(CRecord* r, const std::string& what)
    {
        r->SetSynced(false);
        r->SetTimeStamp(NextStamp());
        ASSERT_TRUE(Wallet()->UpdateRecord(r)) << what;
        Accept(*r, what);
    }

    void AddRecord()
    {
        const auto lock = Wallet()->LockItems();
        const std::int32_t id = ++lastRecordId;
        auto* r = new CRecord();
        r->SetUID(Uid(static_cast<std::uint32_t>(id)));
        r->SetDUID(id);
        r->SetValue(0, UserBytes(SomeText("title ")));
        r->SetValue(1, UserBytes(SomeText("user ")));
        // Often every field, the date of last change too.
        if (Chance(40))
            for (int v = 2; v < CRecord::kValueCount; ++v)
                r->SetValue(v, UserBytes(v == CRecord::kDateModifiedValue ? SomeDate() : SomeText("value ")));
        r->SetNotes(UserBytes(SomeText("notes ")));
        if (auto* c = AnyNamed<CCategoryItem>(Wallet()->GetCategoryList()); c && Chance(60))
            r->SetCategoryUID(c->GetUID());
        if (auto* t = AnyNamed<CTypeItem>(Wallet()->GetTypesList()); t && Chance(50))
            r->SetTypeUID(t->GetUID());
        r->SetTimeStamp(NextStamp());
        ASSERT_TRUE(Wallet()->AddRecord(r));
        if (Chance(30)) {
            const QString source = QString::fromStdString(home.Base()) + "/upload.txt";
            ASSERT_TRUE(WriteBytes(source, SomeFile(id)));
            ASSERT_TRUE(r->AttachFile(source));
            ASSERT_TRUE(Wallet()->UpdateRecord(r));
        }
        Accept(*r, "adds");
    }

    void EditRecord()
    {
        const auto lock = Wallet()->LockItems();
        CRecord* r = AnyRecord();
        if (!r)
            return AddRecord();
        switch (Pick(8)) {
        case 0: r->SetValue(0, UserBytes(SomeText("title "))); break;
        case 1: r->SetNotes(UserBytes(SomeText("notes "))); break;
        case 4: {
            const int v = 1 + Pick(CRecord::kValueCount - 1);
            r->SetValue(v, UserBytes(v == CRecord::kDateModifiedValue ? SomeDate() : SomeText("value ")));
            break;
        }
        case 5:
        case 6:
            // Its own layout: an icon, which fields show, its labels.
            if (r->IsCustom() && !r->GetTypeUID().IsNull() && Chance(30)) {
                r->SetCustom(0);  // back to its type's layout
                break;
            }
            r->SetCustom(1);
            r->SetIconID(SomeIcon());
            r->SetMask(Pick(1024));
            for (int l = 0; l < CRecord::kValueCount; ++l)
                r->SetOwnLabel(l, UserBytes(Chance(70) ? SomeText("label ") : std::string()));
            break;
        case 7:
            if (r->HasAttachment()) {
                r->SetAttachmentName(UserBytes(SomeText("renamed ") + ".txt"));
                break;
            }
            r->SetValue(2, UserBytes(SomeText("value ")));
            break;
        case 2: {
            auto* c = AnyNamed<CCategoryItem>(Wallet()->GetCategoryList());
            r->SetCategoryUID(c && Chance(80) ? c->GetUID() : CUID());
            break;
        }
        default: {
            // A record keeps a layout once it has one: without a type it
            // has its own.
            auto* t = AnyNamed<CTypeItem>(Wallet()->GetTypesList());
            if (t && (Chance(80) || r->IsCustom()))
                r->SetTypeUID(t->GetUID());
            else if (!t || r->IsCustom() || r->GetTypeUID().IsNull())
                r->SetTypeUID(CUID());
            else
                vk::LeaveType(*r, static_cast<const CTypeItem*>(Wallet()->GetTypesList().FindByUID(r->GetTypeUID())));
            break;
        }
        }
        WriteRecord(r, "edits");
    }

    void DeleteRecord(bool trash)
    {
        const auto lock = Wallet()->LockItems();
        CRecord* r = AnyRecord();
        if (!r)
            return;
        if (trash)
            Wallet()->GetRecordList().MarkRecordDeleted(r);
        else
            r->SetDeleted(true);
        WriteRecord(r, trash ? "trashes" : "deletes");
    }

    void MakeLocal()
    {
        const auto lock = Wallet()->LockItems();
        CRecord* r = AnyRecord();
        if (!r)
            return;
        r->SetLocal(true);
        WriteRecord(r, "makes local");
    }

    void ChangeAttachment()
    {
        const auto lock = Wallet()->LockItems();
        CRecord* r = AnyRecord();
        if (!r)
            return;
        if (r->HasAttachment() && Chance(40)) {
            r->DeleteAttachment();
            return WriteRecord(r, "removes the file of");
        }
        const QString source = QString::fromStdString(home.Base()) + "/upload.txt";
        ASSERT_TRUE(WriteBytes(source, SomeFile(r->GetDUID())));
        ASSERT_TRUE(r->AttachFile(source));
        WriteRecord(r, r->HasAttachment() ? "attaches a file to" : "attaches");
    }

    template <typename Item>
    void ChangeNamed(bool categories)
    {
        const auto lock = Wallet()->LockItems();
        CBaseList& list = categories ? static_cast<CBaseList&>(Wallet()->GetCategoryList())
                                     : static_cast<CBaseList&>(Wallet()->GetTypesList());
        auto& names = categories ? categoryModel : typeModel;
        const std::string kind = categories ? "category" : "type";
        Item* item = AnyNamed<Item>(list);
        // Where two computers meet, mostly a change here and then a deletion
        // on the other.
        const int what = !item ? 0 : !meeting ? Pick(3) : sameItem ? (Chance(60) ? 2 : 1) : (Chance(75) ? 1 : 2);
        if (what == 0) {
            item = new Item();
            item->SetUID(Uid((categories ? 0x10000u : 0x20000u) + static_cast<std::uint32_t>(++lastNamedId)));
            if constexpr (std::is_same_v<Item, CTypeItem>) {
                item->SetDefaultLabels();
                item->SetIconID(1 + Pick(20));
            }
        }
        if (what == 2) {
            item->SetDeleted(true);
        } else {
            if (what == 0 || Chance(60))
                item->SetName(UserBytes(SomeText(kind + " ")));
            if constexpr (std::is_same_v<Item, CTypeItem>) {
                if (Chance(40))
                    item->SetIconID(SomeIcon());
                if (Chance(30))
                    item->SetMask(Pick(1024));
                if (Chance(30))
                    item->SetFieldLabel(Pick(CTypeItem::kFieldCount), UserBytes(SomeText("label ")));
            }
        }
        item->SetSynced(false);
        item->SetTimeStamp(NextStamp());
        bool written = false;
        if constexpr (std::is_same_v<Item, CTypeItem>)
            written = what == 0 ? Wallet()->AddType(item) : Wallet()->UpdateType(item);
        else
            written = what == 0 ? Wallet()->AddCategory(item) : Wallet()->UpdateCategory(item);
        ASSERT_TRUE(written);
        if (what == 2) {
            std::vector<CRecord*> linked;
            const CRecordList& records = Wallet()->GetRecordList();
            for (int i = 0; i < records.GetCount(); ++i) {
                auto* r = static_cast<CRecord*>(records.GetAt(i));
                if ((categories ? r->GetCategoryUID() : r->GetTypeUID()) == item->GetUID())
                    linked.push_back(r);
            }
            ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(item));
            // The unlink stamps its records with the clock, which lies below
            // the histories' stamps: they get the next one, as a real clock
            // would give a change made after the last edit.
            // The unlink is a change of each record, as any: made after a
            // deletion elsewhere this computer had not heard of, it brings
            // the record back.
            // A record deleted or kept here keeps its stamp: the unlink is
            // no change of it for the other computers.
            for (CRecord* r : linked) {
                if (r->IsDeleted())
                    continue;
                if (r->IsLocal()) {
                    KeptUnlinked(*r);
                    continue;
                }
                r->SetTimeStamp(NextStamp());
                ASSERT_TRUE(Wallet()->UpdateRecord(r));
                Accept(*r, "unlinks");
            }
        }
        lastNamed = HexOrNone(item->GetUID());
        ModelNamed& m = names[lastNamed];
        std::string name = Text(item->GetName());
        if constexpr (std::is_same_v<Item, CTypeItem>) {
            name = TypeView(*item);
            if (what == 1)
                KeptFollowType(*item);
        }
        m.changes.push_back({item->GetTimeStamp(), name, item->IsDeleted()});
        if (item->IsDeleted())
            Deleted();
        Log(active->name + (what == 0 ? " adds " : what == 1 ? " renames " : " deletes ") + kind + " " +
            HexOrNone(item->GetUID()) + " '" + name + "' @" + std::to_string(item->GetTimeStamp()));
    }

    // A picture made an icon in the icon chooser, for a type: the icon files
    // (the thumbnail, then the copy waiting to go up) and the type's change.
    void AddIcon()
    {
        // Numbered as the icon chooser numbers it: the first number free in
        // this computer's Icons folder, whatever another made meanwhile.
        std::uint32_t number = vk::kFirstUserIconId;
        while (QFile::exists(IconsFolder() + u'/' + QString::number(number) + ".png"))
            ++number;
        const std::string name = std::to_string(number) + ".png";
        const std::string bytes = "\x89PNG icon " + std::to_string(++lastIcon) + " of " + active->name;
        ASSERT_TRUE(WriteBytes(IconsFolder() + u'/' + QString::fromStdString(name), bytes));
        ASSERT_TRUE(WriteBytes(IconsFolder() + "/SyncIcons/" + QString::fromStdString(name), bytes));
        icons[std::to_string(lastIcon)] = bytes;
        Log(active->name + " adds icon " + name);
        const auto lock = Wallet()->LockItems();
        auto* type = AnyNamed<CTypeItem>(Wallet()->GetTypesList());
        const bool added = !type;
        if (added) {
            type = new CTypeItem();
            type->SetUID(Uid(0x20000u + static_cast<std::uint32_t>(++lastNamedId)));
            type->SetDefaultLabels();
            type->SetName(UserBytes(SomeText("type ")));
        }
        type->SetIconID(static_cast<std::int32_t>(number));
        type->SetSynced(false);
        type->SetTimeStamp(NextStamp());
        ASSERT_TRUE(added ? Wallet()->AddType(type) : Wallet()->UpdateType(type));
        KeptFollowType(*type);
        const std::string value = TypeView(*type);
        typeModel[HexOrNone(type->GetUID())].changes.push_back({type->GetTimeStamp(), value, false});
        Log(active->name + (added ? " adds type " : " gives type ") + HexOrNone(type->GetUID()) + " '" + value +
            "' @" + std::to_string(type->GetTimeStamp()));
    }

    // Another client (a handheld's app, an older version) stores a category
    // with a control byte in its one name, or a record filed in a category,
    // under the account's password: one-block texts as older versions stored
    // them, or their two-block form. Like any computer on the account it
    // takes a new password over and sends what it stored again under it.
    struct OtherClientItem
    {
        bool category = false;
        std::string key;  // the category's identifier, the record's id
        std::string text;  // the category's name, the record's title
        std::string filedIn;
        std::int32_t stamp = 0;
        bool oneBlock = false;
    };

    std::string Seal(const std::string& text, bool oneBlock) const
    {
        const CBlowfish key(PasswordKeyBytes(accountPassword));
        const auto bytes = key.EncryptString(text);
        const bool control = std::any_of(text.begin(), text.end(), [](char ch) { return ch > 0 && ch < 0x20; });
        if (oneBlock || !control || bytes.size() > 8)
            return cloud::EncodeCell(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::vector<std::uint8_t> two;
        EXPECT_TRUE(key.SealTwoBlocks(bytes.data(), bytes.size(), two));
        return cloud::EncodeCell(std::string_view(reinterpret_cast<const char*>(two.data()), two.size()));
    }

    void Store(const OtherClientItem& item)
    {
        const long now = clock.load();
        const std::string stamp = Cell(std::to_string(item.stamp));
        service.Sync().Update(email, [&](peers::FakeSyncAccount& s) {
            if (item.category) {
                s.categories[item.key] =
                    peers::FakeSyncItem{{Seal(item.text, item.oneBlock), Cell(item.key), stamp, Cell("0")}, {}, false, now};
                return;
            }
            const auto id = static_cast<std::uint32_t>(std::stoul(item.key));
            std::vector<std::string> cells = {Cell(HexOrNone(Uid(id))), Cell(item.key), Cell(item.filedIn),
                                              Cell(std::string(16, '0'))};
            cells.push_back(Seal(item.text, item.oneBlock));
            cells.push_back(Seal("user", item.oneBlock));
            for (int i = 2; i <= 9; ++i)
                cells.push_back(Cell(""));
            cells.push_back(Seal("n", item.oneBlock));
            cells.push_back(Cell("0"));
            cells.push_back(Cell("0"));
            cells.push_back(stamp);
            cells.push_back(Cell("0"));
            s.records[id] = peers::FakeSyncItem{cells, std::vector<std::string>(12), false, now};
        });
    }

    void OtherClientWrites()
    {
        const bool oneBlockWanted = Chance(50);
        OtherClientItem item;
        item.oneBlock = RoadOpen(Road::OneBlockNames) && oneBlockWanted;
        item.stamp = NextStamp();
        std::vector<std::string> alive;
        for (const auto& [uid, m] : categoryModel)
            if (m.Alive(false))
                alive.push_back(uid);
        const std::string form = item.oneBlock ? " (one block)" : " (two blocks)";
        if (alive.empty() || Chance(40)) {
            item.category = true;
            item.key = HexOrNone(Uid(0x10000u + static_cast<std::uint32_t>(++lastNamedId)));
            item.text = "o\v" + std::to_string(Pick(100));
            categoryModel[item.key].changes.push_back({item.stamp, item.text, false});
            Log("another client stores category " + item.key + form + " @" + std::to_string(item.stamp));
        } else {
            item.filedIn = alive[static_cast<std::size_t>(Pick(static_cast<int>(alive.size())))];
            const std::int32_t id = ++lastRecordId;
            item.key = std::to_string(id);
            item.text = "other " + item.key;
            RecordView view;
            view.texts = item.text + "|user|" + std::string(8, '|') + "notes n";
            view.category = item.filedIn;
            model[id].changes.push_back({item.stamp, view, false});
            Log("another client stores record " + item.key + " in category " + item.filedIn + " @" +
                std::to_string(item.stamp));
        }
        Store(item);
        otherClientItems.push_back(item);
        Tick();
    }

    // The other client took the new password over: what the service still
    // holds of its own it sends again.
    void OtherClientSendsAgain()
    {
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        for (const auto& item : otherClientItems) {
            const peers::FakeSyncItem* held = nullptr;
            if (item.category) {
                const auto found = server.categories.find(item.key);
                held = found == server.categories.end() ? nullptr : &found->second;
            } else {
                const auto found = server.records.find(static_cast<std::uint32_t>(std::stoul(item.key)));
                held = found == server.records.end() ? nullptr : &found->second;
            }
            const std::size_t stampCell = item.category ? 2 : 17;
            if (held && !held->deleted && held->cells.size() > stampCell &&
                held->cells[stampCell] == Cell(std::to_string(item.stamp)))
                Store(item);
        }
    }

    // ---- syncs

    void Tick(long seconds = 10) { clock += seconds; }

    // The update-password dialog's road, with the account's password typed
    // in: the wallet takes the password the account has now.
    bool TakeOver()
    {
        auto& c = *active;
        const auto prefs = Prefs();
        prefs->SetPasswordChanged(1);
        const int code = Cloud().Login(accountPassword);
        if (code != 1 && code != 13)
            return false;
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = code;
        const auto util = CUtilities::GetInstance();
        const bool own = util->IsOwnPasswordChange(accountPassword);
        if (prefs->GetSyncMethod() == 1 && prefs->GetSyncTime(true) != 0)
            Cloud().DownloadBeforeTakeOver();
        if (!Wallet()->ChangePassword(accountPassword, CDatabaseObj::EResync::MarkAllUnsynced))
            return false;
        if (own)
            util->NoteOwnChangeRekeyed();
        if (own || prefs->GetSyncMethod() != 1)
            prefs->SetPasswordChanged(0);
        prefs->SetSyncTime(static_cast<int>(GetAppState()->m_nPasswordTime), false);
        c.password = accountPassword;
        Log(c.name + " takes the password over");
        ++tally["take-overs"];
        return true;
    }

    // A start's or Sync Now's login, and the sync that follows it.
    void Sync(Computer& c, Fault fault = Fault::None, const std::string& script = {})
    {
        Use(c);
        KeptFollowItemsHere();
        if (!c.online) {
            // The service is out of its reach: whatever the sync tries, no
            // request arrives, and nothing of the service changes.
            const peers::FakeSyncAccount before = service.Sync().Get(email);
            const std::size_t requestsBefore = service.Requests().size();
            online = false;
            service.SetDown(true);
            Cloud().Login(QString());
            Cloud().DownloadChanges();
            Cloud().UploadChanges();
            service.SetDown(false);
            online = true;
            const peers::FakeSyncAccount after = service.Sync().Get(email);
            EXPECT_EQ(after.records.size(), before.records.size()) << c.name << " is offline";
            EXPECT_EQ(after.icons.size(), before.icons.size()) << c.name << " is offline";
            EXPECT_EQ(after.attachments.size(), before.attachments.size()) << c.name << " is offline";
            for (std::size_t i = requestsBefore; i < service.Requests().size(); ++i)
                EXPECT_EQ(service.Requests()[i].replyStatus, 500) << c.name << " is offline";
            return;
        }
        const std::size_t messagesBefore = syncUi->messages.size();
        Tick();
        const int status = Cloud().Login(QString());
        if (CCloudManager::AccountHasOtherPassword(status)) {
            if (!TakeOver() && !killed)
                ADD_FAILURE() << c.name << " could not take the account's password over";
        } else if (status != 1 && status != 13) {
            if (!killed)
                ADD_FAILURE() << c.name << " signed in with " << status;
            return;
        }
        if (fault != Fault::None && script == "getSyncDiff.php" && c.deletionsSeen < deletions &&
            !RoadOpen(Road::UploadAfterAFailedDownload))
            fault = Fault::None;
        std::optional<Impatient> impatient;
        if (fault != Fault::None) {
            if (fault == Fault::Timeout) {
                HoldAnswer(script, impatient);
            } else {
                service.FailOnce(script, fault == Fault::Http500   ? peers::FakeFailure::Http500
                                         : fault == Fault::CutBody ? peers::FakeFailure::TruncatedBody
                                                                   : peers::FakeFailure::BrokenArchive);
            }
            // Any file fetch of this sync may give up while it waits.
            if (script == "getAttachment.php" || fault == Fault::Timeout)
                c.mayOweFile = true;
        }
        const int deletionsBefore = deletions;
        const long syncStart = clock.load();
        const auto trace = [&](const char* when) {
            if (!steps.Tracing())
                return;
            const auto lock = Wallet()->LockItems();
            const auto at = std::find(passwords.begin(), passwords.end(), Wallet()->GetPassword());
            std::string line = c.name + " " + when + " (password " + std::to_string(at - passwords.begin()) +
                               " of " + std::to_string(passwords.size()) + "):";
            const CRecordList& records = Wallet()->GetRecordList();
            for (int i = 0; i < records.GetCount(); ++i) {
                const auto* r = static_cast<const CRecord*>(records.GetAt(i));
                line += " " + std::to_string(r->GetDUID()) + "f" + std::to_string(r->GetFlags()) + "@" +
                        std::to_string(r->GetTimeStamp());
            }
            line += " owed: " + CSyncOwedAttachments::Load(*Prefs()).Text().toStdString() +
                    " passed by: " + CSyncForeignNote::Load(*Prefs()).Text().toStdString() + " categories:";
            const CCategoryList& categories = Wallet()->GetCategoryList();
            for (int i = 0; i < categories.GetCount(); ++i)
                line += " " + HexOrNone(categories.GetAt(i)->GetUID()) + "f" +
                        std::to_string(categories.GetAt(i)->GetFlags()) + "@" +
                        std::to_string(categories.GetAt(i)->GetTimeStamp());
            line += " types:";
            const CTypesList& types = Wallet()->GetTypesList();
            for (int i = 0; i < types.GetCount(); ++i)
                line += " " + HexOrNone(types.GetAt(i)->GetUID()) + "f" + std::to_string(types.GetAt(i)->GetFlags()) +
                        "@" + std::to_string(types.GetAt(i)->GetTimeStamp());
            std::fprintf(stderr, "%s\n", line.c_str());
        };
        trace("before");
        Tick();
        // A download that came whole and was not preceded by the upload a
        // password change made here owes.
        const bool downloadsFirst = !CUtilities::GetInstance()->IsRekeyedUploadOwed();
        const std::int32_t syncTimeBefore = Prefs()->GetSyncTime(true);
        Cloud().DownloadChanges();
        trace("downloaded");
        const bool whole = downloadsFirst && Prefs()->GetSyncTime(true) != syncTimeBefore;
        if (whole && fault == Fault::None && !killed)
            ExpectNoServedFileOwed(c);
        if (afterDownload) {
            const auto check = std::move(afterDownload);
            afterDownload = nullptr;
            check(whole);
        }
        Tick();
        Cloud().UploadChanges();
        trace("uploaded");
        if (fault == Fault::Timeout)
            ReleaseAnswers(impatient);
        service.ClearFailures();
        // The account check the program makes between syncs, which notes the
        // password time the take-over and the restore read; now and then it
        // fails, refused, cut or answered too late (the service did the
        // check): the program then keeps what it knew, and counts no change
        // of the password.
        if (!killed && Chance(30)) {
            // A late answer costs the history seconds: seldom.
            const int fails = Chance(25) ? (Chance(5) ? 3 : 1 + Pick(2)) : 0;
            if (fails == 3)
                HoldAnswer("checkUser.php", impatient);
            else if (fails != 0)
                service.FailOnce("checkUser.php", fails == 1 ? peers::FakeFailure::Http500
                                                             : peers::FakeFailure::TruncatedBody);
            const auto prefs = Prefs();
            const long passwordTime = GetAppState()->m_nPasswordTime.load();
            const int syncTime = prefs->GetSyncTime(false), changed = prefs->GetPasswordChanged();
            int reset = 0, method = 0;
            const int status = Cloud().CheckUser(reset, method);
            ReleaseAnswers(impatient);
            service.ClearFailures();
            if (fails != 0) {
                EXPECT_LE(status, 0) << c.name << "'s failed account check";
                EXPECT_EQ(GetAppState()->m_nPasswordTime.load(), passwordTime) << c.name << "'s failed account check";
                EXPECT_EQ(prefs->GetSyncTime(false), syncTime) << c.name << "'s failed account check";
                EXPECT_EQ(prefs->GetPasswordChanged(), changed) << c.name << "'s failed account check";
                Log(c.name + "'s account check " + (fails == 3 ? "is answered too late" : "fails"));
            }
            ++tally[fails == 3 ? "account checks answered too late" : fails ? "failed account checks" : "account checks"];
        }
        KeptFollowItemsHere();
        if (fault == Fault::None && !killed) {
            c.deletionsSeen = deletionsBefore;
            c.mayOweFile = false;
            c.syncedAt = syncStart;
            std::lock_guard lock(syncUi->mutex);
            for (std::size_t i = messagesBefore; i < syncUi->messages.size(); ++i)
                if (syncUi->messages[i].text.contains(QStringLiteral("connection"), Qt::CaseInsensitive))
                    ADD_FAILURE() << c.name << " was told of a connection fault with none: "
                                  << syncUi->messages[i].text.toStdString();
        }
    }

    // After a whole download with every request answered, no file the
    // service holds for the record as it holds it now is still owed.
    void ExpectNoServedFileOwed(const Computer& c)
    {
        const CSyncOwedAttachments owed = CSyncOwedAttachments::Load(*Prefs());
        if (owed.Empty())
            return;
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        const auto lock = Wallet()->LockItems();
        for (const auto& entry : owed.Entries()) {
            const std::uint32_t id = entry.first;
            const auto record = server.records.find(id);
            const auto file = server.attachments.find(id);
            const CRecord* mine = FindRecord(static_cast<std::int32_t>(id));
            // A file the service holds under an earlier master password
            // stays owed until a computer that holds it sends it anew.
            const std::string fileKey =
                file == server.attachments.end() ? std::string() : cloud::DecodeCell(file->second.keyCell);
            const bool underAccountPassword =
                CBlowfish(PasswordKeyBytes(accountPassword))
                    .IsTextOfThisKey(fileKey.data(), fileKey.size(), CBlowfish::EContent::Any);
            if (record != server.records.end() && !record->second.deleted && file != server.attachments.end() &&
                file->second.storedAt >= record->second.storedAt && underAccountPassword && mine && owed.IsOwed(*mine))
                ADD_FAILURE() << c.name << " still owes the file of record " << id
                              << " after a whole download, though the service holds it";
        }
    }

    // Sync with a kill: the program ends at the given write of its sync (a
    // request the service took, a preference write or inside a write of its
    // wallet); the computer is left with its files as they were at that
    // moment.
    void SyncKilled(Computer& c, int killAt)
    {
        Killed(c, killAt, "its sync", [&] {
            const bool wasOnline = c.online;
            c.online = true;
            Sync(c);
            c.online = wasOnline;
        });
    }

    // The program ends at the given write of what the action does (a
    // request the service took, a preference write, or inside a write of the
    // wallet, before it is on disk).
    void Killed(Computer& c, int killAt, const std::string& inside, const std::function<void()>& action)
    {
        Use(c);
        const QString computerHome = QString::fromStdString(c.home);
        const QString saved = QString::fromStdString(homes) + "/killed";
        std::atomic<int> writes{0};
        std::mutex mutex;
        std::string where;
        killed = false;
        // The service's thread runs it for a request, the sync's for a
        // preference write, while the other waits.
        const auto point = [&](const std::string& what) {
            std::lock_guard lock(mutex);
            if (killed || ++writes != killAt)
                return;
            killed = true;
            where = what;
            CopyHome(computerHome, saved);
            service.SetDown(true);
        };
        service.Sync().SetScriptHook([&](const std::string& script) { point(script); });
        if (RoadOpen(Road::KillBetweenPreferenceWrites))
            platform::SetIniAfterWriteHook([&](const std::string& path) {
                if (path.rfind(c.home, 0) == 0)
                    point("a preference write");
            });
        SetWalletWriteHook([&](const std::string& path) {
            if (path.rfind(c.home, 0) == 0)
                point("inside a wallet write");
        });
        action();
        SetWalletWriteHook(nullptr);
        platform::SetIniAfterWriteHook(nullptr);
        service.Sync().SetScriptHook(nullptr);
        service.SetDown(false);
        std::lock_guard lock(mutex);
        if (!killed) {
            Log(c.name + " ends " + inside + " (a kill after write " + std::to_string(killAt) + " never came)");
            return;
        }
        Leave();
        c.cookie.clear();
        c.needsStart = true;
        CopyHome(saved, computerHome);
        killed = false;
        Log(c.name + " is killed in " + inside + " after write " + std::to_string(killAt) + " (" + where + ")");
        ++tally[where == "inside a wallet write" ? "kills inside a wallet write" : "kills"];
    }

    void ChangePassword(Computer& c)
    {
        Use(c);
        const QString next = QStringLiteral("password %1").arg(++passwordCount);
        passwords.push_back(next);
        const bool done = CUtilities::GetInstance()->ChangeMasterPassword(next, QStringLiteral("hint"));
        const auto account = service.Accounts().Find(email);
        if (account && peers::CheckPassword(account->passwordHash, next.toStdString())) {
            accountPassword = next;
            OtherClientSendsAgain();
            ++tally["password changes"];
        }
        c.password = Wallet()->GetPassword();
        Log(c.name + " changes the master password to '" + next.toStdString() + "'" + (done ? "" : " (refused)") +
            (accountPassword == next ? "" : ", the account kept its own"));
    }

    // ---- cloud backups, made and restored when every computer is in step,
    // so that the model knows what the service holds

    struct BackupMade
    {
        std::string fileId;
        QString password;
        std::map<std::int32_t, ModelRecord::Change> records;
        std::map<std::string, ModelNamed::Change> categories, types;
    };

    bool Quiet(const std::string& before)
    {
        Log("every computer syncs until quiet before " + before);
        if (SyncUntilQuiet() != 0)
            return true;
        ADD_FAILURE() << "the computers never got quiet";
        return false;
    }

    template <typename Key, typename Value, typename Served>
    static std::map<Key, typename ModelItem<Value>::Change> AliveOf(const std::map<Key, ModelItem<Value>>& items,
                                                                     const Served& served)
    {
        std::map<Key, typename ModelItem<Value>::Change> alive;
        for (const auto& [key, m] : items) {
            if (m.Alive(m.UsersDeletionServed(served(key), served.stampCell, served.offset)))
                alive.emplace(key, *m.Newest());
        }
        return alive;
    }

    // The service's copy of an item by its key, and where its stamp is.
    struct ServedRecords
    {
        const peers::FakeSyncAccount& server;
        std::size_t stampCell = 17;
        long offset = 1;
        const peers::FakeSyncItem* operator()(std::int32_t id) const
        {
            const auto found = server.records.find(static_cast<std::uint32_t>(id));
            return found == server.records.end() ? nullptr : &found->second;
        }
    };
    struct ServedNamedItems
    {
        const std::map<std::string, peers::FakeSyncItem>& items;
        std::size_t stampCell;
        long offset = 0;
        const peers::FakeSyncItem* operator()(const std::string& key) const
        {
            const auto found = items.find(key);
            return found == items.end() ? nullptr : &found->second;
        }
    };
    static ServedRecords ServedRecord(const peers::FakeSyncAccount& server) { return ServedRecords{server}; }
    static ServedNamedItems ServedCategories(const peers::FakeSyncAccount& server)
    {
        return ServedNamedItems{server.categories, 2};
    }
    static ServedNamedItems ServedTypes(const peers::FakeSyncAccount& server)
    {
        return ServedNamedItems{server.types, 14};
    }

    // What the computers' wallets hold of each item: the stamp of a copy,
    // whether it was sent, and whether it goes up again over an older copy a
    // restore put on the service (any copy but a removal already sent: a
    // deletion or a keeping local).
    struct Held
    {
        std::int32_t stamp = 0;
        bool unsent = false;
        bool goesUp = false;
    };
    struct Holdings
    {
        std::map<std::int32_t, std::vector<Held>> records;
        std::map<std::string, std::vector<Held>> categories, types;
        int unsent = 0;  // copies not sent yet
    };
    void AddHoldings(Holdings& held)
    {
        const auto wallet = Wallet();
        const auto lock = wallet->LockItems();
        const auto copy = [&held](const CBaseItem& item) {
            const bool removal = item.IsDeleted() || item.IsLocal();
            held.unsent += item.IsSynced() ? 0 : 1;
            return Held{item.GetTimeStamp(), !item.IsSynced(), !removal || !item.IsSynced()};
        };
        const CRecordList& records = wallet->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            held.records[r->GetDUID()].push_back(copy(*r));
        }
        for (const auto& [list, into] : {std::pair<const CBaseList*, std::map<std::string, std::vector<Held>>*>(
                                             &wallet->GetCategoryList(), &held.categories),
                                         {&wallet->GetTypesList(), &held.types}})
            for (int i = 0; i < list->GetCount(); ++i)
                if (const CBaseItem* item = list->GetAt(i); item->GetNameBytes() && !IsPseudo(Text(*item->GetNameBytes())))
                    (*into)[HexOrNone(item->GetUID())].push_back(copy(*item));
    }
    // The sign-in a start or the backups page makes.
    bool SignedIn(const Computer& c)
    {
        Tick();
        const int status = Cloud().Login(QString());
        if (status == 1 || status == 13)
            return true;
        Log(c.name + "'s sign-in is answered " + std::to_string(status) + ": no backups page");
        return false;
    }
    // Every joined computer's holdings, the given one's apart.
    void HoldingsOf(const Computer& apart, Holdings& others, Holdings& its)
    {
        for (Computer* d : Joined()) {
            Use(*d);
            AddHoldings(d == &apart ? its : others);
        }
    }
    static void Add(Holdings& into, const Holdings& from)
    {
        for (const auto& [id, copies] : from.records)
            into.records[id].insert(into.records[id].end(), copies.begin(), copies.end());
        for (const auto& [uid, copies] : from.categories)
            into.categories[uid].insert(into.categories[uid].end(), copies.begin(), copies.end());
        for (const auto& [uid, copies] : from.types)
            into.types[uid].insert(into.types[uid].end(), copies.begin(), copies.end());
        into.unsent += from.unsent;
    }

    // What the service holds of each item, as the change of the model it is.
    template <typename Key, typename Value, typename Served>
    static std::map<Key, typename ModelItem<Value>::Change> ServedOf(const std::map<Key, ModelItem<Value>>& items,
                                                                      const Served& served)
    {
        std::map<Key, typename ModelItem<Value>::Change> held;
        for (const auto& [key, m] : items) {
            const peers::FakeSyncItem* item = served(key);
            if (!item || item->deleted || item->cells.size() <= served.stampCell)
                continue;
            std::string text;
            peers::Base64Decode(item->cells[served.stampCell], text);
            if (const auto* change = m.ChangeOf(std::atol(text.c_str())); change && !change->deletion)
                held.emplace(key, *change);
        }
        return held;
    }

    void MakeBackup(Computer& c)
    {
        // Mostly with every computer in step; else while some are behind or
        // hold changes not sent yet: the backup holds what the service does.
        const bool inStep = !c.online || Chance(60);
        if (inStep && !Quiet("a backup"))
            return;
        if (!inStep) {
            Holdings held, none;
            HoldingsOf(c, held, none);
            Add(held, none);
            Log("a backup while " + std::to_string(held.unsent) + " changes wait unsent");
            ++tally[held.unsent ? "backups beside unsent changes" : "backups out of step"];
            // The backups page is the signed-in user's.
            Use(c);
            if (!SignedIn(c))
                return;
        }
        Use(c);
        if (Chance(20)) {
            // The backup request fails: no backup is made, and the one
            // asked again next is. Answered too late, the service made it
            // all the same: the user is told of a failure, and the backups
            // page lists it (a restore may take it).
            const std::size_t before = service.Backups().For(email).size();
            const std::size_t messagesBefore = syncUi->messages.size();
            const int kind = Pick(3);
            std::optional<Impatient> impatient;
            if (kind == 2)
                HoldAnswer("backupRecords.php", impatient);
            else
                service.FailOnce("backupRecords.php",
                                 kind == 0 ? peers::FakeFailure::Http500 : peers::FakeFailure::FailureStatus);
            EXPECT_LT(Cloud().BackupRecords(), 1) << c.name << "'s backup request failed";
            ReleaseAnswers(impatient);
            service.ClearFailures();
            EXPECT_EQ(service.Backups().For(email).size(), before + (kind == 2 ? 1 : 0)) << c.name << "'s failed backup";
            EXPECT_TRUE(ToldOfAServerError(messagesBefore)) << c.name << "'s failed backup was not told";
            Log(c.name + "'s backup request " + (kind == 2 ? "is answered too late" : "fails"));
            if (kind == 2) {
                NoteBackup(c, inStep);
                ++tally["backup requests answered too late"];
            } else {
                ++tally["failed backup requests"];
            }
            Tick();
        }
        if (Cloud().BackupRecords() < 1) {
            Log(c.name + "'s backup was refused");
            return;
        }
        NoteBackup(c, inStep);
        // A password change comes in a later second than the backup, as the
        // change's own requests take their time: the restore then knows the
        // backup for an older one by the list's time alone.
        Tick();
    }

    // The service's newest backup, as the model has it.
    void NoteBackup(const Computer& c, bool inStep)
    {
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        BackupMade made;
        made.fileId = service.Backups().For(email).front().fileId;
        made.password = accountPassword;
        if (inStep) {
            made.records = AliveOf(model, ServedRecord(server));
            // The service's copy of a record keeps a layout an older change
            // gave it where the newest came from a computer that never saw it.
            SettleLayouts(LookAtWallet(scratch));
            for (auto& [id, change] : made.records)
                change.value = LayoutKept(id, model.at(id));
            made.categories = AliveOf(categoryModel, ServedCategories(server));
            made.types = AliveOf(typeModel, ServedTypes(server));
        } else {
            made.records = ServedOf(model, ServedRecord(server));
            for (auto& [id, change] : made.records) {
                ModelRecord upTo;
                for (const auto& earlier : model.at(id).changes)
                    if (earlier.stamp <= change.stamp)
                        upTo.changes.push_back(earlier);
                change.value = LayoutKept(id, upTo);
            }
            made.categories = ServedOf(categoryModel, ServedCategories(server));
            made.types = ServedOf(typeModel, ServedTypes(server));
        }
        backups.push_back(made);
        ++backupsMade;
        ++tally["backups"];
        Log(c.name + " makes cloud backup " + made.fileId);
    }

    // The backup's items come back as they were, deletions since undone;
    // what was added since goes; a change made since that the other
    // computers hold goes up again from them.
    // With the computers' holdings (when they were not in step), an item of
    // the backup ends as the newest of the backup's copy and the copies a
    // computer whose wallet the restore did not replace sends again; an item
    // the service never held stays where a computer holds it.
    template <typename Key, typename Value, typename Served>
    void Restored(std::map<Key, ModelItem<Value>>& items, const std::map<Key, typename ModelItem<Value>::Change>& saved,
                  const Served& served, const std::string& kind, std::int32_t after,
                  const std::map<Key, std::vector<Held>>* held = nullptr)
    {
        for (auto& [key, m] : items) {
            const bool alive = m.Alive(m.UsersDeletionServed(served(key), served.stampCell, served.offset));
            std::ostringstream name;
            name << kind << " " << key;
            const auto kept = saved.find(key);
            const typename ModelItem<Value>::Change* heldNewest = nullptr;
            if (const auto copies = held ? held->find(key) : typename std::map<Key, std::vector<Held>>::const_iterator();
                held && copies != held->end())
                for (const Held& copy : copies->second)
                    if (const auto* change = copy.goesUp ? m.ChangeOf(copy.stamp) : nullptr;
                        change && (!heldNewest || change->stamp > heldNewest->stamp))
                        heldNewest = change;
            if (held && kept != saved.end()) {
                const auto change =
                    heldNewest && heldNewest->stamp > kept->second.stamp ? *heldNewest : kept->second;
                m.changes = {change};
                m.removedByRestore = false;
                m.deletionServed = false;
                deletedOnService.erase(name.str());
            } else if (held && alive && heldNewest && !(served(key) && !served(key)->deleted)) {
                continue;
            } else if (kept != saved.end()) {
                if (!alive || m.Newest()->stamp <= kept->second.stamp) {
                    m.changes = {kept->second};
                    m.removedByRestore = false;
                    m.deletionServed = false;
                    deletedOnService.erase(name.str());
                }
            } else if (alive) {
                m.changes.push_back({after, m.Newest()->value, true});
                m.removedByRestore = true;
            }
        }
    }

    // Backups the service can restore for the account now: made under the
    // account's password (one made under an earlier one holds texts no
    // computer reads any more).
    std::vector<const BackupMade*> UsableBackups() const
    {
        std::vector<const BackupMade*> usable;
        for (const auto& b : backups)
            if (b.password == accountPassword)
                usable.push_back(&b);
        return usable;
    }
    // A backup made under an earlier password is refused before the service
    // hears of it: nothing changes anywhere, and the user is told why, not
    // of a connection or of another computer.
    void RestoreOlderBackup(Computer& c, const BackupMade& b)
    {
        if (!Quiet("a restore"))
            return;
        Use(c);
        if (c.password != accountPassword)
            return;
        const std::size_t messagesBefore = syncUi->messages.size();
        const std::size_t restoresAsked = service.RequestsTo("backupRestore.php").size();
        Tick();
        Cloud().GetBackupList();  // the backups page lists them first
        const auto result =
            CCloudBackupRestore::Run(b.fileId, [] { return CCloudManager::GetInstance()->Login(QString()); });
        Log(c.name + " restores cloud backup " + b.fileId + ", made under an earlier password");
        EXPECT_EQ(result, CCloudBackupRestore::EResult::MadeUnderAnotherPassword) << c.name << "'s restore";
        EXPECT_EQ(service.RequestsTo("backupRestore.php").size(), restoresAsked) << c.name << "'s restore";
        {
            std::lock_guard lock(syncUi->mutex);
            for (std::size_t i = messagesBefore; i < syncUi->messages.size(); ++i)
                ADD_FAILURE() << c.name << "'s refused restore told: " << syncUi->messages[i].text.toStdString();
        }
        ++tally["restores of older backups refused"];
        Tick();
    }

    // Answers whether a backup was restored; sometimes it tries one made
    // under an earlier password first, unless only a usable one will do.
    bool RestoreBackup(Computer& c, bool usableOnly = false)
    {
        const auto usable = UsableBackups();
        std::vector<const BackupMade*> older;
        for (const auto& b : backups)
            if (b.password != accountPassword)
                older.push_back(&b);
        if (!usableOnly && !older.empty() && (usable.empty() || Chance(30))) {
            RestoreOlderBackup(c, *older[static_cast<std::size_t>(Pick(static_cast<int>(older.size())))]);
            return false;
        }
        // Mostly with every computer in step; else while some are behind or
        // hold changes not sent yet, which go up again over the restored
        // items where newer (the restoring computer's only where its wallet
        // was not replaced).
        const bool inStep = !c.online || Chance(60);
        if (usable.empty() || (inStep && !Quiet("a restore")))
            return false;
        const BackupMade& b = *usable[static_cast<std::size_t>(Pick(static_cast<int>(usable.size())))];
        Use(c);
        if (c.password != accountPassword)
            return false;
        std::optional<Holdings> others, its;
        if (!inStep) {
            others.emplace();
            its.emplace();
            HoldingsOf(c, *others, *its);
            Use(c);
            if (!SignedIn(c))
                return false;
            Log("a restore while " + std::to_string(others->unsent + its->unsent) + " changes wait unsent (" +
                std::to_string(its->unsent) + " on " + c.name + ")");
            ++tally[others->unsent + its->unsent ? "restores beside unsent changes" : "restores out of step"];
        }
        // The holdings that count when the restoring wallet was not replaced.
        const auto allHoldings = [&]() -> const Holdings* {
            if (!others)
                return nullptr;
            Add(*others, *its);
            its.emplace();
            return &*others;
        };
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        const auto restore = [&] {
            return CCloudBackupRestore::Run(b.fileId, [] { return CCloudManager::GetInstance()->Login(QString()); });
        };
        if (Chance(20)) {
            // The restore request fails before the service did anything:
            // nothing changes anywhere. Answered too late, the service
            // restored all the same: the user is told of a failure, this
            // wallet is as it was, and the next syncs bring the restored
            // items here as to every other computer (unless the user asks
            // again first).
            Tick();
            Cloud().GetBackupList();
            const std::size_t messagesBefore = syncUi->messages.size();
            const int kind = Pick(3);
            std::optional<Impatient> impatient;
            if (kind == 2)
                HoldAnswer("backupRestore.php", impatient);
            else
                service.FailOnce("backupRestore.php",
                                 kind == 0 ? peers::FakeFailure::Http500 : peers::FakeFailure::FailureStatus);
            const std::string walletBefore = Describe(LookAtWallet(scratch));
            EXPECT_EQ(restore(), CCloudBackupRestore::EResult::NothingChanged) << c.name << "'s failed restore";
            ReleaseAnswers(impatient);
            service.ClearFailures();
            EXPECT_TRUE(ToldOfAServerError(messagesBefore)) << c.name << "'s failed restore was not told";
            EXPECT_EQ(Describe(LookAtWallet(scratch)), walletBefore) << c.name << "'s failed restore";
            if (kind == 2) {
                Log(c.name + "'s restore request for cloud backup " + b.fileId + " is answered too late");
                ++tally["restore requests answered too late"];
                if (Chance(50)) {
                    ++restores;
                    const std::int32_t after = NextStamp();
                    const Holdings* held = allHoldings();
                    Restored(model, b.records, ServedRecord(server), "record", after, held ? &held->records : nullptr);
                    Restored(categoryModel, b.categories, ServedCategories(server), "category", after,
                             held ? &held->categories : nullptr);
                    Restored(typeModel, b.types, ServedTypes(server), "type", after, held ? &held->types : nullptr);
                    Tick();
                    return true;
                }
                // The user asks again: that restore decides what the model
                // holds (the service restores the same backup alike twice).
            } else {
                const peers::FakeSyncAccount after = service.Sync().Get(email);
                EXPECT_EQ(after.records.size(), server.records.size()) << c.name << "'s failed restore";
                for (const auto& [id, item] : after.records) {
                    const auto before = server.records.find(id);
                    EXPECT_TRUE(before != server.records.end() && before->second.storedAt == item.storedAt)
                        << "record " << id << " changed on the service in " << c.name << "'s failed restore";
                }
                Log(c.name + "'s restore request for cloud backup " + b.fileId + " fails");
                ++tally["failed restore requests"];
            }
        }
        // Now and then the restored data does not come down: the service
        // holds it, this wallet is put back, and its next sync takes it.
        const bool downloadFails = Chance(15);
        const std::size_t messagesBefore = syncUi->messages.size();
        Tick();
        Cloud().GetBackupList();  // the backups page lists them first
        if (downloadFails)
            service.FailOnce("getSyncDiff.php", peers::FakeFailure::Http500);
        const auto result = restore();
        service.ClearFailures();
        Log(c.name + " restores cloud backup " + b.fileId + (downloadFails ? "; its download fails" : ""));
        EXPECT_EQ(result, downloadFails ? CCloudBackupRestore::EResult::RestoredOnService
                                        : CCloudBackupRestore::EResult::Restored)
            << c.name << "'s restore";
        if (!downloadFails) {
            // Every item of the backup is under the account's password and
            // the service answers: nothing to blame on a connection or on
            // another computer.
            std::lock_guard lock(syncUi->mutex);
            for (std::size_t i = messagesBefore; i < syncUi->messages.size(); ++i)
                if (syncUi->messages[i].text.contains(QStringLiteral("connection"), Qt::CaseInsensitive) ||
                    syncUi->messages[i].id == cloud::kMsgForeignItemsWaiting.id)
                    ADD_FAILURE() << c.name << "'s restore told: " << syncUi->messages[i].text.toStdString();
        }
        ++restores;
        ++tally[downloadFails ? "restores whose download failed" : "restores"];
        const std::int32_t after = NextStamp();
        const Holdings* held = result == CCloudBackupRestore::EResult::Restored ? (others ? &*others : nullptr)
                                                                                : allHoldings();
        Restored(model, b.records, ServedRecord(server), "record", after, held ? &held->records : nullptr);
        Restored(categoryModel, b.categories, ServedCategories(server), "category", after,
                 held ? &held->categories : nullptr);
        Restored(typeModel, b.types, ServedTypes(server), "type", after, held ? &held->types : nullptr);
        Tick();
        return result == CCloudBackupRestore::EResult::Restored ||
               result == CCloudBackupRestore::EResult::RestoredOnService;
    }

    // ---- the whole of a history

    void StartHistory(std::uint32_t seed)
    {
        rng.seed(seed);
        steps.Clear();
        model.clear();
        categoryModel.clear();
        typeModel.clear();
        deletedOnService.clear();
        otherClientItems.clear();
        backups.clear();
        backupsMade = 0;
        restores = 0;
        lastRecordId = 0;
        lastNamedId = 0;
        lastIcon = 0;
        hotRecord = 0;
        settledLayouts.clear();
        hotNamed = CUID();
        passwordCount = 0;
        icons.clear();
        computers.clear();
        deletions = 0;
        stamp = static_cast<std::int32_t>(std::time(nullptr)) + 100000;
        email = "history" + std::to_string(seed) + "@example.org";
        accountPassword = QStringLiteral("password 0");
        passwords = {accountPassword};
        AddAccount(email, accountPassword.toStdString());
        const int count = 3 + (Chance(50) ? 1 : 0);
        for (int i = 0; i < count + 1; ++i) {
            auto c = std::make_unique<Computer>();
            c->name = std::string(1, static_cast<char>('A' + i));
            c->home = homes + "/h" + std::to_string(seed) + "-" + c->name;
            c->password = accountPassword;
            c->joined = i < count;
            c->skew = SomeSkew(i);
            QDir().mkpath(QString::fromStdString(c->home));
            computers.push_back(std::move(c));
        }
        lateJoiner = computers.back().get();
        std::string clocks;
        for (const auto& c : computers) {
            clocks += " " + c->name + " " + std::to_string(c->skew) + " s";
            if (c->skew / 100 != 0)
                ++tally["clocks off"];
        }
        Log("the computers' clocks are off by" + clocks);
    }

    void Step()
    {
        Computer& c = AnyJoined();
        const int roll = Pick(100);
        if (roll >= 20 && roll < 34) {
            Meet();
        } else if (roll < 34) {
            Use(c);
            const int what = Pick(10);
            if (what < 3)
                AddRecord();
            else if (what < 5)
                EditRecord();
            else if (what < 6)
                DeleteRecord(false);
            else if (what < 7)
                DeleteRecord(true);
            else if (what < 8)
                ChangeAttachment();
            else if (what < 9)
                Pick(2) ? ChangeNamed<CCategoryItem>(true) : ChangeNamed<CTypeItem>(false);
            else if (Chance(30))
                MakeLocal();
            else
                AddIcon();
        } else if (roll < 58 && c.online && c.flakyFileSyncs > 0) {
            --c.flakyFileSyncs;
            Log(c.name + " syncs; getAttachment.php fails again (HTTP 500)");
            Sync(c, Fault::Http500, "getAttachment.php");
            ++tally["failed requests"];
        } else if (roll < 58) {
            Log(c.name + " syncs" + (c.online ? "" : " (offline)"));
            Sync(c);
        } else if (roll < 60) {
            JoinNewComputer();
        } else if (roll < 70) {
            // Mostly a request that has something to carry: files stored on
            // the service since this computer last synced whole are fetched.
            static const char* const scripts[] = {"getSyncDiff.php",   "saveSyncDiff.php",   "getAttachment.php",
                                                  "saveAttachment.php", "getCustomIcon.php", "saveCustomIcon.php"};
            const peers::FakeSyncAccount server = service.Sync().Get(email);
            const bool fileComing = std::any_of(server.attachments.begin(), server.attachments.end(),
                                                [&](const auto& f) { return f.second.storedAt > c.syncedAt; });
            const bool iconComing = std::any_of(server.icons.begin(), server.icons.end(),
                                                [&](const auto& i) { return i.second.storedAt > c.syncedAt; });
            const std::string script = fileComing && Chance(50)  ? "getAttachment.php"
                                       : iconComing && Chance(30) ? "getCustomIcon.php"
                                                                  : scripts[Pick(6)];
            // A flaky line fails the next file fetches of this computer too.
            if (script == "getAttachment.php" && Chance(40))
                c.flakyFileSyncs = 1 + Pick(2);
            const bool archive = script == "getAttachment.php" || script == "getCustomIcon.php";
            // A late answer costs the history seconds (see HoldAnswer): seldom.
            const Fault fault = Chance(6)                 ? Fault::Timeout
                                : archive && Chance(50) ? Fault::BrokenArchive
                                : Chance(50)            ? Fault::Http500
                                                        : Fault::CutBody;
            Log(c.name + " syncs; " + script + " fails (" +
                (fault == Fault::Http500   ? "HTTP 500"
                 : fault == Fault::CutBody ? "cut"
                 : fault == Fault::Timeout ? "its answer comes too late"
                                           : "damaged archive") +
                ")");
            if (c.online) {
                Sync(c, fault, script);
                ++tally[fault == Fault::Timeout ? "timed-out requests" : "failed requests"];
            }
        } else if (roll < 76) {
            c.online = !c.online;
            Log(c.name + (c.online ? " comes online" : " goes offline"));
        } else if (roll < 83) {
            if (!MayChangePassword(c))
                return;
            if (Chance(25)) {
                Killed(c, 1 + Pick(8), "a password change", [&] { ChangePassword(c); });
                return;
            }
            const int times = 1 + (Chance(30) ? Pick(3) : 0);
            for (int i = 0; i < times; ++i)
                ChangePassword(c);
        } else if (roll < 91) {
            if (c.online)
                SyncKilled(c, 1 + Pick(8));
        } else if (roll < 94) {
            OtherClientWrites();
        } else if (roll < 96) {
            if (!c.online)
                return;
            Use(c);
            // -1: the service signs the computer in, its answer comes too late.
            static const int answers[] = {2, 3, 7, 0, -1};
            const int answer = answers[Pick(5)];
            std::optional<Impatient> impatient;
            if (answer == -1)
                HoldAnswer("login.php", impatient);
            else if (answer == 0)
                service.FailOnce("login.php", peers::FakeFailure::Http500);
            else
                service.QueueReply(
                    "login.php",
                    peers::FakeReply{200,
                                     "{\"auth\":" + std::to_string(answer) + ",\"syncMethod\":\"1\",\"passwordTime\":\"" +
                                         std::to_string(answer == 7 ? 0 : service.Accounts().Find(email)->passwordTime) + "\"}",
                                     {}});
            const peers::FakeSyncAccount before = service.Sync().Get(email);
            Tick();
            const int status = Cloud().Login(QString());
            ReleaseAnswers(impatient);
            service.ClearFailures();
            Log(c.name + "'s sign-in is " +
                (answer == -1 ? std::string("answered too late") : "answered " + std::to_string(answer)) +
                ": nothing syncs");
            if (answer == -1)
                EXPECT_EQ(status, -1) << c.name << "'s sign-in answered too late";
            else if (answer == 0)
                EXPECT_LE(status, 0) << c.name << "'s sign-in";
            else
                EXPECT_EQ(status, answer) << c.name << "'s sign-in";
            EXPECT_EQ(service.Sync().Get(email).records.size(), before.records.size());
            ++tally[answer == -1 ? "sign-ins answered too late" : "refused sign-ins"];
        } else if (roll < 98) {
            MakeBackup(c);
        } else {
            RestoreBackup(c);
        }
    }

    bool MayChangePassword(const Computer& c) const
    {
        return c.online && c.password == accountPassword &&
               !(c.mayOweFile && !RoadOpen(Road::PasswordChangeOwingAFile)) &&
               !(c.deletionsSeen < deletions && !RoadOpen(Road::PasswordChangeBeforeADeletionCame));
    }

    // Two computers change the same record, category or type in turn before
    // either syncs (edits, deletions, trashing, keeping it local, files),
    // then sync in either order, or the first changes the master password
    // before it heard of the second's change.
    void Meet()
    {
        std::vector<Computer*> online;
        for (Computer* c : Joined())
            if (c->online)
                online.push_back(c);
        if (online.size() < 2)
            return;
        const int n = static_cast<int>(online.size());
        const int i = Pick(n);
        int j = Pick(n - 1);
        j += j >= i ? 1 : 0;
        Computer& first = *online[static_cast<std::size_t>(i)];
        Computer& second = *online[static_cast<std::size_t>(j)];
        const int target = Pick(10);
        Log(first.name + " and " + second.name + " change the same " +
            (target < 6 ? "record" : target < 8 ? "category" : "type") + " in turn");
        meeting = true;
        std::int32_t changedFirst = 0, changedSecond = 0;
        // Now and then the second change comes in the same second as the
        // first by the two computers' clocks.
        const bool tie = Chance(15);
        const std::int32_t firstStamp = stamp + 100 + first.skew;
        std::string namedFirst, namedSecond;
        for (Computer* c : {&first, &second}) {
            Use(*c);
            sameItem = c == &second;
            lastAccepted = 0;
            lastNamed.clear();
            if (tie && c == &second) {
                sameSecond = firstStamp;
                Log(second.name + "'s change comes in the same second @" + std::to_string(firstStamp));
            }
            if (target < 6) {
                // Mostly edits: an unsent edit meeting a newer one.
                const int what = Pick(12);
                if (what < 5)
                    EditRecord();
                else if (what < 6)
                    DeleteRecord(false);
                else if (what < 7)
                    DeleteRecord(true);
                else if (what < 8)
                    MakeLocal();
                else
                    ChangeAttachment();
            } else if (target < 8) {
                ChangeNamed<CCategoryItem>(true);
            } else {
                ChangeNamed<CTypeItem>(false);
            }
            (c == &first ? changedFirst : changedSecond) = lastAccepted;
            (c == &first ? namedFirst : namedSecond) = lastNamed;
            sameItem = false;
        }
        sameSecond = 0;
        meeting = false;
        ++tally[tie ? "meetings in the same second" : "meetings"];
        if (Chance(25)) {
            Log(first.name + " syncs");
            Sync(first);
            Log(second.name + " syncs");
            Sync(second);
            return;
        }
        // The second's change reaches the service first: in the same second
        // it wins.
        if (tie && target < 6 && changedSecond != 0 && changedSecond == changedFirst &&
            model[changedSecond].changes.back().stamp == firstStamp)
            model[changedSecond].changes.back().firstOnService = true;
        auto& named = target < 8 ? categoryModel : typeModel;
        if (tie && target >= 6 && !namedSecond.empty() && namedSecond == namedFirst &&
            named[namedSecond].changes.back().stamp == firstStamp)
            named[namedSecond].changes.back().firstOnService = true;
        Log(second.name + " syncs");
        Sync(second);
        const bool passwordChanged = !tie && Chance(30) && MayChangePassword(first);
        if (passwordChanged)
            ChangePassword(first);
        else if (target < 6 && changedFirst != 0 && changedFirst == changedSecond)
            ExpectNewerCopyTaken(first, changedFirst);
        Log(first.name + " syncs");
        Sync(first);
        afterDownload = nullptr;
    }

    // The first computer of a meeting holds an unsent change of the record
    // older than the second's, which the service holds now: its download
    // takes the newer copy (the upload that follows would otherwise send
    // the older one over it).
    void ExpectNewerCopyTaken(const Computer& first, std::int32_t id)
    {
        const ModelRecord::Change* newest = model[id].Newest();
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        const peers::FakeSyncItem* served = ServedRecord(server)(id);
        std::string stampText;
        if (served && served->cells.size() > 17)
            peers::Base64Decode(served->cells[17], stampText);
        if (!newest || newest->deletion || !served || served->deleted ||
            std::atol(stampText.c_str()) != static_cast<long>(newest->stamp) + 1)
            return;
        afterDownload = [this, id, stamp = newest->stamp, name = first.name](bool whole) {
            if (!whole)
                return;
            const auto lock = Wallet()->LockItems();
            const CRecord* r = FindRecord(id);
            if (r && !r->IsLocal() && (r->IsDeleted() || r->GetTimeStamp() < stamp))
                ADD_FAILURE() << name << "'s download kept its unsent older change of record " << id
                              << " over the newer copy @" << stamp << " the service holds";
        };
    }

    // A computer set up anew joins the account: it starts from nothing and
    // takes the whole account in.
    void JoinNewComputer()
    {
        if (computers.size() >= 7)
            return;
        auto c = std::make_unique<Computer>();
        c->name = std::string(1, static_cast<char>('A' + computers.size()));
        c->home = homes + "/h" + email + "-" + c->name;
        c->password = accountPassword;
        c->joined = true;
        c->skew = SomeSkew(static_cast<int>(computers.size()));
        QDir().mkpath(QString::fromStdString(c->home));
        Log(c->name + ", a new computer whose clock is off by " + std::to_string(c->skew) + " s, joins the account");
        computers.push_back(std::move(c));
        ++tally["computers set up anew"];
    }

    // Every computer syncs until a whole round moves nothing; answers the
    // number of rounds, 0 when it never got quiet.
    int SyncUntilQuiet()
    {
        const auto joined = Joined();
        for (auto* c : joined)
            c->online = true;
        for (int round = 1; round <= 8; ++round) {
            service.ClearRequests();
            const std::size_t messagesBefore = syncUi->MessageIds().size();
            for (auto* c : joined) {
                Sync(*c);
                CheckDeletionsStay();
            }
            if (Moved() != 0)
                continue;
            // Whatever could not come (an item under a key nobody holds any
            // more) was told once, not again at every sync.
            std::lock_guard lock(syncUi->mutex);
            for (std::size_t i = messagesBefore; i < syncUi->messages.size(); ++i)
                ADD_FAILURE() << "a sync that moved nothing told: " << syncUi->messages[i].text.toStdString();
            return round;
        }
        return 0;
    }

    // Records, types, categories and files the last round moved either way.
    int Moved()
    {
        namespace pt = boost::property_tree;
        int moved = 0;
        const auto rows = [](const std::string& json, std::initializer_list<const char*> tables) {
            int n = 0;
            try {
                std::istringstream in(json);
                pt::ptree root;
                pt::read_json(in, root);
                for (const char* table : tables)
                    n += static_cast<int>(root.get_child(std::string(table) + ".data").size());
            } catch (const pt::ptree_error&) {
            }
            return n;
        };
        for (const auto& r : service.Requests()) {
            const int before = moved;
            if (r.script == "getSyncDiff.php")
                moved += rows(r.replyBody, {"types", "categories", "records"});
            else if (r.script == "saveSyncDiff.php")
                moved += rows(r.body, {"types", "categories", "records"});
            else if (r.script == "getAttachment.php" || r.script == "getCustomIcon.php" ||
                     r.script == "saveAttachment.php" || r.script == "saveCustomIcon.php") {
                std::vector<peers::FakeZipEntry> entries;
                const std::string& zip = r.script.rfind("get", 0) == 0 ? r.replyBody : r.body;
                if (peers::ReadZip(zip, entries) && entries.size() > 1)
                    moved += static_cast<int>(entries.size()) - 1;
            }
            if (moved != before && steps.Tracing()) {
                std::string what = r.script + " " + r.query + ": " + std::to_string(moved - before);
                std::vector<peers::FakeZipEntry> entries;
                if (r.script.find("Attachment") != std::string::npos || r.script.find("Icon") != std::string::npos) {
                    if (peers::ReadZip(r.script.rfind("get", 0) == 0 ? r.replyBody : r.body, entries))
                        for (const auto& e : entries)
                            what += "\n  " + e.name + (e.name == "definition.json" ? " " + e.data : "");
                } else {
                    what += "\n  " + (r.script.rfind("get", 0) == 0 ? r.replyBody : r.body);
                }
                std::fprintf(stderr, "moved by %s\n", what.c_str());
            }
        }
        return moved;
    }

    // What every computer must hold now, from the model and the deletions
    // users made that the service holds. A link to an item nobody holds
    // shows as none, here as on the computers; nothing else is excused.
    std::string Expected(int computer)
    {
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        const auto aliveCategory = [&](const std::string& uid) {
            const auto m = categoryModel.find(uid);
            return m != categoryModel.end() &&
                   m->second.Alive(m->second.UsersDeletionServed(ServedCategories(server)(uid), 2, 0));
        };
        const auto aliveType = [&](const std::string& uid) {
            const auto m = typeModel.find(uid);
            return m != typeModel.end() && m->second.Alive(m->second.UsersDeletionServed(ServedTypes(server)(uid), 14, 0));
        };
        std::ostringstream out;
        const std::set<std::string> unvouched = UnvouchedNames();
        for (const auto& [uid, m] : categoryModel)
            if (aliveCategory(uid) && !unvouched.count(uid))
                out << "C " << uid << " " << m.Newest()->value << "\n";
        for (const auto& [uid, m] : typeModel)
            if (aliveType(uid))
                out << "T " << uid << " " << m.Newest()->value << "\n";
        for (const auto& [id, m] : model) {
            RecordView view;
            if (const auto kept = m.keptOn.find(computer); kept != m.keptOn.end())
                view = kept->second;
            else if (m.Alive(m.UsersDeletionServed(ServedRecord(server)(id), 17, 1)))
                view = LayoutKept(id, m);
            else
                continue;
            if (!view.category.empty() && !aliveCategory(view.category))
                view.category.clear();
            // A record whose type went keeps the layout the type gave it.
            if (!view.type.empty() && !aliveType(view.type)) {
                if (view.layout.empty())
                    view.layout = view.typeLayout;
                view.type.clear();
            }
            out << "R " << id << " " << view.Describe() << "\n";
        }
        std::set<std::string> pictures;
        for (const auto& [name, bytes] : icons)
            pictures.insert(bytes);
        for (const auto& bytes : pictures)
            out << "P " << bytes << "\n";
        return out.str();
    }

    // The newest change of the record, with the layout an earlier change
    // gave it when the newest has neither type nor layout of its own: a copy
    // without them (its computer never saw the layout) never takes a layout
    // away where it meets one; the record keeps it (as its own, where it
    // came with a type) and goes up again. Where computers held different
    // layouts, the first to send its copy again gives the one all end with:
    // that is one an earlier change gave, the same on every computer
    // (settled from the first computer looked at), else the newest such.
    RecordView LayoutKept(std::int32_t id, const ModelRecord& m) const
    {
        RecordView view = m.Newest()->value;
        if (!view.type.empty() || !view.layout.empty())
            return view;
        const auto settled = settledLayouts.find(id);
        if (settled != settledLayouts.end() && settled->second.first == m.Newest()->stamp) {
            view.layout = settled->second.second;
            return view;
        }
        const ModelRecord::Change* gave = nullptr;
        for (const auto& c : m.changes)
            if (!c.deletion && c.stamp < m.Newest()->stamp && (!c.value.type.empty() || !c.value.layout.empty()) &&
                (!gave || c.stamp > gave->stamp))
                gave = &c;
        if (gave)
            view.layout = gave->value.layout.empty() ? gave->value.typeLayout : gave->value.layout;
        return view;
    }

    // Notes the layout a computer in step holds for a record whose newest
    // change gives none, when an earlier change gave that layout.
    void SettleLayouts(const ComputerView& seen)
    {
        for (const auto& [id, m] : model) {
            const ModelRecord::Change* newest = m.Newest();
            const auto held = seen.records.find(id);
            if (!newest || newest->deletion || !newest->value.type.empty() || !newest->value.layout.empty() ||
                held == seen.records.end() || held->second.layout.empty() || held->second.local)
                continue;
            if (const auto settled = settledLayouts.find(id);
                settled != settledLayouts.end() && settled->second.first == newest->stamp)
                continue;
            for (const auto& c : m.changes)
                if (!c.deletion && c.stamp < newest->stamp &&
                    (c.value.layout.empty() ? c.value.typeLayout : c.value.layout) == held->second.layout) {
                    settledLayouts[id] = {newest->stamp, held->second.layout};
                    break;
                }
        }
    }

    // Categories whose one name is a one-block text with a control byte, as
    // another client stored it, and that no record links to: nothing vouches
    // that this key wrote them, so a computer may pass them by.
    std::set<std::string> UnvouchedNames() const
    {
        std::set<std::string> names;
        for (const auto& item : otherClientItems)
            if (item.category && item.oneBlock)
                names.insert(item.key);
        for (const auto& [id, m] : model)
            if (const auto* newest = m.Newest(); newest && !newest->deletion)
                names.erase(newest->value.category);
        return names;
    }

    // A deletion the service took is never undone by an older copy of the
    // item sent later. (A change made after it may bring the item back: the
    // service keeps what it is sent.)
    void CheckDeletionsStay()
    {
        const peers::FakeSyncAccount server = service.Sync().Get(email);
        const auto check = [&](const auto& items, const std::string& kind, std::size_t stampCell) {
            for (const auto& [key, item] : items) {
                std::ostringstream name;
                name << kind << " " << key;
                std::string stampText;
                if (item.cells.size() > stampCell)
                    peers::Base64Decode(item.cells[stampCell], stampText);
                const long stamp = std::atol(stampText.c_str());
                const auto deleted = deletedOnService.find(name.str());
                if (item.deleted)
                    deletedOnService[name.str()] = stamp;
                else if (deleted != deletedOnService.end() && stamp <= deleted->second)
                    ADD_FAILURE() << "the service holds " << name.str() << " again after its deletion, as of @"
                                  << stamp;
            }
        };
        check(server.records, "record", 17);
        check(server.categories, "category", 2);
        check(server.types, "type", 14);
        const auto noteFinal = [](auto& items, const auto& served, std::size_t stampCell, long offset) {
            for (auto& [key, m] : items) {
                const auto* item = served(key);
                if (item && m.UsersDeletionServed(item, stampCell, offset))
                    m.deletionServed = true;
            }
        };
        noteFinal(model, ServedRecord(server), 17, 1);
        noteFinal(categoryModel, ServedCategories(server), 2, 0);
        noteFinal(typeModel, ServedTypes(server), 14, 0);
    }

    static std::string Describe(const ComputerView& seen)
    {
        std::ostringstream out;
        for (const auto& [uid, name] : seen.categories)
            out << "C " << uid << " " << name << "\n";
        for (const auto& [uid, name] : seen.types)
            out << "T " << uid << " " << name << "\n";
        for (const auto& [id, r] : seen.records)
            out << "R " << id << " " << r.Describe() << "\n";
        for (const auto& bytes : seen.pictures)
            out << "P " << bytes << "\n";
        return out.str();
    }

    // Failures the test met so far, in all its histories.
    static int FailedParts()
    {
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }
    // Whether the history running now met a failure.
    bool HistoryFailed() const { return FailedParts() > failedBefore; }

    // Runs one history and checks its end; false when it failed.
    bool RunHistory(std::uint32_t seed, int stepCount)
    {
        Leave();
        failedBefore = FailedParts();
        StartHistory(seed);
        const int joinAt = stepCount / 2 + Pick(stepCount / 2);
        // Every history makes a backup and restores one at random points, so
        // the restore meets whatever the steps around it left.
        const int backupAt = Pick(std::max(1, stepCount / 2));
        int restoreAt = backupAt + 1 + Pick(std::max(1, stepCount - backupAt - 1));
        for (int i = 0; i < stepCount && !HistoryFailed(); ++i) {
            if (i == joinAt) {
                lateJoiner->joined = true;
                lateJoiner->password = accountPassword;
                Log(lateJoiner->name + " joins the account");
            }
            if (i == backupAt) {
                MakeBackup(AnyJoined());
            } else if (i == restoreAt && !RestoreBackup(AnyJoined()) && !HistoryFailed()) {
                // A password change since left no backup to restore: a new
                // one now, restored later.
                if (UsableBackups().empty())
                    MakeBackup(AnyJoined());
                restoreAt = i + 1 + Pick(std::max(1, stepCount - i - 1));
            } else {
                Step();
            }
            CheckDeletionsStay();
        }
        if (restores == 0 && !HistoryFailed()) {
            if (UsableBackups().empty())
                MakeBackup(AnyJoined());
            for (int i = 0; i < 3; ++i) {
                Use(AnyJoined());
                EditRecord();
            }
            RestoreBackup(AnyJoined(), true);
            CheckDeletionsStay();
        }
        EXPECT_TRUE(HistoryFailed() || (backupsMade > 0 && restores > 0))
            << "the history made " << backupsMade << " backups and " << restores << " restores";
        if (!lateJoiner->joined) {
            lateJoiner->joined = true;
            lateJoiner->password = accountPassword;
        }
        Log("every computer syncs until quiet");
        const int rounds = HistoryFailed() ? -1 : SyncUntilQuiet();
        EXPECT_NE(rounds, 0) << "the computers never got quiet";

        std::vector<std::string> seen;
        for (std::size_t i = 0; i < computers.size() && !HistoryFailed(); ++i) {
            Use(*computers[i]);
            ComputerView view = LookAtWallet(scratch);
            for (const auto& uid : UnvouchedNames())
                view.categories.erase(uid);
            SettleLayouts(view);
            const std::string holds = Describe(view);
            EXPECT_EQ(holds, Expected(static_cast<int>(i))) << computers[i]->name << " holds another wallet";
            EXPECT_EQ(Wallet()->GetPassword(), accountPassword) << computers[i]->name;
        }
        Leave();
        if (steps.Tracing()) {
            const std::string history = History();  // file bytes may hold NULs
            std::fprintf(stderr, "seed %u:\n", seed);
            std::fwrite(history.data(), 1, history.size(), stderr);
        }
        if (HistoryFailed()) {
            std::string served;
            for (const auto& [number, icon] : service.Sync().Get(email).icons)
                served += " " + std::to_string(number) + "@" + std::to_string(icon.storedAt);
            for (const auto& [id, item] : service.Sync().Get(email).records) {
                std::string stampText;
                peers::Base64Decode(item.cells.size() > 17 ? item.cells[17] : std::string(), stampText);
                served += " record " + std::to_string(id) + (item.deleted ? " deleted" : "") + " @" + stampText +
                          " stored " + std::to_string(item.storedAt) + ";";
            }
            ADD_FAILURE() << "the service's icons and records:" << served;
            ADD_FAILURE() << "seed " << seed << " (VK_SYNC_SEED=" << seed << " VK_SYNC_HISTORIES=1 VK_SYNC_STEPS="
                          << stepCount << "), its history:\n"
                          << History();
            return false;
        }
        return true;
    }

    // The fixed seeds run as three cases of two histories, each under its
    // own time limit and in parallel where the run allows; a run that
    // VK_SYNC_* asks for runs whole in the first.
    void RunHistories(int part)
    {
        const bool asked =
            std::getenv("VK_SYNC_HISTORIES") || std::getenv("VK_SYNC_SEED") || std::getenv("VK_SYNC_STEPS");
        if (asked && part != 0)
            GTEST_SKIP() << "a run VK_SYNC_* asks for runs in the first case";
        const int histories = asked ? EnvNumber("VK_SYNC_HISTORIES", 6) : 2;
        const int first = asked ? EnvNumber("VK_SYNC_SEED", 1) : 1 + 2 * part;
        const int stepCount = EnvNumber("VK_SYNC_STEPS", 40);
        // Every history runs, and every one that fails is named.
        std::vector<int> failed;
        for (int i = 0; i < histories; ++i)
            if (!RunHistory(static_cast<std::uint32_t>(first + i), stepCount))
                failed.push_back(first + i);
        std::string covered;
        for (const auto& [what, count] : tally)
            covered += ", " + std::to_string(count) + " " + what;
        std::string seeds;
        for (int seed : failed)
            seeds += " " + std::to_string(seed);
        std::printf("%d of %d histories of %d steps passed%s\n", histories - static_cast<int>(failed.size()),
                    histories, stepCount, covered.c_str());
        EXPECT_TRUE(failed.empty()) << "failing seeds:" << seeds;
    }

    std::shared_ptr<SyncUi> syncUi;
    QString scratch;
    std::string homes;  // where the computers' homes lie
    std::atomic<long> clock{1700000000};
    std::atomic<bool> killed{false};
    std::vector<QString> passwords;
    std::mt19937 rng;
    vktest::CStepLog steps{"VK_SYNC_TRACE"};
    std::vector<std::unique_ptr<Computer>> computers;
    Computer* active = nullptr;
    std::string email;
    QString accountPassword;
    int passwordCount = 0;
    std::int32_t stamp = 0;
    std::int32_t lastRecordId = 0;
    int lastNamedId = 0;
    int lastIcon = 0;
    int deletions = 0;
    std::map<std::int32_t, ModelRecord> model;
    std::map<std::string, ModelNamed> categoryModel, typeModel;
    std::map<std::string, long> deletedOnService;  // the deletion's stamp
    std::vector<OtherClientItem> otherClientItems;
    std::vector<BackupMade> backups;
    int backupsMade = 0;
    std::map<std::string, int> tally;  // what all the histories did
    int restores = 0;
    std::map<std::string, std::string> icons;
    int failedBefore = 0;
    std::int32_t hotRecord = 0;
    // Layouts the computers settled on (see LayoutKept), with the stamp of
    // the newest change then.
    std::map<std::int32_t, std::pair<std::int32_t, std::string>> settledLayouts;
    std::int32_t lastAccepted = 0;  // the record the last change accepted was of
    // A check of what the next download left, with whether it came whole.
    std::function<void(bool)> afterDownload;
    CUID hotNamed;
    bool sameItem = false;  // the next pick takes the hot record or item where it can
    bool meeting = false;   // two computers change the same item: none is added
    std::int32_t sameSecond = 0;  // the stamp the next change takes, when not 0
    std::string lastNamed;        // the category or type the last change was of
    std::shared_ptr<std::atomic<int>> heldAnswer;  // an answer held back: 1 while it waits
    Computer* lateJoiner = nullptr;
};

}  // namespace

TEST_F(SyncHistoryTest, EveryComputerEndsWithTheLastAcceptedChangeOfEveryItem)
{
    RunHistories(0);
}

TEST_F(SyncHistoryTest, EveryComputerEndsWithTheLastAcceptedChangeOfEveryItemInLaterSeeds)
{
    RunHistories(1);
}

TEST_F(SyncHistoryTest, EveryComputerEndsWithTheLastAcceptedChangeOfEveryItemInTheLastSeeds)
{
    RunHistories(2);
}
