// A handheld sync reads the desktop wallet to write it back whole: it takes
// the wallet's turn first, so an import between its merge and its write is
// neither split by the sync's save nor lost under it; a turn that does not
// come within the time-out fails the sync as a busy desktop, with the wallet
// as it was.
#include "XmlHandheldFixture.h"

#include "core/CategoryItem.h"
#include "core/CloudAccountService.h"
#include "core/HandheldSyncTurn.h"
#include "core/Utilities.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <thread>
#include <tuple>

using namespace xmltest;
using namespace std::chrono_literals;
using EKind = CXmlSyncController::EKind;

namespace {

class WalletTurnTest : public XmlSyncTest
{
protected:
    static int FileRecords()
    {
        CDatabaseObj file(WalletPath());
        EXPECT_EQ(file.Load(), 0);
        return file.GetRecordList().GetCount();
    }
    static int MemoryRecords()
    {
        const auto lock = Wallet()->LockItems();
        return Wallet()->GetRecordList().GetCount();
    }
};

// What an import does between its merge and its write, on a thread of its
// own: under the change lock, new records in memory first, their rows later.
class CImportStandIn
{
public:
    CImportStandIn(int rows, std::chrono::milliseconds merging)
    {
        m_thread = std::thread([this, rows, merging] {
            const auto wallet = CDatabaseObj::GetInstance();
            const auto changes = wallet->LockChanges();
            std::vector<CRecord*> added;
            {
                const auto lock = wallet->LockItems();
                for (int i = 0; i < rows; ++i) {
                    auto* record = new CRecord();
                    record->SetUID(CUID::New());
                    record->SetDUID(s_nextId++);
                    record->SetValue(0, UserBytes("imported " + std::to_string(i)));
                    record->SetSynced(false);
                    wallet->GetRecordList().AddItem(record);
                    added.push_back(record);
                }
            }
            merged = true;
            std::this_thread::sleep_for(merging);
            const auto lock = wallet->LockItems();
            written = wallet->SaveAddedItems({}, {}, added);
        });
        while (!merged)
            std::this_thread::sleep_for(1ms);
    }
    ~CImportStandIn() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> merged{false};
    bool written = false;

private:
    inline static std::int32_t s_nextId = 5000;
    std::thread m_thread;
};

// Both XML kinds save the whole wallet (Windows Phone 7 the program's own
// wallet object as well): a sync that starts while an import merges waits
// for its write, and then both are whole, in memory and in the file.
TEST_F(WalletTurnTest, AnXmlSyncDuringAnImportWaitsForItsWrite)
{
    for (const EKind kind : {EKind::WindowsPhone7, EKind::BlackBerry}) {
        SCOPED_TRACE(kind == EKind::BlackBerry ? "BlackBerry" : "Windows Phone 7");
        SetMode(2);
        const int before = MemoryRecords();
        XmlWallet w = Handheld();
        if (kind == EKind::WindowsPhone7)
            w.versionAttribute = "DatabaseVersion";
        w.records = {{static_cast<std::uint32_t>(before + 40), "handheld " + std::to_string(before)}};
        vkpeer::XmlHandheldScript script;
        script.database = WalletXml(w);
        TestXmlController controller(kind);

        CImportStandIn import(30, 300ms);
        const XmlRunResult r = RunXml(controller, script);
        import.Join();

        EXPECT_TRUE(import.written);
        EXPECT_EQ(r.transcript.resultWord, "00000000");
        // The import's 30 rows once, and the handheld's record.
        EXPECT_EQ(FileRecords(), before + 31);
        // The program reads the file again after the sync, as the frame does.
        ASSERT_EQ(Wallet()->Load(), 0);
        EXPECT_EQ(MemoryRecords(), before + 31);
    }
}

// A road that keeps the wallet's turn longer than the sync's time-out: the
// handheld hears the failure word of a busy desktop, and nothing is written.
TEST_F(WalletTurnTest, ASyncThatCannotGetTheTurnFailsAsABusyDesktop)
{
    SetMode(2);
    auto* boats = new CCategoryItem();
    boats->SetNameText(QStringLiteral("Boats"));
    ASSERT_TRUE(Wallet()->AddCategory(boats));
    XmlWallet w = Handheld();
    w.records = {{4, "handheld record"}};
    vkpeer::XmlHandheldScript script;
    script.database = WalletXml(w);
    TestXmlController controller(EKind::BlackBerry);
    controller.SetReceiveTimeout(300ms);

    std::atomic<bool> holding{false}, done{false};
    std::thread other([&] {
        const auto changes = Wallet()->LockChanges();
        holding = true;
        while (!done)
            std::this_thread::sleep_for(5ms);
    });
    while (!holding)
        std::this_thread::sleep_for(1ms);
    const QByteArray fileBefore = [] {
        QFile file(WalletPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const XmlRunResult r = RunXml(controller, script);
    done = true;
    other.join();

    EXPECT_EQ(r.transcript.resultWord, "00000005");
    QFile file(WalletPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fileBefore);
}

// Holds an XML sync on its thread where it tells that it started: after its
// read of the desktop wallet, before its merge and save.
class CHoldAtStart : public ISyncNotifyTarget
{
public:
    void PostSyncMessage(unsigned message, qintptr, qintptr) override
    {
        if (message != vk::msg::WM_SYNC_STARTED)
            return;
        reached = true;
        for (int i = 0; i < 2000 && !release; ++i)
            std::this_thread::sleep_for(5ms);
    }
    std::atomic<bool> reached{false}, release{false};
};

// A write of another thread while an XML sync stands between its read and
// its save: refused whole (the sync would save over it), and the sync whole.
struct SXmlWriter
{
    const char* name;
    // Returns whether the write was taken.
    std::function<bool()> write;
    // What must hold of the program's wallet (not read again yet) and of
    // the file, for the write taken or not.
    std::function<void(bool taken, CDatabaseObj& memory, CDatabaseObj& file)> check;
};

void PrintTo(const SXmlWriter& row, std::ostream* out) { *out << row.name; }

const QString kMoorings = QStringLiteral("Moorings");
const QString kNewPassword = QStringLiteral("Brackwater-Inn 44");

bool HasCategory(CDatabaseObj& w, const QString& name)
{
    const auto lock = w.LockItems();
    return w.GetCategoryList().FindByName(name) != nullptr;
}

const SXmlWriter kXmlWriters[] = {
    {"CategoryAdded",
     [] {
         auto* moorings = new CCategoryItem();
         moorings->SetNameText(kMoorings);
         const bool taken = CDatabaseObj::GetInstance()->AddCategory(moorings);
         if (!taken)
             delete moorings;
         return taken;
     },
     [](bool taken, CDatabaseObj& memory, CDatabaseObj& file) {
         EXPECT_FALSE(taken);
         EXPECT_EQ(HasCategory(memory, kMoorings), taken);
         EXPECT_EQ(HasCategory(file, kMoorings), taken);
     }},
    {"RecordEdited",
     [] {
         const auto wallet = CDatabaseObj::GetInstance();
         const auto lock = wallet->LockItems();
         auto* record = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
         const CRecord before(*record);
         record->SetValue(1, UserBytes("edited beside the sync"));
         const bool taken = wallet->UpdateRecord(record);
         if (!taken)
             *record = before;
         return taken;
     },
     [](bool taken, CDatabaseObj& memory, CDatabaseObj& file) {
         EXPECT_FALSE(taken);
         for (CDatabaseObj* w : {&memory, &file}) {
             const auto lock = w->LockItems();
             const CRecordList& list = w->GetRecordList();
             for (int i = 0; i < list.GetCount(); ++i)
                 EXPECT_NE(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(1), "edited beside the sync");
         }
     }},
    {"PasswordChange",
     [] { return CUtilities::GetInstance()->ChangeMasterPassword(kNewPassword, QString()); },
     [](bool taken, CDatabaseObj& memory, CDatabaseObj& file) {
         EXPECT_FALSE(taken);
         EXPECT_TRUE(memory.CheckPassword(kWalletPassword));
         EXPECT_TRUE(file.CheckPassword(kWalletPassword));
     }},
};

// An account that takes every new password, so that only the desktop can
// refuse a change.
class CAgreeingAccount : public ICloudAccountService
{
public:
    int SavePassword(const QString&, const QString&, const QString&) override { return 1; }
    int SavePasswordOffline(const QString&, const QString&, const QString&) override { return 1; }
    void UploadChanges() override {}
    void DownloadChanges() override {}
};

// Holds an XML sync on its thread at its first word after the hand-shake:
// before it has read the handheld's password check or the wallet.
class CHoldAfterHandshake : public ISyncNotifyTarget
{
public:
    void PostSyncMessage(unsigned message, qintptr wParam, qintptr) override
    {
        if (message != vk::msg::WM_SYNC_STATUS || wParam != SYNC_STATUS_RECEIVING || reached)
            return;
        reached = true;
        for (int i = 0; i < 2000 && !release; ++i)
            std::this_thread::sleep_for(5ms);
    }
    std::atomic<bool> reached{false}, release{false};
};

// The handheld's password check is compared with the wallet's at the
// merge: a master-password change between the hand-shake and the merge
// would fail the sync ("00000001"), so it is refused as during the merge.
TEST_F(WalletTurnTest, APasswordChangeAfterTheHandshakeIsRefusedAndTheSyncGoesThrough)
{
    SetCloudAccountService(std::make_shared<CAgreeingAccount>());
    SetMode(2);
    AddDesktopRecord(1, "desktop record");
    XmlWallet w = Handheld();
    w.records = {{static_cast<std::uint32_t>(MemoryRecords() + 40), "handheld record"}};
    vkpeer::XmlHandheldScript script;
    script.database = WalletXml(w);
    TestXmlController controller(EKind::BlackBerry);
    CHoldAfterHandshake hold;
    controller.SetNotifyWindow(&hold);

    bool changed = true;
    std::thread changer([&] {
        while (!hold.reached)
            std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(CHandheldSyncTurn::IsTaken());
        changed = CUtilities::GetInstance()->ChangeMasterPassword(kNewPassword, QString());
        hold.release = true;
    });
    const XmlRunResult r = RunXml(controller, script);
    hold.release = true;
    changer.join();
    controller.RemoveNotifyWindow(&hold);
    SetCloudAccountService(nullptr);

    EXPECT_FALSE(changed);
    EXPECT_EQ(r.transcript.resultWord, "00000000");
    EXPECT_TRUE(Wallet()->CheckPassword(kWalletPassword));
    // Once the conversation is over the change is the user's again.
    EXPECT_TRUE(PasswordChangeAllowedByHandhelds());
}

class WriterDuringXmlSync : public WalletTurnTest,
                            public testing::WithParamInterface<std::tuple<EKind, SXmlWriter>>
{
};

TEST_P(WriterDuringXmlSync, IsRefusedWholeAndTheSyncIsWhole)
{
    const auto& [kind, row] = GetParam();
    SetMode(2);
    AddDesktopRecord(1, "desktop record");
    const int before = MemoryRecords();
    XmlWallet w = Handheld();
    if (kind == EKind::WindowsPhone7)
        w.versionAttribute = "DatabaseVersion";
    w.records = {{static_cast<std::uint32_t>(before + 40), "handheld record"}};
    vkpeer::XmlHandheldScript script;
    script.database = WalletXml(w);
    TestXmlController controller(kind);
    CHoldAtStart hold;
    controller.SetNotifyWindow(&hold);

    bool taken = false;
    std::thread writer([&] {
        while (!hold.reached)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(CHandheldSyncTurn::IsTaken());
        taken = row.write();
        hold.release = true;
    });
    const XmlRunResult r = RunXml(controller, script);
    hold.release = true;
    writer.join();
    controller.RemoveNotifyWindow(&hold);

    EXPECT_EQ(r.transcript.resultWord, "00000000");
    CDatabaseObj file(WalletPath());
    ASSERT_EQ(file.Load(), 0);
    row.check(taken, *Wallet(), file);
    // The sync's merge is in the file, every title under the wallet's key.
    std::set<std::string> titles;
    for (int i = 0; i < file.GetRecordList().GetCount(); ++i)
        titles.insert(static_cast<const CRecord*>(file.GetRecordList().GetAt(i))->GetValue(0).GetText());
    EXPECT_TRUE(titles.count("desktop record"));
    EXPECT_TRUE(titles.count("handheld record"));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WriterDuringXmlSync,
                         testing::Combine(testing::Values(EKind::BlackBerry, EKind::WindowsPhone7),
                                          testing::ValuesIn(kXmlWriters)),
                         [](const testing::TestParamInfo<std::tuple<EKind, SXmlWriter>>& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    (std::get<0>(info.param) == EKind::BlackBerry ? "_BlackBerry" : "_WindowsPhone7");
                         });

} // namespace
