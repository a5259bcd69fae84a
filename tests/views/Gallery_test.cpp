// Renders every control and a sample of the icons into build/gallery/ so that
// anyone can look at them; each picture must show something.
#include "support/QtTestApp.h"

#include "shell/AboutDlg.h"
#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"
#include "controls/ColoredButton.h"
#include "controls/IconListBox.h"
#include "controls/IconListCtrl.h"
#include "shell/InfoBar.h"
#include "controls/ProgressDlg.h"
#include "controls/ResourceImageList.h"
#include "controls/Separator.h"
#include "controls/ToggleButton.h"
#include "controls/VellComboBox.h"
#include "controls/VellDialogEx.h"
#include "controls/VellEditCtrl.h"
#include "shell/VellRibbonBar.h"
#include "shell/VellSplitterWnd.h"
#include "controls/GraphCtrl.h"
#include "controls/MyListBox.h"
#include "views/PatternLockCtrl.h"
#include "controls/PercentIndicator.h"
#include "views/PngButton.h"
#include "views/SearchEdit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Builds widgets with sample content, renders them off their own paint code and saves each picture
// as a PNG in one folder under the test build directory. Most tests lay out a page or dialog, put
// it in the state to be seen and hand it to Shoot, which shows, grabs, checks and saves it. The
// combo box items and the icon sheet are painted straight into an image instead and go through the
// same check. The pictures are compared with nothing; a test fails only if a step fails or a
// picture lacks detail.
QString GalleryDir()
{
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

// Shows the widget, saves what it looks like and checks the picture.
void Shoot(QWidget& w, const char* name)
{
    // The grab waits until the window is exposed and pending events are handled, so that layout
    // and size changes have taken effect. An ASSERT that fails in here leaves only this function;
    // the calling test goes on to its next picture.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w)) << name;
    QCoreApplication::processEvents();
    const QImage img = w.grab().toImage();
    ASSERT_FALSE(img.isNull()) << name;
    EXPECT_TRUE(vktest::HasDetail(img)) << name;
    EXPECT_TRUE(img.save(GalleryDir() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) << name;
}

// Without a parent the caller owns the page; a layout or splitter that takes it in becomes
// responsible for it.
QWidget* Page(QWidget* parent = nullptr)
{
    auto* page = new QWidget(parent);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    // A child widget doesn't paint its palette's window colour by itself. Without this the white
    // would be lost once the page sits inside another widget.
    page->setAutoFillBackground(true);
    return page;
}

TEST(Gallery, Buttons)
{
    // The widgets below are made without a parent. Adding their rows to the page's layout makes
    // them children of the page, so this one pointer frees them all.
    std::unique_ptr<QWidget> page(Page());
    auto* layout = new QVBoxLayout(page.get());
    auto* row1 = new QHBoxLayout;
    auto* next = new CColorBGButton;
    next->setText(QStringLiteral("NEXT"));
    next->setFixedSize(110, 32);
    auto* off = new CColorBGButton;
    off->setText(QStringLiteral("SIGN IN"));
    off->setFixedSize(110, 32);
    // Disabled, to put that look beside the enabled button of the same class.
    off->setEnabled(false);
    auto* grey = new CColorBGButton(QColor(160, 170, 180), QColor(245, 245, 245));
    grey->setText(QStringLiteral("CANCEL"));
    grey->setFixedSize(110, 32);
    row1->addWidget(next);
    row1->addWidget(off);
    row1->addWidget(grey);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    for (const char* t : {"Copy", "Generate", "Mask", "Attach File"}) {
        auto* b = new CColoredButton;
        b->SetFaceColor(QColor(250, 250, 250));
        b->SetTextHotColor(QColor(50, 50, 230));
        b->setText(QString::fromLatin1(t));
        b->setFixedHeight(26);
        row2->addWidget(b);
    }
    layout->addLayout(row2);

    auto* row3 = Page();
    // This replaces the white palette from Page with one derived from a single colour. The
    // automatic background fill stays on, so the row shows as a tinted band.
    row3->setPalette(QPalette(QColor(225, 233, 241)));
    auto* r3 = new QHBoxLayout(row3);
    r3->setContentsMargins(0, 0, 0, 0);
    auto* select = new CToggleButton(343, 344);
    select->setText(QStringLiteral("Select"));
    auto* sort = new CToggleButton(346, 347);
    sort->setText(QStringLiteral("Sort"));
    // One toggle is left in its initial state and the other is set to 1, so both looks are in the
    // picture.
    sort->SetState(1);
    r3->addWidget(select);
    r3->addStretch(1);
    r3->addWidget(sort);
    layout->addWidget(row3);

    auto* row4 = new QHBoxLayout;
    row4->setSpacing(0);
    const std::pair<int, const char*> tools[] = {
        {434, "Select All"}, {345, "Share"}, {341, "Move"}, {339, "Delete"}, {340, "Duplicate"}, {355, "Make Local"}};
    for (const auto& [img, text] : tools) {
        auto* b = new CPngButton;
        b->SetImages(img, img, QColor(0, 0, 0));
        b->setText(QString::fromLatin1(text));
        b->setFixedHeight(30);
        row4->addWidget(b);
    }
    layout->addLayout(row4);
    page->resize(560, 170);
    Shoot(*page, "buttons");
}

TEST(Gallery, FormControls)
{
    CVellDialogEx dlg;
    dlg.setWindowTitle(QStringLiteral("Record"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* search = new CSearchEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setText(QStringLiteral("bank"));
    layout->addWidget(search);
    auto* sep = new CSeparator(&dlg);
    sep->setFixedHeight(6);
    layout->addWidget(sep);
    auto* combo = new CVellComboBox;
    combo->SetOwnerDrawn(true);
    combo->addItems({QStringLiteral("Personal"), QStringLiteral("Business")});
    layout->addWidget(combo);
    // The holder has no layout, so the positions given to the two edit controls by hand stay as
    // they are. Its fixed height keeps room for them in the dialog's own layout.
    auto* holder = new QWidget;
    holder->setFixedHeight(120);
    auto* label = new CVellEditCtrl(holder);
    label->SetReadOnlyFlag(true);
    label->SetText(QStringLiteral("URL"));
    label->setGeometry(0, 4, 80, 30);
    auto* value = new CVellEditCtrl(holder);
    value->EnableLinkEvents();
    value->SetHighlight(true);
    value->setGeometry(90, 4, 260, 30);
    value->SetText(QStringLiteral("Sign in at https://www.example.com/login\nor mail help@example.com"));
    layout->addWidget(holder);
    dlg.resize(380, 260);
    Shoot(dlg, "form-controls");

    // The owner-drawn list of the combo box, one item selected.
    QImage items(200, 120, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it must be filled before anything is drawn on it.
    items.fill(Qt::white);
    QPainter p(&items);
    CVellComboBoxDelegate delegate;
    // Each item gets a hand-made style option: item 0 covers y 0 to 59 unselected, item 1 covers y
    // 60 to 119 selected. The combo box only supplies the model.
    for (int i = 0; i < 2; ++i) {
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, i * 60, 200, 60);
        opt.state = i == 1 ? QStyle::State_Selected : QStyle::State_None;
        delegate.paint(&p, opt, combo->model()->index(i, 0));
    }
    // Painting has to be finished before the image is checked and saved.
    p.end();
    EXPECT_TRUE(vktest::HasDetail(items));
    EXPECT_TRUE(items.save(GalleryDir() + QStringLiteral("/combo-items.png")));
}

// The main window as its parts make it: ribbon, caption bar, navigation,
// record list and a details area.
TEST(Gallery, MainWindowParts)
{
    // Both icon lists are declared before the window because the views in it are given their
    // addresses. Locals are destroyed in reverse order, so the views go first.
    CResourceImageList icons48(48);
    ASSERT_EQ(icons48.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/48px"), true), 330);
    CResourceImageList nav(48);
    for (int id : {392, 385, 391, 390, 386, 387, 388})
        ASSERT_TRUE(nav.AddFromResource(id, id));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vellkeep"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* ribbon = new CVellRibbonBar;
    CResourceImage button;
    ASSERT_TRUE(button.LoadFromResource(QStringLiteral("app-button"), 0, 45));
    ribbon->SetApplicationImage(button.GetImage());
    layout->addWidget(ribbon);
    auto* info = new CInfoBar;
    info->SetMessage(QStringLiteral("Web Logins"));
    info->SetButtonText(QStringLiteral("  Add Record "));
    layout->addWidget(info);

    auto* splitter = new CVellSplitterWnd;
    auto* navigation = new CIconListBox;
    navigation->SetIcons(&nav, &nav);
    const char* entries[] = {"Vellkeeper", "Dashboard", "Vellkeep Backup", "Settings", "Edit Categories",
                             "Edit Types", "Help Center", "Lock Now"};
    // Seven navigation icons were loaded, with positions 0 to 6. The eighth entry, "Lock Now",
    // would be past the end at 7, so it uses position 0 again.
    for (int i = 0; i < 8; ++i)
        navigation->AddItem(QString::fromLatin1(entries[i]), i == 7 ? 0 : i);
    navigation->setCurrentRow(0);
    splitter->ReplaceView(0, navigation, 190);

    auto* records = new CIconListCtrl;
    auto* model = new QStandardItemModel(records);
    // Joins the three texts of a row into one string, for example title, type and category of
    // "Travel card". The character must not occur in the texts themselves.
    const QChar sep(0x00AF);
    const std::tuple<int, const char*, const char*, const char*> rows[] = {
        {2, "Household account", "Bank Accounts", "Personal"},
        {3, "Travel card", "Credit Cards", "Personal"},
        {21, "Mail server", "Servers", "Business"},
        {16, "Airline miles", "Frequent Flyer", "Personal"},
        {14, "Family car", "Vehicles", "Personal"},
        {24, "Passport", "Identification", "Personal"},
        {70, "Savings at chase", "Web Logins", "Personal"},
        {129, "Google Play", "Web Logins", "Business"},
    };
    for (const auto& [icon, title, type, category] : rows) {
        auto* item = new QStandardItem(QString::fromLatin1(title) + sep + QString::fromLatin1(type) + sep +
                                       QString::fromLatin1(category));
        item->setData(icon, CIconListCtrl::IconIdRole);
        item->setData(QByteArray(title), CIconListCtrl::KeyRole);
        model->appendRow(item);
    }
    // The model comes before the current index, since setting a model gives the view a new
    // selection model and drops the old one. The view doesn't own its model, which is why the
    // model was made with the view as parent.
    records->setModel(model);
    records->SetIcons(&icons48);
    records->SetRowLines(3);
    records->setCurrentIndex(model->index(1, 0));
    records->ToggleCheckMode();
    // Rows count from 0, so the checked ones are "Mail server" and "Family car", while "Travel
    // card" in row 1 is the current one. This shows current and checked rows side by side.
    records->ToggleCheck(2);
    records->ToggleCheck(4);
    splitter->ReplaceView(1, records, 300);

    auto* details = Page();
    auto* dl = new QVBoxLayout(details);
    auto* title = new QLabel(QStringLiteral("Travel card"));
    title->setFont(CAppMetrics::AppFont(14));
    dl->addWidget(title);
    auto* save = new CColorBGButton;
    save->setText(QStringLiteral("Save"));
    save->setFixedSize(90, 30);
    dl->addWidget(save);
    dl->addStretch(1);
    splitter->ReplaceView(2, details, 400);
    // The stretch factor gives the splitter the height that the ribbon and the caption bar leave.
    layout->addWidget(splitter, 1);
    window.resize(980, 620);
    // The widths add up to the window's 980 and take the place of the 190, 300 and 400 passed to
    // ReplaceView, so they are set after the resize.
    splitter->setSizes({190, 330, 460});
    Shoot(window, "main-window");
}

TEST(Gallery, DialogsAndLists)
{
    CAboutDlg about;
    Shoot(about, "about");

    CProgressDlg progress;
    progress.SetText(QStringLiteral("Checking for duplicate records..."));
    // Shoot takes a single picture, so the dialog is moved on by hand before the call.
    for (int i = 0; i < 40; ++i)
        progress.Tick();
    Shoot(progress, "progress");

    CMyListBox shares;
    shares.AddSummary(QStringLiteral("ann@example.com"), 3, QStringLiteral("Jan 05, 2024 04:15 PM"));
    shares.AddSummary(QStringLiteral("bob@example.org"), 12, QStringLiteral("Feb 11, 2024 09:02 AM"));
    shares.setCurrentRow(0);
    shares.resize(320, 150);
    Shoot(shares, "shared-records");
}

TEST(Gallery, PatternAndCharts)
{
    QWidget page;
    page.resize(560, 240);
    // Declared after the page it is created on, so it is destroyed first.
    CPatternLockCtrl pattern;
    pattern.Create(&page, QRect(10, 10, 200, 200), 1190);
    // Sends a mouse event to the centre of a dot. Qt wants the button that changed and the buttons
    // held apart: a press has left for both, a move has none changed but left held, and a release
    // has left changed and none held.
    auto send = [&](QEvent::Type t, int dot) {
        const QPoint p = pattern.DotCentre(dot);
        QMouseEvent e(t, QPointF(p), pattern.mapToGlobal(QPointF(p)),
                      t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pattern, &e);
    };
    // One unbroken stroke through dots 0, 1, 2, 4 and 6, released where the last move ended. The
    // pattern is therefore complete when the page is shot.
    send(QEvent::MouseButtonPress, 0);
    for (int d : {1, 2, 4, 6})
        send(QEvent::MouseMove, d);
    send(QEvent::MouseButtonRelease, 6);
    auto* graph = new CGraphCtrl(&page);
    graph->setGeometry(220, 10, 240, 150);
    graph->SetData({12, 40, 35, 60, 44, 71}, {"Aug", "Sep", "Oct", "Nov", "Dec", "Jan"});
    int x = 220;
    // The rings are 60 wide and start at x 220, 300 and 380, which leaves 20 pixels between them.
    // At y 170 they sit just below the chart, which ends at 160.
    for (const auto& [pct, n] : {std::pair{25, 4}, std::pair{60, 9}, std::pair{100, 15}}) {
        auto* ring = new CPercentIndicator(&page);
        ring->setGeometry(x, 170, 60, 60);
        ring->SetPercentage(pct);
        ring->SetNumber(n);
        x += 80;
    }
    Shoot(page, "pattern-and-charts");

    // A wallet of 10,000 records: the value labels a label's height apart.
    CGraphCtrl large;
    large.resize(240, 150);
    large.SetData({2400, 5100, 6900, 8800, 9600, 10000}, {"Aug", "Sep", "Oct", "Nov", "Dec", "Jan"});
    Shoot(large, "chart-10000-records");
}

TEST(Gallery, IconSample)
{
    CResourceImageList icons(48);
    ASSERT_EQ(icons.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/48px"), true), 330);
    // The default types' icons, then every seventh icon.
    QList<int> ids = {2, 3, 9, 10, 14, 16, 18, 21, 22, 24, 29, 31, 32, 34, 35, 0};
    // Adds 36, 43 and so on up to 323, which is 42 icons. The list above holds only ids below 36,
    // so no icon appears twice.
    for (int id = 36; id < 330; id += 7)
        ids << id;
    const int cols = 16;
    // The row count is rounded up so that a part-filled last row still fits: 58 icons give (58 +
    // 15) / 16 = 4 rows, a sheet of 896 x 224.
    QImage sheet(cols * 56, static_cast<int>((ids.size() + cols - 1) / cols) * 56, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int i = 0; i < ids.size(); ++i) {
        const CResourceImage* img = icons.FindById(ids[i]);
        ASSERT_NE(img, nullptr) << ids[i];
        // Cells are 56 pixels apart and the box drawn in is 54, leaving a gap of 2. Icon 17 is in
        // column 1 of row 1, from (56, 56) to (110, 110).
        img->Draw(p, (i % cols) * 56, (i / cols) * 56, (i % cols) * 56 + 54, (i / cols) * 56 + 54);
    }
    p.end();
    EXPECT_TRUE(vktest::HasDetail(sheet));
    EXPECT_TRUE(sheet.save(GalleryDir() + QStringLiteral("/icons.png")));
}

} // namespace
