// The main window as a person sees it, saved into build/gallery/.
#include "FrameFixture.h"

#include <QDir>
#include <QImage>

using namespace frametest;

TEST_F(FrameTest, MainWindowPicture)
{
    CMainFrame& f = MakeFrame();
    f.resize(1200, 760);
    QApplication::processEvents();
    const QImage picture = f.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(picture));
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/main-frame.png")));
}
