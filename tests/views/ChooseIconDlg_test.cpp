// The icon chooser: user icons made from picture files (the next free id,
// the thumbnail, the waiting copy for the cloud sync), deleting unused ones,
// and files that are no pictures.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>

#include "TypesFixture.h"
#include "support/FilePicker.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/TypeItem.h"

namespace {

using namespace vktest;

class ChooseIconTest : public TypesViewsTest
{
protected:
    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static bool Exists(const QString& path) { return QFile::exists(path); }
    QString Icon(int id) const { return IconsFolder() + u'/' + QString::number(id) + ".png"; }
    QString Waiting(int id) const { return SyncIconsFolder() + u'/' + QString::number(id) + ".png"; }
    void PutIcon(int id)
    {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(Icon(id), "PNG"));
    }
    static QList<int> Ids(const CChooseIconDlg& dlg)
    {
        QList<int> ids;
        for (int i = 0; i < dlg.List()->count(); ++i)
            ids << dlg.List()->item(i)->data(Qt::UserRole).toInt();
        return ids;
    }
};

TEST_F(ChooseIconTest, AddedPicturesFillTheFirstFreeIdsAndTheLastIsSelected)
{
    PutIcon(1001);
    PutIcon(1003);
    EXPECT_EQ(CChooseIconDlg::NextIconId(IconsFolder()), 1002);
    ReloadIcons();
    CChooseIconDlg dlg(wallet);
    EXPECT_EQ(Ids(dlg).size(), 332);
    EXPECT_EQ(Ids(dlg).mid(330), (QList<int>{1001, 1003}));

    // A copy left waiting by an earlier icon 1002 is replaced by this one.
    QDir().mkpath(SyncIconsFolder());
    QFile stale(Waiting(1002));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an icon deleted before it went up");
    stale.close();

    const QStringList files = {Picture("wide.png", 200, 100), Picture("tall.png", 30, 90, Qt::green),
                               Picture("square.png", 512, 512, Qt::black)};
    CChooseIconDlg::SetFilePicker([&files](QWidget*) { return files; });
    const int reloads = iconReloads;
    dlg.OnAddIcon();
    EXPECT_EQ(iconReloads, reloads + 1);
    EXPECT_EQ(Ids(dlg).mid(330), (QList<int>{1001, 1002, 1003, 1004, 1005}));
    EXPECT_EQ(dlg.GetSelectedIconId(), 1005);
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());

    // Each icon is a 96 x 96 PNG at 96 dots per inch whatever the picture
    // was; the original waits beside it for the cloud sync.
    const struct {
        int id;
        QString source;
    } made[] = {{1002, files[0]}, {1004, files[1]}, {1005, files[2]}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.id);
        QImageReader reader(Icon(m.id));
        EXPECT_EQ(reader.format(), "png");
        const QImage icon = reader.read();
        EXPECT_EQ(icon.size(), QSize(96, 96));
        EXPECT_EQ(qRound(icon.dotsPerMeterX() * 0.0254), 96);
        EXPECT_EQ(qRound(icon.dotsPerMeterY() * 0.0254), 96);
        EXPECT_EQ(Bytes(Waiting(m.id)), Bytes(m.source));
    }
}

TEST_F(ChooseIconTest, AFileThatIsNoPictureIsRefusedAndWritesNothing)
{
    // Named like a picture, but text; and a picture with a misleading name.
    const QString fake = QString::fromStdString(home.Base()) + "/holiday.png";
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho not a picture\n");
    f.close();
    const QString real = Picture("notes.txt", 40, 40);

    CChooseIconDlg dlg(wallet);
    dlg.AddIconFiles({fake, real});
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{"\"holiday.png\" is not a picture Vellkeeper can read. No icon was made from it."});
    // The refused file took no id: the picture after it is 1001.
    EXPECT_EQ(dlg.GetSelectedIconId(), 1001);
    EXPECT_EQ(QImage(Icon(1001)).size(), QSize(96, 96));
    EXPECT_FALSE(Exists(Icon(1002)));
    EXPECT_EQ(QDir(SyncIconsFolder()).entryList(QDir::Files), QStringList{"1001.png"});

    prompts.Clear();
    CChooseIconDlg again(wallet);
    again.AddIconFiles({fake});
    EXPECT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_FALSE(Exists(Icon(1002)));
    EXPECT_EQ(QDir(SyncIconsFolder()).entryList(QDir::Files), QStringList{"1001.png"});
}

TEST_F(ChooseIconTest, OnlyUnusedUserIconsAreDeleted)
{
    for (int id : {1001, 1002, 1003})
        PutIcon(id);
    QDir().mkpath(SyncIconsFolder());
    QFile::copy(Icon(1002), Waiting(1002));
    ReloadIcons();
    // 1001 is a type's icon, 1003 a custom record's.
    loyalty->SetIconID(1001);
    CRecord* pass = Find(ferry);
    pass->SetCustom(1);
    pass->SetIconID(1003);

    CChooseIconDlg dlg(wallet);
    dlg.SetSelectedIcon(24);
    EXPECT_EQ(dlg.GetSelectedIconId(), 24);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    dlg.OnDeleteIcon(); // built-in: nothing happens
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());

    for (int used : {1001, 1003}) {
        prompts.Clear();
        dlg.SetSelectedIcon(used);
        EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
        dlg.OnDeleteIcon();
        EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(6)}) << used;
        EXPECT_TRUE(Exists(Icon(used)));
    }
    // A deleted type still counts.
    loyalty->SetIconID(40);
    loyalty->SetDeleted(true);
    logins->SetIconID(1001);
    logins->SetDeleted(true);
    prompts.Clear();
    dlg.SetSelectedIcon(1001);
    dlg.OnDeleteIcon();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(6)});

    // No keeps it; Yes deletes the file and its waiting copy, and the icon
    // before it is selected. Without cloud sync the service hears nothing.
    Prefs()->SetSyncMethod(3);
    dlg.SetSelectedIcon(1002);
    prompts.Clear();
    prompts.QueueAnswer(kPromptNo);
    dlg.OnDeleteIcon();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(7)});
    EXPECT_TRUE(Exists(Icon(1002)));
    prompts.QueueAnswer(kPromptYes);
    dlg.OnDeleteIcon();
    EXPECT_FALSE(Exists(Icon(1002)));
    EXPECT_FALSE(Exists(Waiting(1002)));
    EXPECT_EQ(Ids(dlg).mid(330), (QList<int>{1001, 1003}));
    EXPECT_EQ(dlg.GetSelectedIconId(), 1001);
    // The freed id is the next one given.
    EXPECT_EQ(CChooseIconDlg::NextIconId(IconsFolder()), 1002);
}

TEST_F(ChooseIconTest, TheChosenIconIsTheOneSelected)
{
    PutIcon(1001);
    ReloadIcons();
    CChooseIconDlg dlg(wallet, nullptr, 64);
    EXPECT_EQ(dlg.List()->iconSize(), QSize(64, 64));
    dlg.SetSelectedIcon(1001);
    EXPECT_EQ(dlg.List()->currentRow(), 330);
    dlg.SetSelectedIcon(24);
    EXPECT_EQ(dlg.List()->currentRow(), 24);
    dlg.SetSelectedIcon(5000); // no such icon: the selection stays
    EXPECT_EQ(dlg.GetSelectedIconId(), 24);
    dlg.List()->setCurrentRow(330);
    EXPECT_EQ(dlg.GetSelectedIconId(), 1001);
}

} // namespace

// The Add icon dialog starts in the home folder, then in the folder the last
// pictures came from; never in the program's working folder.
TEST_F(ChooseIconTest, TheAddIconDialogStartsAtHomeThenWherePicturesCameFrom)
{
    const QString pictures = QString::fromStdString(home.Base()) + "/pictures";
    QDir().mkpath(pictures);
    const QString picture = Picture("pictures/boat.png", 40, 40);
    vktest::FilePicker picker;
    QStringList& startedIn = picker.startedIn;
    QString& choose = picker.choose;

    CChooseIconDlg dlg(wallet);
    dlg.OnAddIcon();
    ASSERT_EQ(startedIn.size(), 1);
    EXPECT_EQ(startedIn.last(), QDir::homePath());
    EXPECT_NE(startedIn.last(), QDir::currentPath());
    EXPECT_FALSE(Exists(Icon(1001))) << "Cancel adds nothing";

    choose = picture;
    dlg.OnAddIcon();
    EXPECT_TRUE(Exists(Icon(1001)));
    choose.clear();
    dlg.OnAddIcon();
    EXPECT_EQ(startedIn.last(), pictures);
}
