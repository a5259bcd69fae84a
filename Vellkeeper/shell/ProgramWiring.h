// How the program's pieces are joined for a run: the services the wallet, the
// cloud client and the dialogs call (installed for the life of the object),
// the main frame's hooks into the unlock sheet, the account dialogs and the
// cloud sync, and the start-up options that make and start the main frame.
// main() and the end-to-end test both go through this one place.
#pragma once

#include <functional>

#include "shell/VellkeeperApp.h"

namespace vk {

class CProgramWiring {
public:
    // windowed: real message boxes and desktop services; tests keep their
    // scripted ones and pass false.
    explicit CProgramWiring(bool windowed);
    // Every service and hook installed is taken away again.
    ~CProgramWiring();
    CProgramWiring(const CProgramWiring&) = delete;
    CProgramWiring& operator=(const CProgramWiring&) = delete;

    // The start-up options that make, load and start the real main frame.
    static CVellkeeperApp::Options AppOptions();

    // Clears every item's synced mark and saves the wallet, so that the next
    // upload sends everything. On a failed save the marks are put back.
    // Waits for another road that holds the wallet's turn (an import between
    // its merge and its write) up to 10 s; false when it did not come.
    static bool MarkAllForUpload();
    // Stops the main frame's handheld sync host and waits for its workers,
    // serving what they ask of the GUI thread meanwhile.
    static void StopFrameWorkers();
    // The alert that shares wait for this account; "Import now" runs the
    // main frame's Received Records.
    static void RunSharedRecordsAlert();
};

// The whole program after the QApplication exists: the wiring, the start-up
// road, the event loop and the exit steps. Answers the process's exit code.
// main() runs it as it is; the end-to-end test runs it without real message
// boxes and adjusts the options to its own folders.
int RunProgram(bool windowed = true, const std::function<void(CVellkeeperApp::Options&)>& adjust = {});

} // namespace vk
