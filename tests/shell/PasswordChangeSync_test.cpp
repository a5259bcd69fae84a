// A master-password change meets the cloud sync, with the real main frame,
// the real sync settings pane and the real password change, against the fake
// service (which keeps what it is sent). Each road ends with every item
// readable under the new password: in memory, in the wallet file of every
// desktop that took part, and on a new desktop that signs in with it.
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <thread>
#include <map>
#include <memory>
#include <string>

#include "HandheldDbFile.h"
#include "HandheldNetwork.h"
#include "SimulatedHandheld.h"
#include "controls/ColorBGButton.h"
#include "controls/ModalRunner.h"
#include "controls/VellEditCtrl.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "core/CategoryItem.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "shell/MainFrame.h"
#include "shell/ProgramWiring.h"
#include "shell/RecordsFrameView.h"
#include "shell/SettingsSync.h"
#include "shell/VellkeeperApp.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/UnlockDlg.h"
#include "views/UnlockAttempt.h"
#include "views/UnlockPages.h"
#include "views/UpdatePasswordDialog.h"
#include "support/LoopbackEndpoints.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"

namespace {

const std::string kEmail = "roads@example.com";
const QString kOld = QStringLiteral("the old password");
const QString kNew = QStringLiteral("the new password");
constexpr int kCloud = 1;
constexpr int kWiFi = 2;
constexpr int kNoSync = 3;

std::string Text(const Bytes& bytes)
{
    return UserBytes(bytes.Data(), bytes.Length()).GetText();
}

bool Pseudo(const std::string& name, const char* all)
{
    return name == all || name == "Unfiled";
}

// Every text a user sees of the wallet, by item; deleted items and the
// entries that stand for "all" or "none" aside.
std::map<std::string, std::string> WalletTexts()
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    std::map<std::string, std::string> texts;
    const CCategoryList& categories = wallet->GetCategoryList();
    for (int i = 0; i < categories.GetCount(); ++i) {
        const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(i));
        if (!c->IsDeleted() && !Pseudo(Text(c->GetName()), "All Categories"))
            texts["C " + CUID::FormatHex(c->GetUID())] = Text(c->GetName());
    }
    const CTypesList& types = wallet->GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
        if (t->IsDeleted() || Pseudo(Text(t->GetName()), "All Types"))
            continue;
        std::string text = Text(t->GetName());
        for (int l = 0; l < CTypeItem::kFieldCount; ++l)
            text += "|" + Text(t->GetFieldLabel(l));
        texts["T " + CUID::FormatHex(t->GetUID())] = text;
    }
    const CRecordList& records = wallet->GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        if (r->IsDeleted())
            continue;
        std::string text;
        for (int v = 0; v < CRecord::kValueCount; ++v)
            text += Text(r->GetValue(v)) + "|";
        text += Text(r->GetNotes()) + "|" + Text(r->GetAttachmentName());
        if (r->IsCustom())
            for (int l = 0; l < CRecord::kValueCount; ++l)
                text += "|" + Text(r->GetOwnLabel(l));
        texts["R " + std::to_string(r->GetDUID())] = text;
    }
    return texts;
}

bool WaitForWorkers(CMainFrame& frame)
{
    QElapsedTimer clock;
    clock.start();
    while ((frame.RunningWorkers() > 0 || frame.IsCloudSyncRunning()) && clock.elapsed() < 30000)
        QTest::qWait(10);
    QTest::qWait(20); // the posted "done" messages
    return frame.RunningWorkers() == 0 && !frame.IsCloudSyncRunning();
}

// A computer on the account: its own home (data folder, preferences), its
// wallet's password, and what it keeps of its session while another is used.
struct Desktop
{
    std::string home;
    QString password;
    std::string cookie;
    int loginStatus = 0;
};

class PasswordChangeSync : public vktest::StartupTest
{
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        m_wiring = std::make_unique<vk::CProgramWiring>(false);
        service.SetClock([this] { return m_clock.load(); });
        AddAccount(kEmail, kOld.toStdString());
        a = {home.Base() + "/desktop-a", kOld, {}, 0};
        b = {home.Base() + "/desktop-b", kOld, {}, 0};
    }
    void TearDown() override
    {
        m_frame.reset();
        m_active = nullptr;
        m_wiring.reset();
        StartupTest::TearDown();
    }

public:
    // Makes the desktop the one in use: its files, its preferences, its
    // wallet read from its file with its password, its session.
    void Use(Desktop& desktop)
    {
        if (m_active) {
            m_frame.reset();
            m_active->cookie = GetAppState()->GetSessionCookie();
            m_active->loginStatus = CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load();
            CDatabaseObj::ReleaseInstance();
        }
        home.Env().Set("HOME", desktop.home);
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::ReleaseInstance();
        SetUpKnownComputer(kEmail, desktop.password);
        ASSERT_EQ(Wallet()->Load(), 0);
        GetAppState()->SetSessionCookie(desktop.cookie);
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = desktop.loginStatus;
        m_active = &desktop;
    }

    CMainFrame& Frame()
    {
        if (!m_frame) {
            m_frame = std::make_unique<CMainFrame>();
            m_frame->WiFiSyncHost().SetEndpoints(vktest::LoopbackWiFiEndpoints());
            EXPECT_TRUE(m_frame->LoadFrame());
        }
        return *m_frame;
    }

    void Tick() { m_clock += 10; }

    // The login of a start, an unlock or F5, and the sync that follows it.
    void Sync()
    {
        Tick();
        Frame().CloudLogin();
        EXPECT_TRUE(WaitForWorkers(Frame()));
        Tick();
    }

    // Desktop A signs up with cloud sync and the sample records, and syncs
    // once more; what it shows now is what every road must keep.
    void SignUpWithSamples()
    {
        Use(a);
        Prefs()->SetSyncTime(0, true);
        ASSERT_TRUE(Wallet()->CreateDefaultContent());
        ASSERT_TRUE(CUtilities::GetInstance()->ImportSampleData());
        Sync();
        Sync();
        expected = WalletTexts();
        ASSERT_GT(expected.size(), 10u);
        ASSERT_EQ(service.Sync().Get(kEmail).records.size(),
                  static_cast<std::size_t>(Wallet()->GetRecordList().GetCount()));
    }

    void ChangePassword(const QString& to = kNew)
    {
        Tick();
        ASSERT_TRUE(CUtilities::GetInstance()->ChangeMasterPassword(to, QStringLiteral("hint")));
        m_active->password = to;
        EXPECT_TRUE(WaitForWorkers(Frame()));
    }

    // The change, with the program ending right after the step: nothing of
    // it runs after that.
    void ChangePasswordStoppingAfter(CUtilities::EPasswordChangeStep stop)
    {
        Tick();
        CUtilities::SetPasswordChangeStop([stop](CUtilities::EPasswordChangeStep step) { return step != stop; });
        EXPECT_FALSE(CUtilities::GetInstance()->ChangeMasterPassword(kNew, QStringLiteral("hint")));
        CUtilities::SetPasswordChangeStop({});
        m_active->password = Wallet()->GetPassword();
    }

    // The update-password dialog that the next sync or start shows is
    // answered with the wallet's password (the old one unless said) and the
    // one typed as the new.
    void AnswerUpdateDialog(const QString& typed = kNew, const QString& current = kOld)
    {
        dialogs.Add<CUpdatePasswordDialog>([this, typed, current](CUpdatePasswordDialog& d) {
            d.CurrentEdit()->setText(current);
            d.NewEdit()->setText(typed);
            if (!shootUpdateAs.isEmpty()) {
                // As the user sees it, filled in, over the program.
                QApplication::processEvents();
                const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
                QDir().mkpath(dir);
                EXPECT_TRUE(d.grab().toImage().save(dir + u'/' + shootUpdateAs + QStringLiteral(".png")));
                shootUpdateAs.clear();
            }
            d.OnOK();
        });
    }

    // The desktop in use takes over the change another desktop made: its
    // sync shows the update-password dialog, answered with the new password.
    void TakeChangeOver()
    {
        AnswerUpdateDialog();
        Sync();
        EXPECT_TRUE(dialogs.AllUsed());
        m_active->password = kNew;
    }

    // The program ends and starts again on the desktop in use, through the
    // real start-up: the account check, the unlock sheet (the password typed),
    // the main frame, its login and the sync that follows. Answers the
    // dialogs the start showed; with expectUpdate the typed password is the
    // account's, which the wallet does not have yet, and the update-password
    // dialog it leads to is answered with the old one; with updateTo, the
    // typed password is the wallet's, and the dialog is answered with it and
    // that one.
    std::vector<QString> Restart(const QString& typed, bool expectUpdate = false, const QString& updateTo = {})
    {
        Desktop& desktop = *m_active;
        m_frame.reset();
        desktop.cookie.clear();
        CDatabaseObj::ReleaseInstance();
        const std::size_t before = dialogs.Shown().size();
        dialogs.Add<CUnlockDlg>([typed](CUnlockDlg& d) {
            d.Tabs()->setCurrentIndex(0);
            d.TextPage()->PasswordEdit()->setText(typed);
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        });
        if (expectUpdate)
            AnswerUpdateDialog(typed);
        else if (!updateTo.isEmpty())
            AnswerUpdateDialog(updateTo, typed);
        Tick();
        CVellkeeperApp::Options options = vk::CProgramWiring::AppOptions();
        options.programFolder = vktest::BinDir();
        options.singleInstance = false;
        options.exitBackup = {};
        const auto started = options.frameStarted;
        options.frameStarted = [started](QWidget* window) {
            if (auto* frame = qobject_cast<CMainFrame*>(window))
                frame->WiFiSyncHost().SetEndpoints(vktest::LoopbackWiFiEndpoints());
            started(window);
        };
        {
            CVellkeeperApp app(options);
            EXPECT_TRUE(app.InitInstance());
            if (auto* frame = qobject_cast<CMainFrame*>(app.MainWindow())) {
                EXPECT_TRUE(WaitForWorkers(*frame));
            }
            app.ExitInstance(true);
        }
        EXPECT_TRUE(dialogs.AllUsed());
        Tick();
        desktop.password = Wallet()->GetPassword();
        desktop.cookie = GetAppState()->GetSessionCookie();
        desktop.loginStatus = CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load();
        const int method = Prefs()->GetSyncMethod();
        m_active = nullptr;
        CDatabaseObj::ReleaseInstance();
        Use(desktop);
        Prefs()->SetSyncMethod(method);  // Use() makes a known computer a cloud one
        return std::vector<QString>(dialogs.Shown().begin() + static_cast<std::ptrdiff_t>(before),
                                    dialogs.Shown().end());
    }

    // What the sync settings pane does when the user picks a method.
    void SwitchSyncTo(int method)
    {
        CSettingsSync pane(Frame());
        ASSERT_TRUE(pane.SwitchMethod(method));
        EXPECT_TRUE(WaitForWorkers(Frame()));
    }

    std::int32_t IdAt(int index)
    {
        const auto lock = Wallet()->LockItems();
        return Wallet()->GetRecordList().GetAt(index)->GetDUID();
    }

    // The user edits a record's title, as the record form writes it, at
    // the given time (now, or seconds from now).
    void EditTitle(std::int32_t id, const QString& title, int later = 0)
    {
        const auto wallet = Wallet();
        {
            const auto lock = wallet->LockItems();
            CRecord* record = wallet->GetRecordList().FindByRecordID(id);
            ASSERT_NE(record, nullptr);
            CRecord copy(*record);
            copy.SetValueText(0, title);
            copy.SetTimeStamp(static_cast<std::int32_t>(std::time(nullptr)) + later);
            copy.SetSynced(false);
            *record = copy;
            ASSERT_TRUE(wallet->UpdateRecord(record));
        }
        expected["R " + std::to_string(id)] = WalletTexts().at("R " + std::to_string(id));
    }

    // The first item of the kind ('R' record, 'T' type, 'C' category) that
    // the desktops show, by its key in `expected`.
    std::string FirstKey(char kind) const
    {
        const auto found = std::find_if(expected.begin(), expected.end(),
                                        [kind](const auto& entry) { return entry.first[0] == kind; });
        return found == expected.end() ? std::string() : found->first;
    }

    // The user edits the item of the key: a record's title, or a type's or
    // a category's name as its editor writes it, at the given time.
    void EditItem(const std::string& key, const QString& text, int later)
    {
        ASSERT_GT(key.size(), 2u);
        if (key[0] == 'R') {
            EditTitle(std::stoi(key.substr(2)), text, later);
            return;
        }
        CUID uid;
        CUID::SetHexString(key.substr(2), &uid);
        const auto wallet = Wallet();
        {
            const auto lock = wallet->LockItems();
            const bool isType = key[0] == 'T';
            CBaseItem* item = isType ? wallet->GetTypesList().FindByUID(uid) : wallet->GetCategoryList().FindByUID(uid);
            ASSERT_NE(item, nullptr);
            item->SetTimeStamp(static_cast<std::int32_t>(std::time(nullptr)) + later);
            item->SetSynced(false);
            if (isType) {
                static_cast<CTypeItem*>(item)->SetNameText(text);
                ASSERT_TRUE(wallet->UpdateType(static_cast<CTypeItem*>(item)));
            } else {
                static_cast<CCategoryItem*>(item)->SetNameText(text);
                ASSERT_TRUE(wallet->UpdateCategory(static_cast<CCategoryItem*>(item)));
            }
        }
        expected[key] = WalletTexts().at(key);
    }

    // The desktop shows what is expected, and so does its wallet file opened
    // with the password the account has (the new one after a change).
    void ExpectReadable(Desktop& desktop, const QString& password = kNew)
    {
        SCOPED_TRACE(desktop.home);
        if (m_active != &desktop)
            Use(desktop);
        EXPECT_EQ(WalletTexts(), expected) << "in memory";
        m_frame.reset();
        CDatabaseObj::ReleaseInstance();
        ASSERT_TRUE(Wallet()->SetPassword(password));
        ASSERT_EQ(Wallet()->Load(), 0);
        EXPECT_TRUE(Wallet()->CheckPassword(password));
        EXPECT_EQ(WalletTexts(), expected) << "reopened";
    }

    // A, B (when it took part) and a new desktop that signs in with the
    // account's password show every text that is expected.
    void ExpectEverywhere(bool usesB, const QString& password = kNew)
    {
        ExpectReadable(a, password);
        if (usesB)
            ExpectReadable(b, password);
        Desktop c{home.Base() + "/desktop-c", password, {}, 0};
        Use(c);
        Prefs()->SetSyncTime(0, true);
        Sync();
        EXPECT_EQ(WalletTexts(), expected) << "a desktop that signs in with the account's password";
    }

    // The user adds a record on the details form, its title and notes each
    // typed (an input method's text, which may hold any character) or
    // pasted. Returns its record id.
    enum class EEntry { Typed, Pasted };
    std::int32_t AddOnForm(const QString& title, EEntry titleBy, const QString& notes, EEntry notesBy)
    {
        CMainFrame& frame = Frame();
        frame.show();
        frame.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
        CRecordsFrameView* view = frame.RecordsView();
        EXPECT_NE(view, nullptr);
        if (!view)
            return 0;
        CRecordDetailsForm* form = view->Form();
        form->NewRecord();
        const auto enter = [](CVellEditCtrl* edit, const QString& text, EEntry by) {
            edit->setFocus();
            if (by == EEntry::Pasted) {
                QGuiApplication::clipboard()->setText(text);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            } else {
                QInputMethodEvent typed;
                typed.setCommitString(text);
                QCoreApplication::sendEvent(edit, &typed);
            }
        };
        enter(form->Description()->ValueEdit(), title, titleBy);
        enter(form->Notes()->ValueEdit(), notes, notesBy);
        const QString entered = form->Description()->ValueEdit()->GetText();
        form->OnSave();
        EXPECT_FALSE(form->IsNewRecord()) << entered.toStdString() << " / "
                                          << prompts.ShownTexts().join(u'|').toStdString();
        std::int32_t id = 0;
        {
            const auto lock = Wallet()->LockItems();
            const auto* record =
                static_cast<const CRecord*>(Wallet()->GetRecordList().FindByUID(form->GetShownRecord()));
            EXPECT_NE(record, nullptr);
            if (!record)
                return 0;
            id = record->GetDUID();
            // The form kept what was entered, control characters and all.
            EXPECT_EQ(record->GetValue(0).GetWideText(), title);
            EXPECT_EQ(record->GetNotes().GetWideText(), notes);
        }
        expected["R " + std::to_string(id)] = WalletTexts().at("R " + std::to_string(id));
        return id;
    }

    // A handheld that holds the record (its texts sealed as a handheld seals
    // them, under the wallet's key) syncs over Wi-Fi with the desktop in
    // use, which then goes back to cloud sync.
    void SyncHandheld(vkpeer::HandheldRecord record)
    {
        const std::string path = m_active->home + "/handheld.db";
        vkpeer::HandheldDbContents contents;
        Bytes verifier;
        CUtilities::GetInstance()->MakePasswordVerifier(m_active->password, verifier);
        contents.info->verifier =
            std::string(reinterpret_cast<const char*>(verifier.Data()), static_cast<std::size_t>(verifier.Length()));
        contents.records.push_back(std::move(record));
        ASSERT_TRUE(vkpeer::WriteHandheldDb(path, contents));
        // The sync's summary comes once the frame takes the sync's end, which
        // may be after the handheld has finished and the records are
        // writable again: it is answered here too.
        auto summaries = std::make_shared<std::atomic<int>>(0);
        const vk::ModalRunner scripted = vk::SetModalRunner([summaries](QDialog& dialog) {
            if (qobject_cast<CSyncConfirmationDlg*>(&dialog))
                ++*summaries;
            dialog.accept();
            return dialog.result();
        });
        SwitchSyncTo(kWiFi);
        CMainFrame& frame = Frame();
        if (!frame.WiFiSyncHost().IsServerRunning()) {
            Prefs()->SetWiFiSyncMode(2, true);
            frame.StartWiFiSync();
        }
        EXPECT_TRUE(frame.WiFiSyncHost().IsServerRunning()) << frame.WiFiSyncHost().LastError();
        const std::uint16_t discovery = frame.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneDiscovery);
        const std::uint16_t listener = frame.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneListener);
        auto handheld = std::async(std::launch::async, [=] {
            const auto answer = vkpeer::DiscoverDesktop(vkpeer::EHandheldKind::iPhone, discovery);
            if (!answer)
                return vkpeer::HandheldTranscript{};
            vkpeer::SimulatedHandheld peer(vkpeer::EHandheldKind::iPhone, path);
            return peer.Run(vkpeer::ConnectTcp(answer->fromAddress, listener), {});
        });
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 &&
               (handheld.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
                frame.IsRecordsReadOnly() || frame.WiFiSyncHost().IsConversationRunning() || *summaries == 0))
            QTest::qWait(5);
        EXPECT_EQ(*summaries, 1);
        const vkpeer::HandheldTranscript transcript = handheld.get();
        EXPECT_TRUE(transcript.ended);
        EXPECT_TRUE(transcript.failureCodes.empty());
        vk::SetModalRunner(scripted);
        SwitchSyncTo(kCloud);
    }

    // The desktop in use was told at most once that items wait under an
    // earlier password, in the words that name who sends them again.
    void ExpectToldOfWaitingItemsAtMostOnce()
    {
        const QStringList told = prompts.ShownTexts().filter(QStringLiteral("earlier master password"));
        EXPECT_LE(told.size(), 1) << told.join(u'|').toStdString();
        for (const QString& text : told)
            EXPECT_TRUE(text.contains(QStringLiteral("the computer that sent them has synced with the new password")))
                << text.toStdString();
    }

    // After A's change: B takes it over, and both sync twice more.
    void FinishAfterAChangeOnA()
    {
        Use(b);
        TakeChangeOver();
        Sync();
        Use(a);
        Sync();
        Sync();
        Use(b);
        Sync();
    }

    std::unique_ptr<vk::CProgramWiring> m_wiring;
    // Read by the fake service's request threads while a test ticks it.
    std::atomic<long> m_clock{1700000100};
    std::unique_ptr<CMainFrame> m_frame;
    Desktop* m_active = nullptr;
    Desktop a, b;
    std::map<std::string, std::string> expected;
    vktest::ScriptedDialogs dialogs;
    QString shootUpdateAs; // the next update-password dialog goes into the gallery under this name
};

struct Road
{
    const char* name;
    std::function<void(PasswordChangeSync&)> run;
    bool usesB;
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

class PasswordChangeRoads : public PasswordChangeSync, public testing::WithParamInterface<Road>
{
};

const Road kRoads[] = {
    {"SwitchToNoSyncAndBack",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.ChangePassword();
         t.SwitchSyncTo(kNoSync);
         t.SwitchSyncTo(kCloud);
     },
     false},
    {"SwitchToWiFiAndBack",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.ChangePassword();
         t.SwitchSyncTo(kWiFi);
         t.SwitchSyncTo(kCloud);
     },
     false},
    // The change follows the upload of an edit at once: its own download
    // must not bring the edit back under the old key.
    {"ChangeRightAfterAnUpload",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.EditTitle(t.IdAt(1), QStringLiteral("Edited just before the change"));
         t.Frame().StartBackgroundSync();
         EXPECT_TRUE(WaitForWorkers(t.Frame()));
         t.ChangePassword();
         t.Sync();
     },
     false},
    // Cloud sync kept throughout: the service must hold the new key's texts
    // for the desktop that signs in with the new password.
    {"CloudSyncKeptThroughout",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.ChangePassword();
         t.Sync();
     },
     false},
    // Changed while the desktop syncs with nothing, offline, edited, and
    // switched back to cloud later.
    {"ChangedOfflineSyncedLater",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.SwitchSyncTo(kNoSync);
         t.Prefs()->SetOfflineMode(1);
         t.ChangePassword();
         t.EditTitle(t.IdAt(2), QStringLiteral("Edited while offline"));
         t.Prefs()->SetOfflineMode(0);
         t.SwitchSyncTo(kCloud);
         t.Sync();
     },
     false},
    // B edits a record while A changes the password, and tries to send it
    // before it knows of the change; then B takes the change over.
    {"OtherDesktopEditsMeanwhile",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         const std::int32_t before = t.IdAt(2), onA = t.IdAt(3), onB = t.IdAt(4);
         t.Use(t.b);
         t.Sync();
         t.Use(t.a);
         // Items are stamped in whole seconds, so an edit in the second the
         // sample it edits was stamped in cannot be told from the sample by
         // either desktop. A user's edit comes later: these are stamped two
         // seconds on.
         const int later = 2;
         // Sent before the change, and again with everything under the new
         // key: B has not seen it yet.
         t.EditTitle(before, QStringLiteral("Edited on A before the change"), later);
         t.Sync();
         t.ChangePassword();
         t.EditTitle(onA, QStringLiteral("Edited on A after the change"), later);
         t.Sync();
         t.Use(t.b);
         t.EditTitle(onB, QStringLiteral("Edited on B before it knew"), later);
         t.Frame().StartBackgroundSync();
         EXPECT_TRUE(WaitForWorkers(t.Frame()));
         t.Use(t.a);
         t.Sync();
         t.Use(t.b);
         t.TakeChangeOver();
         t.Use(t.a);
         t.Sync();
     },
     true},
    // B adds a record and sends it, and syncs again; A, which has not
    // synced since, changes the password and sends everything it has under
    // the new one: the record is on the service under the old key only,
    // until B, taking the change over, sends it again.
    {"RecordAddedOnBBeforeAFetchedIt",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.Use(t.b);
         t.Sync();
         t.AddOnForm(QStringLiteral("Added on B before the change"), PasswordChangeSync::EEntry::Typed,
                     QStringLiteral("B's notes"), PasswordChangeSync::EEntry::Typed);
         t.Sync();
         t.Sync();
         t.Use(t.a);
         t.prompts.Clear();
         t.ChangePassword();
         t.Sync();
         t.ExpectToldOfWaitingItemsAtMostOnce();
         t.FinishAfterAChangeOnA();
     },
     true},
    // The same record, with A's change made while A's own sync waits for
    // the service's answer, which then holds the record under the old key.
    {"ChangeWhileItsOwnFetchWaits",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         t.Use(t.b);
         t.Sync();
         t.AddOnForm(QStringLiteral("Added on B during A's fetch"), PasswordChangeSync::EEntry::Typed,
                     QStringLiteral("B's notes"), PasswordChangeSync::EEntry::Typed);
         t.Sync();
         t.Use(t.a);
         std::atomic<bool> asked{false}, release{false};
         t.service.Sync().SetScriptHook([&asked, &release](const std::string& script) {
             if (script != "getSyncDiff.php" || asked.exchange(true))
                 return;
             for (int i = 0; i < 6000 && !release; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
         });
         t.Tick();
         t.prompts.Clear();
         t.Frame().CloudLogin();
         QElapsedTimer clock;
         clock.start();
         while (!asked && clock.elapsed() < 30000)
             QTest::qWait(5);
         EXPECT_TRUE(asked.load());
         // The fetch is answered once the wallet is under the new password.
         CUtilities::SetPasswordChangeStop([&release](CUtilities::EPasswordChangeStep step) {
             if (step == CUtilities::EPasswordChangeStep::WalletRekeyed)
                 release = true;
             return true;
         });
         t.ChangePassword();
         CUtilities::SetPasswordChangeStop({});
         release = true;
         t.service.Sync().SetScriptHook(nullptr);
         t.Sync();
         t.ExpectToldOfWaitingItemsAtMostOnce();
         t.FinishAfterAChangeOnA();
     },
     true},
};

// The computer that changed its own password unlocks as usual at the next
// start, whatever its sync method, and its items still reach the service.
void RestartAfterOwnChange(PasswordChangeSync& t, int method)
{
    t.SignUpWithSamples();
    if (method != kCloud)
        t.SwitchSyncTo(method);
    t.ChangePassword();
    EXPECT_EQ(t.Restart(kNew), std::vector<QString>{"CUnlockDlg"});
    EXPECT_EQ(t.Prefs()->GetPasswordChanged(), 0);
    if (method != kCloud)
        t.SwitchSyncTo(kCloud);
    t.Sync();
}

// The program ends after a step of the change; the next start finishes it
// (the unlock sheet, and where the wallet still has the old password, the
// update-password dialog it leads to), and its sync sends everything under
// the new key before anything comes down.
void StopAfter(PasswordChangeSync& t, CUtilities::EPasswordChangeStep step)
{
    t.SignUpWithSamples();
    t.ChangePasswordStoppingAfter(step);
    const bool walletFollowed = step != CUtilities::EPasswordChangeStep::AccountTook;
    EXPECT_EQ(t.Wallet()->CheckPassword(kNew), walletFollowed);
    const auto shown = t.Restart(kNew, !walletFollowed);
    const std::vector<QString> expected = walletFollowed ? std::vector<QString>{"CUnlockDlg"}
                                                         : std::vector<QString>{"CUnlockDlg", "CUpdatePasswordDialog"};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(t.Wallet()->CheckPassword(kNew));
    EXPECT_FALSE(t.Prefs()->GetRekeyedUploadOwed()) << "everything went up";
    EXPECT_EQ(t.Prefs()->GetPasswordChanged(), 0);
}

// The same item edited on both desktops around a change B makes before it
// synced A's newer edit: B sends its whole wallet first, the older edit with
// it; A, taking the change over, finds the service older than its own copy
// and sends that again.
void SameItemEditedOnBoth(PasswordChangeSync& t, char kind)
{
    t.SignUpWithSamples();
    const std::string both = t.FirstKey(kind);
    ASSERT_FALSE(both.empty());
    t.Use(t.b);
    t.Sync();
    t.EditItem(both, QStringLiteral("Edited on B, earlier"), 100);
    t.Use(t.a);
    t.EditItem(both, QStringLiteral("Edited on A, later"), 200);
    t.Sync();
    t.Use(t.b);
    t.ChangePassword();
    t.Use(t.a);
    t.TakeChangeOver();
    t.Sync();
    t.Use(t.b);
    t.Sync();
}

const Road kRestartRoads[] = {
    {"RestartAfterOwnChangeWithCloudSync", [](PasswordChangeSync& t) { RestartAfterOwnChange(t, kCloud); }, false},
    {"RestartAfterOwnChangeWithWiFi", [](PasswordChangeSync& t) { RestartAfterOwnChange(t, kWiFi); }, false},
    {"RestartAfterOwnChangeWithNoSync", [](PasswordChangeSync& t) { RestartAfterOwnChange(t, kNoSync); }, false},
    {"StopAfterTheAccountTookIt",
     [](PasswordChangeSync& t) { StopAfter(t, CUtilities::EPasswordChangeStep::AccountTook); }, false},
    {"StopAfterTheWalletFollowed",
     [](PasswordChangeSync& t) { StopAfter(t, CUtilities::EPasswordChangeStep::WalletRekeyed); }, false},
    // Stopped before its upload: a new desktop that signs in meanwhile finds
    // only the old key's copies and is told so once; after the next start
    // of the first it has everything.
    {"StopBeforeTheUpload",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         const std::string first = "R " + std::to_string(t.IdAt(0));
         t.ChangePasswordStoppingAfter(CUtilities::EPasswordChangeStep::Noted);
         t.b.password = kNew;
         t.Use(t.b);
         t.Prefs()->SetSyncTime(0, true);
         t.prompts.Clear();
         t.Sync();
         t.Sync();
         EXPECT_EQ(WalletTexts().count(first), 0u);
         const QStringList told = t.prompts.ShownTexts().filter(QStringLiteral("earlier master password"));
         EXPECT_EQ(told.size(), 1) << t.prompts.ShownTexts().join(u'|').toStdString();
         t.Use(t.a);
         EXPECT_EQ(t.Restart(kNew), std::vector<QString>{"CUnlockDlg"});
         EXPECT_FALSE(t.Prefs()->GetRekeyedUploadOwed());
         t.Use(t.b);
         t.Sync();
     },
     true},
    // An upload that fails after the change: nothing comes down, the user
    // is told once, and the next sync sends everything first.
    {"UploadFailsAfterTheChange",
     [](PasswordChangeSync& t) {
         t.SignUpWithSamples();
         for (int i = 0; i < 3; ++i)
             t.service.FailOnce("saveSyncDiff.php", peers::FakeFailure::Http500);
         t.prompts.Clear();
         t.ChangePassword();
         EXPECT_TRUE(t.Prefs()->GetRekeyedUploadOwed());
         t.Sync();
         const QStringList told = t.prompts.ShownTexts().filter(QStringLiteral("could not all be sent"));
         EXPECT_EQ(told.size(), 1) << t.prompts.ShownTexts().join(u'|').toStdString();
         t.Sync();
         EXPECT_FALSE(t.Prefs()->GetRekeyedUploadOwed());
     },
     false},
    {"SameRecordEditedOnBoth", [](PasswordChangeSync& t) { SameItemEditedOnBoth(t, 'R'); }, true},
    {"SameTypeEditedOnBoth", [](PasswordChangeSync& t) { SameItemEditedOnBoth(t, 'T'); }, true},
    {"SameCategoryEditedOnBoth", [](PasswordChangeSync& t) { SameItemEditedOnBoth(t, 'C'); }, true},
};

TEST_P(PasswordChangeRoads, EveryItemStaysReadableEverywhere)
{
    GetParam().run(*this);
    if (HasFatalFailure())
        return;
    ExpectEverywhere(GetParam().usesB);
}

INSTANTIATE_TEST_SUITE_P(Roads, PasswordChangeRoads, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Restarts, PasswordChangeRoads, testing::ValuesIn(kRestartRoads),
                         [](const testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

// Texts with control characters, as a word processor's copy leaves them (a
// vertical tab for a line break, a form feed), a terminal's (an escape) or an
// input method: a title short enough for one block and notes of several,
// sent with no password change. Every computer takes them as they are.
TEST_F(PasswordChangeSync, ControlCharactersFromTheFormReachEveryComputer)
{
    SignUpWithSamples();
    Use(b);
    Sync();
    Use(a);
    AddOnForm(QStringLiteral("Ti\vtle"), EEntry::Typed, QStringLiteral("pasted\vline\fpage\x1b[0m end\x01"),
              EEntry::Pasted);
    AddOnForm(QStringLiteral("Pasted\v title"), EEntry::Pasted, QStringLiteral("ty\x1fped\vnotes"), EEntry::Typed);
    prompts.Clear();
    Sync();
    Use(b);
    Sync();
    EXPECT_TRUE(prompts.ShownTexts().filter(QStringLiteral("earlier master password")).isEmpty())
        << prompts.ShownTexts().join(u'|').toStdString();
    ExpectEverywhere(true, kOld);
}

// A handheld's record with such characters, its texts sealed as the
// handheld sealed them, reaches the desktop it syncs with and from there
// every other.
TEST_F(PasswordChangeSync, ControlCharactersFromAHandheldReachEveryComputer)
{
    SignUpWithSamples();
    Use(b);
    Sync();
    const auto sealed = [](const char* text) {
        const UserBytes bytes{std::string_view(text)};
        return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
    };
    vkpeer::HandheldRecord record;
    record.uid = "5A5A00000000ABCD";
    record.recordId = 4242;
    record.values[0] = sealed("Lo\vck");
    record.notes = sealed("kept\vby\x1b the handheld\f");
    record.stamp = static_cast<std::int64_t>(std::time(nullptr));
    SyncHandheld(record);
    ASSERT_EQ(WalletTexts().count("R 4242"), 1u);
    expected["R 4242"] = WalletTexts().at("R 4242");
    Tick();
    prompts.Clear();
    Sync();
    Use(a);
    Sync();
    EXPECT_TRUE(prompts.ShownTexts().filter(QStringLiteral("earlier master password")).isEmpty())
        << prompts.ShownTexts().join(u'|').toStdString();
    ExpectEverywhere(true, kOld);
}

// The service stores in whole seconds. A record B sends in the second A's
// last download named still reaches A, whether the service answers the
// items stored after the time asked from or from it.
class SameSecondSync : public PasswordChangeSync, public testing::WithParamInterface<bool>
{
};

TEST_P(SameSecondSync, AnUploadInTheSecondOfAnotherDownloadArrives)
{
    service.Sync().SetSinceInclusive(GetParam());
    SignUpWithSamples();
    Use(b);
    Sync();
    Use(a);
    Tick();
    Frame().CloudLogin();  // A's download names this second
    EXPECT_TRUE(WaitForWorkers(Frame()));
    Use(b);
    AddOnForm(QStringLiteral("Sent in the second of A's download"), EEntry::Typed, QString(), EEntry::Typed);
    Frame().StartBackgroundSync();
    EXPECT_TRUE(WaitForWorkers(Frame()));
    Use(a);
    Sync();
    ExpectEverywhere(true, kOld);
}

INSTANTIATE_TEST_SUITE_P(Comparisons, SameSecondSync, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "StoredFromTheTime" : "StoredAfterTheTime");
                         });

// A computer that missed two password changes (it was closed meanwhile),
// under each answer the service may give to an earlier password. Started
// with its wallet's own password it is led to the account's current one,
// never counts a failed try, and its records and the others' meet.
const QString kNewest = QStringLiteral("the newest password");

enum class EFarBehindRoad
{
    BothChangesOnOneComputer,   // A changes twice; B sent a record A never fetched, and holds an edit
    ChangesOnTwoComputers,      // A changes, D takes it over, adds a record and changes again
    OpenedOfflineThenSyncNow,   // as the first, B opened offline and then synced with Sync Now (F5)
    CurrentOneTypedAtB,         // as the first, B's user types the account's current password at the sheet
};

class FarBehind : public PasswordChangeSync,
                  public testing::WithParamInterface<std::tuple<peers::EEarlierPasswordAnswer, EFarBehindRoad>>
{
protected:
    void SetUp() override
    {
        PasswordChangeSync::SetUp();
        if (HasFatalFailure())
            return;
        const peers::EEarlierPasswordAnswer answer = std::get<0>(GetParam());
        service.Accounts().Update(kEmail,
                                  [answer](peers::FakeAccount& account) { account.earlierPasswordAnswer = answer; });
        d = {home.Base() + "/desktop-d", kOld, {}, 0};
    }

    // B was told nothing of a wrong password, counted nothing, and the
    // account is not blocked.
    void ExpectNoTryCounted()
    {
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
        EXPECT_EQ(CUpdatePasswordDialog::FailedCount(), 0);
        EXPECT_TRUE(prompts.ShownTexts().filter(QStringLiteral("incorrect")).isEmpty())
            << prompts.ShownTexts().join(u'|').toStdString();
        EXPECT_FALSE(service.Accounts().Find(kEmail)->blocked);
    }

    Desktop d;
};

TEST_P(FarBehind, TheWalletsOwnPasswordLeadsToTheCurrentOneAndEveryRecordMeets)
{
    const EFarBehindRoad road = std::get<1>(GetParam());
    SignUpWithSamples();
    ASSERT_FALSE(HasFatalFailure());
    const std::int32_t editedOnB = IdAt(3);
    Use(b);
    Sync();
    if (road == EFarBehindRoad::ChangesOnTwoComputers) {
        Use(d);
        Sync();
        Use(b);
    }
    // Sent under the first password; A never fetches it before its change.
    AddOnForm(QStringLiteral("Added on B before both changes"), EEntry::Typed, QStringLiteral("B's notes"),
              EEntry::Typed);
    Sync();
    // Kept on B only: B is closed before it syncs again.
    EditTitle(editedOnB, QStringLiteral("Edited on B, not sent"), 2);

    Use(a);
    ChangePassword(kNew);
    Sync();
    if (road == EFarBehindRoad::ChangesOnTwoComputers) {
        Use(d);
        TakeChangeOver();
        AddOnForm(QStringLiteral("Added on D between the changes"), EEntry::Typed, QStringLiteral("D's notes"),
                  EEntry::Typed);
        Sync();
        ChangePassword(kNewest);
        Sync();
    } else {
        ChangePassword(kNewest);
        Sync();
    }

    Use(b);
    prompts.Clear();
    CUnlockAttempt::ResetFailedCount();
    CUpdatePasswordDialog::ResetFailedCount();
    if (road == EFarBehindRoad::OpenedOfflineThenSyncNow) {
        online = false;
        EXPECT_EQ(Restart(kOld), std::vector<QString>{"CUnlockDlg"});
        online = true;
        AnswerUpdateDialog(kNewest, kOld);
        Tick();
        EXPECT_TRUE(Frame().SyncNow());
        EXPECT_TRUE(WaitForWorkers(Frame()));
        EXPECT_TRUE(dialogs.AllUsed()) << "Sync Now led to no update-password dialog";
        Tick();
        m_active->password = Wallet()->GetPassword();
    } else if (road == EFarBehindRoad::CurrentOneTypedAtB) {
        // The local check refuses it, the service takes it: the update
        // dialog asks only for the password B last used.
        EXPECT_EQ(Restart(kNewest, true), (std::vector<QString>{"CUnlockDlg", "CUpdatePasswordDialog"}));
    } else {
        if (road == EFarBehindRoad::BothChangesOnOneComputer &&
            std::get<0>(GetParam()) == peers::EEarlierPasswordAnswer::WrongForAny)
            shootUpdateAs = QStringLiteral("update-password-two-changes-behind");
        EXPECT_EQ(Restart(kOld, false, kNewest), (std::vector<QString>{"CUnlockDlg", "CUpdatePasswordDialog"}));
    }
    ExpectNoTryCounted();
    EXPECT_TRUE(Wallet()->CheckPassword(kNewest));
    Sync();

    // A, one change behind in the second road, takes the newest over.
    Use(a);
    if (road == EFarBehindRoad::ChangesOnTwoComputers) {
        AnswerUpdateDialog(kNewest, kNew);
        Sync();
        EXPECT_TRUE(dialogs.AllUsed());
        m_active->password = kNewest;
        Use(d);
        Sync();
        Use(a);
    }
    Sync();
    Sync();
    Use(b);
    Sync();
    ExpectNoTryCounted();
    if (road == EFarBehindRoad::ChangesOnTwoComputers)
        ExpectReadable(d, kNewest);
    ExpectEverywhere(true, kNewest);
}

std::string FarBehindName(const testing::TestParamInfo<FarBehind::ParamType>& info)
{
    static const char* const answers[] = {"ChangedForPreviousOnly", "ChangedForAny", "ChangedAs2", "Wrong"};
    static const char* const roads[] = {"BothChangesOnOne", "ChangesOnTwo", "OfflineThenSyncNow", "CurrentOneTyped"};
    return std::string(answers[static_cast<int>(std::get<0>(info.param))]) + "_" +
           roads[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FarBehind,
    testing::Combine(testing::Values(peers::EEarlierPasswordAnswer::ChangedForPreviousOnly,
                                     peers::EEarlierPasswordAnswer::ChangedForAny,
                                     peers::EEarlierPasswordAnswer::ChangedAs2ForAny,
                                     peers::EEarlierPasswordAnswer::WrongForAny),
                     testing::Values(EFarBehindRoad::BothChangesOnOneComputer, EFarBehindRoad::ChangesOnTwoComputers)),
    FarBehindName);
// Sync Now meets the wallet's own password refused as a wrong one under the
// answers that give 4 to it; 8 and 2 take the road the first two cover.
INSTANTIATE_TEST_SUITE_P(
    SyncNow, FarBehind,
    testing::Combine(testing::Values(peers::EEarlierPasswordAnswer::ChangedForPreviousOnly,
                                     peers::EEarlierPasswordAnswer::WrongForAny),
                     testing::Values(EFarBehindRoad::OpenedOfflineThenSyncNow)),
    FarBehindName);
// The account's current password typed on the computer that missed both
// changes: whatever the service answers to earlier ones, it accepts this.
INSTANTIATE_TEST_SUITE_P(
    CurrentOne, FarBehind,
    testing::Combine(testing::Values(peers::EEarlierPasswordAnswer::WrongForAny),
                     testing::Values(EFarBehindRoad::CurrentOneTypedAtB)),
    FarBehindName);

} // namespace
