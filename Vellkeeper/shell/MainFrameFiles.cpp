// The frame's file commands: import, export, duplicates, backup, restore,
// print, received records and the update check.
#include "shell/MainFrame.h"

#include "res/Prompts.h"

void CMainFrame::OnFileCommand(int id)
{
    using namespace vk::cmd;
    switch (id) {
    case ID_FILE_IMPORT:
    case ID_FILE_EXPORT_VKX:
    case ID_FILE_EXPORT_CSV:
    case ID_BTN_DEDUPE:
    case ID_BTN_BACKUP:
    case ID_BTN_RESTORE:
    case ID_FILE_PRINT:
    case ID_FETCH_SHARED_RECORDS:
    case ID_CHECK_UPDATE:
        vk::ShowText(QStringLiteral("This command is not available in this build."), EPromptButtons::Ok,
                     EPromptIcon::Information);
        break;
    default: break;
    }
}
