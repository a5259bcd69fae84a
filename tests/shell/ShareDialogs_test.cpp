// The sharing dialogs: the share dialog's checks as the user meets them, the
// list of waiting shares refusing and importing against the fake service,
// and their pictures in build/gallery/.
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QtMath>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "cloud/CloudManager.h"
#include "cloud/ShareChecks.h"
#include "cloud/SharePayload.h"
#include "cloud/ui/ShareDialogs.h"
#include "controls/ColorBGButton.h"
#include "controls/DialogPlacement.h"
#include "controls/ModalRunner.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "res/StringTable.h"
#include "res/gen/IconArt.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "controls/MyListBox.h"

namespace {

// In these tests the friend's account sends and this one receives. The wallet password doubles as
// this account's login password, while the share password is a separate word that only locks the
// shares.
const std::string kMe = "me@example.org";
const std::string kFriend = "friend@example.org";
const QString kWalletPassword = QStringLiteral("wallet-pw");
const QString kSharePassword = QStringLiteral("share-pw");

// The window as a desktop shows it: a title bar over its contents, whose
// title gets what the bar's icon and buttons leave and is cut ("...") when
// it does not fit.
QImage WithTitleBar(QWidget& w)
{
    const QImage contents = w.grab().toImage();
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A fractional text height is rounded up before the margins are added: 17.2 gives 18 + 12 =
    // 30, which leaves squares of 30 - 12 = 18 pixels with 6 above and below.
    const int bar = qCeil(QFontMetricsF(font).height()) + 12;  // as the bar's squares
    QImage image(contents.width(), contents.height() + bar, QImage::Format_ARGB32);
    // Text drawn at the screen's resolution, as the bar would draw it.
    image.setDotsPerMeterX(qRound(w.logicalDpiX() / 0.0254));
    // There are 0.0254 metres in an inch, so 96 dots per inch become qRound(3779.5) = 3780 dots
    // per metre. The resolution is set before the painter opens, because fonts given in points are
    // sized by the device painted on.
    image.setDotsPerMeterY(qRound(w.logicalDpiY() / 0.0254));
    image.fill(QColor(222, 222, 222));
    QPainter painter(&image);
    painter.drawImage(0, bar, contents);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    // With an empty title TitleBarWidth gives what the bar needs besides its text, so the
    // difference is the room left for the title. EveryTitleFitsItsTitleBar measures whole titles
    // with the same function.
    const int room = w.width() - TitleBarWidth(QString());
    const int left = bar + 16;  // after the window's icon
    painter.fillRect(QRect(16, 6, bar - 12, bar - 12), QColor(0, 127, 255));
    painter.drawText(QRect(left, 0, room, bar), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(w.windowTitle(), Qt::ElideRight, room));
    // The squares are placed from the right edge inwards. In a window 400 wide with a bar of 30
    // they start at 360, 330 and 300.
    for (int b = 0; b < 3; ++b)  // minimise, maximise, close
        painter.drawRect(QRect(w.width() - 16 - (b + 1) * bar + 6, 6, bar - 12, bar - 12));
    return image;
}

// Pending layout and paint events are run after show(), so the picture has the dialog's settled
// size. The checks are EXPECTs, so a picture without detail fails the test but is still saved for
// a look.
void ShootDialog(QWidget& w, const QString& name)
{
    w.show();
    QApplication::processEvents();
    const QImage image = WithTitleBar(w);
    EXPECT_TRUE(vktest::HasDetail(image)) << name.toStdString();
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    // QImage::save does not make folders, so the gallery folder has to exist first; mkpath also
    // succeeds when it is already there.
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
    w.hide();
}

// Fixture with two accounts at the fake service and this account's wallet loaded. FriendShares
// sends real requests through the cloud manager, Waiting fetches what arrived, and a modal runner
// stands in for the user at the password dialog.
class ShareDialogs : public vktest::StartupTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the accounts, the service and the wallet used below
        // are reached through it.
        vktest::StartupTest::SetUp();
        AddAccount(kFriend, "friend-pw");
        AddAccount(kMe, kWalletPassword.toStdString());
        SetUpKnownComputer(kMe, kWalletPassword);
        // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs against a
        // wallet that did not load.
        ASSERT_EQ(Wallet()->Load(), 0);
    }
    void TearDown() override
    {
        // The runner is global, and one test installs a lambda that refers to its own local
        // counter. Clearing it here keeps such a lambda from being called in a later test.
        vk::SetModalRunner({});
        vktest::StartupTest::TearDown();
    }

    // The friend sends the titles to this account, under the share password.
    void FriendShares(const std::vector<std::string>& titles)
    {
        // Login takes just a password and the address comes from the preferences, so the address
        // is switched before each login: to the friend for sending, and back to this account
        // below. One call makes one share, however many titles it holds.
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kFriend));
        ASSERT_EQ(CCloudManager::GetInstance()->Login(QStringLiteral("friend-pw")), 1);
        std::vector<SShareGroup> groups(1);
        groups[0].type.SetNameText(QStringLiteral("Notes"));
        groups[0].type.SetIconID(3);
        groups[0].type.SetDefaultLabels();
        for (const std::string& title : titles) {
            // Only value 0 is filled in; it is the value that comes back as the record's title in
            // the summary.
            CRecord record;
            record.SetValue(0, UserBytes(title));
            groups[0].records.push_back(record);
        }
        SShareSendInput input;
        input.receiverEmail = QString::fromStdString(kMe);
        input.password = kSharePassword;
        // The input holds a pointer to the local vector, so the vector must stay alive until
        // BuildSendRequest has written the body.
        input.groups = &groups;
        std::string body;
        ASSERT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::Ok);
        ASSERT_TRUE(CCloudManager::GetInstance()->SendRecords(body));
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kMe));
        ASSERT_EQ(CCloudManager::GetInstance()->Login(kWalletPassword), 1);
        // Anything shown during the sending is forgotten, so a test's prompt checks see just what
        // its own clicks caused.
        prompts.Clear();
    }

    // Fetches the summary from the service as the logged-in account and parses it. The check is an
    // EXPECT because googletest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<SharedRecordSummary> Waiting()
    {
        std::string reply;
        std::vector<SharedRecordSummary> shares;
        EXPECT_TRUE(CCloudManager::GetInstance()->ReceiveRecordSummary(reply));
        CSharePayload::ParseReceivedSummary(reply, shares);
        return shares;
    }

    // The share password dialog answers with this text.
    void AnswerPassword(const QString& password)
    {
        // The password is captured by value because the lambda runs later, during a button click.
        // The runner stays in place until another replaces it or TearDown clears it.
        vk::SetModalRunner([password](QDialog& dialog) {
            // The cast gives null for any other dialog. That fails the test and answers Rejected,
            // so the click still returns.
            auto* ask = qobject_cast<CSharePasswordDlg*>(&dialog);
            EXPECT_NE(ask, nullptr);
            if (!ask)
                return int(QDialog::Rejected);
            ask->PasswordEdit()->setText(password);
            return int(QDialog::Accepted);
        });
    }

    // Counts the wallet's records whose category is the one named "Shared". Before a first import
    // that category may not exist, which counts as 0. The item lock is held for the whole walk, so
    // the lists cannot change under it.
    static int RecordsInShared()
    {
        const auto wallet = CDatabaseObj::GetInstance();
        const auto lock = wallet->LockItems();
        auto* shared =
            static_cast<CCategoryItem*>(wallet->GetCategoryList().FindByName(QStringLiteral("Shared")));
        if (!shared)
            return 0;
        int count = 0;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            if (static_cast<CRecord*>(wallet->GetRecordList().GetAt(i))->GetCategoryUID() == shared->GetUID())
                ++count;
        return count;
    }
};

TEST_F(ShareDialogs, ShareChecksComeInOrderAndKeepTheDialogOpen)
{
    GetShareInfoDlg dialog(true, nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.SendPasswordCheck()->isChecked());
    EXPECT_EQ(dialog.Scope(), GetShareInfoDlg::kShareSelected);
    struct Step {
        QString email, password, confirm;
        int message;  // 0: the dialog closes
        EPromptIcon icon;
    };
    const Step steps[] = {
        {"", "", "", 255, EPromptIcon::None},
        {"ME@example.org", "", "", 259, EPromptIcon::None},
        {"friend@", "", "", 256, EPromptIcon::Error},
        {"friend@example.org", "", "", 238, EPromptIcon::None},
        {"friend@example.org", "abc", "abx", 239, EPromptIcon::Error},
        {"friend@example.org", "ab", "ab", 252, EPromptIcon::None},
        // -1: a character the code page cannot carry, named before anything goes.
        {"friend@example.org", "пароль", "пароль", -1, EPromptIcon::Error},
        {"friend@example.org", "abc", "abc", 0, EPromptIcon::None},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message);
        prompts.Clear();
        // All three fields are set again for every row, since the mismatch row leaves both
        // password fields empty.
        dialog.EmailEdit()->setText(s.email);
        dialog.PasswordEdit()->setText(s.password);
        dialog.ConfirmEdit()->setText(s.confirm);
        QTest::mouseClick(dialog.ShareButton(), Qt::LeftButton);
        if (s.message == 0) {
            EXPECT_TRUE(prompts.Shown().empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            continue;
        }
        ASSERT_EQ(prompts.Shown().size(), 1u);
        // For the row marked -1 the expected text is built from the row's own address and
        // password; the other rows name an entry of the string table.
        EXPECT_EQ(prompts.Shown()[0].text, s.message < 0 ? share::CodePageProblem(s.email, s.password)
                                                          : CStringTable::Get(s.message));
        EXPECT_EQ(prompts.Shown()[0].icon, s.icon);
        EXPECT_TRUE(dialog.isVisible());
        if (s.message == 239) {
            EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());
            EXPECT_TRUE(dialog.ConfirmEdit()->text().isEmpty());
        }
    }
}

TEST_F(ShareDialogs, SummaryRefusesAndImportsShares)
{
    FriendShares({"Gate code", "<b>Wi-Fi</b>"});
    FriendShares({"Locker"});
    std::vector<SharedRecordSummary> shares = Waiting();
    ASSERT_EQ(shares.size(), 2u);

    CSharedSummaryDlg dialog(shares, nullptr);
    dialog.show();
    ASSERT_EQ(dialog.SharesList()->count(), 2);
    // Picking a share fills the list of titles; the first share holds two.
    dialog.SharesList()->setCurrentRow(0);
    ASSERT_EQ(dialog.TitlesList()->count(), 2);
    // Titles are text, never markup.
    EXPECT_EQ(dialog.TitlesList()->item(1)->text(), QStringLiteral("<b>Wi-Fi</b>"));

    // A wrong password: the service's word, the share stays, nothing stored.
    AnswerPassword(QStringLiteral("wrong"));
    QTest::mouseClick(dialog.ImportNowButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.SharesList()->count(), 2);
    // The dialog's list and the service's store are checked separately: a share dropped from
    // either one would be lost to the user.
    EXPECT_EQ(service.Shares().All().size(), 2u);
    EXPECT_EQ(RecordsInShared(), 0);
    EXPECT_FALSE(dialog.Received());

    // The right one: stored in "Shared", dropped, message 244.
    prompts.Clear();
    AnswerPassword(kSharePassword);
    QTest::mouseClick(dialog.ImportNowButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.Received());
    EXPECT_EQ(RecordsInShared(), 2);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{CStringTable::Get(244)});
    EXPECT_EQ(dialog.SharesList()->count(), 1);
    // The imported share's titles go with it and nothing is picked afterwards, while the dialog
    // stays open for the one share left.
    EXPECT_EQ(dialog.TitlesList()->count(), 0);
    EXPECT_TRUE(dialog.isVisible());

    // Refusing the last share: No keeps it, Yes drops it and closes.
    dialog.SharesList()->setCurrentRow(0);
    prompts.Clear();
    // The answer is queued before the click, because the question is asked and answered while the
    // click is being handled.
    prompts.QueueAnswer(kPromptNo);
    QTest::mouseClick(dialog.DontImportButton(), Qt::LeftButton);
    EXPECT_EQ(service.Shares().All().size(), 1u);
    prompts.QueueAnswer(kPromptYes);
    QTest::mouseClick(dialog.DontImportButton(), Qt::LeftButton);
    EXPECT_TRUE(service.Shares().All().empty());
    // The prompts are not cleared between the two clicks, so the questions are in the list as well
    // and only the last text is compared.
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(242));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(RecordsInShared(), 2);
}

TEST_F(ShareDialogs, ImportNowWithNoSenderPickedImportsTheFirstShare)
{
    FriendShares({"Gate code", "Wi-Fi"});
    FriendShares({"Locker"});
    std::vector<SharedRecordSummary> shares = Waiting();
    ASSERT_EQ(shares.size(), 2u);
    CSharedSummaryDlg dialog(shares, nullptr);
    dialog.show();

    int asked = 0;
    // Works like AnswerPassword but also counts its calls, to show that one click asks for exactly
    // one password.
    vk::SetModalRunner([&asked](QDialog& d) {
        auto* ask = qobject_cast<CSharePasswordDlg*>(&d);
        EXPECT_NE(ask, nullptr);
        if (!ask)
            return int(QDialog::Rejected);
        ++asked;
        ask->PasswordEdit()->setText(kSharePassword);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(dialog.ImportNowButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    // The shares hold two records and one, so the count tells which was imported: 2 after the
    // first click, 2 + 1 = 3 after the second.
    EXPECT_EQ(RecordsInShared(), 2) << "the first share, shown first";
    EXPECT_EQ(dialog.SharesList()->count(), 1);

    // After an import nothing is picked again: the next click takes what is
    // now first.
    QTest::mouseClick(dialog.ImportNowButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(RecordsInShared(), 3);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(service.Shares().All().empty());
}

TEST_F(ShareDialogs, APasswordNoShareCanBeLockedWithIsNamedBeforeAnythingIsSent)
{
    FriendShares({"Gate code"});
    std::vector<SharedRecordSummary> shares = Waiting();
    CSharedSummaryDlg dialog(shares, nullptr);
    dialog.show();
    dialog.SharesList()->setCurrentRow(0);
    AnswerPassword(QStringLiteral("пароль"));
    // Sending and fetching the share made requests of their own. They are cleared so that the
    // check below sees just what the click sends.
    service.ClearRequests();
    QTest::mouseClick(dialog.ImportNowButton(), Qt::LeftButton);
    EXPECT_TRUE(service.RequestsTo("receiveRecordDetails.php").empty());
    EXPECT_EQ(prompts.ShownTexts(), QStringList{share::SharePasswordCodePageProblem(QStringLiteral("пароль"))});
    EXPECT_EQ(dialog.SharesList()->count(), 1);
}

TEST_F(ShareDialogs, EveryTitleFitsItsTitleBar)
{
    const std::vector<SharedRecordSummary> none;
    GetShareInfoDlg info(true, nullptr);
    CSharedRecordsAlert alert;
    CSharedSummaryDlg summary(none, nullptr);
    CSharePasswordDlg password;
    // Each dialog is shown and its events are run before measuring, so the width compared is the
    // one the layout settled on.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&info, &alert, &summary, &password}) {
        dialog->show();
        QApplication::processEvents();
        EXPECT_GE(dialog->width(), TitleBarWidth(dialog->windowTitle())) << dialog->windowTitle().toStdString();
        dialog->hide();
    }
}

TEST(ShareIcons, ReceivedIconsAreCheckedAgainstTheProgramsIcons)
{
    // The sharing code and the generated icon table each have their own constant. When the number
    // of built-in icons changes, both must change together or this fails.
    EXPECT_EQ(share::kBuiltInIconCount, vkgen::kBuiltInIconCount);
}

TEST_F(ShareDialogs, Pictures)
{
    FriendShares({"Gate code", "Wi-Fi"});
    FriendShares({"Locker"});
    // The shares are sent and fetched first so that the list has rows to show; row 0 is picked
    // later to fill the titles too.
    const std::vector<SharedRecordSummary> shares = Waiting();
    GetShareInfoDlg info(true, nullptr);
    info.EmailEdit()->setText(QString::fromStdString(kFriend));
    ShootDialog(info, QStringLiteral("share-securely"));
    CSharedRecordsAlert alert;
    ShootDialog(alert, QStringLiteral("shared-records-alert"));
    CSharedSummaryDlg summary(shares, nullptr);
    summary.SharesList()->setCurrentRow(0);
    ShootDialog(summary, QStringLiteral("shared-records"));
    CSharePasswordDlg password;
    ShootDialog(password, QStringLiteral("share-password"));
}

}  // namespace
