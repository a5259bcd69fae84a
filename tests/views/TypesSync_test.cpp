// Categories, types and custom icons edited in their editors on one desktop
// reach a second desktop of the same account through the fake service; a
// deleted custom icon is deleted on the service too, only with cloud sync,
// and a deletion the service did not take is sent again at the next sync.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>

#include "cloud/SyncFixture.h"
#include "controls/ModalRunner.h"
#include "controls/ResourceImageList.h"
#include "core/CategoryItem.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "support/QtTestApp.h"
#include "views/ChooseIconDlg.h"
#include "views/DefineCategoryDlg.h"
#include "views/EditItemsDlg.h"
#include "views/TypesDetailsPane.h"
#include "views/RecordViewHost.h"
#include "views/TypesListPane.h"

using namespace synctest;

namespace {

// Gives the details pane the host it needs without any record view behind it. StartBackgroundSync
// does nothing, so a save starts no sync of its own and the tests alone decide when one runs.
class NoHost : public IRecordViewHost
{
public:
    bool ShowRecord(const CUID&) override { return true; }
    void RefreshRecordList(const CUID&) override {}
    void StartBackgroundSync() override {}
    void ShareCheckedRecords() override {}
    void DeleteCheckedRecords() override {}
    void FocusRecordList() override {}
    int GetDetailsPaneWidth() const override { return 500; }
    void SetListWidth(int) override {}
    void OnToggleMakeLocal() override {}
    void OnDuplicateRecord() override {}
    void ShareCurrentRecord() override {}
    void OnTrash() override {}
    void OnCancelEdit() override {}
    void OnToolbarSave() override {}
    void AutofillWebLogin() override {}
    void OpenLink(const QString&) override {}
    const class CBrandIconTable* GetBrandIconTable() const override { return nullptr; }
};

// Runs the real editors on the wallet of the desktop in use, with scripted prompts and dialogs.
// The icon lists are those the chooser is given as the program's own.
class TypesSyncTest : public SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        CChooseIconDlg::SetProgramIcons({[this](int size) -> const CResourceImageList* {
                                             return size == 64 ? &icons64 : &icons48;
                                         },
                                         [this] { ReloadIcons(); }});
        ReloadIcons();
    }
    void TearDown() override
    {
        // The runner and the chooser's callbacks are set for the whole program and may hold this
        // fixture, so they are cleared before it goes away.
        vk::SetModalRunner({});
        CChooseIconDlg::SetProgramIcons({});
        SyncTest::TearDown();
    }
    void ReloadIcons()
    {
        for (CResourceImageList* list : {&icons48, &icons64}) {
            list->LoadFolder(vktest::BinDir() +
                                 (list == &icons48 ? QStringLiteral("/icons/48px") : QStringLiteral("/icons/64px")),
                             true);
            // Custom icons are loaded after the built-in ones, and the folder is asked for anew on
            // each call.
            list->LoadFolder(IconsFolder(), false);
        }
    }
    // Every dialog the editors run gets this name and OK.
    void AnswerWithName(const QString& name)
    {
        // The name is captured by value, as the runner outlives this call. Only the category
        // dialog is filled in; another dialog is left as it is and returns its current result,
        // which is Rejected until it has been accepted.
        vk::SetModalRunner([name](QDialog& dialog) {
            if (auto* define = qobject_cast<CDefineCategoryDlg*>(&dialog)) {
                define->NameEdit()->setText(name);
                define->OnOK();
            }
            return dialog.result();
        });
    }
    static const CBaseItem* Named(const CBaseList& list, const QString& name)
    {
        return list.FindByName(name);
    }
    QString Picture()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(200, 90, 20));
        const QString path = QString::fromStdString(home.Base()) + "/lantern.png";
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        // The text for a missing file differs from the bytes of a PNG, so an icon that did not
        // arrive fails the comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    CResourceImageList icons48{48};
    CResourceImageList icons64{64};
    CScriptedPrompts prompts;
    NoHost host;
};

TEST_F(TypesSyncTest, EditedCategoriesTypesAndIconsReachTheSecondDesktop)
{
    ASSERT_TRUE(Wallet()->CreateDefaultContent());
    Sync();
    // With nothing left to send, whatever goes up later comes from the edits below.
    ASSERT_FALSE(Cloud().HasUnsyncedItems());

    // Desktop A: a new category, a renamed one, a deleted one.
    {
        // The dialog is never run; its handlers are called directly, and the name dialog they open
        // is answered by the runner. The runner is therefore set before each handler.
        CEditItemsDlg categories(Wallet(), CBaseItem::kListCategories);
        AnswerWithName("Garden");
        categories.OnNew();
        categories.List()->setCurrentItem(categories.List()->findItems("Personal", Qt::MatchExactly).first());
        AnswerWithName("Home");
        categories.OnEdit();
        categories.List()->setCurrentItem(categories.List()->findItems("Business", Qt::MatchExactly).first());
        // The deletion asks first, so the answer must be waiting.
        prompts.QueueAnswer(kPromptYes);
        categories.OnDelete();
    }
    // A renamed type, and a new one with an icon made from a picture.
    CUID library;
    {
        CTypesDetailsPane details(host, Wallet());
        const auto* servers = Named(Wallet()->GetTypesList(), "Servers");
        ASSERT_NE(servers, nullptr);
        details.ShowType(servers->GetUID(), true);
        details.NameEdit()->setText("Hosts");
        ASSERT_TRUE(details.Save());

        details.ShowType(CUID(), true);
        details.NameEdit()->setText("Library Cards");
        // Replaces the runner that answers with a name, which would leave the chooser unaccepted
        // and the icon unchanged.
        vk::SetModalRunner([this](QDialog& dialog) {
            auto* chooser = qobject_cast<CChooseIconDlg*>(&dialog);
            EXPECT_NE(chooser, nullptr);
            if (chooser) {
                chooser->AddIconFiles({Picture()});
                chooser->accept();
            }
            return dialog.result();
        });
        details.OnChooseIcon();
        // The first picture added to a folder without custom icons gets the id 1001, which is also
        // its file name.
        EXPECT_EQ(details.ChosenIcon(), 1001);
        ASSERT_TRUE(details.Save());
        // Kept so that the type can be found on the second desktop by its id, which must be the
        // same there.
        library = details.ShownType();
    }
    // Read while the first desktop is in use, because after the switch below IconsFolder() means
    // the folder of the second.
    const QByteArray icon = Bytes(IconsFolder() + "/1001.png");
    Sync();
    EXPECT_FALSE(Cloud().HasUnsyncedItems());
    EXPECT_EQ(Server().icons.count(1001), 1u);
    // The waiting copy went up and left the queue.
    EXPECT_TRUE(QDir(IconsFolder() + "/SyncIcons").entryList(QDir::Files).isEmpty());

    // Desktop B gets all of it.
    Use(*b);
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        CCategoryList& categories = Wallet()->GetCategoryList();
        EXPECT_NE(Named(categories, "Garden"), nullptr);
        // The new name is there and the old one is gone, so the rename arrived as a change to the
        // same category and not as a second one.
        EXPECT_NE(Named(categories, "Home"), nullptr);
        EXPECT_EQ(Named(categories, "Personal"), nullptr);
        EXPECT_EQ(Named(categories, "Business"), nullptr);
        CTypesList& types = Wallet()->GetTypesList();
        EXPECT_NE(Named(types, "Hosts"), nullptr);
        EXPECT_EQ(Named(types, "Servers"), nullptr);
        const auto* cards = static_cast<const CTypeItem*>(types.FindByUID(library));
        ASSERT_NE(cards, nullptr);
        EXPECT_EQ(cards->GetNameText(), "Library Cards");
        EXPECT_EQ(cards->GetIconID(), 1001);
    }
    EXPECT_EQ(Bytes(IconsFolder() + "/1001.png"), icon);
}

TEST_F(TypesSyncTest, ADeletedIconLeavesTheServiceOnlyWithCloudSync)
{
    // The icon is on the service, and here.
    CChooseIconDlg chooser(Wallet());
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString picture = QString::fromStdString(home.Base()) + "/blue.png";
    ASSERT_TRUE(image.save(picture, "PNG"));
    // Puts both icons on the service directly, without an upload. Only 1001 is deleted below; 1002
    // shows that a deletion takes just the icon it names.
    service.Sync().Update(kEmail, [](peers::FakeSyncAccount& s) {
        s.icons[1001] = {"icon", 1};
        s.icons[1002] = {"icon", 1};
    });

    // Each row gives the sync method, whether the service fails once, how many requests it must
    // get, whether the icon is gone from it, and whether the deletion went through without a
    // report. Method 1 is cloud sync.
    const struct {
        int syncMethod;
        bool failOnce;
        std::size_t requests;
        bool goneFromService;
        bool told;
    } cases[] = {
        {2, false, 0, false, true}, // Wi-Fi: the service hears nothing
        {3, false, 0, false, true}, // no sync
        {1, true, 1, false, false}, // the service fails: reported, owed
        {1, false, 1, true, true},
    };
    for (const auto& c : cases) {
        // Makes the number tell the cases apart: method 1 with a failure gives 11, without one 10.
        SCOPED_TRACE(c.syncMethod * 10 + c.failOnce);
        Prefs()->SetSyncMethod(c.syncMethod);
        service.ClearRequests();
        prompts.Clear();
        if (c.failOnce)
            service.FailOnce("deleteCustomIcon.php", peers::FakeFailure::Http500);
        // The case before deleted the file, so the picture is added again and gets the free id
        // 1001 once more.
        chooser.AddIconFiles({picture});
        ASSERT_EQ(chooser.GetSelectedIconId(), 1001);
        prompts.QueueAnswer(kPromptYes);
        chooser.OnDeleteIcon();
        // The local file goes in every case, even when the service fails.
        EXPECT_FALSE(QFile::exists(IconsFolder() + "/1001.png"));
        const auto requests = service.RequestsTo("deleteCustomIcon.php");
        ASSERT_EQ(requests.size(), c.requests);
        if (!requests.empty()) {
            EXPECT_EQ(requests.front().query, "iconid=1001");
        }
        EXPECT_EQ(Server().icons.count(1001) == 0, c.goneFromService);
        // One prompt is the question before deleting; the second, after a failure, is the report.
        EXPECT_EQ(prompts.ShownTexts().size(), c.told ? 1u : 2u);
        // Only the failed request is owed. With Wi-Fi or no sync nothing was to be sent, so
        // nothing is kept for later.
        EXPECT_EQ(CCloudManager::OwedIconDeletions().count(1001), c.failOnce ? 1u : 0u);
        if (c.failOnce) {
            // The next sync sends it first, and forgets it once taken.
            service.ClearRequests();
            // The failure was set for one request only, so this repeated one is taken.
            Cloud().UploadChanges();
            EXPECT_EQ(service.RequestsTo("deleteCustomIcon.php").size(), 1u);
            EXPECT_EQ(Server().icons.count(1001), 0u);
            EXPECT_TRUE(CCloudManager::OwedIconDeletions().empty());
            // The repeat removed the icon from the service, so it is put back for the last case,
            // which must see it go at the first request.
            service.Sync().Update(kEmail, [](peers::FakeSyncAccount& s) { s.icons[1001] = {"icon", 1}; });
        }
    }
    EXPECT_EQ(Server().icons.count(1002), 1u);
}

} // namespace
