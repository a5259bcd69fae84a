// The auto-lock timer behind an interface, so tests can drive time by hand.
// One-shot: after it fires it is idle until started again.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class IFrameTimer {
public:
    virtual ~IFrameTimer() = default;
    // (Re)starts the timer; `fire` runs on the user-interface thread.
    virtual void Start(int milliseconds, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    virtual int IntervalMs() const = 0;
};

class CQtFrameTimer : public IFrameTimer {
public:
    CQtFrameTimer();
    void Start(int milliseconds, std::function<void()> fire) override;
    void Stop() override;
    bool IsActive() const override { return m_timer.isActive(); }
    int IntervalMs() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
