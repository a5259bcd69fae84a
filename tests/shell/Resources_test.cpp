// The program's own resources: icon folders, named images, the string table,
// the prompts service, icon lists and image placement.
#include "support/QtTestApp.h"

#include "res/Prompts.h"
#include "res/Resources.h"
#include "res/StringTable.h"
#include "shell/LockSound.h"
#include "shell/QtGuiServices.h"
#include "controls/ResourceImage.h"
#include "controls/ResourceImageList.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <thread>

namespace {

TEST(IconFolders, HoldEveryBuiltInIconAtBothSizesAsValidPng)
{
    for (int size : {48, 64}) {
        const QString dir = vktest::BinDir() + QStringLiteral("/icons/%1px").arg(size);
        ASSERT_EQ(QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 330) << dir.toStdString();
        for (int id = 0; id < 330; ++id) {
            QImageReader reader(dir + QStringLiteral("/%1.png").arg(id));
            ASSERT_EQ(reader.format(), QByteArray("png")) << id;
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull()) << id;
            EXPECT_EQ(img.size(), QSize(size, size)) << id;
            EXPECT_TRUE(vktest::HasDetail(img)) << id;
        }
    }
}

TEST(IconFolders, LoadInIdOrderSoThatPositionEqualsId)
{
    CResourceImageList list(48);
    ASSERT_EQ(list.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/48px"), true), 330);
    for (int pos : {0, 1, 2, 9, 10, 11, 99, 100, 101, 329}) {
        ASSERT_NE(list.GetImageAt(pos), nullptr);
        EXPECT_EQ(list.GetImageAt(pos)->GetId(), pos);
    }
}

TEST(NamedImages, EveryImageThePartsNameLoads)
{
    const int ids[] = {339, 340, 341, 343, 344, 345, 346, 347, 355, 356, 368, 374, 375, 376, 377, 378, 379,
                       385, 386, 387, 388, 390, 391, 392, 412, 413, 415, 416, 417, 418, 422, 423, 424, 426,
                       427, 428, 430, 434};
    for (int id : ids) {
        CResourceImage img;
        ASSERT_TRUE(img.LoadFromResource(id, id, 24)) << id;
        EXPECT_TRUE(vktest::HasDetail(img.GetImage())) << id;
    }
    for (const char* name : {"app-icon", "app-button", "two-factor"}) {
        CResourceImage img;
        EXPECT_TRUE(img.LoadFromResource(QString::fromLatin1(name), 0, 32)) << name;
    }
    CResourceImage missing;
    EXPECT_FALSE(missing.LoadFromResource(9999, 1, 24));
    QPainter idle;
    EXPECT_FALSE(missing.Draw(idle, 0, 0, 10, 10));
}

TEST(NamedImages, LockSoundIsAShortPcmWave)
{
    const QByteArray wav = vk::LoadResourceBytes(QStringLiteral(":/WAVE/370"));
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(wav.mid(8, 4), QByteArray("WAVE"));
    EXPECT_LT(wav.size(), 64 * 1024);
}

TEST(LockSound, IsSilentRatherThanFailingWithoutAudioOutput)
{
    // Either it plays or, with no output device, quietly does nothing.
    const bool played = CLockSound::Play();
    EXPECT_EQ(played, CLockSound::HasAudioOutput());
    // Its player was loaded for it (the program finds the module beside it,
    // a test program on its library path), not found missing and skipped.
    void* const module = ::dlopen("libvklocksound.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr);
    if (module)
        ::dlclose(module);
}

TEST(StringTable, GivesTheTextsAsTheProgramShowsThem)
{
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {33, "Internal 'icons' folder missing. Please run Vellkeep installer again."},
        {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {128, "Vellkeep"},
        {264, "Deleting a type will cause all records with that type to be\nmoved to the Unfiled type.\n\n"
              "Are you sure you want to do this?"},
        {32800, "\"An error occurred while communicating with the server. Please check your network and try "
                "resending the authentication code again."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStringTable::Get(c.id), QString::fromUtf8(c.text)) << c.id;
    // Message 47 ends where the support address is appended.
    EXPECT_TRUE(CStringTable::Get(47).endsWith(QStringLiteral("send an email to ")));
    EXPECT_TRUE(CStringTable::Get(47).contains(QLatin1Char('\n')));
    EXPECT_FALSE(CStringTable::Has(20));
    EXPECT_TRUE(CStringTable::Get(20).isEmpty());
}

TEST(Prompts, ScriptedServiceRecordsAndAnswersThenRestoresTheSilentOne)
{
    {
        CScriptedPrompts prompts;
        prompts.QueueAnswer(kPromptYes);
        EXPECT_EQ(vk::ShowMessage(13, EPromptButtons::YesNo, EPromptIcon::Question), kPromptYes);
        // An empty queue answers as if the user closed the box.
        EXPECT_EQ(vk::ShowMessage(17, EPromptButtons::YesNo), kPromptNo);
        EXPECT_EQ(vk::ShowText(QStringLiteral("Done"), EPromptButtons::OkCancel), kPromptCancel);
        const auto shown = prompts.Shown();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].text, CStringTable::Get(13));
        EXPECT_EQ(shown[0].caption, QStringLiteral("Vellkeep"));
        EXPECT_EQ(shown[0].icon, EPromptIcon::Question);
        EXPECT_EQ(shown[2].text, QStringLiteral("Done"));
    }
    EXPECT_EQ(vk::ShowMessage(13, EPromptButtons::YesNo), kPromptNo);
}

TEST(Prompts, ScriptedServiceTakesPromptsFromWorkerThreads)
{
    CScriptedPrompts prompts;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([] {
            for (int j = 0; j < 25; ++j)
                vk::ShowMessage(48);
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(prompts.Shown().size(), 100u);
}

class IconFolderFixture : public ::testing::Test {
protected:
    void Write(const QString& name, int size = 20)
    {
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(QColor(10, 20, 30));
        ASSERT_TRUE(img.save(dir.filePath(name), "PNG"));
    }
    QTemporaryDir dir;
};

TEST_F(IconFolderFixture, FilesAreKeyedByTheNumberTheirNameStartsWith)
{
    // Names written in an order a directory might list them in.
    for (const char* n : {"12.png", "3.PNG", "1001.png", "331.png", "0.png", "100.png"})
        Write(QString::fromLatin1(n));
    QFile text(dir.filePath(QStringLiteral("7.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    QDir(dir.path()).mkdir(QStringLiteral("8.png")); // a folder is not an icon

    CResourceImageList list(48);
    EXPECT_EQ(list.LoadFolder(dir.path(), true), 6);
    QList<int> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids << list.GetImageAt(i)->GetId();
    EXPECT_EQ(ids, (QList<int>{0, 3, 12, 100, 331, 1001}));
    ASSERT_NE(list.FindById(331), nullptr);
    EXPECT_EQ(list.FindById(331)->GetImage().size(), QSize(48, 48)); // made the list's size
    EXPECT_EQ(list.FindById(7), nullptr);

    // IndexOf cannot tell the first image from one that is not there.
    CResourceImage stranger;
    EXPECT_EQ(list.IndexOf(list.GetImageAt(0)), 0);
    EXPECT_EQ(list.IndexOf(&stranger), 0);
    EXPECT_EQ(list.IndexOf(list.FindById(331)), 4);

    // Loading again without clearing appends; with clearing replaces.
    EXPECT_EQ(list.LoadFolder(dir.path(), false), 6);
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(list.LoadFolder(dir.path(), true), 6);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list.GetImageList(false).size(), 6);
}

// A folder read on several threads, as the start-up reads the icon sets while
// the wallet loads, makes the list that adding its files one by one in the
// order of their ids makes: the same ids in the same places, the same pixels,
// the same resolution. Files that are no picture are left out either way.
TEST_F(IconFolderFixture, AFolderReadOnSeveralThreadsIsTheFolderAddedFileByFile)
{
    const char* names[] = {"12.png", "3.PNG", "1001.png", "5 copy.png", "5.png", ".4.png", "notes.png", "0.png"};
    int shade = 0;
    for (const char* n : names) {
        // Each picture its own, some not square, so that a mix-up shows.
        QImage img(16 + shade % 3 * 8, 16 + shade % 2 * 8, QImage::Format_ARGB32);
        img.fill(QColor(20 * shade, 255 - 20 * shade, 7 * shade, 128 + shade));
        ++shade;
        ASSERT_TRUE(img.save(dir.filePath(QString::fromLatin1(n)), "PNG"));
    }
    QFile broken(dir.filePath(QStringLiteral("7.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    for (const int size : {48, 64}) {
        SCOPED_TRACE(size);
        CResourceImageList oneByOne(size);
        // By id, then name: ".4" and "notes" have none, so 0.
        for (const char* n : {".4.png", "0.png", "notes.png", "3.PNG", "5 copy.png", "5.png", "7.png", "12.png",
                              "1001.png"})
            oneByOne.AddFromFile(dir.filePath(QString::fromLatin1(n)));
        ASSERT_EQ(oneByOne.GetCount(), 8);

        for (const std::size_t threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            CResourceImageList read(size);
            EXPECT_EQ(read.AddDecoded(CResourceImageList::DecodeFolder(dir.path(), size, threads)), 8);
            CResourceImageList loaded(size);
            EXPECT_EQ(loaded.LoadFolder(dir.path(), true), 8);
            for (const CResourceImageList* list : {&read, &loaded}) {
                ASSERT_EQ(list->GetCount(), oneByOne.GetCount());
                for (int i = 0; i < list->GetCount(); ++i) {
                    const CResourceImage* want = oneByOne.GetImageAt(i);
                    const CResourceImage* got = list->GetImageAt(i);
                    EXPECT_EQ(got->GetId(), want->GetId()) << i;
                    EXPECT_EQ(got->GetImage(), want->GetImage()) << i;
                    EXPECT_EQ(got->GetImage().dotsPerMeterX(), want->GetImage().dotsPerMeterX()) << i;
                    EXPECT_EQ(got->GetImage().format(), want->GetImage().format()) << i;
                }
                EXPECT_EQ(list->FindById(5), list->GetImageAt(4)) << "the first of an id is found";
            }
        }
    }
}

// An icon set keeps what its files held when it was read: a file changed or
// removed afterwards changes no picture the set shows, however late the set
// is first drawn.
TEST_F(IconFolderFixture, ASetShowsThePicturesItsFilesHeldWhenRead)
{
    const auto picture = [](QColor colour) {
        QImage img(24, 24, QImage::Format_ARGB32);
        img.fill(colour);
        return img;
    };
    ASSERT_TRUE(picture(QColor(200, 10, 10)).save(dir.filePath("1.png"), "PNG"));
    ASSERT_TRUE(picture(QColor(10, 200, 10, 90)).save(dir.filePath("2.png"), "PNG"));
    CResourceImageList wanted(48);
    ASSERT_TRUE(wanted.AddFromFile(dir.filePath("1.png")));
    ASSERT_TRUE(wanted.AddFromFile(dir.filePath("2.png")));

    CResourceImageList loaded(48);
    ASSERT_EQ(loaded.LoadFolder(dir.path(), true), 2);
    CResourceImageList read(48);
    ASSERT_EQ(read.AddDecoded(CResourceImageList::DecodeFolder(dir.path(), 48, 2)), 2);
    ASSERT_TRUE(picture(QColor(10, 10, 200)).save(dir.filePath("1.png"), "PNG"));
    ASSERT_TRUE(QFile::remove(dir.filePath("2.png")));
    for (const CResourceImageList* list : {&loaded, &read}) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(list->GetImageAt(i)->IsLoaded());
            EXPECT_EQ(list->GetImageAt(i)->GetImage(), wanted.GetImageAt(i)->GetImage()) << i;
            EXPECT_EQ(list->GetImageAt(i)->GetImage().size(), QSize(48, 48));
        }
    }
}

TEST(ResourceImageList, LeadingNumberReadsLikeTheOldFileNames)
{
    const std::pair<const char*, int> cases[] = {
        {"412", 412}, {"  17abc", 17}, {"abc", 0}, {"", 0}, {"-5", -5}, {"+8", 8}, {"99999999999", 0x7FFFFFFF},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CResourceImageList::LeadingNumber(QString::fromLatin1(text)), value) << text;
}

TEST(ResourceImage, SmallImagesKeepTheirSizeCentredOnePixelRightAndDown)
{
    struct Case {
        QSize image;
        QRect box;
        QRect expected;
    } cases[] = {
        {{24, 24}, {0, 0, 40, 40}, {9, 9, 24, 24}},     // smaller both ways
        {{24, 24}, {10, 5, 24, 24}, {11, 6, 24, 24}},   // exactly the box
        {{48, 48}, {0, 0, 40, 100}, {-3, 27, 48, 48}},  // wider only: own size
        {{64, 64}, {0, 0, 32, 32}, {1, 1, 32, 32}},     // larger both ways: fitted
        {{64, 32}, {0, 0, 32, 20}, {1, 3, 32, 16}},     // fitted to the width
        {{32, 64}, {0, 0, 20, 32}, {3, 1, 16, 32}},     // fitted to the height
    };
    for (const Case& c : cases)
        EXPECT_EQ(CResourceImage::ScreenPlacement(c.image.width(), c.image.height(), c.box), c.expected)
            << c.box.x() << "," << c.box.width();

    // And the pixels land there.
    CResourceImage img;
    ASSERT_TRUE(img.LoadFromResource(423, 1, 24));
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    EXPECT_TRUE(img.Draw(p, 0, 0, 40, 40));
    p.end();
    EXPECT_EQ(canvas.pixel(5, 5), QColor(Qt::white).rgb());
    EXPECT_NE(canvas.pixel(21, 21), QColor(Qt::white).rgb());
}

} // namespace

namespace {

TEST(AppFont, TheFontBesideTheProgramIsFoundByTheFontCheck)
{
    CQtGuiServices gui(vktest::BinDir());
    EXPECT_TRUE(QFile::exists(vktest::BinDir() + QStringLiteral("/OpenSans-Regular.ttf")));
    EXPECT_TRUE(gui.InstallAppFont());
    EXPECT_TRUE(gui.IsFontInstalled());
    CQtGuiServices elsewhere(QStringLiteral("/nonexistent"));
    EXPECT_FALSE(elsewhere.InstallAppFont());
}

} // namespace
