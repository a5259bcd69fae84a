// The right-hand side of the main window shows one view at a time in the
// inner splitter: a list in the first column and, for most views, a details
// pane in the second. Each view is an IFrameView; views register a factory
// under their number, so a view is added without touching the frame or the
// other views. A number without a factory shows a placeholder.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class CMainFrame;
class QWidget;

// The view numbers (also stored in key65).
enum EFrameViewNumber : int {
    kViewRecords = 0,
    kViewDashboard = 1,
    kViewBackups = 2,
    kViewSettings = 3,
    kViewTypes = 5,
};

// Commands the frame hands to the view on screen; a view answers false for
// the ones it does not take.
enum class EFrameCommand {
    Find,         // Ctrl+F: focus the search box
    Delete,       // Delete key (the frame has already checked the focus)
    SelectAll,    // Ctrl+A
    Trash,        // the toolbar's trash button
    CancelEdit,   // the toolbar's cancel button
    CaptionButton, // "  Add Record " / "  Add Type "
    Redisplay,     // show the current item again read-only (masks changed)
    Save           // the toolbar's save button
};

class IFrameView {
public:
    virtual ~IFrameView() = default;
    // The widget for column 0; the frame puts it into the splitter, which
    // owns it from then on.
    virtual QWidget* LeftPane() = 0;
    // The widget for column 1, or null when the left pane fills the row.
    virtual QWidget* RightPane() { return nullptr; }
    // The left pane keeps the remembered list width (false: it fills the
    // row; a view without a right pane answers false).
    virtual bool UsesListWidth() const { return true; }
    // Offers to save an open edit; false when the user chose to stay.
    virtual bool PromptSaveChanges() { return true; }
    virtual bool IsEditing() const { return false; }
    virtual bool HandleCommand(EFrameCommand) { return false; }
    // Called once the panes are in the splitter.
    virtual void Activated() {}
    // The wallet changed (import, sync, duplicates); refill what is shown.
    virtual void RefreshContents() {}
    // The frame's cloud sync ended; views of the service's data fetch anew.
    virtual void CloudSyncDone() {}
};

// Makes the view; `argument` is the view's own (security mode, settings pane).
using FrameViewFactory = std::function<std::unique_ptr<IFrameView>(CMainFrame& frame, int argument)>;
// Runs before a switch to the view; false keeps the current view (for example
// when the user declines to change the sync method the view needs).
using FrameViewGate = std::function<bool(CMainFrame& frame)>;

struct SFrameViewEntry {
    FrameViewFactory factory;
    FrameViewGate gate;  // may be empty
    QString captionButton = QStringLiteral("  Add Record ");
};

// The process-wide table of views. Registering a number again replaces it.
void RegisterFrameView(int number, SFrameViewEntry entry);
void UnregisterFrameView(int number);
const SFrameViewEntry* FindFrameView(int number);

