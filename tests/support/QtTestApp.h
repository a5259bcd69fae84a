// Widget tests need one QApplication for the whole test program. Including
// this header in one file of a test folder registers it; it is made before
// the first test and destroyed after the last.
#pragma once

#include <QApplication>
#include <QImage>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace vktest {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "vk_widget_tests";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

// The build folder's "bin", where the program and its icon folders live.
inline QString BinDir() { return QStringLiteral(VK_TEST_BINARY_DIR "/bin"); }

// True on the thread the application object lives on.
inline bool OnGuiThread() { return QThread::currentThread() == qApp->thread(); }

// True when the image has pixels of more than one colour.
inline bool HasDetail(const QImage& image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace vktest
