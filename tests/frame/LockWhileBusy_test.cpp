// The lock and the long work of the frame: "Lock Now" waits for an import
// or a duplicate removal as the timer does, and while the program is locked
// no window of it shows but the unlock sheet; a worker's questions wait.
#include "RecordsFrameFixture.h"

#include <QElapsedTimer>

#include "controls/UnlockGate.h"
#include "shell/AnchorPane.h"

using namespace frametest;

namespace {

class LockWhileBusyTest : public RecordsFrameTest
{
protected:
    // The windows of the program on screen besides the frame.
    static QStringList VisibleWindows()
    {
        QStringList names;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                names << QString::fromLatin1(w->metaObject()->className());
        return names;
    }
    // Lets the workers run for a while without waiting for them to end.
    static void Spin(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

} // namespace

TEST_F(LockWhileBusyTest, LockNowWaitsForTheWorkAndThenLocks)
{
    int sheets = 0;
    bool busyAtSheet = true;
    FrameHooks().runLockSheet = [&](QWidget*) {
        ++sheets;
        busyAtSheet = frame->IsBusy();
        return true;
    };
    MakeFrame();
    auto* timer = static_cast<ScriptedTimer*>(frame->AutoLockTimer());

    // The duplicate removal is busy from the moment it is asked for.
    frame->OnCommand(vk::cmd::ID_BTN_DEDUPE);
    EXPECT_TRUE(frame->IsBusy());
    frame->LockFromNavigation();
    EXPECT_EQ(sheets, 0) << "the lock must wait for the running work";
    EXPECT_FALSE(frame->IsLocked());
    EXPECT_TRUE(timer->IsActive());
    EXPECT_EQ(timer->IntervalMs(), CMainFrame::kShortLockRetryMs);

    // The work ends (it found nothing: message 48), then the lock comes.
    Settle();
    EXPECT_TRUE(prompts.ShownTexts().contains(vktest::StringTableText(48)));
    EXPECT_EQ(sheets, 1);
    EXPECT_FALSE(busyAtSheet);
    EXPECT_EQ(frame->BusyCount(), 0);
}

TEST_F(LockWhileBusyTest, WorkerQuestionsWaitForTheUnlock)
{
    // A protected export to import again while the program is locked.
    MakeFrame();
    const QString target = Dir() + QStringLiteral("/locked.vkx");
    desktop->nextPath = target;
    exportPassword = QStringLiteral("Quay-42");
    Run(vk::cmd::ID_FILE_EXPORT_VKX);
    ASSERT_TRUE(QFileInfo::exists(target + QStringLiteral(".zip")));
    importPassword = exportPassword;
    prompts.Clear();
    confirmations.clear();

    QStringList onScreenWhileLocked;
    int askedWhileLocked = -1;
    int confirmationsWhileLocked = -1;
    QStringList promptsWhileLocked;
    FrameHooks().runLockSheet = [&](QWidget*) {
        // An import that started just before the lock: it asks for its
        // password, then confirms and looks for duplicates (message 48).
        desktop->nextPath = target + QStringLiteral(".zip");
        EXPECT_TRUE(frame->ImportOrRestore(false));
        Spin(500);
        EXPECT_GT(frame->RunningWorkers(), 0);
        onScreenWhileLocked = VisibleWindows();
        askedWhileLocked = importPasswordAsked;
        confirmationsWhileLocked = int(confirmations.size());
        promptsWhileLocked = prompts.ShownTexts();
        return true;
    };
    frame->LockNow();
    EXPECT_TRUE(onScreenWhileLocked.isEmpty()) << onScreenWhileLocked.join(u',').toStdString();
    EXPECT_EQ(askedWhileLocked, 0);
    EXPECT_EQ(confirmationsWhileLocked, 0);
    EXPECT_TRUE(promptsWhileLocked.isEmpty()) << promptsWhileLocked.join(u',').toStdString();

    // Unlocked: the questions come, in order (the records came back a second
    // time, so the duplicate removal asks too), and the work ends.
    Settle();
    EXPECT_EQ(importPasswordAsked, 1);
    ASSERT_EQ(confirmations.size(), 2);
    EXPECT_TRUE(confirmations.at(0).endsWith(QStringLiteral("item(s) were imported.")));
    EXPECT_TRUE(confirmations.at(1).contains(QStringLiteral("duplicate")));
    EXPECT_EQ(frame->BusyCount(), 0);
    EXPECT_FALSE(vk::IsInterfaceLocked());
}

TEST_F(LockWhileBusyTest, CancelOnTheSheetEndsTheProgramWithoutTheWaitingQuestions)
{
    MakeFrame();
    QStringList onScreenWhileLocked;
    FrameHooks().runLockSheet = [&](QWidget*) {
        // A duplicate removal with its progress window and message 48.
        frame->StartDeDupe();
        Spin(400);
        onScreenWhileLocked = VisibleWindows();
        return false;
    };
    frame->LockNow();
    EXPECT_TRUE(onScreenWhileLocked.isEmpty()) << onScreenWhileLocked.join(u',').toStdString();
    // The worker went on without its message; nothing was shown.
    EXPECT_EQ(frame->RunningWorkers(), 0);
    EXPECT_FALSE(prompts.ShownTexts().contains(vktest::StringTableText(48)));
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(LockWhileBusyTest, AMergeThatLandsDuringTheLockKeepsNothingDecrypted)
{
    MakeFrame();
    const QString target = Dir() + QStringLiteral("/again.csv");
    desktop->nextPath = target;
    Run(vk::cmd::ID_FILE_EXPORT_CSV);
    ASSERT_TRUE(QFileInfo::exists(target));
    const long long before = QueryInt(WalletPath(), "SELECT COUNT(*) FROM RECORDSTABLE;");
    ASSERT_GT(before, 1);

    // The number of records keeping a decrypted title, and the list's search
    // copies, once the import's merge and sort are over.
    int keptWhileLocked = -1;
    bool searchTextsWhileLocked = true;
    FrameHooks().runLockSheet = [&](QWidget*) {
        desktop->nextPath = target;
        EXPECT_TRUE(frame->ImportOrRestore(false));
        // Its rows reach the file in one commit, once its sort is over too;
        // it then waits for the unlock to confirm.
        QElapsedTimer clock;
        clock.start();
        while (QueryInt(WalletPath(), "SELECT COUNT(*) FROM RECORDSTABLE;") == before && clock.elapsed() < 20000)
            Spin(20);
        const auto items = wallet->LockItems();
        const CRecordList& records = wallet->GetRecordList();
        EXPECT_GT(records.GetCount(), before);
        keptWhileLocked = 0;
        for (int i = 0; i < records.GetCount(); ++i)
            keptWhileLocked += static_cast<const CRecord*>(records.GetAt(i))->TitleSortKey().IsKept();
        searchTextsWhileLocked = List()->Model()->HasSearchTexts();
        return true;
    };
    frame->LockNow();
    EXPECT_EQ(keptWhileLocked, 0);
    EXPECT_FALSE(searchTextsWhileLocked);

    // Unlocked, the merged list is in order and the next sort keeps its
    // titles again.
    Settle();
    const auto items = wallet->LockItems();
    CRecordList& records = wallet->GetRecordList();
    for (int i = 1; i < records.GetCount(); ++i)
        EXPECT_LE(static_cast<CRecord*>(records.GetAt(i - 1))->GetValueText(0).toCaseFolded(),
                  static_cast<CRecord*>(records.GetAt(i))->GetValueText(0).toCaseFolded());
    records.Sort(CRecordList::kSortName, false);
    EXPECT_TRUE(static_cast<CRecord*>(records.GetAt(0))->TitleSortKey().IsKept());
}
