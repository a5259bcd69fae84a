// The category and type dialogs and the icon chooser as a person sees them,
// saved into build/gallery/.
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "TypesFixture.h"
#include "views/DefineCategoryDlg.h"
#include "views/DefineTypeDlg.h"
#include "views/EditItemsDlg.h"

namespace {

using TypesGallery = vktest::TypesViewsTest;

// Shows the dialog, waits for its window to be exposed and handles the pending events, so that the
// grab holds a painted window. A failed ASSERT leaves only this helper, and the test goes on with
// the next dialog.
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

TEST_F(TypesGallery, CategoryAndTypeDialogsAndTheIconChooser)
{
    CEditItemsDlg categories(wallet, CBaseItem::kListCategories);
    categories.List()->setCurrentRow(1);
    Shoot(categories, "edit-categories");

    CDefineCategoryDlg category;
    category.SetName("Travel");
    Shoot(category, "define-category");

    CDefineTypeDlg type(wallet, loyalty->GetUID());
    Shoot(type, "define-type");

    CChooseIconDlg chooser(wallet);
    // At 160 by 90 the picture is not square, so the shot shows what the chooser makes of such a
    // shape.
    chooser.AddIconFiles({Picture("sunrise.png", 160, 90, QColor(240, 160, 40))});
    Shoot(chooser, "choose-icon");
}

} // namespace
