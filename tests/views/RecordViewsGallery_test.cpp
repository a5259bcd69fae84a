// The records view as a person sees it, read-only and in edit mode, saved
// into build/gallery/.
#include <QDir>
#include <QHBoxLayout>
#include <QTest>

#include "controls/ResourceImageList.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordListPane.h"

namespace {

using RecordViewsGallery = vktest::RecordViewsTest;

// Shows the widget, waits for the window to be exposed and runs the pending events, so that layout
// and painting are done before the grab. The ASSERT leaves only this helper: after a failed wait
// the calling test still goes on to its next shot.
void Shoot(QWidget& w, const char* name)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w)) << name;
    QCoreApplication::processEvents();
    const QImage img = w.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(img)) << name;
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(img.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) << name;
}

TEST_F(RecordViewsGallery, RecordsViewReadOnlyAndEditing)
{
    QWidget view;
    view.resize(900, 640);
    auto* row = new QHBoxLayout(&view);
    auto* pane = new CRecordListPane(host, wallet);
    auto* form = new CRecordDetailsForm(host, wallet);
    CResourceImageList icons64(64);
    icons64.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/64px"), true);
    form->SetIcons(&icons64);
    // The stretch factors share the width 2 to 3, so of 900 pixels the list gets roughly 360 and
    // the form 540, less margins and spacing.
    row->addWidget(pane, 2);
    row->addWidget(form, 3);
    pane->InitList();
    form->ShowRecord(bank, false);
    Shoot(view, "records-view-read-only");
    // The same window is used again, now with another record and the editing flag set.
    form->ShowRecord(ferry, true);
    Shoot(view, "records-view-edit");
}

} // namespace
