// The record list painted and searched while the cloud download merges into
// the wallet on a worker thread: the merge overwrites, deletes and adds
// records and re-sorts the list, so every read of a record must happen under
// the wallet's item lock. Run under ThreadSanitizer (`make tsan`) a read
// outside the lock is reported even when the timing happens to be kind; under
// AddressSanitizer a read of a record the merge freed fails the test.
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "cloud/CloudManager.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "controls/IconListCtrl.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"

namespace {

class RecordListUnderSync : public vktest::RecordViewsTest
{
protected:
    static constexpr int kRecords = 60;

    void SetUp() override
    {
        vktest::RecordViewsTest::SetUp();
        for (int i = 0; i < kRecords; ++i)
            Add(logins, personal, QStringLiteral("Site %1").arg(i, 3, 10, QLatin1Char('0')),
                QStringLiteral("user%1").arg(i), QStringLiteral("pw-%1").arg(i), QString());
    }

    // What the service sends for one round: the given records deleted, or
    // brought back (as new records, since the wallet no longer holds them)
    // with titles of another length, so their texts are new allocations.
    static void FillDownload(CRecordList& download, const std::vector<CRecord>& records, bool deleted, int round)
    {
        download.DeleteAll();
        for (const CRecord& kept : records) {
            auto* copy = new CRecord(kept);
            copy->SetDeleted(deleted);
            copy->SetSynced(true);
            copy->SetTimeStamp(kept.GetTimeStamp() + round + 1);
            if (!deleted)
                copy->SetValueText(0, kept.GetValueText(0) + QString(round % 7 + 1, QLatin1Char('*')));
            download.AddItem(copy);
        }
    }
};

TEST_F(RecordListUnderSync, PaintingAndSearchingWhileTheDownloadReplacesRecordsReadsOnlyLiveRecords)
{
    CRecordListPane pane(host, wallet);
    pane.InitList();
    pane.resize(320, 2000); // tall enough that a repaint asks for many rows
    pane.show();
    CRecordDetailsForm form(host, wallet);
    form.resize(500, 700);
    form.show();
    ASSERT_GT(pane.Model()->rowCount(), kRecords);

    // Every record is deleted by the service and brought back, round after
    // round, so whatever the interface read last is freed next.
    std::vector<CRecord> churn;
    {
        auto lock = wallet->LockItems();
        CRecordList& records = wallet->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i)
            if (!records.GetAt(i)->IsDeleted())
                churn.push_back(*static_cast<CRecord*>(records.GetAt(i)));
    }
    const std::vector<CUID> rows = pane.Model()->Rows();

    std::atomic<bool> done{false};
    std::atomic<int> failedMerges{0};
    std::thread download([&] {
        CRecordList incoming;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        // Rounds in pairs, so that the records are back at the end.
        for (int round = 0; round < 60 && std::chrono::steady_clock::now() < until; round += 2) {
            for (const bool deleted : {true, false}) {
                FillDownload(incoming, churn, deleted, round);
                if (!CCloudManager::GetInstance()->MergeRecords(incoming))
                    ++failedMerges;
            }
        }
        incoming.DeleteAll();
        done = true;
    });

    // The interface keeps repainting, searching and showing records.
    int passes = 0;
    while (!done.load()) {
        pane.ListCtrl()->viewport()->repaint();
        for (int row = 0; row < pane.Model()->rowCount(); ++row)
            pane.Model()->data(pane.Model()->index(row), Qt::DisplayRole);
        pane.Model()->ForgetSearchTexts();
        pane.Model()->Search(rows, QStringLiteral("site 0"));
        // Showing a record reads it field by field between widget updates:
        // the longest read of all.
        for (int i = 0; i < 4; ++i)
            form.ShowRecord(rows[static_cast<std::size_t>(passes * 4 + i) % rows.size()], false);
        ++passes;
    }
    download.join();
    EXPECT_EQ(failedMerges.load(), 0);
    EXPECT_GT(passes, 0);

    // The last round brought the records back: the list shows all of them.
    pane.RefillAndSelect(CUID());
    EXPECT_EQ(pane.Model()->rowCount(), static_cast<int>(rows.size()));
}

} // namespace
