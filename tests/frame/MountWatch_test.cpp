// Run from a removable drive, the program ends when that drive goes away.
#include "FrameFixture.h"

#include "platform/KnownFolders.h"

using namespace frametest;

TEST_F(FrameTest, TheProgramEndsWhenItsRemovableDriveGoes)
{
    // A mount table in which the program's own folder is a removable drive.
    const std::string table = home.Base() + "/mountinfo";
    const std::string root = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    const std::string other = "40 22 8:33 / /media/user/CAMERA rw,nosuid - vfat /dev/sdc1 rw\n";
    const std::string stick =
        "41 22 8:17 / " + platform::ProgramFolder() + " rw,nosuid - vfat /dev/sdb1 rw\n";
    vktest::WriteFile(table, root + other + stick);
    CUtilities* utilities = CUtilities::GetInstance();
    utilities->SetMountTableFile(QString::fromStdString(table));
    struct SRestore
    {
        ~SRestore() { CUtilities::GetInstance()->SetMountTableFile(QString()); }
    } restore;

    records.allowLeave = false; // an edit that would ask to be saved
    CMainFrame& f = MakeFrame();

    // Another drive goes: nothing happens.
    vktest::WriteFile(table, root + stick);
    utilities->CheckProgramMount();
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());

    // The program's own drive goes: the window closes without a question.
    vktest::WriteFile(table, root);
    utilities->CheckProgramMount();
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(records.saveQuestions, 0);
}
