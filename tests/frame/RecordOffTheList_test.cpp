// Refills that take the record being edited, or the record shown before a
// new one, out of the list (a sync deletes it, moves it out of a filter,
// renames it out of a search), in the real frame: the list never moves to
// another record under the edit, the form says where an edited record
// stands, Cancel shows what the list shows, and every command acts on the
// record the form shows (nothing for a new record), read back from the file.
#include "RecordRefillFixture.h"

#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <unordered_map>

#include "cloud/ui/ShareDialogs.h"
#include "controls/ColorBGButton.h"
#include "controls/VellEditCtrl.h"
#include "core/INIAppPrefs.h"
#include "shell/FrameMessages.h"
#include "shell/WebLoginFiller.h"
#include "support/PdfReader.h"
#include "views/FieldWnd.h"

using namespace frametest;

namespace {

enum class EMode { Plain, TypeFilter, CheckMode };

using Flags = std::unordered_map<CUID, std::uint32_t, CUIDHash>;

class RecordOffTheListTest : public RecordRefillTest
{
protected:
    struct Road
    {
        const char* name;
        const char* picture;
        bool newRecord;        // a new record is typed, else the shown one is edited
        bool personalOnly;     // the category filter "Personal"
        bool webLoginsOnly;    // the type filter "Web Logins"
        QString search;        // applied before the record is picked
        bool shownIsBank;      // the record shown first: "Harbor Bank", else "Mail Account"
        const char* standsIn;  // what the form's note names after the change
        std::function<void(RecordOffTheListTest&, CRecord&)> change;
    };

    void SetUp() override
    {
        RecordRefillTest::SetUp();
        zed = Add(logins, personal, QStringLiteral("Zed Alpha"), QStringLiteral("zed@alpha.example"),
                  QStringLiteral("Zest-5521"), QString());
        vk::SetWebLoginFiller([this](QWidget*, const QString& user, const QString& password, const QString&,
                                     bool) { filled << user + u'|' + password; });
        vk::SetModalRunner([this](QDialog& dialog) {
            if (qobject_cast<GetShareInfoDlg*>(&dialog)) {
                ++shareDialogs;
                return int(QDialog::Rejected); // nothing is sent
            }
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
                ++previews;
                preview->printer()->setOutputFormat(QPrinter::PdfFormat);
                preview->printer()->setOutputFileName(printPath);
                preview->findChild<QPrintPreviewWidget*>()->print();
            }
            dialog.accept();
            return dialog.result();
        });
    }
    void TearDown() override
    {
        vk::SetWebLoginFiller({});
        RecordRefillTest::TearDown();
    }

    QLabel* Note() { return Form()->findChild<QLabel*>(QStringLiteral("EditedRecordPlace")); }

    // The list's current record and its highlighted row; none: no row is.
    void ExpectListOn(const CUID& uid)
    {
        EXPECT_EQ(List()->GetCurrentRecord(), uid);
        const QModelIndexList selected = List()->ListCtrl()->selectionModel()->selectedRows();
        if (uid.IsNull()) {
            EXPECT_TRUE(selected.isEmpty()) << "a row is highlighted beside no record";
            return;
        }
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(List()->Model()->UIDAt(selected[0].row()), uid);
    }

    void Pick(const CUID& uid)
    {
        const int row = List()->Model()->RowOf(uid);
        ASSERT_GE(row, 0);
        List()->ListCtrl()->setCurrentIndex(List()->Model()->index(row));
        QApplication::processEvents();
    }

    QString Title(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = Find(uid);
        return r ? r->GetValueText(0) : QString();
    }

    // What the browser is handed for this record: none unless it is a web
    // login.
    QStringList LoginOf(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = uid.IsNull() ? nullptr : Find(uid);
        if (!r || r->GetTypeUID() != logins->GetUID())
            return {};
        return {r->GetValueText(1) + u'|' + r->GetValueText(2)};
    }

    QStringList LoginFromForm()
    {
        filled.clear();
        if (Form()->Description()->IsLoginButtonShown())
            QTest::mouseClick(Form()->Description()->LoginButton(), Qt::LeftButton);
        else
            frame->AutofillWebLogin();
        return filled;
    }

    // The titles printed by Ctrl+P; empty when nothing was printed.
    QStringList Printed(bool checkMode)
    {
        previews = 0;
        printPath = Dir() + QStringLiteral("/printed-%1.pdf").arg(++printCount);
        Run(vk::cmd::ID_FILE_PRINT);
        // Print took the checked records and left check mode.
        if (checkMode && !List()->IsCheckMode())
            List()->ToggleCheckMode();
        if (previews == 0)
            return {};
        const QString text = vktest::PdfText(printPath);
        QStringList titles;
        for (const char* t :
             {"Harbor Bank", "Mail Account", "Ferry Pass", "Loose Note", "Zed Alpha", "Post Box", "Cable Car"})
            if (text.contains(QLatin1String(t)))
                titles << QLatin1String(t);
        return titles;
    }

    // Every record's flags as the wallet file holds them.
    Flags FlagsInFile()
    {
        Flags flags;
        auto file = Reopen();
        for (int i = 0; i < file->GetRecordList().GetCount(); ++i)
            flags[file->GetRecordList().GetAt(i)->GetUID()] = file->GetRecordList().GetAt(i)->GetFlags();
        return flags;
    }

    // The flags each record changed to since `before`.
    Flags ChangedSince(const Flags& before)
    {
        Flags changed;
        for (const auto& [uid, flags] : FlagsInFile())
            if (!before.count(uid) || before.at(uid) != flags)
                changed[uid] = flags;
        return changed;
    }

    // Each command, run on what the form shows now, acts on `shown` alone
    // (nothing at all for none).
    void ExpectCommandsActOn(const CUID& shown, bool checkMode)
    {
        SCOPED_TRACE("commands on " + (shown.IsNull() ? std::string("no record") : Title(shown).toStdString()));
        const QString title = shown.IsNull() ? QString() : Title(shown);
        EXPECT_EQ(LoginFromForm(), LoginOf(shown)) << "Login";
        EXPECT_EQ(Printed(checkMode), shown.IsNull() ? QStringList() : QStringList{title}) << "Print";
        shareDialogs = 0;
        frame->ShareCurrentRecord();
        EXPECT_EQ(shareDialogs, shown.IsNull() ? 0 : 1) << "Share";

        frame->OnDuplicateRecord();
        EXPECT_EQ(Form()->IsNewRecord(), !shown.IsNull()) << "Duplicate";
        if (Form()->IsNewRecord()) {
            EXPECT_EQ(Form()->Description()->GetValue(), title) << "Duplicate";
            frame->OnCancelEdit();
            EXPECT_EQ(Form()->GetShownRecord(), shown);
        }

        auto before = FlagsInFile();
        frame->OnToggleMakeLocal();
        Settle();
        auto changed = ChangedSince(before);
        if (shown.IsNull()) {
            EXPECT_TRUE(changed.empty()) << "Make Local";
        } else {
            EXPECT_EQ(changed.size(), 1u) << "Make Local";
            EXPECT_TRUE(changed.count(shown)) << "Make Local";
            EXPECT_NE(changed[shown] & CBaseItem::kFlagLocal, before[shown] & CBaseItem::kFlagLocal);
        }

        before = FlagsInFile();
        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        frame->OnTrash();
        Settle();
        changed = ChangedSince(before);
        EXPECT_EQ(prompts.ShownTexts().size(), shown.IsNull() ? 0 : 1) << "Trash";
        if (shown.IsNull()) {
            EXPECT_TRUE(changed.empty()) << "Trash";
        } else {
            EXPECT_EQ(changed.size(), 1u) << "Trash";
            EXPECT_TRUE(changed.count(shown)) << "Trash";
            EXPECT_TRUE(changed[shown] & CBaseItem::kFlagDeleted) << "Trash";
        }
        prompts.Clear();
    }

    void RunRoads(EMode mode, bool change)
    {
        const Road roads[] = {
            {"a new record typed while a sync deletes the record shown before", "new-record-shown-before-deleted",
             true, false, false, QString(), true, nullptr, [](RecordOffTheListTest&, CRecord& r) {
                 r.SetDeleted(true);
             }},
            {"an edit whose record a sync moves out of the category filter", "edited-record-moved-category",
             false, true, false, QString(), false, "Travel", [](RecordOffTheListTest& t, CRecord& r) {
                 r.SetCategoryLink(t.travel);
                 r.SetCategoryUID(t.travel->GetUID());
             }},
            {"a new record typed while a sync renames the record shown before out of the search",
             "new-record-shown-before-renamed", true, false, false, QStringLiteral("a"), false, nullptr,
             [](RecordOffTheListTest&, CRecord& r) {
                 r.SetValueText(0, QStringLiteral("Post Box"));
                 r.SetValueText(1, QStringLiteral("bob@post.net"));
             }},
            {"an edit whose record a sync gives a type the type filter leaves out", "edited-record-moved-type",
             false, false, true, QString(), false, "Loyalty",
             [](RecordOffTheListTest& t, CRecord& r) { r.SetType(t.loyalty); }},
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
            prefs->SetCategoryFilter(road.personalOnly ? personal->GetUID() : CUID::AllItems());
            prefs->SetTypeFilter(road.webLoginsOnly || mode == EMode::TypeFilter ? logins->GetUID()
                                                                                 : CUID::AllItems());
            MakeFrame();
            const bool checkMode = mode == EMode::CheckMode;
            if (checkMode)
                List()->ToggleCheckMode();
            if (!road.search.isEmpty())
                Search(road.search);
            const CUID first = road.shownIsBank ? bank : mail;
            Pick(first);
            ExpectListAndFormOn(first);

            if (road.newRecord) {
                frame->OnCommand(vk::cmd::ID_NEW_RECORD);
                ASSERT_TRUE(Form()->IsNewRecord());
                Form()->Description()->SetValue(QStringLiteral("Cable Car"));
            } else {
                CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
                QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
                ASSERT_TRUE(Form()->IsEditMode());
                QTest::keyClick(edit, Qt::Key_End);
                QTest::keyClicks(edit, QStringLiteral(".net"));
            }
            const QString typed = road.newRecord ? Form()->Description()->GetValue() : Form()->Field(1)->GetValue();

            if (change)
                Underneath(first, [&](CRecord& r) { road.change(*this, r); });
            prompts.Clear();
            if (change && !road.newRecord)
                prompts.QueueAnswer(kPromptYes); // keep what was typed
            frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
            Settle();

            // The edit goes on as typed; the list stays on the record or on
            // none, never on another.
            const bool gone = change;
            ASSERT_TRUE(Form()->IsEditMode());
            EXPECT_EQ(Form()->IsNewRecord(), road.newRecord);
            EXPECT_EQ(road.newRecord ? Form()->Description()->GetValue() : Form()->Field(1)->GetValue(), typed);
            EXPECT_EQ(Form()->GetShownRecord(), road.newRecord ? CUID() : first);
            ExpectListOn(gone ? CUID() : first);
            if (change && !road.newRecord) {
                EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(457)});
                EXPECT_TRUE(Note() && !Note()->isHidden()) << "the form says where the edited record stands";
                const QString where = Note() ? Note()->text() : QString();
                EXPECT_TRUE(where.contains(QLatin1String(road.standsIn))) << where.toStdString();
                if (mode == EMode::Plain)
                    SaveGalleryPicture(QStringLiteral("off-the-list-%1.png").arg(QLatin1String(road.picture)));
            } else {
                EXPECT_TRUE(prompts.ShownTexts().isEmpty());
                EXPECT_TRUE(!Note() || Note()->isHidden());
                if (change && mode == EMode::Plain)
                    SaveGalleryPicture(QStringLiteral("off-the-list-%1.png").arg(QLatin1String(road.picture)));
            }
            {
                SCOPED_TRACE("while the edit is open");
                const CUID acted = road.newRecord ? CUID() : first;
                EXPECT_EQ(LoginFromForm(), LoginOf(acted)) << "Login";
                EXPECT_EQ(Printed(checkMode), acted.IsNull() ? QStringList() : QStringList{Title(acted)})
                    << "Print";
            }

            // Cancel shows what the list shows, and every command acts on it.
            frame->OnCancelEdit();
            QApplication::processEvents();
            EXPECT_FALSE(Form()->IsEditMode());
            EXPECT_FALSE(Form()->IsNewRecord());
            const CUID after = gone ? CUID() : first;
            EXPECT_EQ(Form()->GetShownRecord(), after);
            ExpectListOn(after);
            EXPECT_EQ(Form()->Description()->isHidden(), after.IsNull());
            EXPECT_TRUE(!Note() || Note()->isHidden());
            ExpectCommandsActOn(after, checkMode);
            Restart();
        }
    }

    CUID zed;
    QStringList filled;
    int shareDialogs = 0;
    int previews = 0;
    int printCount = 0;
    QString printPath;
};

TEST_F(RecordOffTheListTest, InThePlainList) { RunRoads(EMode::Plain, true); }

TEST_F(RecordOffTheListTest, WithATypeFilter) { RunRoads(EMode::TypeFilter, true); }

TEST_F(RecordOffTheListTest, InCheckMode) { RunRoads(EMode::CheckMode, true); }

// The same roads without the sync's change: everything stays on the record
// picked first, and the commands act on it.
TEST_F(RecordOffTheListTest, WithoutTheSyncsChange) { RunRoads(EMode::Plain, false); }

} // namespace
