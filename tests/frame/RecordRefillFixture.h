// The real frame over the record views' fixture wallet, with what the
// refill tests look at and do: the search box, an edit typed into a record,
// the list and the form agreeing on a record, a record changed or added
// underneath as a download's merge does it, and what the wallet file says of
// a record.
#pragma once

#include "RecordsFrameFixture.h"

#include <QTest>

#include <functional>

#include "controls/VellEditCtrl.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/SearchEdit.h"

namespace frametest {

class RecordRefillTest : public RecordsFrameTest
{
protected:
    CRecordDetailsForm* Form() { return frame->RecordsView()->Form(); }
    CSearchEdit* SearchBox() { return List()->SearchBox(); }

    void Search(const QString& text)
    {
        SearchBox()->setFocus();
        SearchBox()->clear();
        QTest::keyClicks(SearchBox(), text);
        QApplication::processEvents();
        // The typing pauses: the form and the counts follow.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !List()->IsRecordPending(); }, 2000))
            << "the typing's pause never ended";
    }

    // The list's current record, its highlighted row and the form agree.
    void ExpectListAndFormOn(const CUID& uid)
    {
        EXPECT_EQ(Form()->GetShownRecord(), uid);
        EXPECT_EQ(List()->GetCurrentRecord(), uid);
        const QModelIndex current = List()->ListCtrl()->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(List()->Model()->UIDAt(current.row()), uid);
        EXPECT_TRUE(List()->ListCtrl()->selectionModel()->isSelected(current));
    }

    // A click into the record's first field, which starts the edit, and
    // text typed at its end.
    void TypeIntoFirstField(const CUID& uid, const QString& text)
    {
        ClickRecord(uid);
        ASSERT_EQ(Form()->GetShownRecord(), uid);
        CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
        ASSERT_TRUE(Form()->IsEditMode());
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, text);
    }

    // A download's merge: the record changed, stamped later, written; no
    // refill follows.
    void Underneath(const CUID& uid, const std::function<void(CRecord&)>& change)
    {
        auto lock = wallet->LockItems();
        CRecord* r = Find(uid);
        ASSERT_TRUE(r);
        change(*r);
        r->SetTimeStamp(r->GetTimeStamp() + 600);
        ASSERT_TRUE(wallet->UpdateRecord(r));
    }

    // What a download's merge does when it brings a record that the list
    // sorts first: every row of a search below it moves down one.
    CUID AddFirstUnderneath(const QString& title)
    {
        auto lock = wallet->LockItems();
        const CUID added = Add(logins, personal, title, QStringLiteral("abe"), QString(), QString());
        wallet->GetRecordList().Sort(0, false);
        return added;
    }

    bool IsDeleted(const CUID& uid)
    {
        auto file = Reopen();
        const CRecord* r = FindIn(*file, uid);
        return !r || r->IsDeleted();
    }

    void SaveGalleryPicture(const QString& name)
    {
        const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
        QDir().mkpath(dir);
        EXPECT_TRUE(frame->grab().save(dir + u'/' + name));
    }
};

} // namespace frametest
