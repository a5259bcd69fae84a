// The small progress window of long operations: one line of text and a bar
// that keeps moving whatever the real progress. It lives on the user
// interface thread; the thread doing the work drives it through a
// CProgressHandle, which may be used from any thread.
#pragma once

#include "controls/VellDialogEx.h"

#include <QString>

#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

class CProgressDlg : public CVellDialogEx {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 25;

    explicit CProgressDlg(QWidget* owner = nullptr);

    void SetText(const QString& text);
    QString GetText() const { return m_text; }
    // The text as shown: one line, ending in an ellipsis when too long.
    QString DisplayedText() const;
    int Position() const { return m_nPos; }
    // One step of the bar (the timer calls it every 25 ms): 100 wraps to 0.
    void Tick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateLabel();

    QString m_text;
    QLabel* m_label;
    QProgressBar* m_bar;
    QTimer* m_timer;
    int m_nPos = 0;
};

// Starts a progress window and talks to it from any thread. The text goes
// by value, so the caller's buffer may go away at once. Nothing is lost when
// the worker posts before the window exists: every call is queued to the
// user interface thread in order, and a Close that comes first means the
// window is never shown. Letting the handle go closes the window.
class CProgressHandle {
public:
    static std::unique_ptr<CProgressHandle> Start(QWidget* owner);
    ~CProgressHandle();
    CProgressHandle(const CProgressHandle&) = delete;
    CProgressHandle& operator=(const CProgressHandle&) = delete;

    void SetText(QString text);
    void Close();
    bool IsClosed() const;

    // User-interface thread only: the window while it is shown.
    CProgressDlg* Dialog() const;

private:
    struct State;
    explicit CProgressHandle(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};
