// The progress window: driven from a worker thread through its handle.
#include "support/QtTestApp.h"

#include "controls/ProgressDlg.h"

#include <QTest>

#include <thread>

namespace {

// Scans the application's top-level widgets, since the tests hold only a handle, and returns the
// first visible progress dialog. Null means none is showing, which is how the tests recognise a
// closed window.
CProgressDlg* ShownProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Call on the main thread once the worker has been joined, so that what it queued takes effect
// before the checks.
void Settle()
{
    // Several rounds are run because handling one event can post another.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // Objects released with deleteLater are not reliably destroyed by processEvents alone, so
        // their deletions are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ProgressHandle, AWorkerShowsChangesAndClosesTheWindow)
{
    std::unique_ptr<CProgressHandle> handle;
    std::thread worker([&] {
        handle = CProgressHandle::Start(nullptr);
        std::string name = "Backup-2024-01-01.vkx";
        handle->SetText(QString::fromStdString("Importing " + name + "..."));
        // fromStdString has already copied the characters, so the window must still show the
        // original name, not a run of x.
        name.assign(name.size(), 'x'); // the worker's buffer changes at once
    });
    // Joining also guarantees that the worker's write to handle is finished before this thread
    // reads it.
    worker.join();
    Settle();
    CProgressDlg* dlg = ShownProgressDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetText(), QStringLiteral("Importing Backup-2024-01-01.vkx..."));

    std::thread closer([&] {
        handle->SetText(QStringLiteral("Deleting duplicate records..."));
        handle->Close();
    });
    closer.join();
    Settle();
    EXPECT_EQ(ShownProgressDialog(), nullptr);
    EXPECT_TRUE(handle->IsClosed());
}

TEST(ProgressHandle, CloseBeforeAnyTextOrBeforeTheWindowExistsLeavesNothingOpen)
{
    auto shown = CProgressHandle::Start(nullptr);
    Settle();
    ASSERT_NE(ShownProgressDialog(), nullptr);
    EXPECT_TRUE(ShownProgressDialog()->DisplayedText().isEmpty());
    shown->Close();
    Settle();
    EXPECT_EQ(ShownProgressDialog(), nullptr);

    std::unique_ptr<CProgressHandle> early;
    std::thread worker([&] {
        early = CProgressHandle::Start(nullptr);
        early->Close(); // queued before the window was made
    });
    worker.join();
    Settle();
    EXPECT_EQ(ShownProgressDialog(), nullptr);

    {
        auto dropped = CProgressHandle::Start(nullptr);
        Settle();
        ASSERT_NE(ShownProgressDialog(), nullptr);
    } // letting the handle go closes its window
    Settle();
    EXPECT_EQ(ShownProgressDialog(), nullptr);
}

TEST(ProgressDlg, LongTextEndsInAnEllipsisOnOneLine)
{
    CProgressDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // 17 + 300 + 4 = 321 characters: GetText must return them all, while DisplayedText gives the
    // shortened form.
    const QString text = QStringLiteral("Restoring backup ") + QString(300, QLatin1Char('a')) + QStringLiteral(".vkx");
    dlg.SetText(text);
    EXPECT_EQ(dlg.GetText(), text);
    EXPECT_TRUE(dlg.DisplayedText().endsWith(QChar(0x2026)));
    EXPECT_FALSE(dlg.DisplayedText().contains(QLatin1Char('\n')));
    EXPECT_LT(dlg.DisplayedText().size(), text.size());
}

TEST(ProgressDlg, BarWrapsEveryHundredSteps)
{
    CProgressDlg dlg;
    EXPECT_EQ(CProgressDlg::kTimerMs, 25);
    // Position runs from 0 to 100 inclusive, so tick 100 gives 100, tick 101 gives 0 and tick 102
    // gives 1.
    for (int i = 0; i < 100; ++i)
        dlg.Tick();
    EXPECT_EQ(dlg.Position(), 100);
    dlg.Tick();
    EXPECT_EQ(dlg.Position(), 0);
    dlg.Tick();
    EXPECT_EQ(dlg.Position(), 1);
}

} // namespace
