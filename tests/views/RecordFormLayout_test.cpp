// How the record details form looks and moves: the icon picture, rows sized
// to their text in the display fonts, frames in edit mode, the description's
// placeholder, a new display font reaching open views, and the wheel.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "controls/DisplayFonts.h"
#include "controls/IconListCtrl.h"
#include "controls/ResourceImageList.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "support/RecordViewsFixture.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordListPane.h"

namespace {

// Drives a live record details form through its public calls and compares what its widgets then
// report with values worked out from the icon list, the display fonts and Qt geometry. The tests
// get their form from MakeForm, which shows the window, loads a record and lets pending events run
// before anything is measured. After a change that alters row heights, Settle has to run again
// before geometry is read. The display fonts are one instance shared by the whole process, so the
// fixture sets them to the default both before and after each test.
class RecordFormLayoutTest : public vktest::RecordViewsTest
{
protected:
    void SetUp() override
    {
        RecordViewsTest::SetUp();
        icons64.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/64px"), true);
        ASSERT_GT(icons64.GetCount(), 40);
        CDisplayFonts::Instance().SetDisplayFont(QString(), CDisplayFonts::kDefaultSize);
    }
    // Runs even when an assertion ended the test early, so a face or size chosen there cannot
    // change the row heights the next test measures.
    void TearDown() override
    {
        CDisplayFonts::Instance().SetDisplayFont(QString(), CDisplayFonts::kDefaultSize);
        RecordViewsTest::TearDown();
    }

    // The form at the size the details column has in a default window.
    std::unique_ptr<CRecordDetailsForm> MakeForm(const CUID& shown, bool edit = false, QSize size = {560, 600})
    {
        // The form keeps a pointer to the fixture's icon list, not ownership. Each test holds the
        // form in a local variable, so it is gone before the list is.
        auto form = std::make_unique<CRecordDetailsForm>(host, wallet);
        form->SetIcons(&icons64);
        form->resize(size);
        form->show();
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->ShowRecord(shown, edit);
        Settle();
        return form;
    }
    // Handling one event can post another, such as a layout request after a text change, so a
    // single pass could leave geometry half updated.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    static QScrollBar* FormScrollBar(CRecordDetailsForm& form)
    {
        return form.findChild<QScrollArea*>()->verticalScrollBar();
    }
    // The icon with this id on white, as the icon button should show it.
    QImage Expected(int id, QSize size)
    {
        // The result is used unchecked, so the id must be one the loaded folder has; ids meant to
        // be missing go to the form only.
        const CResourceImage* image = icons64.FindById(id);
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter p(&out);
        // The images are compared pixel by pixel, so the filter used for scaling counts whenever
        // the button's icon size differs from the picture's own.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), size), image->GetImage());
        return out;
    }
    static QImage Shown(QToolButton* button)
    {
        // QIcon does not enlarge a picture that is too small, so such an icon gives a smaller
        // image here and the comparison with Expected fails. The format is converted because
        // images in different formats do not compare equal.
        return button->icon().pixmap(button->iconSize()).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    }
    // A web login with every value a person fills in.
    CUID FullWebLogin()
    {
        const CUID uid = Add(logins, personal, "Quay Post Office", "ada.lovelace", "Ledger-5521",
                             "first line of the notes\nsecond line\nthird line\nfourth line");
        CRecord* r = Find(uid);
        r->SetValueText(3, QStringLiteral("https://post.example.org/login"));
        EXPECT_TRUE(wallet->UpdateRecord(r));
        return uid;
    }

    CResourceImageList icons64{64};
};

TEST_F(RecordFormLayoutTest, TheIconButtonShowsTheIconPictureNotItsNumber)
{
    auto form = MakeForm(bank);
    QToolButton* button = form->IconButton();
    ASSERT_FALSE(button->isHidden());
    EXPECT_TRUE(button->text().isEmpty()) << "no number in place of the picture";
    ASSERT_FALSE(button->icon().isNull());
    EXPECT_GE(button->iconSize().width(), 64);
    EXPECT_EQ(Shown(button), Expected(logins->GetIconID(), button->iconSize()));

    // The type's icon follows the type combo; a missing picture shows the first.
    form->ShowRecord(ferry, true);
    EXPECT_EQ(Shown(button), Expected(40, button->iconSize()));
    // Guards the check above: if both ids had the same picture, an icon left over from the earlier
    // record would pass unnoticed.
    EXPECT_NE(Shown(button), Expected(logins->GetIconID(), button->iconSize()));
    CRecord* r = Find(mail);
    r->SetCustom(1);
    r->SetIconID(99999);
    form->ShowRecord(mail, false);
    // The fallback concerns the picture only; the form still answers the record's own id, 99999,
    // rather than that of the first image.
    EXPECT_EQ(form->GetCurrentIcon(), 99999);
    EXPECT_EQ(Shown(button), Expected(icons64.GetImageAt(0)->GetId(), button->iconSize()));
    EXPECT_TRUE(button->text().isEmpty());
}

TEST_F(RecordFormLayoutTest, RowsAreSizedToTheirTextWithTheLabelRightAboveTheValue)
{
    const CUID full = FullWebLogin();
    auto form = MakeForm(full);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        CFieldWnd* f = form->Field(n);
        ASSERT_FALSE(f->isHidden());
        const QRect label = f->LabelEdit()->geometry();
        const QRect value = f->ValueEdit()->geometry();
        EXPECT_EQ(label.height(), f->LabelHeight());
        EXPECT_EQ(value.height(), f->ValueHeight(1));
        // QRect::bottom() is the last row inside the rectangle, hence the 1: a label at y 4 that
        // is 14 high has its bottom at 17, and the value starts at 18.
        EXPECT_EQ(value.top(), label.bottom() + 1) << "the label sits right above its value";
        EXPECT_EQ(f->height(), f->Margin() + f->LabelHeight() + f->ValueHeight(1) + 2);
        EXPECT_LT(f->height(), 80);
    }
    // Each further line of a value adds one line of the value font.
    CFieldWnd* login = form->Field(1);
    // Measured read-only but compared in edit mode below, so the check also requires that
    // switching to edit adds no height. Three lines against one leaves two line spacings.
    const int oneLine = login->height();
    form->ShowRecord(full, true);
    login->SetValue(QStringLiteral("one\ntwo\nthree"));
    Settle();
    EXPECT_EQ(login->height() - oneLine, 2 * QFontMetrics(login->ValueEdit()->font()).lineSpacing());
    // The notes keep room for three lines however short they are.
    form->Notes()->SetValue(QStringLiteral("short"));
    Settle();
    EXPECT_EQ(form->Notes()->ValueEdit()->height(), form->Notes()->ValueHeight(3));
}

TEST_F(RecordFormLayoutTest, AWebLoginWithItsNotesFitsTheDetailsColumnOfADefaultWindow)
{
    auto form = MakeForm(FullWebLogin());
    QScrollArea* scroll = form->findChild<QScrollArea*>();
    for (QWidget* w : std::initializer_list<QWidget*>{form->Field(1), form->Field(2), form->Field(3), form->Notes()}) {
        ASSERT_FALSE(w->isHidden());
        // These are coordinates of the scrolled content, not of the viewport. They tell what is
        // visible only while the scroll bar stands at 0, which the last check confirms.
        const QRect shown(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
        EXPECT_LE(shown.bottom(), scroll->viewport()->height()) << "shows without scrolling";
    }
    EXPECT_EQ(FormScrollBar(*form)->value(), 0);
}

TEST_F(RecordFormLayoutTest, ValuesShowAFrameInEditModeAndTheDescriptionSaysWhatItIs)
{
    auto form = MakeForm(bank);
    const QColor white(255, 255, 255);
    // A frame in white, the colour expected here for read-only values, stands for no visible
    // frame; edit mode is recognised by any other colour.
    EXPECT_EQ(form->Field(1)->ValueEdit()->FrameColor(), white) << "read-only shows text only";
    EXPECT_EQ(form->Description()->ValueEdit()->FrameColor(), white);
    form->ShowRecord(bank, true);
    for (int n = 1; n <= 8; ++n)
        EXPECT_NE(form->Field(n)->ValueEdit()->FrameColor(), white) << n;
    EXPECT_NE(form->Description()->ValueEdit()->FrameColor(), white);
    EXPECT_NE(form->Notes()->ValueEdit()->FrameColor(), white);
    // Showing the edited record again keeps its edit open; Cancel ends it.
    form->CancelEdit();
    EXPECT_EQ(form->Field(1)->ValueEdit()->FrameColor(), white);

    // An empty description names what goes there: value 0's label.
    form->NewRecord();
    EXPECT_TRUE(form->Description()->GetValue().isEmpty());
    EXPECT_EQ(form->Description()->ValueEdit()->placeholderText(), QStringLiteral("Description"));
    CTypeItem* vehicles = TypeNamed(*wallet, QStringLiteral("Vehicles"));
    ASSERT_NE(vehicles, nullptr);
    const int at = form->TypeCombo()->findText(QStringLiteral("Vehicles"));
    ASSERT_GE(at, 0);
    form->TypeCombo()->setCurrentIndex(at);
    // Called directly because QComboBox emits its activated signal only for a choice made by the
    // user, not for setCurrentIndex.
    form->OnTypeChange();
    EXPECT_EQ(form->Description()->ValueEdit()->placeholderText(), QStringLiteral("Make/Model"));
    form->CancelEdit();
}

TEST_F(RecordFormLayoutTest, DisplayFontsComeInThreeSizesFromTheStoredChoice)
{
    struct Case {
        int points, small, large;
    };
    // Sizes are in tenths of a point: small is five sixths of the chosen size and large five
    // quarters, with the fraction dropped. For 9 points that is 75 and 112 (from 112.5); for 10 it
    // is 83 (from 83.3) and 125.
    for (const Case c : {Case{12, 100, 150}, Case{9, 75, 112}, Case{10, 83, 125}, Case{16, 133, 200}}) {
        EXPECT_EQ(CDisplayFonts::SmallTenths(c.points), c.small) << c.points;
        EXPECT_EQ(CDisplayFonts::LargeTenths(c.points), c.large) << c.points;
    }
    CDisplayFonts& fonts = CDisplayFonts::Instance();
    fonts.LoadFromPreferences();
    EXPECT_EQ(fonts.Face(), QStringLiteral("Open Sans")) << "nothing stored";
    EXPECT_EQ(fonts.Size(), 12);
    EXPECT_DOUBLE_EQ(fonts.Small().pointSizeF(), 10.0);
    EXPECT_DOUBLE_EQ(fonts.Normal().pointSizeF(), 12.0);
    EXPECT_DOUBLE_EQ(fonts.Large().pointSizeF(), 15.0);

    SDisplayFont stored;
    // The height is read back as a plain point size: 9 here gives Size() 9, and from it 7.5 and
    // 11.2 points.
    stored.lfHeight = 9;
    const std::u16string face = u"DejaVu Serif";
    std::copy(face.begin(), face.end(), stored.lfFaceName);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetDisplayFont(stored);
    fonts.LoadFromPreferences();
    EXPECT_EQ(fonts.Face(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(fonts.Size(), 9);
    EXPECT_DOUBLE_EQ(fonts.Small().pointSizeF(), 7.5);
    EXPECT_DOUBLE_EQ(fonts.Large().pointSizeF(), 11.2);
}

TEST_F(RecordFormLayoutTest, LabelsValuesAndDescriptionUseTheDisplayFontsAndFollowANewChoice)
{
    auto form = MakeForm(bank);
    CRecordListPane pane(host, wallet);
    pane.InitList();
    CDisplayFonts& fonts = CDisplayFonts::Instance();
    // Asks the shared instance anew on each call, so the same checks serve before and after the
    // change. The list's font is compared by family and size only, not as a whole.
    auto expectFonts = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(form->Field(1)->LabelEdit()->font(), fonts.Small());
        EXPECT_EQ(form->Field(1)->ValueEdit()->font(), fonts.Normal());
        EXPECT_EQ(form->Notes()->ValueEdit()->font(), fonts.Normal());
        EXPECT_EQ(form->Description()->ValueEdit()->font(), fonts.Large());
        EXPECT_EQ(form->LastModifiedLine()->font(), fonts.Small());
        EXPECT_EQ(pane.ListCtrl()->MainFont().family(), fonts.Normal().family());
        EXPECT_DOUBLE_EQ(pane.ListCtrl()->MainFont().pointSizeF(), fonts.Normal().pointSizeF());
    };
    expectFonts("the default choice");
    EXPECT_DOUBLE_EQ(form->Field(1)->ValueEdit()->font().pointSizeF(), 12.0);
    const int rowBefore = form->Field(1)->height();

    // The settings pane stores a new choice and makes the fonts anew.
    fonts.SetDisplayFont(QStringLiteral("DejaVu Sans"), 16);
    Settle();
    expectFonts("a new choice");
    // Literal values are needed here: expectFonts compares widgets with the instance, and would
    // also pass if neither had changed.
    EXPECT_EQ(form->Field(1)->ValueEdit()->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(form->Field(1)->ValueEdit()->font().pointSizeF(), 16.0);
    EXPECT_GT(form->Field(1)->height(), rowBefore) << "rows follow the larger text";
    EXPECT_EQ(form->Field(1)->ValueEdit()->height(), form->Field(1)->ValueHeight(1));
}

TEST_F(RecordFormLayoutTest, TheWheelScrollsTheFormFromAnyOfItsWindows)
{
    // Edit mode shows all eight fields: more than a short window holds.
    auto form = MakeForm(bank, true, {560, 320});
    QScrollBar* bar = FormScrollBar(*form);
    // Without room to scroll the bar would stay at 0 and the checks below would say nothing about
    // the wheel.
    ASSERT_GT(bar->maximum(), 0);
    // A delta of 120 is one notch of a usual wheel, and a negative one scrolls down. sendEvent
    // delivers before it returns, so the bar can be read straight away.
    auto turn = [](QWidget* over, int delta) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent e(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &e);
    };
    turn(form->Field(1)->ValueEdit()->viewport(), -120);
    const int afterValue = bar->value();
    EXPECT_GT(afterValue, 0) << "over a value";
    turn(form->Field(2)->LabelEdit()->viewport(), -120);
    EXPECT_GT(bar->value(), afterValue) << "over a label";
    // Two notches up, because two went down: a single one would only lead back to about
    // afterValue, not below it.
    turn(form->Description()->ValueEdit()->viewport(), 240);
    EXPECT_LT(bar->value(), afterValue) << "over the description, back up";

    // Over a combo the form scrolls and the combo keeps its entry.
    bar->setValue(0);
    const QString category = form->CategoryCombo()->currentText();
    turn(form->CategoryCombo(), -120);
    EXPECT_GT(bar->value(), 0);
    // A plain QComboBox steps to another entry when the wheel turns over it, which would change
    // the record's category during mere scrolling.
    EXPECT_EQ(form->CategoryCombo()->currentText(), category);
    EXPECT_EQ(form->Field(1)->ValueEdit()->verticalScrollBar()->value(), 0) << "the edit itself never scrolls";
}

} // namespace
