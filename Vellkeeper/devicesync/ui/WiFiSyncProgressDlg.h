// The small window that follows one handheld sync: a moving bar and the
// sync's status, closed when the sync finishes. The sync talks to it through
// CSyncProgressWindow, which it puts in its notify list from its own thread.
#pragma once

#include "controls/VellDialogEx.h"
#include "devicesync/SyncNotifyList.h"

#include <QString>

#include <memory>

class QLabel;
class QObject;
class QProgressBar;
class QTimer;

class CWiFiSyncProgressDlg : public CVellDialogEx {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 25;

    explicit CWiFiSyncProgressDlg(QWidget* parent = nullptr);

    // The text of a status; null for one that leaves the text as it is.
    static QString StatusText(int status);

    // One message of the sync, on the interface thread.
    void OnSyncMessage(unsigned message, qintptr wParam, qintptr lParam);
    QString Status() const { return m_status; }
    int Position() const;
    bool IsTimerRunning() const;

private:
    void Tick();

    QString m_status;
    QLabel* m_label;
    QProgressBar* m_bar;
    QTimer* m_timer;
};

// The progress window of one sync as its notify list sees it. Made on the
// sync's thread, it queues the window's making and every message for the
// interface thread in order, so nothing posted before the window is shown
// is lost; its end closes the window if the sync's end did not.
class CSyncProgressWindow : public ISyncNotifyTarget {
public:
    // context: the window's owner (when it is a widget); nothing shows once
    // it is gone.
    explicit CSyncProgressWindow(QObject* context);
    ~CSyncProgressWindow() override;
    CSyncProgressWindow(const CSyncProgressWindow&) = delete;
    CSyncProgressWindow& operator=(const CSyncProgressWindow&) = delete;

    void PostSyncMessage(unsigned message, qintptr wParam, qintptr lParam) override;

    static std::unique_ptr<ISyncNotifyTarget> Make(QObject* context);

private:
    struct State;
    QObject* m_context;
    std::shared_ptr<State> m_state;
};
