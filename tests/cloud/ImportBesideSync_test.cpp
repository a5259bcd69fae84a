// An import and a cloud download at once: the download brings a category and
// a type of another desktop while the import is still merging its rows.
// Neither takes the other's items for its own: the import is written whole,
// and the download's items are in the file and in memory once.
#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include "SyncFixture.h"
#include "core/Utilities.h"
#include "exchange/ImportFormat.h"
#include "support/WalletObjectFixture.h"

using namespace synctest;

namespace {

class ImportBesideSync : public SyncTest
{
protected:
    static long long Count(const std::string& sql)
    {
        return vktest::WalletObjectTest::QueryInt(Wallet()->GetPath(), sql);
    }
    static std::string Hex(const CUID& uid)
    {
        char hex[17];
        uid.GetHexString(hex);
        return std::string(hex, 16);
    }
    static int RecordCount()
    {
        const auto lock = Wallet()->LockItems();
        return Wallet()->GetRecordList().GetCount();
    }
};

TEST_F(ImportBesideSync, NeitherTakesTheOthersItemsForItsOwn)
{
    // Desktop A is in step with the service; then desktop B makes a category
    // and a type, and sends them.
    Sync();
    Use(*b);
    auto* boats = new CCategoryItem();
    boats->SetNameText(QStringLiteral("Boats"));
    ASSERT_TRUE(Wallet()->AddCategory(boats));
    auto* moorings = new CTypeItem();
    moorings->SetNameText(QStringLiteral("Moorings"));
    moorings->SetDefaultLabels();
    ASSERT_TRUE(Wallet()->AddType(moorings));
    const CUID boatsUid = boats->GetUID();
    const CUID mooringsUid = moorings->GetUID();
    Sync();

    // Desktop A imports a file large enough to be merging still when its
    // download has fetched the changes (about a tenth of the merge's time);
    // its rows use a category and a type of their own.
    Use(*a);
    constexpr int kRows = 8000;
    QByteArray file = "Vellkeep Export File\r\n";
    for (int i = 0; i < kRows; ++i)
        file += "Canoes,Canoe " + QByteArray::number(i) + ",,,,,,,,,,notes,Rivers\r\n";
    const QString path = QString::fromStdString(home.Base()) + "/import/file.csv";
    ASSERT_TRUE(WriteBytes(path, file.toStdString()));
    const int before = RecordCount();

    std::atomic<bool> importDone{false};
    bool imported = false;
    std::size_t importedCount = 0;
    std::thread import([&] {
        std::vector<CRecord*> records;
        imported = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString());
        importedCount = records.size();
        importDone = true;
    });
    while (RecordCount() == before && !importDone)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool syncedWhileMerging = !importDone;
    Tick();
    Cloud().DownloadChanges();
    import.join();
    ASSERT_TRUE(syncedWhileMerging) << "the import was over before the download began; make the file larger";

    EXPECT_TRUE(imported);
    EXPECT_EQ(importedCount, static_cast<std::size_t>(kRows));
    EXPECT_EQ(Count("SELECT count(*) FROM RECORDSTABLE;"), before + kRows);
    EXPECT_EQ(Count("SELECT count(*) FROM CATEGORIESTABLE WHERE UID = '" + Hex(boatsUid) + "';"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM TYPESTABLE WHERE UID = '" + Hex(mooringsUid) + "';"), 1);
    {
        const auto lock = Wallet()->LockItems();
        EXPECT_NE(Wallet()->GetCategoryList().FindByUID(boatsUid), nullptr);
        EXPECT_NE(Wallet()->GetTypesList().FindByUID(mooringsUid), nullptr);
        EXPECT_EQ(Wallet()->GetRecordList().GetCount(), before + kRows);
    }
}

}  // namespace
