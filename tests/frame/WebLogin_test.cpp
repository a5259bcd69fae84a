// The Login button of a web login hands the record's user name, password and
// address, with the auto-submit preference, to the program's browser.
#include "RecordsFrameFixture.h"

#include <QTest>

#include "controls/ColorBGButton.h"
#include "core/INIAppPrefs.h"
#include "shell/WebLoginFiller.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

using namespace frametest;

namespace {

// Checks what the Login button passes on for a web login. The fixture installs a filler that
// records its arguments instead of opening a browser, and gives the bank record an address. A test
// makes the frame, selects a record with Show(), triggers the login and reads the recorded calls.
struct SFillCall
{
    QWidget* owner = nullptr;
    QString userName, password, address;
    bool autoSubmit = false;
};

class WebLoginFrameTest : public RecordsFrameTest
{
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        vk::SetWebLoginFiller([this](QWidget* owner, const QString& userName, const QString& password,
                                     const QString& address, bool autoSubmit) {
            calls.push_back({owner, userName, password, address, autoSubmit});
        });
        CRecord* r = Find(bank);
        // Value 3 is the address the filler is expected to receive. It is stored before a test
        // makes the frame.
        r->SetValueText(3, QStringLiteral("https://bank.example/login"));
        ASSERT_TRUE(wallet->UpdateRecord(r));
    }
    void TearDown() override
    {
        // The filler captures this fixture, so it must be removed before the fixture is destroyed.
        vk::SetWebLoginFiller({});
        RecordsFrameTest::TearDown();
    }

    CRecordDetailsForm* Form() { return frame->RecordsView()->Form(); }

    // Selects through the list, as a user does, then verifies that both the list and the form
    // arrived at the record.
    void Show(const CUID& uid)
    {
        const int row = List()->Model()->RowOf(uid);
        ASSERT_GE(row, 0);
        List()->ListCtrl()->setCurrentIndex(List()->Model()->index(row));
        QApplication::processEvents();
        ASSERT_EQ(List()->GetCurrentRecord(), uid);
        ASSERT_EQ(Form()->GetShownRecord(), uid);
    }

    std::vector<SFillCall> calls;
};

TEST_F(WebLoginFrameTest, LoginButtonFillsTheShownWebLoginWithTheAutoSubmitPreference)
{
    MakeFrame();
    Show(bank);
    CColorBGButton* login = Form()->Description()->LoginButton();
    ASSERT_TRUE(Form()->Description()->IsLoginButtonShown());
    // Trying both settings catches a flag that is fixed or read once; each pass sets the
    // preference before its click.
    for (bool autoSubmit : {false, true}) {
        SCOPED_TRACE(autoSubmit);
        calls.clear();
        CAppPrefMgr::GetInstance()->GetPrefs()->SetAutoSubmitWebLogins(autoSubmit);
        QTest::mouseClick(login, Qt::LeftButton);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].owner, frame.get());
        EXPECT_EQ(calls[0].userName, QStringLiteral("ada"));
        EXPECT_EQ(calls[0].password, QStringLiteral("Tide-7781"));
        EXPECT_EQ(calls[0].address, QStringLiteral("https://bank.example/login"));
        EXPECT_EQ(calls[0].autoSubmit, autoSubmit);
    }
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
}

TEST_F(WebLoginFrameTest, OnlyAWebLoginIsFilled)
{
    MakeFrame();
    Show(ferry);
    // Called directly, not through the button: the command itself must ignore a record of another
    // type, without a prompt.
    frame->AutofillWebLogin();
    EXPECT_TRUE(calls.empty()) << "a record of another type";
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
}

} // namespace
