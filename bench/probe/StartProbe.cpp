// Loaded into the shipped program (LD_PRELOAD) by bench_program_start, so
// that the program a user starts is measured as it is: it knows the program
// only through Qt's own objects and their class names. It types the master
// password into the unlock sheet as key events, notes when the records view
// (a list of VK_PROBE_ROWS rows) is first painted, and then, by VK_PROBE_MODE:
//   "start": the peak memory then and again once the program falls idle (the
//            search copies are made between events after the view shows);
//   "first": the first text of VK_PROBE_KEYS typed at once, timed from the
//            key to the repainted list;
//   "keys":  once idle, each text of VK_PROBE_KEYS (separated by '|') typed
//            into the empty search box VK_PROBE_REPEATS times, each timed
//            to the repainted list and again to the end of the events it
//            left pending (the rest of the list's layout, paints, the form),
//            which a user waits for before the next key is handled; then
//            each word of VK_PROBE_WORDS (separated by '|') typed key by key
//            into the empty box and taken back by Backspace, each key timed
//            to the end of the events it left pending.
// With VK_PROBE_XKEYS set (the program on an X server), the timed keys are
// real key events: pressed and released through the server's test extension
// on a connection of the probe's own, so the program takes them from the
// server as it takes a user's; the master password is still sent as events.
// Each keystroke's line also says the slowest single key so far.
// Lines go to the file descriptor VK_PROBE_FD; the process ends itself.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace {

int g_fd = -1;

void Say(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0 && g_fd >= 0) {
        const ssize_t written =
            ::write(g_fd, line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
        (void)written;
    }
}

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakKib()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// How many shared libraries the process has mapped.
int SharedLibraries()
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return 0;
    std::set<std::string> paths;
    char line[1024];
    while (std::fgets(line, sizeof line, maps)) {
        const char* path = std::strchr(line, '/');
        if (path && std::strstr(path, ".so"))
            paths.emplace(path);
    }
    std::fclose(maps);
    return static_cast<int>(paths.size());
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One key as the window system would deliver it: press and release.
void Key(QWidget* to, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

int KeyOf(QChar c)
{
    const QChar upper = c.toUpper();
    return upper.unicode() < 0x80 ? int(upper.unicode()) : int(Qt::Key_unknown);
}

// Keys pressed on the X server the program is shown on, by its test
// extension; the libraries are loaded only for this, so an offscreen start
// maps none of them. (The few Xlib types are spelled here: its header's
// macros would clash with Qt's names.)
class CXKeys
{
    struct XDisplay;
    using KeySym = unsigned long;
    using KeyCode = unsigned char;
    static constexpr int kTrue = 1, kFalse = 0, kRevertToParent = 2;
    static constexpr unsigned long kCurrentTime = 0;

public:
    bool Open()
    {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11 || !xtst)
            return false;
        const auto take = [](void* lib, auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            return fn != nullptr;
        };
        if (!take(x11, m_open, "XOpenDisplay") || !take(x11, m_code, "XKeysymToKeycode") ||
            !take(x11, m_range, "XDisplayKeycodes") || !take(x11, m_mapping, "XGetKeyboardMapping") ||
            !take(x11, m_change, "XChangeKeyboardMapping") || !take(x11, m_free, "XFree") ||
            !take(x11, m_sync, "XSync") || !take(x11, m_focus, "XSetInputFocus") ||
            !take(xtst, m_fake, "XTestFakeKeyEvent"))
            return false;
        m_display = m_open(nullptr);
        return m_display != nullptr;
    }

    // Gives the keyboard's focus to the window, as a click on it would.
    void Focus(unsigned long window)
    {
        m_focus(m_display, window, kRevertToParent, kCurrentTime);
        m_sync(m_display, kFalse);
    }

    // A key whose one symbol is the character (Latin-1 symbols are their
    // code points), put on a free key code when the keyboard has none.
    unsigned CodeFor(unsigned long sym)
    {
        unsigned code = m_code(m_display, sym);
        if (code != 0)
            return code;
        int first = 0, last = 0;
        m_range(m_display, &first, &last);
        int per = 0;
        KeySym* map = m_mapping(m_display, static_cast<unsigned char>(first), last - first + 1, &per);
        for (int c = last; c >= first && code == 0; --c) {
            bool free = true;
            for (int i = 0; i < per; ++i)
                free = free && map[(c - first) * per + i] == 0;
            if (free)
                code = static_cast<unsigned>(c);
        }
        m_free(map);
        if (code != 0) {
            KeySym one = sym;
            m_change(m_display, static_cast<int>(code), 1, &one, 1);
            m_sync(m_display, kFalse);
        }
        return code;
    }

    void Press(unsigned code)
    {
        m_fake(m_display, code, kTrue, 0);
        m_fake(m_display, code, kFalse, 0);
        m_sync(m_display, kFalse);
    }

private:
    XDisplay* m_display = nullptr;
    XDisplay* (*m_open)(const char*) = nullptr;
    KeyCode (*m_code)(XDisplay*, KeySym) = nullptr;
    int (*m_range)(XDisplay*, int*, int*) = nullptr;
    KeySym* (*m_mapping)(XDisplay*, KeyCode, int, int*) = nullptr;
    int (*m_change)(XDisplay*, int, int, KeySym*, int) = nullptr;
    int (*m_free)(void*) = nullptr;
    int (*m_sync)(XDisplay*, int) = nullptr;
    int (*m_focus)(XDisplay*, unsigned long, int, unsigned long) = nullptr;
    int (*m_fake)(XDisplay*, unsigned, int, unsigned long) = nullptr;
};

class CProbe : public QObject
{
public:
    CProbe()
    {
        m_rows = std::atoi(qgetenv("VK_PROBE_ROWS").constData());
        m_password = QString::fromUtf8(qgetenv("VK_PROBE_PASSWORD"));
        m_mode = QString::fromUtf8(qgetenv("VK_PROBE_MODE"));
        m_keys = QString::fromUtf8(qgetenv("VK_PROBE_KEYS")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        m_words = QString::fromUtf8(qgetenv("VK_PROBE_WORDS")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        m_repeats = std::max(1, std::atoi(qgetenv("VK_PROBE_REPEATS").constData()));
        if (qEnvironmentVariableIsSet("VK_PROBE_XKEYS")) {
            m_x = std::make_unique<CXKeys>();
            if (!m_x->Open()) {
                Say("failed no X test extension\n");
                ::_exit(5);
            }
        }
        qApp->installEventFilter(this);
        Say("mark application\n");
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_unlocking && watched->inherits("CUnlockDlg")) {
            m_unlocking = true;
            auto* sheet = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, this, [this, sheet] { Unlock(sheet); });
        } else if (event->type() == QEvent::Paint && m_unlocked && !m_view) {
            auto* view = watched->parent() ? qobject_cast<QAbstractItemView*>(watched->parent()) : nullptr;
            if (view && view->viewport() == watched && view->model() && view->model()->rowCount() == m_rows) {
                m_view = view;
                // Once this paint is done.
                QTimer::singleShot(0, this, [this] { Ready(); });
            }
        }
        return false;
    }

private:
    void Unlock(QWidget* sheet)
    {
        Say("mark unlock-shown\n");
        QLineEdit* edit = nullptr;
        for (QLineEdit* candidate : sheet->findChildren<QLineEdit*>())
            if (candidate->echoMode() == QLineEdit::Password && candidate->isVisible())
                edit = candidate;
        if (!edit) {
            Say("failed no password box\n");
            ::_exit(3);
        }
        edit->setFocus();
        for (const QChar c : m_password)
            Key(edit, KeyOf(c), QString(c));
        m_unlocked = true;
        Key(edit, Qt::Key_Return, QStringLiteral("\r"));
        Say("mark unlocked\n");
    }

    QLineEdit* SearchBox() const
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->inherits("CSearchEdit") && widget->isVisible())
                return static_cast<QLineEdit*>(widget);
        return nullptr;
    }

    // The program idle: hardly any CPU in a tenth of a second.
    void WaitUntilIdle()
    {
        QEventLoop loop;
        QTimer tick;
        double last = CpuSeconds();
        QElapsedTimer since;
        since.start();
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const double now = CpuSeconds();
            if (now - last < 0.005 || since.elapsed() > 30000)
                loop.quit();
            last = now;
        });
        tick.start(100);
        loop.exec();
    }

    // Every event ready now and those they post or start at once (a 0 ms
    // timer, a paint asked for), until none is left; bounded, so a source
    // that never rests ends it too.
    static void DrainPendingEvents()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int pass = 0; pass < 1000; ++pass) {
            QCoreApplication::sendPostedEvents();
            if (!dispatcher->processEvents(QEventLoop::AllEvents))
                break;
        }
    }

    // One key into the box: sent as events, or pressed on the X server and
    // taken from it by the program's own event loop.
    void TypeOne(QLineEdit* box, QChar c, bool backspace)
    {
        if (!m_x) {
            if (backspace)
                Key(box, Qt::Key_Backspace, QString());
            else
                Key(box, KeyOf(c), QString(c));
            return;
        }
        const unsigned long sym = backspace ? 0xff08UL : static_cast<unsigned long>(c.unicode());
        const unsigned code = m_x->CodeFor(sym);
        if (code == 0) {
            Say("failed no key for U+%04x\n", unsigned(c.unicode()));
            ::_exit(6);
        }
        const QString before = box->text();
        m_x->Press(code);
        QElapsedTimer waited;
        waited.start();
        while (box->text() == before && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (box->text() == before) {
            Say("failed the key U+%04x did not reach the search box\n", unsigned(c.unicode()));
            ::_exit(7);
        }
    }

    // The window takes the keyboard, on the X server too.
    void FocusBox(QLineEdit* box)
    {
        box->activateWindow();
        box->setFocus();
        if (m_x) {
            m_x->Focus(box->window()->winId());
            QElapsedTimer waited;
            waited.start();
            while (!box->window()->isActiveWindow() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            box->setFocus();
            DrainPendingEvents();
        }
    }

    // Milliseconds from the key to the list repainted with its new rows, and
    // to the end of the events the key left pending.
    std::pair<double, double> Type(QLineEdit* box, const QString& text, bool backspace = false)
    {
        QElapsedTimer timer;
        timer.start();
        for (const QChar c : text)
            TypeOne(box, c, backspace);
        m_view->viewport()->repaint();
        const double painted = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        DrainPendingEvents();
        return {painted, static_cast<double>(timer.nsecsElapsed()) * 1e-6};
    }

    void Clear(QLineEdit* box)
    {
        while (!box->text().isEmpty())
            TypeOne(box, QChar(), true);
        m_view->viewport()->repaint();
        DrainPendingEvents();
    }

    void Ready()
    {
        Say("mark ready\nrows %d\npeak-kib %ld\n", m_view->model()->rowCount(), PeakKib());
        Say("libraries %d\n", SharedLibraries());
        QLineEdit* box = SearchBox();
        if (m_mode == QLatin1String("first")) {
            if (!box || m_keys.isEmpty())
                ::_exit(4);
            if (m_x)
                FocusBox(box);
            const double ms = Type(box, m_keys.front()).first;
            Say("first-key %.3f %d\n", ms, m_view->model()->rowCount());
        } else if (m_mode == QLatin1String("keys")) {
            if (!box)
                ::_exit(4);
            WaitUntilIdle();
            FocusBox(box);
            for (int r = 0; r < m_repeats; ++r) {
                for (const QString& text : m_keys) {
                    Clear(box);
                    const auto [painted, settled] = Type(box, text);
                    Say("key %s %.3f %d %.3f\n", text.toUtf8().toHex().constData(), painted,
                        m_view->model()->rowCount(), settled);
                }
            }
            for (int r = 0; r < m_repeats; ++r) {
                for (const QString& word : m_words) {
                    Clear(box);
                    const QByteArray hex = word.toUtf8().toHex();
                    for (const QChar c : word)
                        Say("word %s %.3f\n", hex.constData(), Type(box, QString(c)).second);
                    for (qsizetype i = 0; i < word.size(); ++i)
                        Say("word %s %.3f\n", hex.constData(), Type(box, QStringLiteral(" "), true).second);
                }
            }
        } else {
            WaitUntilIdle();
            Say("searchable-kib %ld\n", PeakKib());
        }
        Say("done\n");
        ::_exit(0);
    }

    int m_rows = 0;
    QString m_password, m_mode;
    QStringList m_keys, m_words;
    int m_repeats = 1;
    bool m_unlocking = false, m_unlocked = false;
    QAbstractItemView* m_view = nullptr;
    std::unique_ptr<CXKeys> m_x;
};

void StartProbe()
{
    g_fd = std::atoi(qgetenv("VK_PROBE_FD").constData());
    new CProbe;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
