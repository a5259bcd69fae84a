// The records view inside the real frame, and the frame's record commands.
#include "RecordsFrameFixture.h"

#include <QImage>

#include "views/AttachmentTempFiles.h"
#include "views/RecordDetailsForm.h"
#include "views/SearchEdit.h"

using namespace frametest;

TEST_F(RecordsFrameTest, RecordsViewIsViewZeroAndTheFrameHostsItsCommands)
{
    CMainFrame& f = MakeFrame();
    ASSERT_NE(f.RecordsView(), nullptr);
    EXPECT_EQ(List()->Model()->rowCount(), 4); // "Old Locker" is deleted
    EXPECT_EQ(f.RecordsView()->Form()->GetShownRecord(), List()->GetCurrentRecord());

    // Show All Passwords shows the current record again, unmasked.
    const CUID current = List()->GetCurrentRecord();
    f.OnCommand(vk::cmd::ID_SHOW_ALL_PASSWORDS);
    EXPECT_TRUE(GetAppState()->m_bShowAllPasswords.load());
    EXPECT_EQ(f.RecordsView()->Form()->GetShownRecord(), current);
    f.OnCommand(vk::cmd::ID_SHOW_ALL_PASSWORDS);

    // Make Local is written at once.
    f.OnToggleMakeLocal();
    EXPECT_TRUE(FindIn(*Reopen(), current)->IsLocal());

    // Delete with two records checked: message 15; No keeps everything,
    // Yes deletes both in the file.
    for (const int answer : {int(kPromptNo), int(kPromptYes)}) {
        CheckTitles({QStringLiteral("Harbor Bank"), QStringLiteral("Mail Account")});
        prompts.QueueAnswer(answer);
        f.OnCommand(vk::cmd::ID_DELETE);
        Settle(); // written on a worker
        auto file = Reopen();
        EXPECT_EQ(FindIn(*file, bank)->IsDeleted(), answer == kPromptYes);
        EXPECT_EQ(FindIn(*file, mail)->IsDeleted(), answer == kPromptYes);
        EXPECT_FALSE(FindIn(*file, ferry)->IsDeleted());
        if (answer == kPromptNo)
            List()->ToggleCheckMode();
    }
    // Each question names the records it deletes.
    EXPECT_EQ(prompts.ShownTexts().count(vktest::StringTableText(15) +
                                         QStringLiteral("\n\n\u201CHarbor Bank\u201D\n\u201CMail Account\u201D")),
              2);
    EXPECT_EQ(List()->Model()->rowCount(), 2);

    // Outside check mode Delete asks message 13 for the current record.
    f.FocusRecordList();
    const CUID last = List()->GetCurrentRecord();
    ASSERT_FALSE(last.IsNull());
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    f.OnCommand(vk::cmd::ID_DELETE);
    const QString title = FindIn(*Reopen(), last)->GetValueText(0);
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{vktest::StringTableText(13) + QStringLiteral("\n\n\u201C%1\u201D").arg(title)});
    EXPECT_TRUE(FindIn(*Reopen(), last)->IsDeleted());
}

TEST_F(RecordsFrameTest, LockRemovesDecryptedAttachmentCopies)
{
    CMainFrame& f = MakeFrame();
    const QString folder = vk::DecryptedAttachmentsFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile copy(folder + QStringLiteral("/ticket.txt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("boarding at dawn");
    copy.close();
    bool sawCopy = true;
    FrameHooks().runLockSheet = [&](QWidget*) {
        sawCopy = QFileInfo::exists(copy.fileName());
        return true;
    };
    f.LockNow();
    EXPECT_FALSE(sawCopy);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(RecordsFrameTest, MainWindowPictureWithRecords)
{
    CMainFrame& f = MakeFrame();
    QApplication::processEvents();
    const QImage picture = f.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(picture));
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/main-frame-records.png")));
}

TEST_F(RecordsFrameTest, TypingASearchShowsItsRecordWithTheFocusLeftInTheBox)
{
    CMainFrame& f = MakeFrame();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QLineEdit* search = List()->SearchBox();
    QWidget* list = List()->ListCtrl();
    CRecordDetailsForm* form = f.RecordsView()->Form();

    // Each focus change paints the list and the box anew: a keystroke makes
    // none, though the form hands the focus to the list when it shows a
    // record read-only.
    struct CFocusChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
                ++count;
            return false;
        }
    } onList, onSearch;
    search->setFocus();
    list->installEventFilter(&onList);
    search->installEventFilter(&onSearch);
    const struct {
        int key;
        const char* text;
    } keys[] = {{Qt::Key_A, "a"}, {Qt::Key_R, "ar"}, {Qt::Key_Backspace, "a"}, {Qt::Key_Backspace, ""}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.text);
        QTest::keyClick(search, static_cast<Qt::Key>(k.key));
        ASSERT_EQ(search->text(), QString::fromLatin1(k.text));
        EXPECT_FALSE(List()->GetCurrentRecord().IsNull());
        // The form follows once the typing pauses.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !List()->IsRecordPending(); }, 2000));
        EXPECT_EQ(form->GetShownRecord(), List()->GetCurrentRecord());
        EXPECT_FALSE(form->IsEditMode());
        EXPECT_EQ(QApplication::focusWidget(), search);
    }
    EXPECT_EQ(onList.count, 0);
    EXPECT_EQ(onSearch.count, 0);
    list->removeEventFilter(&onList);
    search->removeEventFilter(&onSearch);

    // Anywhere else a record shown read-only still takes the focus to the
    // list: an edit ended with Esc.
    form->ShowRecord(List()->GetCurrentRecord(), true);
    ASSERT_TRUE(form->IsEditMode());
    form->CancelEdit();
    EXPECT_EQ(QApplication::focusWidget(), list);
}
