// The wallet has one writer at a time: a write made while another road has
// read the wallet to write it back (a handheld sync between its read and its
// save, an import between its merge and its write) is either kept, in memory
// and in the file, or refused whole with a word why. Nothing is lost, and
// every text still reads under the wallet's key.
#include "WiFiSyncFrameFixture.h"

#include "core/CategoryItem.h"
#include "core/HandheldSyncTurn.h"
#include "core/CloudAccountService.h"
#include "core/Utilities.h"
#include "devicesync/HandheldSyncController.h"
#include "exchange/ImportFormat.h"
#include "res/Prompts.h"
#include "shell/ProgramWiring.h"
#include "views/ChooseIconDlg.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace frametest;
using namespace std::chrono_literals;

namespace {

// The account side of a password change: it always agrees.
class CAgreeingAccount : public ICloudAccountService
{
public:
    int SavePassword(const QString&, const QString&, const QString&) override { return 1; }
    int SavePasswordOffline(const QString&, const QString&, const QString&) override { return 1; }
    void UploadChanges() override {}
    void DownloadChanges() override {}
};

const QString kNewPassword = QStringLiteral("Brackwater-Inn 44");
const std::string kHandheldIcon = "the handheld's lantern icon";
const QColor kUserIconColour(12, 120, 200);

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// An export file of rows titled "<prefix> <n>" in a category of their own.
QString MakeImportFile(const std::string& folder, const QByteArray& prefix, int rows)
{
    QByteArray text = "Vellkeep Export File\r\n";
    for (int i = 0; i < rows; ++i)
        text += "Canoes," + prefix + " " + QByteArray::number(i) + ",,,,,,,,,,notes,Rivers\r\n";
    const QString path = QString::fromStdString(folder) + "/import.csv";
    return WriteText(path, text) ? path : QString();
}

class OneWriterTest : public WiFiSyncFrameTest {
public:
    // For the table's rows.
    using WiFiSyncFrameTest::files;
    using WiFiSyncFrameTest::home;
    using WiFiSyncFrameTest::kPassword;
    using WiFiSyncFrameTest::Reopen;
    using WiFiSyncFrameTest::wallet;
    bool categoryAccepted = false;
    bool iconRefused = false;
    bool importResult = false;
    int importCount = 0;

protected:
    void TearDown() override
    {
        SetCloudAccountService(nullptr);
        CHandheldSyncController::DropRestorePoint();
        WiFiSyncFrameTest::TearDown();
    }

public:
    // Titles of the records, decrypted under the wallet's key, from memory
    // and from the file read by an object of its own.
    std::set<QString> MemoryTitles()
    {
        std::set<QString> titles;
        const auto lock = wallet->LockItems();
        const CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            titles.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(0));
        return titles;
    }
    std::set<QString> FileTitles()
    {
        std::set<QString> titles;
        const auto file = Reopen();
        const CRecordList& list = file->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            titles.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(0));
        return titles;
    }
    static bool HasCategory(CDatabaseObj& w, const QString& name)
    {
        const auto lock = w.LockItems();
        return w.GetCategoryList().FindByName(name) != nullptr;
    }
    static int Count(const std::set<QString>& titles, const QString& prefix)
    {
        int n = 0;
        for (const QString& title : titles)
            n += title.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// Each writer writes while a two-way handheld sync of the frame's host holds
// the conversation between the desktop's read of its wallet and its save.
struct SWriterRow
{
    const char* name;
    // Runs on the interface thread in the window. May start a worker of its
    // own, which it leaves in `worker` to be joined once the sync ended.
    std::function<void(OneWriterTest&, std::thread& worker)> write;
    // What must hold once the sync ended and every worker returned.
    std::function<void(OneWriterTest&)> check;
};

class OneWriterDuringHandheldSync : public OneWriterTest, public testing::WithParamInterface<SWriterRow> {
};

TEST_P(OneWriterDuringHandheldSync, TheWriteIsKeptOrRefusedAndTheSyncIsWhole)
{
    const SWriterRow& row = GetParam();
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    // The records in use (a trashed one may go with the sync's merge).
    const std::set<QString> before = [&] {
        std::set<QString> titles;
        const auto lock = wallet->LockItems();
        const CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (!list.GetAt(i)->IsDeleted())
                titles.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(0));
        return titles;
    }();

    std::atomic<bool> inWindow{false}, written{false};
    vkpeer::HandheldScript script = HoldAfterTheRead(inWindow, written);
    // The handheld's own icon comes at the end, under the first number the
    // user's icons take.
    script.icons = {{"1001.png", kHandheldIcon}};
    auto handheld = StartHandheld(f, handheldPath, script);
    ASSERT_TRUE(RunUntil([&] { return inWindow.load(); }));
    std::thread worker;
    row.write(*this, worker);
    // A worker that waits for its turn is given a moment to show it waits.
    RunUntil([] { return false; }, 200);
    written = true;
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    const auto transcript = handheld.get();
    if (worker.joinable())
        worker.join();
    Settle();

    // The sync is whole: the handheld heard no failure, and its record is
    // in memory and in the file beside everything the desktop had.
    EXPECT_TRUE(transcript.ended);
    EXPECT_TRUE(transcript.failureCodes.empty());
    const std::set<QString> memory = MemoryTitles();
    const std::set<QString> file = FileTitles();
    for (const std::set<QString>* titles : {&memory, &file}) {
        EXPECT_TRUE(titles->count(QStringLiteral("Harbour Locker")));
        for (const QString& title : before)
            EXPECT_TRUE(titles->count(title)) << title.toStdString() << " reads under the wallet's key";
    }
    EXPECT_EQ(memory, file);
    row.check(*this);
}

const SWriterRow kWriterRows[] = {
    {"PasswordChange",
     [](OneWriterTest& t, std::thread&) {
         SetCloudAccountService(std::make_shared<CAgreeingAccount>());
         t.files->messages.clear();
         EXPECT_FALSE(CUtilities::GetInstance()->ChangeMasterPassword(kNewPassword, QString()));
         EXPECT_EQ(t.files->messages, std::vector<QString>{HandheldSyncRunningMessage()});
     },
     [](OneWriterTest& t) {
         // Refused whole: the wallet still opens with its password.
         EXPECT_TRUE(t.wallet->CheckPassword(OneWriterTest::kPassword));
         EXPECT_TRUE(t.Reopen()->CheckPassword(OneWriterTest::kPassword));
     }},
    {"CategoryAdded",
     [](OneWriterTest& t, std::thread&) {
         auto* moorings = new CCategoryItem;
         moorings->SetNameText(QStringLiteral("Moorings"));
         if (t.wallet->AddCategory(moorings))
             t.categoryAccepted = true;
         else
             delete moorings;
     },
     [](OneWriterTest& t) {
         // Kept in memory and file, or in neither.
         const auto file = t.Reopen();
         EXPECT_EQ(OneWriterTest::HasCategory(*t.wallet, QStringLiteral("Moorings")), t.categoryAccepted);
         EXPECT_EQ(OneWriterTest::HasCategory(*file, QStringLiteral("Moorings")), t.categoryAccepted);
     }},
    {"IconAdded",
     [](OneWriterTest& t, std::thread&) {
         QImage picture(8, 8, QImage::Format_RGB32);
         picture.fill(kUserIconColour);
         const QString source = QString::fromStdString(t.home.Base()) + "/lantern.png";
         ASSERT_TRUE(picture.save(source, "PNG"));
         CScriptedPrompts prompts;
         CChooseIconDlg chooser(t.wallet);
         chooser.AddIconFiles({source});
         t.iconRefused = !prompts.ShownTexts().isEmpty();
         if (t.iconRefused) {
             EXPECT_EQ(prompts.ShownTexts(), QStringList{HandheldSyncRunningMessage()});
         }
     },
     [](OneWriterTest& t) {
         // The handheld's icon came whole; the user's is among the icons, or
         // was refused with the reason.
         const QString icons = CAppPrefMgr::GetInstance()->GetIconsFolder();
         QFile handheldIcon(icons + QStringLiteral("/1001.png"));
         ASSERT_TRUE(handheldIcon.open(QIODevice::ReadOnly));
         EXPECT_EQ(handheldIcon.readAll().toStdString(), kHandheldIcon);
         int users = 0;
         for (const QFileInfo& file : QDir(icons).entryInfoList(QDir::Files)) {
             const QImage icon(file.filePath());
             users += !icon.isNull() && icon.pixelColor(0, 0) == kUserIconColour ? 1 : 0;
         }
         EXPECT_EQ(users, t.iconRefused ? 0 : 1);
     }},
    {"Import",
     [](OneWriterTest& t, std::thread& worker) {
         const QString path = MakeImportFile(t.home.Base(), "Canoe", 40);
         ASSERT_FALSE(path.isEmpty());
         worker = std::thread([&t, path] {
             std::vector<CRecord*> records;
             t.importResult = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString());
             t.importCount = static_cast<int>(records.size());
         });
     },
     [](OneWriterTest& t) {
         // The import waited for the sync, then went in whole.
         EXPECT_TRUE(t.importResult);
         EXPECT_EQ(t.importCount, 40);
         EXPECT_EQ(OneWriterTest::Count(t.MemoryTitles(), QStringLiteral("Canoe ")), 40);
         EXPECT_EQ(OneWriterTest::Count(t.FileTitles(), QStringLiteral("Canoe ")), 40);
     }},
};

INSTANTIATE_TEST_SUITE_P(Writers, OneWriterDuringHandheldSync, testing::ValuesIn(kWriterRows),
                         [](const testing::TestParamInfo<SWriterRow>& info) { return std::string(info.param.name); });

// A whole-wallet save (the first cloud set-up marks every item for upload)
// while an import merges: it waits for the import's write, and both are in
// the file and in memory.
TEST_F(OneWriterTest, MarkingAllForUploadDuringAnImportWaitsForItsWrite)
{
    constexpr int kRows = 6000;
    const QString path = MakeImportFile(home.Base(), "Kayak", kRows);
    ASSERT_FALSE(path.isEmpty());
    const int before = [&] {
        const auto lock = wallet->LockItems();
        return wallet->GetRecordList().GetCount();
    }();
    const auto count = [&] {
        const auto lock = wallet->LockItems();
        return wallet->GetRecordList().GetCount();
    };
    std::atomic<bool> importDone{false};
    bool imported = false;
    std::thread import([&] {
        std::vector<CRecord*> records;
        imported = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString());
        importDone = true;
    });
    while (count() == before && !importDone)
        std::this_thread::sleep_for(200us);
    const bool duringMerge = !importDone;
    const bool marked = vk::CProgramWiring::MarkAllForUpload();
    import.join();
    ASSERT_TRUE(duringMerge) << "the import was over before the save; make the file larger";

    EXPECT_TRUE(imported);
    EXPECT_TRUE(marked);
    EXPECT_EQ(count(), before + kRows);
    const auto file = Reopen();
    EXPECT_EQ(file->GetRecordList().GetCount(), before + kRows);
    // Every item of the file waits for the upload.
    for (int i = 0; i < file->GetRecordList().GetCount(); ++i)
        ASSERT_FALSE(file->GetRecordList().GetAt(i)->IsSynced()) << i;
}

} // namespace
