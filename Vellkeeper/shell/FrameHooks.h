// What the main frame needs from windows and workers that other parts of the
// program provide (the unlock sheet, the cloud dialogs, the sync with the
// service). The program installs them at start-up; tests install scripted
// ones. An empty hook means the piece is not in this build.
#pragma once

#include <functional>

class QWidget;

struct SFrameHooks {
    // Runs the unlock sheet over the hidden frame; true when unlocked.
    std::function<bool(QWidget* frame)> runLockSheet;
    // The update-password dialog after a login answered 8 or 2; true on OK.
    std::function<bool(QWidget* frame)> runUpdatePassword;
    // The dialog that asks the user to confirm the account's e-mail (code 10).
    std::function<void(QWidget* frame)> runActivateAccount;
    // The alert that shared records wait (cloud sync).
    std::function<void()> runSharedRecordsAlert;
    // The switch-to-cloud dialog in front of the dashboard with local or no
    // sync: 1098 to switch, 1092 to stay local, anything else to stay away.
    std::function<int(QWidget* frame)> runSwitchToCloudDialog;
    // After the post-login sync, when the cloud-backed views must reload:
    // restarts their workers.
    std::function<void(QWidget* frame)> refreshCloudViews;
    // The edit-categories dialog; true when the categories changed.
    std::function<bool(QWidget* frame)> runEditCategories;
    // Clears every item's synced mark and saves, so all is uploaded.
    std::function<void()> markAllForUpload;
    // Worker side of the post-login sync: download and merge, then upload.
    std::function<void()> downloadChanges;
    std::function<void()> uploadChanges;
    // Reads the program's and the user's icons into the icon lists again.
    std::function<void()> reloadIconLists;
};

SFrameHooks& FrameHooks();
