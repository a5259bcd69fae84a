#include "views/TypingPause.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

CTypingPause::CTypingPause(QWidget* typedInto, std::function<void()> work, QObject* parent)
    : QObject(parent), m_typedInto(typedInto), m_work(std::move(work))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kPauseMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Watch(false);
        m_bRunning = true;
        m_work();
        m_bRunning = false;
    });
}

CTypingPause::~CTypingPause()
{
    Watch(false);
}

void CTypingPause::Restart()
{
    m_timer.start();
    Watch(true);
}

bool CTypingPause::RunNow()
{
    if (!m_timer.isActive() || m_bRunning)
        return false;
    Cancel();
    m_bRunning = true;
    m_work();
    m_bRunning = false;
    return true;
}

void CTypingPause::Cancel()
{
    m_timer.stop();
    Watch(false);
}

void CTypingPause::Watch(bool on)
{
    // Only while work waits does every event of the program pass by here.
    if (on == m_bWatching || !qApp)
        return;
    m_bWatching = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool CTypingPause::ActsOnRecord(QObject* watched, QEvent* event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Shortcut:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        return true;
    // A window's own key and focus events come before its widgets' and say
    // nothing of where the key goes.
    case QEvent::FocusIn:
        return watched->isWidgetType() && watched != m_typedInto;
    case QEvent::Show:
        return watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow();
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!watched->isWidgetType())
            return false;
        if (watched != m_typedInto)
            return true;
        // What edits the search text waits; what leaves the box or may
        // run a command does not.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return true;
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_F1:
        case Qt::Key_F2:
        case Qt::Key_F3:
        case Qt::Key_F4:
        case Qt::Key_F5:
        case Qt::Key_F6:
        case Qt::Key_F7:
        case Qt::Key_F8:
        case Qt::Key_F9:
        case Qt::Key_F10:
        case Qt::Key_F11:
        case Qt::Key_F12:
        case Qt::Key_Menu:
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

bool CTypingPause::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_timer.isActive())
        return false;
    if (ActsOnRecord(watched, event))
        RunNow();
    else if (event->type() == QEvent::KeyPress && watched == m_typedInto)
        m_timer.start(); // any key in the box, a caret's move too, is typing
    return false;
}
