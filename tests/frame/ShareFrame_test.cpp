// Sharing from the window: the record toolbar's Share and Share in check mode
// send to another account of the fake service; the alert after the account
// check leads through "Received Records" into the wallet.
#include "CloudFrameFixture.h"
#include "RecordsFrameFixture.h"

#include <QCheckBox>
#include <QTest>

#include <memory>
#include <optional>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "cloud/CloudManager.h"
#include "cloud/SharePayload.h"
#include "cloud/ui/ShareDialogs.h"
#include "controls/ColorBGButton.h"
#include "shell/ProgramWiring.h"
#include "controls/MyListBox.h"
#include "views/PngButton.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordToolbar.h"
#include "views/UpdatePasswordDialog.h"

using namespace frametest;

namespace {

const QString kMe = CFrameCloud::kEmail;
const QString kFriend = QStringLiteral("friend@example.org");
const QString kSharePassword = QStringLiteral("tmp-pass");

class ShareFrameTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        // Signed in as the wallet's account; the friend's account shares
        // the wallet's password.
        cloud.Start(home.Base(), kPassword);
        cloud.AddAccount(kFriend, kPassword);
        // The share dialog is filled in as a user would.
        vk::SetModalRunner([this](QDialog& dialog) {
            if (auto* info = qobject_cast<GetShareInfoDlg*>(&dialog)) {
                ++shareDialogs;
                info->EmailEdit()->setText(shareTo);
                info->PasswordEdit()->setText(kSharePassword);
                info->ConfirmEdit()->setText(kSharePassword);
                QTest::mouseClick(info->ShareButton(), Qt::LeftButton);
            } else if (auto* alert = qobject_cast<CSharedRecordsAlert*>(&dialog)) {
                ++alerts;
                QTest::mouseClick(alert->ImportNowButton(), Qt::LeftButton);
            } else if (auto* summary = qobject_cast<CSharedSummaryDlg*>(&dialog)) {
                summary->SharesList()->setCurrentRow(0);
                QTest::mouseClick(summary->ImportNowButton(), Qt::LeftButton);
            } else if (auto* ask = qobject_cast<CSharePasswordDlg*>(&dialog)) {
                ask->PasswordEdit()->setText(kSharePassword);
                ask->accept();
            }
            return dialog.result();
        });
    }
    void TearDown() override
    {
        frame.reset();
        cloud.Stop();
        RecordsFrameTest::TearDown();
    }

    // A share's records are prepared on a worker and sent once ready.
    void SettleShare(CMainFrame& f)
    {
        f.WaitForWorkers();
        QCoreApplication::processEvents();
    }

    void SignIn(const QString& email)
    {
        CAppPrefMgr::GetInstance()->SetAccountEmail(email);
        ASSERT_EQ(CCloudManager::GetInstance()->Login(QString()), 1);
    }

    std::vector<std::string> SharedTitles(std::size_t share)
    {
        const auto all = service.Shares().All();
        if (share >= all.size())
            return {};
        std::string titles;
        EXPECT_TRUE(peers::DecodeBuiltin(all[share].titlesField, titles));
        std::vector<std::string> split;
        std::size_t start = 0, at;
        while ((at = titles.find(":-:", start)) != std::string::npos) {
            split.push_back(titles.substr(start, at - start));
            start = at + 3;
        }
        split.push_back(titles.substr(start));
        return split;
    }

    CFrameCloud cloud;
    peers::FakeCloudService& service = cloud.service;
    QString shareTo = kFriend;
    int alerts = 0;
    int shareDialogs = 0;
};

TEST_F(ShareFrameTest, ToolbarAndCheckModeShareWithAnotherAccount)
{
    CMainFrame& f = MakeFrame();
    const CUID current = List()->GetCurrentRecord();
    ASSERT_FALSE(current.IsNull());
    const std::string title = Find(current)->GetValueText(0).toStdString();

    QTest::mouseClick(f.RecordsView()->Form()->Toolbar()->ShareButton(), Qt::LeftButton);
    SettleShare(f);
    ASSERT_EQ(service.Shares().All().size(), 1u);
    EXPECT_EQ(service.Shares().All()[0].receiverEmail, kFriend.toStdString());
    EXPECT_EQ(SharedTitles(0), std::vector<std::string>{title});
    // A share carries no attachment: the confirmation says the record's file
    // stayed here.
    ASSERT_TRUE(Find(current)->HasAttachment());
    EXPECT_EQ(prompts.ShownTexts().back(),
              QStringLiteral("Shared record(s) successfully\n\nAttachments are not shared: the attached file of the "
                             "shared record stayed on this computer."));

    CheckTitles({QStringLiteral("Harbor Bank"), QStringLiteral("Mail Account")});
    f.ShareCheckedRecords();
    SettleShare(f);
    ASSERT_EQ(service.Shares().All().size(), 2u);
    EXPECT_EQ(SharedTitles(1), (std::vector<std::string>{"Harbor Bank", "Mail Account"}));
    EXPECT_FALSE(List()->IsCheckMode());
    EXPECT_EQ(prompts.ShownTexts().back(), QStringLiteral("Shared record(s) successfully")) << "no files to leave";

    // A share asked for while the last one's records are still prepared is
    // not started, and the user is told; the one prepared goes out alone.
    const int dialogsBefore = shareDialogs;
    QTest::mouseClick(f.RecordsView()->Form()->Toolbar()->ShareButton(), Qt::LeftButton);
    EXPECT_EQ(shareDialogs, dialogsBefore + 1);
    for (const bool checked : {false, true}) {
        if (checked)
            f.ShareCheckedRecords();
        else
            QTest::mouseClick(f.RecordsView()->Form()->Toolbar()->ShareButton(), Qt::LeftButton);
        EXPECT_EQ(shareDialogs, dialogsBefore + 1) << "checked " << checked;
        EXPECT_EQ(prompts.ShownTexts().back(),
                  QStringLiteral("The records of the last share are still being prepared. Share again once they "
                                 "have been sent."));
    }
    SettleShare(f);
    ASSERT_EQ(service.Shares().All().size(), 3u);
    EXPECT_EQ(SharedTitles(2), std::vector<std::string>{title});
    QTest::mouseClick(f.RecordsView()->Form()->Toolbar()->ShareButton(), Qt::LeftButton);
    SettleShare(f);
    EXPECT_EQ(shareDialogs, dialogsBefore + 2) << "a share once the last was sent";
    ASSERT_EQ(service.Shares().All().size(), 4u);

    // Nothing checked: nothing goes out, and the user is told.
    CheckTitles({});
    service.ClearRequests();
    f.ShareCheckedRecords();
    SettleShare(f);
    EXPECT_TRUE(service.RequestsTo("sendRecords.php").empty());
    EXPECT_EQ(prompts.ShownTexts().back(), QStringLiteral("No records were selected to share."));
    EXPECT_EQ(service.Shares().All().size(), 4u);
}

// A text longer than a share holds stops the share before anything is sent,
// and the user is told which record and field, as the backups name a text
// they cut; so are the titles of too many records together.
TEST_F(ShareFrameTest, ATextTooLongToShareIsNamed)
{
    const CUID log = Add(logins, personal, QStringLiteral("Ship's log"), QStringLiteral("mate"), QStringLiteral("x"),
                         QString());
    {
        CRecord* record = Find(log);
        record->SetNotesText(QString(int(share::kMaxFieldBytes) + 1, u'n'));
        ASSERT_TRUE(wallet->UpdateRecord(record));
    }
    CMainFrame& f = MakeFrame();
    CheckTitles({QStringLiteral("Ship's log"), QStringLiteral("Harbor Bank")});
    service.ClearRequests();
    f.ShareCheckedRecords();
    SettleShare(f);
    EXPECT_TRUE(service.RequestsTo("sendRecords.php").empty());
    EXPECT_TRUE(service.Shares().All().empty());
    ASSERT_FALSE(prompts.ShownTexts().isEmpty());
    EXPECT_EQ(prompts.ShownTexts().back(),
              QStringLiteral("Nothing was shared: these texts are longer than a share holds of one text (16,376 "
                             "bytes).\n\n\"Ship's log\" (Web Logins): Notes"));
    EXPECT_EQ(f.BusyCount(), 0);

    // One byte less goes out whole.
    {
        CRecord* record = Find(log);
        record->SetNotesText(QString(int(share::kMaxFieldBytes), u'n'));
        ASSERT_TRUE(wallet->UpdateRecord(record));
    }
    CheckTitles({QStringLiteral("Ship's log")});
    f.ShareCheckedRecords();
    SettleShare(f);
    ASSERT_EQ(service.Shares().All().size(), 1u);
    EXPECT_EQ(SharedTitles(0), std::vector<std::string>{"Ship's log"});
}

TEST_F(ShareFrameTest, TheAlertAfterTheAccountCheckLeadsToTheImport)
{
    // The friend shares two records with this account.
    SignIn(kFriend);
    std::vector<SShareGroup> groups;
    {
        const auto lock = wallet->LockItems();
        groups.push_back(share::MakeShareGroup(*Find(bank), wallet->GetTypesList()));
        groups.push_back(share::MakeShareGroup(*Find(loose), wallet->GetTypesList()));
    }
    for (auto& group : groups)
        group.records[0].SetValueText(0, group.records[0].GetValueText(0) + QStringLiteral(" (from friend)"));
    SShareSendInput input;
    input.receiverEmail = kMe;
    input.password = kSharePassword;
    input.groups = &groups;
    std::string body;
    ASSERT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::Ok);
    ASSERT_TRUE(CCloudManager::GetInstance()->SendRecords(body));
    SignIn(kMe);

    FrameHooks().runSharedRecordsAlert = &vk::CProgramWiring::RunSharedRecordsAlert;
    CMainFrame& f = MakeFrame();
    int reset = 0, method = 0;
    CCloudManager::GetInstance()->CheckUser(reset, method);
    ASSERT_TRUE(GetAppState()->m_bSharedRecordsWaiting.load());
    f.PostFrameMessage(vk::msg::WM_ACCOUNT_CHECKED, 1);
    Settle();

    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(service.Shares().All().empty());
    EXPECT_TRUE(prompts.ShownTexts().contains(CStringTable::Get(244)));
    const auto lock = wallet->LockItems();
    auto* shared = static_cast<CCategoryItem*>(wallet->GetCategoryList().FindByName(QStringLiteral("Shared")));
    ASSERT_NE(shared, nullptr);
    int received = 0;
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
        auto* r = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
        if (r->GetCategoryUID() != shared->GetUID())
            continue;
        ++received;
        EXPECT_TRUE(r->GetValueText(0).endsWith(QStringLiteral(" (from friend)")));
    }
    EXPECT_EQ(received, 2);
}

TEST_F(ShareFrameTest, ReceivedRecordsWithNoneWaitingSaysSo)
{
    CMainFrame& f = MakeFrame();
    f.OnCommand(vk::cmd::ID_FETCH_SHARED_RECORDS);
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(240));

    // A list that cannot be read may hide waiting shares: it was not fetched.
    for (const char* reply : {R"({"intStatus":1})", R"({"intStatus":1,"arrReceivedRecords":[{"strSenderEmail":""}]})"}) {
        service.QueueReply("receiveRecordSummary.php", peers::FakeReply{200, reply, {}});
        f.OnCommand(vk::cmd::ID_FETCH_SHARED_RECORDS);
        EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(32804)) << reply;
    }

    // Offline mode asks first; Cancel leaves the service alone.
    Prefs()->SetOfflineMode(1);
    service.ClearRequests();
    prompts.QueueAnswer(kPromptCancel);
    f.OnCommand(vk::cmd::ID_FETCH_SHARED_RECORDS);
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(55));
    EXPECT_TRUE(service.Requests().empty());
}

// Offline, the account check after a share or before fetching received
// records finds the account's password changed on another computer; the
// user cancels the real update dialog: they are told why nothing was
// brought up to date and stay where they were, the program going on.
TEST_F(ShareFrameTest, ADeclinedPasswordUpdateOnTheSharingRoadsSaysWhyAndKeepsTheUserThere)
{
    CMainFrame& f = MakeFrame();
    int updates = 0;
    FrameHooks().runUpdatePassword = [&updates](QWidget* parent) {
        ++updates;
        CUpdatePasswordDialog update(parent);
        return vk::RunModal(update) == QDialog::Accepted;
    };
    auto share = std::make_shared<vk::ModalRunner>();
    *share = vk::SetModalRunner([share](QDialog& dialog) {
        if (auto* update = qobject_cast<CUpdatePasswordDialog*>(&dialog)) {
            QTest::mouseClick(update->CancelButton(), Qt::LeftButton);
            return dialog.result();
        }
        return (*share)(dialog);
    });
    std::optional<peers::FakeAccount> account = service.Accounts().Find(kMe.toStdString());
    ASSERT_TRUE(account);
    account->resetPassword = 1;
    service.Accounts().Put(*account);
    Prefs()->SetOfflineMode(1);
    const CUID current = List()->GetCurrentRecord();
    for (const bool fetch : {false, true}) {
        SCOPED_TRACE(fetch ? "Received Records" : "Share");
        prompts.Clear();
        updates = 0;
        if (fetch) {
            prompts.QueueAnswer(kPromptOk); // yes, go online for it
            f.OnCommand(vk::cmd::ID_FETCH_SHARED_RECORDS);
        } else {
            QTest::mouseClick(f.RecordsView()->Form()->Toolbar()->ShareButton(), Qt::LeftButton);
            SettleShare(f);
        }
        EXPECT_EQ(updates, 1);
        ASSERT_FALSE(prompts.ShownTexts().isEmpty());
        EXPECT_EQ(prompts.ShownTexts().back(), CUpdatePasswordDialog::DeclinedText());
        EXPECT_FALSE(vk::IsProgramEnding());
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.GetActiveView(), kViewRecords);
        EXPECT_EQ(List()->GetCurrentRecord(), current);
        EXPECT_EQ(f.RecordsView()->Form()->GetShownRecord(), current);
    }
}

}  // namespace
