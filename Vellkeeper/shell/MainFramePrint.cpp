// The frame's Print command: the checked records of the records view, else
// the stored record the form shows (none for a new record), handed to the
// records printer as copies.
#include "shell/MainFrame.h"

#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "shell/PrintView.h"
#include "shell/RecordsFrameView.h"
#include "views/RecordListPane.h"

void CMainFrame::OnFilePrint()
{
    CRecordsFrameView* view = RecordsView();
    if (!view)
        return;
    std::vector<CUID> ids = view->ListPane()->GetCheckedRecords();
    if (ids.empty()) {
        if (const CUID current = ShownRecord(); !current.IsNull())
            ids.push_back(current);
    }
    if (ids.empty())
        return;
    // Only Show All Passwords prints hidden fields in the clear: one field
    // unmasked on screen says nothing about the others.
    const bool clear = GetAppState()->m_bShowAllPasswords.load();
    CPrintView printer;
    printer.SetRecords(CopyRecordsForPrint(*CDatabaseObj::GetInstance(), ids, clear));
    if (printer.Records().empty())
        return;
    printer.PrintRecords(this);
}
