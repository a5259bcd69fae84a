// The direction of the next handheld Wi-Fi sync, mirrored in key16, with its
// default in key15: 0 desktop overwrites device, 1 device overwrites
// desktop, 2 synchronize. The choice is one-shot: after a sync the reset puts
// key16 back to key15, re-read from the file.
#pragma once

#include <atomic>
#include <memory>

class CINIAppPrefs;

class CSyncModePrefs {
public:
    // Reads both keys from the process-wide preferences.
    CSyncModePrefs();
    explicit CSyncModePrefs(std::shared_ptr<CINIAppPrefs> prefs);

    // Reads key16 again, keeps it and answers it.
    int GetNextSyncMode();
    void SetNextSyncMode(int mode);
    // key16 := key15.
    void ResetNextSyncMode();

    int GetDefaultSyncMode() const { return m_nDefaultMode; }

private:
    std::shared_ptr<CINIAppPrefs> m_prefs;
    std::atomic<int> m_nNextMode;
    int m_nDefaultMode;
};

// The process-wide CSyncModePrefs, made on first use.
CSyncModePrefs* GetSyncModePrefs();
