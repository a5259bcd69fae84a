// Loaded into the shipped program (LD_PRELOAD) by bench_program_start, so
// that the program a user starts is measured as it is: it knows the program
// only through Qt's own objects and their class names. It types the master
// password into the unlock sheet as key events, notes when the records view
// (a list of VK_PROBE_ROWS rows) is first painted, and then, by VK_PROBE_MODE:
//   "start": the peak memory then and again once the program falls idle (the
//            search copies are made between events after the view shows);
//   "first": the first text of VK_PROBE_KEYS typed at once, timed from the
//            key to the repainted list, and on to the list holding every
//            record (the text is one every record holds);
//   "keys":  once idle, each text of VK_PROBE_KEYS (separated by '|') typed
//            into the empty search box VK_PROBE_REPEATS times, each timed
//            to the repainted list and again to the end of the events it
//            left pending (the rest of the list's layout, paints, the form),
//            which a user waits for before the next key is handled; each
//            followed at once by its references, timed in the same process
//            between the keys: the floor's memmem over the same texts (from
//            the memory file VK_PROBE_FLOOR_FD) and a stock table view of
//            the same visible rows, in a window of the list's size,
//            repainted; each three times, the median kept. Then each word
//            of VK_PROBE_WORDS (separated by '|') typed key by key into the
//            empty box and taken back by Backspace, each key timed to the
//            end of the events it left pending; once back to back, and once
//            with a pause of 150 ms before each key, as a person types.
//   "delete": once idle, check mode's Select, Select All and Delete, the
//            question answered Yes: how long each click kept the interface
//            thread, how long the question took to show, and the longest
//            the interface thread handled no event from the Yes until the
//            list is empty and no progress window is left, and the slowest
//            repaint of the list meanwhile (one a frame, as a pointer moving
//            over it asks for).
// On an X server a key, and a reference's paint, end with a round trip to
// the server, so that it counts until the server has taken the pixels.
// With VK_PROBE_XKEYS set (the program on an X server), the timed keys are
// real key events: pressed and released through the server's test extension
// on a connection of the probe's own, so the program takes them from the
// server as it takes a user's; the master password is still sent as events.
// What only the probe's own typing costs (its connection's first keys, a key
// put on the keyboard, the server's switch to the test extension's device)
// is settled before the program shows a window, so no timed key pays it.
// Each keystroke's line also says the slowest single key so far; keys of
// half a frame or more are named with where they were typed, and the page
// faults inside the timed keys are counted by kind of typing.
// Lines go to the file descriptor VK_PROBE_FD; the process ends itself.
#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/FloorScan.h"

namespace {

int g_fd = -1;
// The search box of the control program, which the probe types into as into
// the program's.
constexpr char kControlSearch[] = "vkControlSearch";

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

// Pages the process touched for the first time so far: each a fault, which
// on a virtual machine can cost tens of microseconds.
long MinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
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

// The key code a keyboard sends for the character: Latin-1 keys are their
// upper case code points ("\u00fc" is Qt::Key_Udiaeresis).
int KeyOf(QChar c)
{
    const QChar upper = c.toUpper();
    return upper.unicode() <= 0xff ? int(upper.unicode()) : int(Qt::Key_unknown);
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
    static constexpr unsigned long kNone = 0;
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

    // Before the program shows a window: a key for every character to be
    // typed (a character the keyboard lacks is put on a free key now, not in
    // its first timed key: the program reloads the keyboard's map when it
    // changes), this connection's own first use of its keyboard map and of
    // the test extension, and a Shift pressed and released on no window, so
    // that the server's core keyboard already is the test extension's
    // device (its first key makes the server switch devices, and every
    // program on it reload its keyboard, which a user's own keyboard does
    // not). Each timed key then costs the program what a user's key does.
    // False when a character has no key.
    bool Settle(const QString& typed)
    {
        std::set<unsigned long> syms{kBackspace};
        for (const QChar c : typed)
            syms.insert(c.unicode());
        for (const unsigned long sym : syms)
            if (CodeFor(sym) == 0)
                return false;
        m_focus(m_display, kNone, kRevertToParent, kCurrentTime);
        Press(CodeFor(kShift));
        return true;
    }

    static constexpr unsigned long kBackspace = 0xff08, kShift = 0xffe1;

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

// A round trip to the X server on the program's own connection: every
// request it sent before (the pixels of a paint among them) is done.
class CXRoundTrip
{
    struct SCookie
    {
        unsigned int sequence;
    };

public:
    bool Open()
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!x11 || !xcb)
            return false;
        m_connection = x11->connection();
        m_ask = reinterpret_cast<decltype(m_ask)>(::dlsym(xcb, "xcb_get_input_focus"));
        m_reply = reinterpret_cast<decltype(m_reply)>(::dlsym(xcb, "xcb_get_input_focus_reply"));
        return m_connection && m_ask && m_reply;
    }
    void operator()() const
    {
        if (m_connection)
            std::free(m_reply(m_connection, m_ask(m_connection), nullptr));
    }

private:
    void* m_connection = nullptr;
    SCookie (*m_ask)(void*) = nullptr;
    void* (*m_reply)(void*, SCookie, void**) = nullptr;
};

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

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
            if (!m_x->Settle(m_keys.join(QString()) + m_words.join(QString()))) {
                Say("failed no key for a character to type\n");
                ::_exit(6);
            }
        }
        m_floor = vkbench::MapFloorTexts(qEnvironmentVariableIsSet("VK_PROBE_FLOOR_FD")
                               ? std::atoi(qgetenv("VK_PROBE_FLOOR_FD").constData())
                               : -1);
        // The control program (ControlEdit.cpp) has no wallet to unlock.
        m_unlocked = qEnvironmentVariableIsSet("VK_PROBE_CONTROL");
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
            if ((widget->inherits("CSearchEdit") || widget->objectName() == QLatin1String(kControlSearch)) &&
                widget->isVisible())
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
        const unsigned long sym = backspace ? CXKeys::kBackspace : static_cast<unsigned long>(c.unicode());
        const unsigned code = m_x->CodeFor(sym);
        if (code == 0) {
            Say("failed no key for U+%04x\n", unsigned(c.unicode()));
            ::_exit(6);
        }
        const QString before = box->text();
        // The program's own loop takes the key from the server, asleep until
        // it comes, as it waits for a user's key (processEvents with a time
        // returns at once when nothing is ready: a loop of it spins, and
        // holds a core the program and the server need).
        QEventLoop waiting;
        const QMetaObject::Connection typed = QObject::connect(box, &QLineEdit::textChanged, &waiting, &QEventLoop::quit);
        QTimer::singleShot(5000, &waiting, &QEventLoop::quit);
        m_x->Press(code);
        if (box->text() == before)
            waiting.exec();
        QObject::disconnect(typed);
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
        const long faultsBefore = MinorFaults();
        timespec begun{};
        ::clock_gettime(CLOCK_MONOTONIC, &begun);
        m_keyBegun = static_cast<qint64>(begun.tv_sec) * 1000000000 + begun.tv_nsec;
        for (const QChar c : text)
            TypeOne(box, c, backspace);
        m_view->viewport()->repaint();
        m_roundTrip();
        const double painted = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        DrainPendingEvents();
        m_roundTrip();
        const double settled = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        m_keyFaults = MinorFaults() - faultsBefore;
        return {painted, settled};
    }

    // The program's events run for a while, as between a person's keys: its
    // own loop waits, asleep between events. (A loop of processEvents with a
    // time never sleeps: it returns at once when nothing is ready, so the
    // program spun through the pause, which no person's pause makes it do.)
    static void Pause(int ms)
    {
        if (ms <= 0)
            return;
        QEventLoop paused;
        QTimer::singleShot(ms, Qt::PreciseTimer, &paused, &QEventLoop::quit);
        paused.exec();
    }

    // A stock table view beside the program's window, of the list's size and
    // row height, rows of the same texts (their lines one under the other)
    // and an icon of the list's size: what any list showing these rows
    // through the same window system must paint.
    void MakeStockView()
    {
        auto* table = qobject_cast<QTableView*>(m_view);
        const int rowHeight = table && table->model()->rowCount() > 0 ? table->rowHeight(0) : 40;
        const QSize size = m_view->viewport()->size();
        m_stockRows = size.height() / std::max(1, rowHeight) + 1;
        m_stockModel = std::make_unique<QStandardItemModel>(m_stockRows, 1);
        m_stock = std::make_unique<QTableView>();
        m_stock->setAttribute(Qt::WA_ShowWithoutActivating);
        m_stock->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        m_stock->setModel(m_stockModel.get());
        m_stock->horizontalHeader()->hide();
        m_stock->horizontalHeader()->setStretchLastSection(true);
        m_stock->verticalHeader()->hide();
        m_stock->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_stock->verticalHeader()->setDefaultSectionSize(rowHeight);
        m_stock->setShowGrid(false);
        m_stock->setWordWrap(false);
        m_stock->setFrameShape(QFrame::NoFrame);
        m_stock->setFont(m_view->font());
        const int icon = rowHeight * 7 / 10;
        m_stock->setIconSize(QSize(icon, icon));
        m_stockIcon = m_stock->style()->standardIcon(QStyle::SP_FileIcon);
        m_stock->resize(size);
        const QRect program = m_view->window()->frameGeometry();
        m_stock->move(program.right() + 1, program.top());
        m_stock->show();
        DrainPendingEvents();
        m_roundTrip();
    }

    // The references of the key just typed: milliseconds of the floor's
    // memmem and of the stock view's repaint of the rows the list shows now
    // (medians of three), and the records the floor found.
    struct SReference
    {
        double memmem = 0, paint = 0;
        std::size_t hits = 0;
    };
    SReference Reference(const QString& text)
    {
        SReference reference;
        if (m_stock) {
            auto* table = qobject_cast<QTableView*>(m_view);
            const int first = table ? std::max(0, table->rowAt(0)) : 0;
            const QAbstractItemModel* model = m_view->model();
            for (int row = 0; row < m_stockRows; ++row) {
                const int at = first + row;
                QString lines = at < model->rowCount() ? model->index(at, 0).data().toString() : QString();
                lines.replace(QChar(0x00AF), QLatin1Char('\n'));
                m_stockModel->setData(m_stockModel->index(row, 0), lines);
                m_stockModel->setData(m_stockModel->index(row, 0), lines.isEmpty() ? QIcon() : m_stockIcon,
                                      Qt::DecorationRole);
            }
            DrainPendingEvents();
            m_roundTrip();
        }
        std::vector<double> memmems, paints;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            reference.hits = vkbench::ScanFloor(m_floor, text, m_hits);
            memmems.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-6);
            if (m_stock) {
                timer.restart();
                m_stock->viewport()->repaint();
                m_roundTrip();
                paints.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-6);
            }
        }
        reference.memmem = MedianOf(memmems);
        reference.paint = MedianOf(paints);
        return reference;
    }

    // Counts the key's page faults by its kind of typing, and names a key of
    // half a frame or more (VK_PROBE_SLOW_MS ms, for a profile) by where it
    // was typed: its kind of typing, the word, the text in the box after it,
    // whether it was a Backspace, when it began on the monotonic clock (to
    // find it in a profile of the run) and its page faults.
    void NoteKey(const char* line, const QString& word, qsizetype after, bool backspace, double ms)
    {
        SFaults& faults = m_faults[line];
        faults.total += m_keyFaults;
        faults.most = std::max(faults.most, m_keyFaults);
        ++faults.keys;
        static const double slowMs =
            qEnvironmentVariableIsSet("VK_PROBE_SLOW_MS") ? std::atof(qgetenv("VK_PROBE_SLOW_MS").constData()) : 8.0;
        const QByteArray box = word.left(after).toUtf8().toHex();
        if (ms >= slowMs)
            Say("slow %s %s %s %d %.3f %lld %ld\n", line, word.toUtf8().toHex().constData(),
                box.isEmpty() ? "-" : box.constData(), backspace ? 1 : 0, ms, static_cast<long long>(m_keyBegun),
                m_keyFaults);
    }

    void Clear(QLineEdit* box)
    {
        while (!box->text().isEmpty())
            TypeOne(box, QChar(), true);
        m_view->viewport()->repaint();
        DrainPendingEvents();
    }

    QAbstractButton* Button(const QString& text) const
    {
        for (QAbstractButton* button : m_view->window()->findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisible())
                return button;
        Say("failed no button %s\n", text.toUtf8().constData());
        ::_exit(8);
    }

    // Check mode, Select All, Delete and Yes, as a user deletes every record.
    void DeleteEveryRecord()
    {
        QElapsedTimer timer;
        timer.start();
        Button(QStringLiteral("Select"))->click();
        DrainPendingEvents();
        const double select = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        timer.restart();
        Button(QStringLiteral("Select All"))->click();
        DrainPendingEvents();
        const double selectAll = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        // The question is answered from its own loop once it shows. From the
        // Yes on, a 1 ms timer notes the longest the interface thread handled
        // no event (the rest of the delete, wherever it runs), and every
        // frame the list is repainted, as a pointer moving over it makes it,
        // each repaint timed.
        double question = -1;
        qint64 yesAt = -1, last = 0, longest = 0, lastPaint = 0, slowestPaint = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            qint64 now = timer.nsecsElapsed();
            if (yesAt >= 0)
                longest = std::max(longest, now - std::max(last, yesAt));
            last = now;
            if (yesAt >= 0 && now - lastPaint >= 16000000) {
                m_view->viewport()->repaint();
                const qint64 painted = timer.nsecsElapsed();
                slowestPaint = std::max(slowestPaint, painted - now);
                lastPaint = last = painted;
            }
        });
        tick.start(1);
        struct SAnswer : QObject
        {
            std::function<void(QMessageBox*)> shown;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show && shown)
                    std::exchange(shown, {})(box);
                return false;
            }
        } answer;
        answer.shown = [&](QMessageBox* box) {
            question = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
            QTimer::singleShot(0, box, [&, box] {
                yesAt = timer.nsecsElapsed();
                box->button(QMessageBox::Yes)->click();
            });
        };
        qApp->installEventFilter(&answer);
        timer.restart();
        Button(QStringLiteral("Delete"))->click();
        qApp->removeEventFilter(&answer);
        const double clickHeld = yesAt >= 0 ? static_cast<double>(timer.nsecsElapsed() - yesAt) * 1e-6 : -1;
        while (!Done() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 end = timer.nsecsElapsed();
        longest = std::max(longest, end - std::max(last, yesAt));
        Say("delete %.3f %.3f %.3f %.3f %.3f %.3f %d %.3f\n", select, selectAll, question, clickHeld,
            static_cast<double>(longest) * 1e-6, static_cast<double>(end - yesAt) * 1e-6,
            m_view->model()->rowCount(), static_cast<double>(slowestPaint) * 1e-6);
    }

    // The delete is over: the list is empty and no progress window is left.
    bool Done() const
    {
        if (m_view->model()->rowCount() != 0)
            return false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("CProgressDlg") && widget->isVisible())
                return false;
        return true;
    }

    void Ready()
    {
        // The platform's connection is there by now.
        if (m_x && !m_roundTrip.Open()) {
            Say("failed no round trip to the X server\n");
            ::_exit(5);
        }
        Say("mark ready\nrows %d\npeak-kib %ld\n", m_view->model()->rowCount(), PeakKib());
        Say("libraries %d\n", SharedLibraries());
        QLineEdit* box = SearchBox();
        if (m_mode == QLatin1String("first")) {
            if (!box || m_keys.isEmpty())
                ::_exit(4);
            // The key goes to the box at once: waiting for the window to
            // become active runs the program's events, and with them every
            // step of the search's preparation after the first paint, which
            // a key typed at once does not wait for.
            box->setFocus();
            if (m_x)
                m_x->Focus(box->window()->winId());
            QElapsedTimer sinceKey;
            sinceKey.start();
            const double ms = Type(box, m_keys.front()).first;
            const int shown = m_view->model()->rowCount();
            // The key's text is in every record: the whole result lists every
            // row. A list that shows the first rows at once completes the
            // rest as its events run.
            if (m_view->model()->rowCount() < m_rows) {
                QEventLoop waiting;
                const auto check = [&] {
                    if (m_view->model()->rowCount() >= m_rows)
                        waiting.quit();
                };
                const QMetaObject::Connection added =
                    QObject::connect(m_view->model(), &QAbstractItemModel::rowsInserted, &waiting, check);
                const QMetaObject::Connection reset =
                    QObject::connect(m_view->model(), &QAbstractItemModel::modelReset, &waiting, check);
                QTimer::singleShot(30000, &waiting, &QEventLoop::quit);
                waiting.exec();
                QObject::disconnect(added);
                QObject::disconnect(reset);
                m_view->viewport()->repaint();
                m_roundTrip();
            }
            const double whole = static_cast<double>(sinceKey.nsecsElapsed()) * 1e-6;
            Say("first-key %.3f %d %.3f %d\n", ms, shown, std::max(ms, whole), m_view->model()->rowCount());
        } else if (m_mode == QLatin1String("keys")) {
            if (!box || !m_floor.texts) {
                Say("failed no search box or no floor\n");
                ::_exit(4);
            }
            WaitUntilIdle();
            MakeStockView();
            FocusBox(box);
            for (int r = 0; r < m_repeats; ++r) {
                for (const QString& text : m_keys) {
                    Clear(box);
                    const auto [painted, settled] = Type(box, text);
                    const int rows = m_view->model()->rowCount();
                    const SReference reference = Reference(text);
                    Say("key %s %.3f %d %.3f %.3f %.3f %zu\n", text.toUtf8().toHex().constData(), painted, rows,
                        settled, reference.memmem, reference.paint, reference.hits);
                    NoteKey("key", text, text.size(), false, settled);
                }
            }
            // The words: back to back, then with a person's pause before
            // each key (the form and the counts catch up in it).
            for (const int pause : {0, 150}) {
                for (int r = 0; r < m_repeats; ++r) {
                    for (const QString& word : m_words) {
                        Clear(box);
                        const QByteArray hex = word.toUtf8().toHex();
                        const char* line = pause ? "pword" : "word";
                        for (qsizetype i = 0; i < word.size(); ++i) {
                            Pause(pause);
                            const double ms = Type(box, QString(word[i])).second;
                            Say("%s %s %.3f 0\n", line, hex.constData(), ms);
                            NoteKey(line, word, i + 1, false, ms);
                        }
                        for (qsizetype i = word.size(); i > 0; --i) {
                            Pause(pause);
                            const double ms = Type(box, QStringLiteral(" "), true).second;
                            Say("%s %s %.3f 1\n", line, hex.constData(), ms);
                            NoteKey(line, word, i - 1, true, ms);
                        }
                    }
                }
            }
        } else if (m_mode == QLatin1String("delete")) {
            WaitUntilIdle();
            DeleteEveryRecord();
        } else {
            WaitUntilIdle();
            Say("searchable-kib %ld\n", PeakKib());
        }
        for (const auto& [line, faults] : m_faults)
            Say("faults %s %ld %ld %ld\n", line.c_str(), faults.total, faults.most, faults.keys);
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
    CXRoundTrip m_roundTrip;
    vkbench::SFloorTexts m_floor;
    std::vector<std::uint8_t> m_hits;
    std::unique_ptr<QStandardItemModel> m_stockModel;
    std::unique_ptr<QTableView> m_stock;
    QIcon m_stockIcon;
    int m_stockRows = 0;
    qint64 m_keyBegun = 0; // ns, monotonic clock
    long m_keyFaults = 0;  // page faults in the last key
    struct SFaults
    {
        long total = 0, most = 0, keys = 0;
    };
    std::map<std::string, SFaults> m_faults; // by kind of typing
};

void StartProbe()
{
    g_fd = std::atoi(qgetenv("VK_PROBE_FD").constData());
    new CProbe;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
