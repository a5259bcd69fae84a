// Renders the first-run dialogs and the unlock sheet into build/gallery/.
#include <QDir>
#include <QTabWidget>

#include "cloud/ui/EnterEmailDialog.h"
#include "shell/SetupDialogs.h"
#include "support/QtTestApp.h"
#include "support/TempHome.h"
#include "views/TwoFactorCodeDlg.h"
#include "views/UnlockDlg.h"
#include "views/UpdatePasswordDialog.h"
#include "core/AppPrefMgr.h"

namespace {

// Pending layout and paint events run before the grab, so the picture shows the settled window. A
// picture without detail fails the test but is still saved, since both checks are EXPECTs.
void Shoot(QWidget& w, const QString& name)
{
    w.show();
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(image)) << name.toStdString();
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
    w.hide();
}

TEST(StartupGallery, FirstRunDialogsAndUnlockSheet)
{
    vktest::TempHome home;
    CAppPrefMgr::Options options;
    // Every path counts as not removable, so the pictures do not depend on the drive the tests run
    // from.
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("newcomer@example.com"));
    {
        CEnterEmailDialog email;
        Shoot(email, QStringLiteral("first-run-email"));
        CSetPasswordDialog password(0);
        Shoot(password, QStringLiteral("first-run-set-password"));
        CSetAccountTypeDialog type;
        Shoot(type, QStringLiteral("first-run-account-type"));
        CSetupCompleteDialog complete;
        Shoot(complete, QStringLiteral("first-run-setup-complete"));
        CUnlockDlg unlockText;
        Shoot(unlockText, QStringLiteral("unlock-text"));
        CUnlockDlg unlockPattern;
        // A new sheet is turned to its second tab, the pattern page, before it is shown; the sheet
        // before it keeps the tab it opens with.
        unlockPattern.Tabs()->setCurrentIndex(1);
        Shoot(unlockPattern, QStringLiteral("unlock-pattern"));
        CUpdatePasswordDialog update;
        Shoot(update, QStringLiteral("update-password"));
        CTwoFactorCodeDlg twoFactor;
        Shoot(twoFactor, QStringLiteral("two-factor"));
    }
    // The block above has already destroyed the dialogs, so none of them outlives the preferences
    // instance released here.
    CAppPrefMgr::SetInstance(nullptr);
}

} // namespace
