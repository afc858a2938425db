// Random use of the windows: the real main window on the offscreen platform with a small
// project, driven by a long seeded sequence of plausible actions on whatever window shows:
// clicks, menu items, tabs, sliders, spin boxes, keys, clicks on the mosaic view, message
// boxes and file dialogs answered at random, long operations interrupted from their own
// event processing. A crash, a sanitizer report, a hang or an exception the program did not
// expect fails the run, which prints its seed and last actions for a replay.
//
//   VANTOREL_MONKEY_SEED=N     the sequence (default 1)
//   VANTOREL_MONKEY_SECONDS=S  how long it runs (default 30, wall time)
//
// The sequence is a function of the seed, but long operations are interrupted wherever
// their event processing happens to be when an action falls due, so a replay repeats a
// run closely rather than exactly.
#include "engine/mosaic_context.h"
#include "shell/app_folders.h"
#include "shell/ui/application.h"
#include "shell/ui/main_window.h"
#include "test_support.h"
#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"
#include "workflow/ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VANTOREL_MONKEY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOREL_MONKEY_ASAN 1
#endif
#endif
#ifdef VANTOREL_MONKEY_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

using namespace vantorel;
using shell::ui::MainWindow;

namespace {

using SteadyClock = std::chrono::steady_clock;

// No event processed for this long is a hang.
constexpr int kHangSeconds = 30;
// A run that has not wound down this long after its time is up is a hang as well.
constexpr int kWindDownSeconds = 120;
// Actions started while another action runs, at most.
constexpr int kMaxActionDepth = 3;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// ====================================================================================
// What a failure prints: the seed and the last actions. Kept in fixed buffers so the
// crash handlers can write them without allocating.
// ====================================================================================

class ActionLog {
  public:
    static constexpr int kLines = 32;
    static constexpr int kWidth = 200;

    void start(std::uint32_t seed, int seconds) {
        const std::lock_guard lock(m_mutex);
        m_seed = seed;
        m_seconds = seconds;
        m_count = 0;
        m_active = true;
    }
    void stop() {
        const std::lock_guard lock(m_mutex);
        m_active = false;
    }
    void add(const QString& line) {
        const QByteArray bytes = line.toUtf8();
        const std::lock_guard lock(m_mutex);
        char* slot = m_lines[std::size_t(m_count % kLines)].data();
        std::snprintf(slot, kWidth, "#%llu %s", static_cast<unsigned long long>(m_count),
                      bytes.constData());
        ++m_count;
    }
    std::uint64_t count() const { return m_count; }

    // Writes the report with write(2) only, so a signal handler may call it. Once.
    void dump(const char* why) {
        if (!m_active || m_dumped.exchange(true)) return;
        char head[256];
        const int n = std::snprintf(head, sizeof head,
                                    "\nmonkey: %s\nmonkey: replay with VANTOREL_MONKEY_SEED=%u "
                                    "VANTOREL_MONKEY_SECONDS=%d\nmonkey: last actions:\n",
                                    why, m_seed, m_seconds);
        writeOut(head, std::size_t(std::max(0, n)));
        const std::uint64_t end = m_count;
        const std::uint64_t begin = end > std::uint64_t(kLines) ? end - kLines : 0;
        for (std::uint64_t i = begin; i < end; ++i) {
            const char* line = m_lines[std::size_t(i % kLines)].data();
            writeOut("  ", 2);
            writeOut(line, std::strlen(line));
            writeOut("\n", 1);
        }
    }
    void rearm() { m_dumped = false; }

  private:
    static void writeOut(const char* s, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(STDERR_FILENO, s, n);
            if (w <= 0) return;
            s += w;
            n -= std::size_t(w);
        }
    }

    std::mutex m_mutex;
    std::array<std::array<char, kWidth>, kLines> m_lines{};
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<bool> m_dumped{false};
    std::atomic<bool> m_active{false};
    std::uint32_t m_seed = 0;
    int m_seconds = 0;
};

ActionLog g_log;
// The last time the GUI thread dispatched an event.
std::atomic<std::int64_t> g_heartbeat{0};
// Events being dispatched on the GUI thread right now: 1 inside a plain event, more when
// an event handler processes events itself (a long operation, a modal loop).
int g_notifyDepth = 0;

// The program's application object, counting the dispatch depth and beating the heart.
class MonkeyApplication : public shell::ui::VantorelApplication {
  public:
    using VantorelApplication::VantorelApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        g_heartbeat.store(nowMs(), std::memory_order_relaxed);
        ++g_notifyDepth;
        struct Leave {
            ~Leave() { --g_notifyDepth; }
        } leave;
        return VantorelApplication::notify(receiver, event);
    }
};

extern "C" void onFatalSignal(int sig) {
    g_log.dump(sig == SIGABRT ? "aborted" : "crashed (fatal signal)");
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

#ifdef VANTOREL_MONKEY_ASAN
extern "C" void onSanitizerDeath() {
    g_log.dump("sanitizer report");
}
#endif

void installFailureReports() {
    // The sanitizer runtime owns the fault signals in its builds and reports through the
    // death callback; abort (failed assertions, terminate) is ours in both.
#ifdef VANTOREL_MONKEY_ASAN
    __sanitizer_set_death_callback(onSanitizerDeath);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, onFatalSignal);
#endif
    std::signal(SIGABRT, onFatalSignal);
    std::set_terminate([] {
        g_log.dump("uncaught exception (std::terminate)");
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    });
}

// Aborts with the report when the GUI thread stops dispatching events, or when a run
// does not end after its time.
class Watchdog {
  public:
    explicit Watchdog(std::int64_t deadlineMs) : m_deadline(deadlineMs) {
        g_heartbeat = nowMs();
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        m_stop = true;
        m_thread.join();
    }

  private:
    void watch() {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::int64_t now = nowMs();
            const char* why = nullptr;
            if (now - g_heartbeat.load() > kHangSeconds * 1000)
                why = "hang: no event processed for 30 s";
            else if (now > m_deadline)
                why = "hang: the run did not end within 120 s after its time";
            if (why) {
                g_log.dump(why);
                std::signal(SIGABRT, SIG_DFL);
                std::abort();
            }
        }
    }
    std::int64_t m_deadline;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Records the addresses the program asks the desktop to open instead of opening them.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QStringList opened;
  public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// ====================================================================================
// The fixture content: a tiny library and a small saved project, made once by the
// command-line program; each run works on its own copy.
// ====================================================================================

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

bool runCli(const QStringList& arguments, const QString& home) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(VANTOREL_CLI_PATH), arguments);
    if (!cli.waitForFinished(600000) || cli.exitStatus() != QProcess::NormalExit ||
        cli.exitCode() != 0) {
        ADD_FAILURE() << "vantorel-cli " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << cli.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

struct Fixture {
    QString photos;  // a dozen small photos and a main picture
    QString library; // "Tiny": the photos as 40 x 40 tiles
    QString project; // "Small": 12 x 12 tiles of 16 x 16 pixels
};

// Made once per process; empty paths when the command-line program failed.
const Fixture& fixture() {
    static test::ScratchDir dir;
    static Fixture f;
    static bool made = false;
    if (made) return f;
    made = true;
    const QString photos = dir.file(QStringLiteral("photos"));
    QDir().mkpath(photos);
    for (int i = 0; i < 12; ++i) {
        QImage photo = test::gradientImage(64 + 8 * i, 48 + 4 * i);
        if (i % 3 == 1) photo = test::solidImage(60, 60, 0x101010u * unsigned(i + 2));
        if (i % 3 == 2) photo = photo.mirrored(true, false);
        photo.save(QStringLiteral("%1/photo%2.jpg").arg(photos).arg(i, 2, 10, QLatin1Char('0')));
    }
    const QString mainPicture = dir.file(QStringLiteral("main.png"));
    test::gradientImage(240, 180).save(mainPicture);
    const QString home = dir.file(QStringLiteral("home"));
    const QString library = dir.file(QStringLiteral("Tiny"));
    const QString project = dir.file(QStringLiteral("Small"));
    if (!runCli({QStringLiteral("lib-create"), library, QStringLiteral("--name"),
                 QStringLiteral("Tiny"), QStringLiteral("--tile"), QStringLiteral("40x40")},
                home) ||
        !runCli({QStringLiteral("lib-add"), library, photos}, home) ||
        !runCli({QStringLiteral("make"), QStringLiteral("--main"), mainPicture,
                 QStringLiteral("--lib"), library, QStringLiteral("--tiles"),
                 QStringLiteral("12x12"), QStringLiteral("--tile-size"), QStringLiteral("16x16"),
                 QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--out"),
                 dir.file(QStringLiteral("small.jpg")), QStringLiteral("--project"), project},
                home))
        return f;
    QFile::copy(mainPicture, photos + QStringLiteral("/main.png"));
    f = {photos, library, project};
    return f;
}

// ====================================================================================
// The monkey
// ====================================================================================

class Monkey {
  public:
    Monkey(std::uint32_t seed, int seconds, const QString& scratch)
        : m_rng(seed), m_seed(seed), m_seconds(seconds), m_scratch(scratch) {}

    void run();

    std::set<QString> errorTexts; // every error box the run saw
    QStringList unexpected;       // what fails the run
    int windowsStarted = 0;
    int actionsInLongOperations = 0;

  private:
    // ---- Random choices ----
    int below(int n) { return n <= 1 ? 0 : int(m_rng() % std::uint32_t(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
    template <class T> T* pick(const QList<T*>& list) {
        return list.isEmpty() ? nullptr : list[below(int(list.size()))];
    }

    void log(const QString& what) {
        g_log.add(QStringLiteral("[%1] %2").arg(m_stepDepth).arg(what));
    }
    static QString nameOf(const QObject* o) {
        if (!o) return QStringLiteral("-");
        const QWidget* w = qobject_cast<const QWidget*>(o);
        const QString own = o->objectName().isEmpty()
                                ? QString::fromLatin1(o->metaObject()->className())
                                : o->objectName();
        if (!w || w->isWindow()) return own;
        return nameOf(w->window()) + QLatin1Char('/') + own;
    }

    // ---- Set-up ----
    void prepareScratch();
    void startWindow();
    void installHooks();
    void removeHooks();

    // ---- One step, from the action timer ----
    void step();
    bool handleModal();
    void act();
    QList<QWidget*> visibleWindows();
    template <class T> QList<T*> controls(QWidget* window);

    void clickButton(QWidget* window);
    void triggerMenuItem();
    void changeTab(QWidget* window);
    void changeValue(QWidget* window);
    void pressKey(QWidget* window);
    void clickView();
    void clickSomewhere(QWidget* window);
    void typeText(QWidget* window);
    void closeWindow();

    // ---- Answers ----
    QMessageBox::StandardButton answerMessage(QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons);
    QString answerFileDialog(const workflow::ui::FileDialogRequest& request);
    QString randomExistingFile(const QStringList& suffixes);
    QString randomNewPath(const QString& suffix);
    QString randomFolder();

    std::mt19937 m_rng;
    std::uint32_t m_seed;
    int m_seconds;
    QString m_scratch;
    shell::AppFolders m_folders;
    QString m_project;
    std::unique_ptr<MainWindow> m_window;
    UrlRecorder m_urls;
    int m_stepDepth = 0;
    bool m_timeUp = false;
    bool m_finished = false;
};

void Monkey::prepareScratch() {
    const Fixture& f = fixture();
    const QString home = m_scratch + QStringLiteral("/home");
    m_folders = shell::computeAppFolders(m_scratch + QStringLiteral("/app/"),
                                         home + QStringLiteral("/Documents"));
    shell::createUserFolders(m_folders);
    copyTree(f.library, m_folders.UserTilelibFolder + QStringLiteral("/Tiny"));
    copyTree(f.project, m_folders.ProjectsFolder + QStringLiteral("/Small"));
    copyTree(f.photos, m_scratch + QStringLiteral("/photos"));
    m_project = m_folders.ProjectsFolder + QStringLiteral("/Small/Mosaic.Prj");
    // Files a careless choice in a dialog reaches: damaged, truncated, not a picture.
    const QString odd = m_scratch + QStringLiteral("/odd");
    QDir().mkpath(odd + QStringLiteral("/Damaged"));
    test::writeAll(odd + QStringLiteral("/Damaged/Mosaic.Prj"), QByteArray(3000, '\x7f'));
    const QByteArray prj = test::readAll(m_project);
    test::writeAll(odd + QStringLiteral("/Truncated.prj"), prj.left(prj.size() / 2));
    const QByteArray jpg = test::readAll(f.photos + QStringLiteral("/photo00.jpg"));
    test::writeAll(odd + QStringLiteral("/half.jpg"), jpg.left(jpg.size() / 2));
    test::writeAll(odd + QStringLiteral("/notes.png"), QByteArray("not a picture"));
    copyTree(f.project, odd + QStringLiteral("/NoMainImage"));
    QFile::remove(odd + QStringLiteral("/NoMainImage/mainimage.jpg"));
    // A folder nothing may be written into.
    const QString readOnly = m_scratch + QStringLiteral("/readonly");
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QDir().mkpath(m_scratch + QStringLiteral("/out"));
}

void Monkey::installHooks() {
    imaging::ui::setMessageHook(
        [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
            return answerMessage(icon, text, buttons);
        });
    workflow::ui::setFileDialogHook(
        [this](const workflow::ui::FileDialogRequest& r) { return answerFileDialog(r); });
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    // The web buttons then have addresses to open (through the recorder).
    QSettings().setValue(QStringLiteral("web/help"),
                         QStringLiteral("https://example.invalid/help"));
}

void Monkey::removeHooks() {
    imaging::ui::setMessageHook({});
    workflow::ui::setFileDialogHook({});
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void Monkey::startWindow() {
    shell::ui::MainWindowOptions o;
    o.folders = m_folders;
    o.seed = std::uint32_t(m_rng());
    // Half the starts open the project as if named on the command line.
    if (chance(0.5)) o.positionalArguments << m_project;
    m_window.reset();
    m_window = std::make_unique<MainWindow>(o);
    m_window->show();
    ++windowsStarted;
    log(QStringLiteral("start main window%1")
            .arg(o.positionalArguments.isEmpty() ? QString()
                                                 : QStringLiteral(" with the project")));
}

void Monkey::run() {
    prepareScratch();
    installHooks();
    g_log.start(m_seed, m_seconds);
    std::fprintf(stderr,
                 "monkey: seed %u, %d s (replay with VANTOREL_MONKEY_SEED=%u "
                 "VANTOREL_MONKEY_SECONDS=%d)\n",
                 m_seed, m_seconds, m_seed, m_seconds);
    {
        const Watchdog watchdog(nowMs() + (m_seconds + kWindDownSeconds) * 1000LL);
        startWindow();
        QTimer actions;
        actions.setInterval(0);
        QObject::connect(&actions, &QTimer::timeout, [this] { step(); });
        QTimer::singleShot(m_seconds * 1000, [this] {
            m_timeUp = true;
            log(QStringLiteral("time is up"));
        });
        actions.start();
        // Closing the main window asks the application to quit, which may end a running
        // event loop: enter it again until the run has wound down.
        QEventLoop loop;
        QObject::connect(&actions, &QTimer::timeout, &loop, [this, &loop] {
            if (m_finished) loop.quit();
        });
        while (!m_finished)
            loop.exec();
        actions.stop();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    g_log.stop();
    removeHooks();
    // Let the next run (or the scratch clean-up) write there again.
    QFile::setPermissions(m_scratch + QStringLiteral("/readonly"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::fprintf(stderr,
                 "monkey: %llu actions (%d during long operations), %d main windows, %lld "
                 "addresses opened\n",
                 static_cast<unsigned long long>(g_log.count()), actionsInLongOperations,
                 windowsStarted, static_cast<long long>(m_urls.opened.size()));
    for (const QString& e : errorTexts)
        std::fprintf(stderr, "monkey: error box: %s\n", e.left(400).toUtf8().constData());
}

void Monkey::step() {
    // Steps only nest through event loops the actions run; a chain of dialogs each
    // opening the next has an end, this is a guard against a runaway.
    if (m_stepDepth > kMaxActionDepth + 4) return;
    ++m_stepDepth;
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{m_stepDepth};
    // The toolkit does not re-enter a timer that is being handled: while this step runs
    // (a long operation, a modal dialog), a timer of its own takes the next steps.
    QTimer inner;
    inner.setInterval(0);
    QObject::connect(&inner, &QTimer::timeout, [this] { step(); });
    inner.start();

    const bool outermost = g_notifyDepth <= 1;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        log(QStringLiteral("close popup %1").arg(nameOf(popup)));
        popup->close();
        return;
    }
    if (handleModal()) return;
    if (outermost && !imaging::LongOperation::running()) {
        if (m_timeUp) {
            m_finished = true;
            return;
        }
        // The program was quit: start it again, as the user would.
        if (!m_window->isVisible()) {
            for (QWidget* w : visibleWindows())
                w->close();
            startWindow();
            return;
        }
    }
    // Actions nest when one runs a long operation or a modal loop; beyond a few, the
    // nested steps only answer dialogs.
    if (m_timeUp || m_stepDepth > kMaxActionDepth) return;
    // Inside a long operation (or a mouse move that processes events) act now and then,
    // more often while something runs.
    if (!outermost && !chance(imaging::LongOperation::running() ? 0.08 : 0.02)) return;
    if (imaging::LongOperation::running()) ++actionsInLongOperations;
    act();
}

bool Monkey::handleModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    // A person reads a dialog before answering it.
    if (!chance(0.2)) return true;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Only the toolkit's own boxes (a file dialog's question) may bypass the hook.
        if (!qobject_cast<QFileDialog*>(box->parentWidget()))
            unexpected << QStringLiteral("a message box bypassed the hook: ") + box->text();
        QList<QAbstractButton*> buttons = box->buttons();
        QAbstractButton* b = pick(buttons);
        log(QStringLiteral("answer toolkit box \"%1\" with %2")
                .arg(box->text().left(60), b ? b->text() : QStringLiteral("close")));
        if (b)
            b->click();
        else
            box->reject();
        return true;
    }
    if (auto* colors = qobject_cast<QColorDialog*>(modal)) {
        if (chance(0.3)) {
            log(QStringLiteral("cancel colour dialog"));
            colors->reject();
        } else {
            const QColor c(below(256), below(256), below(256));
            log(QStringLiteral("choose colour %1").arg(c.name()));
            colors->setCurrentColor(c);
            colors->accept();
        }
        return true;
    }
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        if (chance(0.3)) {
            log(QStringLiteral("cancel file dialog \"%1\"").arg(files->windowTitle()));
            files->reject();
            return true;
        }
        QString path;
        if (files->fileMode() == QFileDialog::Directory) {
            path = randomFolder();
            files->setDirectory(path);
        } else if (files->acceptMode() == QFileDialog::AcceptSave) {
            path = randomNewPath(files->defaultSuffix());
            files->selectFile(path);
        } else {
            path = randomExistingFile({});
            files->selectFile(path);
        }
        log(QStringLiteral("file dialog \"%1\" -> %2").arg(files->windowTitle(), path));
        static_cast<QDialog*>(files)->accept(); // QFileDialog hides it; the override runs
        // A refused choice (a missing file) leaves the dialog open: cancel it then.
        if (files->isVisible()) files->reject();
        return true;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        log(QStringLiteral("close dialog %1").arg(nameOf(dialog)));
        dialog->reject();
        return true;
    }
    log(QStringLiteral("close modal window %1").arg(nameOf(modal)));
    modal->close();
    return true;
}

QList<QWidget*> Monkey::visibleWindows() {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<QMenu*>(w)) continue;
        if (w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup) continue;
        windows << w;
    }
    return windows;
}

template <class T> QList<T*> Monkey::controls(QWidget* window) {
    QList<T*> found;
    for (T* c : window->findChildren<T*>()) {
        QWidget* w = c;
        if (w->isVisible() && w->isEnabled() && w->window() == window) found << c;
    }
    return found;
}

void Monkey::act() {
    QList<QWidget*> windows = visibleWindows();
    // The main window is where most things start.
    if (m_window && m_window->isVisible()) windows << m_window.get() << m_window.get();
    QWidget* window = pick(windows);
    const int roll = below(100);
    if (!window || roll < 3) {
        log(QStringLiteral("wait"));
        return;
    }
    if (roll < 30)
        clickButton(window);
    else if (roll < 40)
        triggerMenuItem();
    else if (roll < 47)
        changeTab(window);
    else if (roll < 60)
        changeValue(window);
    else if (roll < 70)
        pressKey(window);
    else if (roll < 80)
        clickView();
    else if (roll < 90)
        clickSomewhere(window);
    else if (roll < 94)
        typeText(window);
    else
        closeWindow();
}

void Monkey::clickButton(QWidget* window) {
    QAbstractButton* b = pick(controls<QAbstractButton>(window));
    if (!b) return;
    log(QStringLiteral("click %1 \"%2\"").arg(nameOf(b), b->text()));
    b->click();
}

void Monkey::triggerMenuItem() {
    if (!m_window || !m_window->isVisible()) return;
    QList<QAction*> actions;
    for (QMenu* menu : m_window->menuBar()->findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (a->isEnabled() && a->isVisible() && !a->isSeparator() && !a->menu()) actions << a;
    // Quitting is a rare choice.
    QAction* a = pick(actions);
    if (!a) return;
    if (a == m_window->menuActions[shell::ui::Command::Exit] && !chance(0.1)) return;
    log(QStringLiteral("menu \"%1\"").arg(a->text()));
    a->trigger();
}

void Monkey::changeTab(QWidget* window) {
    QTabWidget* tabs = pick(controls<QTabWidget>(window));
    if (!tabs || tabs->count() == 0) return;
    QList<int> shown;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i) && tabs->isTabEnabled(i)) shown << i;
    if (shown.isEmpty()) return;
    const int i = shown[below(int(shown.size()))];
    log(QStringLiteral("tab %1 \"%2\"").arg(nameOf(tabs), tabs->tabText(i)));
    tabs->setCurrentIndex(i);
}

void Monkey::changeValue(QWidget* window) {
    QList<QWidget*> candidates;
    for (QWidget* w : controls<QWidget>(window))
        if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QSpinBox*>(w) ||
            qobject_cast<QDoubleSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractItemView*>(w))
            candidates << w;
    QWidget* w = pick(candidates);
    if (!w) return;
    // Mostly a few steps from where it is, as arrow keys and wheel do; now and then anywhere.
    const bool anywhere = chance(0.15);
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        const int span = slider->maximum() - slider->minimum();
        const int v = anywhere
                          ? slider->minimum() + below(span + 1)
                          : slider->value() + (below(7) - 3) * std::max(1, slider->singleStep());
        log(QStringLiteral("slide %1 to %2").arg(nameOf(w)).arg(v));
        slider->setValue(v);
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        const int span = spin->maximum() - spin->minimum();
        const int v = anywhere ? spin->minimum() + below(span + 1)
                               : spin->value() + (below(7) - 3) * spin->singleStep();
        log(QStringLiteral("spin %1 to %2").arg(nameOf(w)).arg(v));
        spin->setValue(v);
    } else if (auto* decimal = qobject_cast<QDoubleSpinBox*>(w)) {
        const double span = decimal->maximum() - decimal->minimum();
        const double v = anywhere ? decimal->minimum() + span * below(1001) / 1000.0
                                  : decimal->value() + (below(7) - 3) * decimal->singleStep();
        log(QStringLiteral("spin %1 to %2").arg(nameOf(w)).arg(v));
        decimal->setValue(v);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->count() == 0) return;
        const int i = below(combo->count());
        log(QStringLiteral("choose %1 item %2").arg(nameOf(w)).arg(i));
        combo->setCurrentIndex(i);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        QAbstractItemModel* model = view->model();
        if (!model || model->rowCount(view->rootIndex()) == 0) return;
        const int row = below(model->rowCount(view->rootIndex()));
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        view->scrollTo(index);
        const QRect r = view->visualRect(index);
        if (r.isEmpty() || !chance(0.7)) {
            log(QStringLiteral("select %1 row %2").arg(nameOf(w)).arg(row));
            view->setCurrentIndex(index);
            return;
        }
        const bool twice = chance(0.2);
        log(QStringLiteral("%1 %2 row %3")
                .arg(twice ? QStringLiteral("double-click") : QStringLiteral("click"), nameOf(w))
                .arg(row));
        QPointer<QWidget> viewport = view->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
        if (twice && viewport) QTest::mouseDClick(viewport, Qt::LeftButton, {}, r.center());
    }
}

void Monkey::pressKey(QWidget* window) {
    static const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Left, {}},
        {Qt::Key_Right, {}},
        {Qt::Key_Up, {}},
        {Qt::Key_Down, {}},
        {Qt::Key_Home, {}},
        {Qt::Key_End, {}},
        {Qt::Key_PageUp, {}},
        {Qt::Key_PageDown, {}},
        {Qt::Key_Return, {}},
        {Qt::Key_Enter, {}},
        {Qt::Key_Space, {}},
        {Qt::Key_Escape, {}},
        {Qt::Key_Tab, {}},
        {Qt::Key_Backtab, Qt::ShiftModifier},
        {Qt::Key_Delete, {}},
        {Qt::Key_Backspace, {}},
        {Qt::Key_5, {}},
        {Qt::Key_A, {}},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_N, Qt::ControlModifier},
        {Qt::Key_O, Qt::ControlModifier},
        {Qt::Key_S, Qt::ControlModifier},
        {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Q, Qt::ControlModifier},
    };
    const auto& [key, modifiers] = keys[below(int(std::size(keys)))];
    if (key == Qt::Key_Q && !chance(0.1)) return;
    // Keys go where the focus is, else to a control of the window.
    QWidget* target = window->focusWidget();
    if (!target || !target->isVisible() || chance(0.3)) {
        QList<QWidget*> all = controls<QWidget>(window);
        target = all.isEmpty() ? window : pick(all);
    }
    target->setFocus();
    log(QStringLiteral("key %1 on %2")
            .arg(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(),
                 nameOf(target)));
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void Monkey::clickView() {
    if (!m_window || !m_window->isVisible()) return;
    QWidget* view = m_window->Image1;
    if (!view->isVisible() || view->width() <= 0 || view->height() <= 0) return;
    // Often the picker or the pen is what makes the view clickable.
    const QPoint p(below(view->width()), below(view->height()));
    QPointer<QWidget> guard = view;
    if (chance(0.2)) {
        const QPoint q(below(view->width()), below(view->height()));
        log(QStringLiteral("drag on the view %1,%2 to %3,%4")
                .arg(p.x())
                .arg(p.y())
                .arg(q.x())
                .arg(q.y()));
        QTest::mousePress(view, Qt::LeftButton, {}, p);
        if (guard) QTest::mouseMove(view, q);
        if (guard) QTest::mouseRelease(view, Qt::LeftButton, {}, q);
        return;
    }
    log(QStringLiteral("click the view at %1,%2").arg(p.x()).arg(p.y()));
    QTest::mouseClick(view, Qt::LeftButton, {}, p);
}

void Monkey::clickSomewhere(QWidget* window) {
    QList<QWidget*> targets;
    for (QWidget* w : controls<QWidget>(window)) {
        // Drop-downs and menu bars open popups: their choices are made in changeValue and
        // triggerMenuItem.
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QMenuBar*>(w)) continue;
        if (w->width() <= 0 || w->height() <= 0) continue;
        targets << w;
    }
    QWidget* w = pick(targets);
    if (!w) return;
    const QPoint p(below(w->width()), below(w->height()));
    const Qt::MouseButton button = chance(0.1) ? Qt::RightButton : Qt::LeftButton;
    QPointer<QWidget> guard = w;
    if (chance(0.25)) {
        const QPoint q(below(w->width()), below(w->height()));
        log(QStringLiteral("drag on %1 %2,%3 to %4,%5")
                .arg(nameOf(w))
                .arg(p.x())
                .arg(p.y())
                .arg(q.x())
                .arg(q.y()));
        QTest::mousePress(w, button, {}, p);
        if (guard) QTest::mouseMove(w, q);
        if (guard) QTest::mouseRelease(w, button, {}, q);
        return;
    }
    log(QStringLiteral("%1 %2 at %3,%4")
            .arg(button == Qt::RightButton ? QStringLiteral("right-click")
                                           : QStringLiteral("click"),
                 nameOf(w))
            .arg(p.x())
            .arg(p.y()));
    QTest::mouseClick(w, button, {}, p);
}

void Monkey::typeText(QWidget* window) {
    QLineEdit* edit = pick(controls<QLineEdit>(window));
    if (!edit || edit->isReadOnly()) return;
    // Paths stay inside the scratch folder; relative names resolve there too.
    const QString texts[] = {
        randomFolder(),
        randomNewPath(QStringLiteral("jpg")),
        m_scratch + QStringLiteral("/out/New"),
        QStringLiteral("12"),
        QStringLiteral("0"),
        QStringLiteral("-3"),
        QStringLiteral("abc"),
        QString(),
        QStringLiteral("99999999999"),
        QStringLiteral("1.5e308"),
        QStringLiteral("Mosaic %1").arg(below(4)),
    };
    const QString text = texts[below(int(std::size(texts)))];
    log(QStringLiteral("type into %1 \"%2\"").arg(nameOf(edit), text));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    if (chance(0.5)) QTest::keyClick(edit, Qt::Key_Return);
}

void Monkey::closeWindow() {
    QList<QWidget*> windows = visibleWindows();
    if (m_window && !chance(0.03)) windows.removeAll(m_window.get());
    QWidget* w = pick(windows);
    if (!w) return;
    log(QStringLiteral("close window %1").arg(nameOf(w)));
    w->close();
}

QMessageBox::StandardButton Monkey::answerMessage(QMessageBox::Icon icon, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    QList<QMessageBox::StandardButton> offered;
    for (unsigned b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1)
        if (buttons.testFlag(QMessageBox::StandardButton(b)))
            offered << QMessageBox::StandardButton(b);
    const QMessageBox::StandardButton answer =
        offered.isEmpty() ? QMessageBox::Ok : offered[below(int(offered.size()))];
    log(QStringLiteral("box %1 \"%2\" -> %3")
            .arg(int(icon))
            .arg(text.left(80).replace(QLatin1Char('\n'), QLatin1Char(' ')))
            .arg(int(answer), 0, 16));
    if (icon == QMessageBox::Critical) {
        errorTexts.insert(text);
        // Errors the program foresaw carry its own words; these come from a fault.
        static const char* const faults[] = {
            "unknown error", "std::",        "basic_string", "vector", "_M_",
            "bad_function",  "bad_optional", "bad_variant",  "stoi",   "map::at"};
        for (const char* f : faults)
            if (text.contains(QLatin1String(f)))
                unexpected << QStringLiteral("error box from a fault: ") + text;
    }
    return answer;
}

QString Monkey::randomExistingFile(const QStringList& suffixes) {
    QStringList files;
    QDirIterator it(m_scratch, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (suffixes.isEmpty() || suffixes.contains(QFileInfo(f).suffix().toLower())) files << f;
    }
    return files.isEmpty() ? m_scratch + QStringLiteral("/missing.jpg")
                           : files[below(int(files.size()))];
}

QString Monkey::randomNewPath(const QString& suffix) {
    static const char* const folders[] = {"/out", "/out", "/out/missing-folder", "/readonly",
                                          "/home/Documents/Vantorel_S/Projects"};
    static const char* const names[] = {"a", "b", "picture", "mosaic", "Mosaic"};
    const QString ext = chance(0.1) ? QStringLiteral("xyz") : suffix;
    return m_scratch + QLatin1String(folders[below(int(std::size(folders)))]) + QLatin1Char('/') +
           QLatin1String(names[below(int(std::size(names)))]) +
           (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

QString Monkey::randomFolder() {
    QStringList folders{m_scratch + QStringLiteral("/out"), m_scratch + QStringLiteral("/readonly"),
                        m_scratch + QStringLiteral("/photos"),
                        m_scratch + QStringLiteral("/out/Folder") + QString::number(below(3))};
    QDirIterator it(m_folders.UserFolder, QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders[below(int(folders.size()))];
}

QString Monkey::answerFileDialog(const workflow::ui::FileDialogRequest& request) {
    QString answer;
    const int roll = below(100);
    if (roll < 15) {
        answer.clear();
    } else if (request.chooseFolder) {
        answer = roll < 20 ? randomExistingFile({}) : randomFolder();
    } else if (request.save) {
        answer = randomNewPath(request.defaultSuffix);
        if (roll < 20) answer = m_scratch + QStringLiteral("/photos/photo03.jpg");
    } else if (roll < 25) {
        answer = m_scratch + QStringLiteral("/nothing-here.prj");
    } else if (roll < 30) {
        answer = randomFolder();
    } else if (roll < 45) {
        answer = randomExistingFile({});
    } else {
        // Mostly something of the kind asked for.
        QStringList suffixes;
        for (const QString& part : request.filterPairs.split(QLatin1Char('|')))
            if (part.startsWith(QLatin1String("*.")))
                for (const QString& p : part.split(QLatin1Char(';')))
                    suffixes << p.mid(2).toLower();
        answer = randomExistingFile(suffixes);
    }
    log(QStringLiteral("file dialog \"%1\" -> %2")
            .arg(request.title, answer.isEmpty() ? QStringLiteral("cancel") : answer));
    return answer;
}

// ====================================================================================
// The runs
// ====================================================================================

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// One run in a scratch folder of its own, with its own settings and home.
void runMonkey(std::uint32_t seed, int seconds) {
    ASSERT_FALSE(fixture().project.isEmpty());
    // VANTOREL_MONKEY_KEEP=1 keeps the folder of a replay for a look at what it wrote.
    QTemporaryDir scratchDir(QDir::tempPath() + QStringLiteral("/vantorel-monkey-run-XXXXXX"));
    scratchDir.setAutoRemove(qEnvironmentVariableIntValue("VANTOREL_MONKEY_KEEP") == 0);
    if (!scratchDir.autoRemove())
        std::fprintf(stderr, "monkey: keeping %s\n",
                     QFile::encodeName(scratchDir.path()).constData());
    const struct {
        QTemporaryDir& d;
        QString path() const { return d.path(); }
        QString file(const QString& name) const { return d.filePath(name); }
    } scratch{scratchDir};
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCurrent = QDir::currentPath();
    const QString home = scratch.file(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       scratch.file(QStringLiteral("config")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       scratch.file(QStringLiteral("config")));
    // A relative path typed into a field lands in the scratch folder.
    QDir::setCurrent(scratch.path());

    Monkey monkey(seed, seconds, scratch.path());
    monkey.run();
    for (const QString& u : monkey.unexpected)
        ADD_FAILURE() << u.toStdString();

    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
}

TEST(Monkey, RandomUseOfTheWindows) {
    runMonkey(std::uint32_t(envInt("VANTOREL_MONKEY_SEED", 1)),
              envInt("VANTOREL_MONKEY_SECONDS", 30));
}

// Seeds whose long runs found a fault, replayed briefly. A replay follows the sequence but
// not its timing, so the fault itself is pinned by a focused test beside its fix.
struct Finding {
    std::uint32_t seed;
    int seconds;
    const char* fault;
};

const Finding kFindings[] = {
    {102, 5, "the save window saved a mosaic whose library the wizard had replaced"},
    {103, 5, "a preview after Create Mosaic left empty cells marked rendered"},
};

void PrintTo(const Finding& f, std::ostream* out) {
    *out << "seed " << f.seed << ", " << f.seconds << " s";
}

class MonkeyFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(MonkeyFinding, Replays) {
    SCOPED_TRACE(GetParam().fault);
    runMonkey(GetParam().seed, GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MonkeyFinding, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<Finding>& p) {
                             return "Seed" + std::to_string(p.param.seed);
                         });

} // namespace

int main(int argc, char** argv) {
    // Nothing outside the scratch folders: caches, settings and documents of the toolkit
    // and the program go below a home of the process's own.
    const QTemporaryDir processHome(QDir::tempPath() + QStringLiteral("/vantorel-monkey-XXXXXX"));
    for (const char* var :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(var, QFile::encodeName(processHome.path() + QLatin1Char('/') +
                                       QString::fromLatin1(var)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(processHome.path())); // owner-only, as it must be
    qunsetenv("XDG_DOCUMENTS_DIR");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The toolkit's own dialogs, which the monkey can answer, never a desktop portal's.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    installFailureReports();
    // The offscreen platform says so at every raise(): thousands of lines of nothing.
    static const QtMessageHandler toolkitHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(QLatin1String("This plugin does not support")))
                toolkitHandler(type, context, text);
        });
    shell::ui::setApplicationIdentity();
    MonkeyApplication app(argc, argv);
    shell::ui::initResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "monkey_test.moc"
