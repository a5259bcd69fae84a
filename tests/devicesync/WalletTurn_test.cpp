// A handheld sync reads the desktop wallet to write it back whole: it takes
// the wallet's turn first, so an import between its merge and its write is
// neither split by the sync's save nor lost under it; a turn that does not
// come within the time-out fails the sync as a busy desktop, with the wallet
// as it was.
#include "XmlHandheldFixture.h"

#include "core/CategoryItem.h"

#include <atomic>
#include <chrono>
#include <thread>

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

} // namespace
