// The records view at the smallest window the frame allows: every control
// keeps its text and its place, whatever list width was stored; and the
// pictures of the records view at the default and the minimum size.
#include "RecordsFrameFixture.h"

#include <QImage>
#include <QLabel>
#include <map>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QTest>

#include "controls/AppMetrics.h"
#include "controls/DisplayFonts.h"
#include "controls/ColorBGButton.h"
#include "controls/ColoredButton.h"
#include "controls/ResourceImageList.h"
#include "controls/ToggleButton.h"
#include "controls/VellComboBox.h"
#include "shell/AnchorPane.h"
#include "shell/VellSplitterWnd.h"
#include "views/FieldWnd.h"
#include "views/PngButton.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordToolbar.h"
#include "views/SearchEdit.h"
#include "views/UpdatePasswordDialog.h"

using namespace frametest;

namespace {

class RecordsViewSizesTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        icons64.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/64px"), true);
    }

    CMainFrame& MakeFrameWithIcons()
    {
        CMainFrame& f = MakeFrame();
        f.SetRecordIcons(&icons, &icons64);
        f.ShowRecordsView(0); // the view made again with both icon sets
        Settle();
        return f;
    }

    void ResizeTo(const QSize& size)
    {
        frame->resize(size);
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // The text a combo shows fits the room its face has for text.
    static void ExpectWholeText(const QComboBox* combo, const char* name)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.frame = true;
        option.currentText = combo->currentText();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(combo->currentText()))
            << name << " shows \"" << combo->currentText().toStdString() << "\" cut, " << combo->width() << " px";
    }

    // The widget lies wholly inside `within`, at its full hinted width.
    static void ExpectWhole(const QWidget* w, const QWidget* within, const char* name)
    {
        ASSERT_FALSE(w->isHidden()) << name;
        const QRect r(w->mapTo(within, QPoint(0, 0)), w->size());
        EXPECT_TRUE(within->rect().contains(r)) << name;
        EXPECT_GE(w->width(), w->sizeHint().width()) << name;
    }

    void ExpectEveryControlUsable(bool edit)
    {
        SCOPED_TRACE(edit ? "edit mode" : "read-only");
        CRecordListPane* list = List();
        CRecordDetailsForm* form = frame->RecordsView()->Form();
        EXPECT_GE(frame->width(), frame->minimumWidth());

        CSearchEdit* search = list->SearchBox();
        const QFontMetrics metrics(search->font());
        EXPECT_GE(search->width(), metrics.horizontalAdvance(search->placeholderText()) + 3 * metrics.height())
            << "the search box keeps room for its cue and the clear button";
        EXPECT_GE(search->width(), 12 * metrics.averageCharWidth()) << "and for a dozen typed characters";
        ExpectWhole(list->SelectToggle(), list, "Select");
        ExpectWhole(list->SortToggle(), list, "Sort");
        ExpectWholeText(list->CategoryCombo(), "category filter");
        ExpectWholeText(list->TypeCombo(), "type filter");
        EXPECT_TRUE(list->rect().contains(QRect(list->TypeCombo()->pos(), list->TypeCombo()->size())));

        // The details column keeps its share of the formula, and its rows
        // and toolbar show whole.
        EXPECT_GE(form->width(), CAppMetrics::ScaledX(500));
        QWidget* content = form->findChild<QScrollArea*>()->widget();
        CFieldWnd* password = form->Field(2);
        for (QWidget* b : std::initializer_list<QWidget*>{password->CopyButton(), password->GenerateButton(),
                                                          password->MaskButton()})
            ExpectWhole(b, content, "a field's button");
        ExpectWhole(form->CategoryCombo(), content, "the form's category");
        ExpectWholeText(form->CategoryCombo(), "the form's category");
        ExpectWholeText(form->TypeCombo(), "the form's type");
        CRecordToolbar* bar = form->Toolbar();
        const auto buttons = edit ? std::vector<QWidget*>{bar->SaveButton(), bar->CancelButton()}
                                  : std::vector<QWidget*>{bar->DuplicateButton(), bar->ShareButton(),
                                                          bar->TrashButton()};
        for (QWidget* b : buttons)
            ExpectWhole(b, form, "a toolbar button");
    }

    void Shoot(const QString& name)
    {
        QApplication::processEvents();
        const QImage picture = frame->grab().toImage();
        EXPECT_TRUE(vktest::HasDetail(picture)) << name.toStdString();
        const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
        QDir().mkpath(dir);
        EXPECT_TRUE(picture.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    CResourceImageList icons64{64};
};

TEST_F(RecordsViewSizesTest, EveryControlStaysUsableAtTheMinimumWindowSize)
{
    // Nothing stored; a narrow list width stored by an earlier run; a list
    // dragged wider in this one.
    struct Case {
        const char* name;
        int storedList;
        int dragBy;
    };
    for (const Case c : {Case{"default widths", 0, 0}, Case{"a narrow stored list", 120, 0},
                         Case{"a list dragged wider", 0, 80}}) {
        SCOPED_TRACE(c.name);
        Prefs()->SetSplitterWidths(0, c.storedList);
        CMainFrame& f = MakeFrame();
        if (c.dragBy) {
            const QList<int> sizes = f.InnerSplitter()->sizes();
            f.InnerSplitter()->setSizes({sizes[0] + c.dragBy, sizes[1] - c.dragBy});
            emit f.InnerSplitter()->splitterMoved(sizes[0] + c.dragBy, 1);
            QApplication::processEvents();
        }
        ResizeTo(QSize(0, 0)); // as small as the frame lets it be
        EXPECT_EQ(f.size(), f.minimumSize());
        f.RecordsView()->Form()->ShowRecord(bank, false);
        QApplication::processEvents();
        ExpectEveryControlUsable(false);
        f.RecordsView()->Form()->ShowRecord(bank, true);
        QApplication::processEvents();
        ExpectEveryControlUsable(true);
        f.RecordsView()->Form()->CancelEdit();
        frame.reset();
    }
}

// The smallest window is the parts' own least widths with every control
// usable, whatever list width was stored; a wider window widens the list with the
// details, so that names cut in the list come whole, and a narrower one
// gives the list back.
TEST_F(RecordsViewSizesTest, TheWindowFitsASmallScreenAndTheListGrowsWithIt)
{
    Prefs()->SetSplitterWidths(0, 520); // a wide list stored by an earlier run
    CMainFrame& f = MakeFrameWithIcons();
    // The least width is the parts' own least widths: the navigation's
    // entries, the list's controls and the details' 500 pixels, not the
    // stored list width.
    const int navigation = f.NavigationPane()->GetMinWidth();
    EXPECT_EQ(f.minimumWidth(), navigation + List()->minimumSizeHint().width() + CAppMetrics::ScaledX(500) + 10);
    EXPECT_LT(f.minimumWidth(), navigation + 520 + CAppMetrics::ScaledX(500) + 10);
    const int least = f.minimumWidth();
    // A 1024 by 600 screen holds it, with room for the window's frame and
    // title bar.
    EXPECT_LE(least, 1024 - 16);
    EXPECT_LE(f.minimumHeight(), 600 - 40);
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"smallest", QSize(least, 600)}, {"1600x900", QSize(1600, 900)}, {"back to smallest", QSize(least, 600)}};
    int listAtSmall = 0;
    List()->RefillAndSelect(bank);
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        ResizeTo(s.size);
        EXPECT_EQ(f.width(), s.size.width());
        ASSERT_EQ(f.RecordsView()->Form()->GetShownRecord(), bank);
        ExpectEveryControlUsable(false);
        const int listWidth = f.InnerSplitter()->sizes().first();
        if (s.size.width() == least) {
            EXPECT_EQ(f.OuterSplitter()->sizes().first() + listWidth + f.GetDetailsPaneWidth() + 10, f.width());
            if (listAtSmall) {
                EXPECT_NEAR(listWidth, listAtSmall, 2) << "a narrower window gives the list back";
            }
            listAtSmall = listWidth;
        } else {
            EXPECT_GE(listWidth, listAtSmall + 150) << "a window over 500 px wider widens the list";
        }
        Shoot(QStringLiteral("records-view-%1").arg(QString::fromLatin1(s.name).replace(u' ', u'-')));
    }
    ResizeTo(QSize(1024, 600));
    ExpectEveryControlUsable(false);
    Shoot(QStringLiteral("records-view-1024x600"));
}

TEST_F(RecordsViewSizesTest, PicturesOfTheRecordsViewAtTheDefaultAndTheMinimumSize)
{
    // A web login with everything a person fills in, shown first.
    CRecord* full = Find(bank);
    full->SetValueText(3, QStringLiteral("https://harbor-bank.example.com/login"));
    full->SetNotesText(QStringLiteral("Branch: Quay Street\nAdvisor: M. Ortega\nCard PIN is not kept here."));
    ASSERT_TRUE(wallet->UpdateRecord(full));
    CMainFrame& f = MakeFrameWithIcons();
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"default", QSize(1200, 760)}, {"minimum", QSize(0, 0)}};
    List()->RefillAndSelect(bank);
    for (const auto& s : sizes) {
        ResizeTo(s.size);
        CRecordDetailsForm* form = f.RecordsView()->Form();
        form->ShowRecord(bank, false);
        Shoot(QStringLiteral("records-view-%1-read-only").arg(QLatin1String(s.name)));
        form->ShowRecord(bank, true);
        Shoot(QStringLiteral("records-view-%1-edit").arg(QLatin1String(s.name)));
        form->CancelEdit();
    }
}

// The display font reaches every text the window shows: each widget with a
// text of its own (labels, buttons, boxes, the filters, the navigation, the
// toolbar, a dialog's labels) grows with an 18 point choice and comes back at
// 12, the window's least width follows and every control stays usable at it.
TEST_F(RecordsViewSizesTest, TheDisplayFontReachesEveryTextOfTheWindow)
{
    CMainFrame& f = MakeFrameWithIcons();
    List()->RefillAndSelect(bank);
    ResizeTo(QSize(1200, 760));
    f.RecordsView()->Form()->ShowRecord(bank, false);
    Settle();
    struct SFontBack {
        ~SFontBack() { CDisplayFonts::Instance().SetDisplayFont(CAppMetrics::AppFontFamily(), 12); }
    } back;
    const auto describe = [](QWidget* w) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        return std::string(w->metaObject()->className()) + " \"" + text.left(30).toStdString() + "\"";
    };
    // Every visible widget that shows a text of its own, with its size.
    const auto textSizes = [](QWidget* top) {
        std::map<QWidget*, double> sizes;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(top))
                continue;
            const auto* label = qobject_cast<QLabel*>(w);
            const auto* button = qobject_cast<QAbstractButton*>(w);
            if ((label && !label->text().isEmpty() && label->pixmap().isNull()) ||
                (button && !button->text().isEmpty()) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QComboBox*>(w))
                sizes[w] = w->font().pointSizeF();
        }
        return sizes;
    };
    CUpdatePasswordDialog dialog(&f);
    dialog.show();
    const std::map<QWidget*, double> atDefault = textSizes(&f);
    const std::map<QWidget*, double> dialogAtDefault = textSizes(&dialog);
    ASSERT_GT(atDefault.size(), 20u);
    const int leastAtDefault = f.minimumWidth();

    CDisplayFonts::Instance().SetDisplayFont(CAppMetrics::AppFontFamily(), 18);
    Settle();
    for (const auto& [sizes, top] : {std::pair{&atDefault, static_cast<QWidget*>(&f)}, {&dialogAtDefault, &dialog}})
        for (const auto& [w, size] : *sizes)
            EXPECT_GE(w->font().pointSizeF(), size * 1.4) << describe(w) << " kept its size at 18 points";
    EXPECT_GT(f.minimumWidth(), leastAtDefault) << "the least width follows the larger texts";
    Shoot(QStringLiteral("records-view-18pt-default"));
    ResizeTo(QSize(0, 0));
    EXPECT_EQ(f.size(), f.minimumSize());
    ExpectEveryControlUsable(false);
    Shoot(QStringLiteral("records-view-18pt-minimum"));
    dialog.grab().toImage().save(QStringLiteral(VK_TEST_BINARY_DIR "/gallery/update-password-18pt.png"));

    CDisplayFonts::Instance().SetDisplayFont(CAppMetrics::AppFontFamily(), 12);
    Settle();
    for (const auto& [w, size] : atDefault)
        EXPECT_EQ(w->font().pointSizeF(), size) << describe(w) << " after the font came back to 12 points";
    EXPECT_EQ(f.minimumWidth(), leastAtDefault);
}

} // namespace
