// What a keystroke into a search box may leave for a pause in the typing:
// showing the list's current record in the details form and counting the
// filters. The work runs once the typing has paused (a timer every key
// starts again), or at once when anything may act on the record the form
// shows: any mouse press, a shortcut, a key anywhere but the plain editing
// keys of the search box, a focus given to another control, a drag or drop,
// a context menu or a window shown (a question, a dialog, a menu). Nothing
// can then act on a record the form does not show.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

class CTypingPause : public QObject
{
public:
    // Longer than the gap between a person's keys (about 150 ms): a pause
    // as short as that gap falls due inside the next key, which then waits
    // for the form to be filled and painted.
    static constexpr int kPauseMs = 250;

    // `typedInto`: the search box, whose editing keys and focus leave the
    // work waiting; `work`: what the pause runs.
    CTypingPause(QWidget* typedInto, std::function<void()> work, QObject* parent = nullptr);
    ~CTypingPause() override;

    // A key was typed: the work waits for the next pause.
    void Restart();
    // The work, now, if it waits; false when nothing waited.
    bool RunNow();
    // The work is done otherwise (or no longer wanted): it no longer waits.
    void Cancel();
    bool IsPending() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ActsOnRecord(QObject* watched, QEvent* event) const;
    void Watch(bool on);

    QPointer<QWidget> m_typedInto;
    std::function<void()> m_work;
    QTimer m_timer;
    bool m_bWatching = false;
    bool m_bRunning = false;
};
