// The signature pad under a long signature, at the design size (480 × 760,
// a window) and at the kiosk's (1080 × 1920, full screen):
// - the time one pointer move takes, painting included, when 500, 5,000 and
//   10,000 points are drawn already, each move painted before the next;
// - moves that arrive while the pad is painting, from another thread at 60,
//   240 and 1,000 moves a second: the CPU each move costs (this process, and
//   the X server when it is the benchmark's own) and the moves lost.
// On X the moves come through the X server as a pointer's would (XTest, from
// a connection of their own); without X they are posted from the thread.
// Without a display and with Xvfb on PATH the benchmark starts an Xvfb of
// 1080 × 1920 of its own; BENCH_OFFSCREEN=1 keeps it on the offscreen
// platform. Each Qt Quick backend runs in a process of its own: the
// program's default (software) and the GPU path ("rhi", not on the offscreen
// platform, which has none); an argument (software, rhi) runs only that one.

#include "HomeTestBed.h"
#include "ScreenContract.h"
#include "Signatures.h"
#include "XvfbDisplay.h"
#include "signatureFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// A point of a long scribble, inside the pad.
QPoint Scribble(int i, const QSize& area)
{
    const double t = i / 40.0;
    return QPoint(int(area.width() / 2 + (area.width() / 2 - 20) * std::sin(t * 1.3)),
                  int(area.height() / 2 + (area.height() / 2 - 20) * std::sin(t * 0.7 + 1)));
}

void PostMove(QWindow* window, const QPointF& at, const QPointingDevice* device)
{
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseMove, at, at,
                                                        window->mapToGlobal(at), Qt::NoButton,
                                                        Qt::LeftButton, Qt::NoModifier, device));
}

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// User and system time of another process, from /proc; 0 when unknown.
double OtherProcessCpuMs(pid_t pid)
{
    if (pid <= 0)
        return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / sysconf(_SC_CLK_TCK);
}

// XTest through libXtst, loaded at run time: a pointer the X server moves.
struct TXTest
{
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using Flush = int (*)(void*);
    using Sync = int (*)(void*, int);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned int, int, unsigned long);

    OpenDisplay open = nullptr;
    CloseDisplay close = nullptr;
    Flush flush = nullptr;
    Sync sync = nullptr;
    FakeMotion motion = nullptr;
    FakeButton button = nullptr;

    bool Load()
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst)
            return false;
        open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
        motion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
        return open && close && flush && sync && motion && button;
    }
};

struct TStream
{
    int Moves = 0;
    int Kept = 0;
    double WallMs = 0;
    double CpuMs = 0;
    double ServerCpuMs = 0;
};

class TPadBench
{
public:
    TPadBench(QTextStream& out, pid_t server) : FOut(out), FServer(server)
    {
        FXTest = QGuiApplication::platformName() == QLatin1String("xcb") && FX.Load();
    }

    void Run(const QSize& size, bool fullScreen)
    {
        THomeTestBed bed({}, size);
        QScreen* screen = QGuiApplication::primaryScreen();
        // Full screen where the screen has the kiosk's size (the offscreen
        // platform's has not): a window of that size elsewhere.
        if (fullScreen && screen && screen->geometry().size() == size) {
            bed.Form->setGeometry(screen->geometry());
            bed.Form->setWindowState(Qt::WindowFullScreen);
        }
        if (!bed.Start()) {
            FOut << "the program did not start\n";
            return;
        }
        ShowUniForm(ScreenTag::Signature, ScreenTag::Home, SignTypeParam(SignType::Customer));
        FPad = qobject_cast<TsignatureFramePanel*>(GetFramePanel(ScreenTag::Signature, false));
        if (!FPad) {
            FOut << "no pad\n";
            return;
        }
        FForm = bed.Form.get();
        FWindow = FForm->windowHandle();
        QTest::qWait(300);
        FOut << QStringLiteral("window %1 x %2%3, %4 surface\n")
                    .arg(FForm->width())
                    .arg(FForm->height())
                    .arg(FForm->isFullScreen() ? QStringLiteral(", full screen") : QString())
                    .arg(FWindow->surfaceType() == QSurface::RasterSurface
                             ? QStringLiteral("raster")
                             : QStringLiteral("GPU-composited"));
        Painted();
        Streams();
        FPad->ClearSignature();
        FOut.flush();
    }

private:
    QPointF At(int i) const
    {
        return QPointF(FPad->im->mapTo(FForm, Scribble(i, FPad->im->size())));
    }

    // Each move delivered and painted before the next, as a pointer slower
    // than the pad would be.
    void Painted()
    {
        const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
        QTest::mousePress(FWindow, Qt::LeftButton, {}, At(0).toPoint());
        int drawn = 0;
        for (const int upTo : {500, 5000, 10000}) {
            constexpr int Measured = 200;
            while (drawn < upTo - Measured) {
                ++drawn;
                PostMove(FWindow, At(drawn), device);
            }
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            for (int k = 0; k < Measured; ++k) {
                ++drawn;
                PostMove(FWindow, At(drawn), device);
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            FOut << QStringLiteral("  %1 points drawn: %2 ms per move, painting included\n")
                        .arg(upTo)
                        .arg(timer.nsecsElapsed() / 1e6 / Measured, 0, 'f', 3);
        }
        QTest::mouseRelease(FWindow, Qt::LeftButton, {}, At(drawn).toPoint());
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < 20; ++k)
            (void)TsignatureFramePanel::DrawStrokes(Signatures().Pad(), FPad->im->size());
        FOut << QStringLiteral("  drawing all %1 points again: %2 ms\n")
                    .arg(drawn)
                    .arg(timer.nsecsElapsed() / 1e6 / 20, 0, 'f', 3);
    }

    void Streams()
    {
        FOut << QStringLiteral("  moves arriving while the pad paints (%1):\n")
                    .arg(FXTest ? QStringLiteral("XTest through the X server")
                                : QStringLiteral("posted from another thread"));
        for (const int rate : {60, 240, 1000}) {
            const TStream s = Stream(rate, rate == 60 ? 120 : 480);
            FOut << QStringLiteral("    %1/s: %2 moves in %3 ms, CPU %4 ms per move (%5 cores)")
                        .arg(rate, 4)
                        .arg(s.Moves)
                        .arg(s.WallMs, 0, 'f', 0)
                        .arg(s.CpuMs / s.Moves, 0, 'f', 3)
                        .arg(s.CpuMs / s.WallMs, 0, 'f', 2);
            if (FServer > 0)
                FOut << QStringLiteral(", X server %1 ms per move")
                            .arg(s.ServerCpuMs / s.Moves, 0, 'f', 3);
            FOut << QStringLiteral(", %1 lost\n").arg(s.Moves - s.Kept);
            FOut.flush();
        }
    }

    // One stroke of the given moves at the given rate, from another thread;
    // the GUI thread meanwhile runs its loop as the program does.
    TStream Stream(int rate, int moves)
    {
        TStream s;
        s.Moves = moves;
        FPad->ClearSignature();
        QCoreApplication::processEvents();
        QVector<QPoint> points;
        for (int i = 0; i <= moves; ++i)
            points << FWindow->mapToGlobal(At(i * 7).toPoint());
        // Every position must differ from the one before, or X sends no move.
        for (int i = 1; i < points.size(); ++i)
            if (points[i] == points[i - 1])
                points[i].rx() += 1;
        const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
        void* display = nullptr;
        if (FXTest) {
            display = FX.open(nullptr);
            FX.motion(display, -1, points[0].x(), points[0].y(), 0);
            FX.button(display, 1, 1, 0);
            FX.sync(display, 0);
        } else {
            const QPointF local = FWindow->mapFromGlobal(QPointF(points[0]));
            QTest::mousePress(FWindow, Qt::LeftButton, {}, local.toPoint());
        }
        (void)QTest::qWaitFor([] { return Signatures().Drawing(); }, 2000);
        QCoreApplication::processEvents();
        const qsizetype stroke = Signatures().Pad().size() - 1;
        std::atomic<bool> done{false};
        std::atomic<double> injectorCpu{0};
        const double cpu0 = ProcessCpuMs();
        const double server0 = OtherProcessCpuMs(FServer);
        QElapsedTimer wall;
        wall.start();
        std::thread injector([&] {
            const double start = ThreadCpuMs();
            const auto period = std::chrono::nanoseconds(1000000000LL / rate);
            auto next = std::chrono::steady_clock::now();
            for (int i = 1; i <= moves; ++i) {
                next += period;
                std::this_thread::sleep_until(next);
                if (display) {
                    FX.motion(display, -1, points[i].x(), points[i].y(), 0);
                    FX.flush(display);
                } else {
                    PostMove(FWindow, FWindow->mapFromGlobal(QPointF(points[i])), device);
                }
            }
            injectorCpu = ThreadCpuMs() - start;
            done = true;
        });
        const auto kept = [&] {
            return Signatures().Pad().size() > stroke ? int(Signatures().Pad()[stroke].size()) : 0;
        };
        // The program's own loop, sleeping between events; then what is still
        // on its way, up to a second.
        QEventLoop loop;
        QElapsedTimer drain;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!done)
                return;
            if (!drain.isValid())
                drain.start();
            if (kept() >= moves || drain.elapsed() >= 1000)
                loop.quit();
        });
        check.start(10);
        loop.exec();
        injector.join();
        s.WallMs = wall.nsecsElapsed() / 1e6;
        s.CpuMs = ProcessCpuMs() - cpu0 - injectorCpu;
        s.ServerCpuMs = OtherProcessCpuMs(FServer) - server0;
        s.Kept = kept();
        if (display) {
            FX.button(display, 1, 0, 0);
            FX.sync(display, 0);
            FX.close(display);
        } else {
            const QPointF local = FWindow->mapFromGlobal(QPointF(points[moves]));
            QTest::mouseRelease(FWindow, Qt::LeftButton, {}, local.toPoint());
        }
        (void)QTest::qWaitFor([] { return !Signatures().Drawing(); }, 2000);
        return s;
    }

    QTextStream& FOut;
    pid_t FServer = -1;
    TXTest FX;
    bool FXTest = false;
    TsignatureFramePanel* FPad = nullptr;
    QWidget* FForm = nullptr;
    QWindow* FWindow = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QTextStream out(stdout);
    if (argc < 2) {
        // One process per backend: Qt chooses it once per process.
        // The offscreen platform has no GPU path: Qt Quick there is software.
        const bool offscreen =
            qEnvironmentVariable("BENCH_OFFSCREEN") == QLatin1String("1") ||
            qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") ||
            (qEnvironmentVariableIsEmpty("DISPLAY") && TXvfbDisplay::Program().isEmpty());
        int failed = 0;
        for (const char* backend : {"software", "rhi"}) {
            if (offscreen && qstrcmp(backend, "rhi") == 0)
                break;
            out << "=== QT_QUICK_BACKEND=" << backend
                << (qstrcmp(backend, "software") == 0 ? " (the program's default)\n"
                                                      : " (the GPU path)\n");
            out.flush();
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QString::fromLocal8Bit(argv[0]), {QString::fromLatin1(backend)});
            run.waitForFinished(-1);
            if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
                out << "(that run failed)\n";
                ++failed;
            }
        }
        return failed == 0 ? 0 : 1;
    }
    qputenv("QT_QUICK_BACKEND", argv[1]);

    TXvfbDisplay xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariable("BENCH_OFFSCREEN") != QLatin1String("1") &&
        !TXvfbDisplay::Program().isEmpty()) {
        QByteArray why;
        if (!xvfb.Start("1080x1920x24", &why)) {
            out << "Xvfb: " << why << "\n";
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LoadAppFonts();
    out << "platform: " << QGuiApplication::platformName()
        << (xvfb.Pid() > 0 ? " (own Xvfb 1080 x 1920)" : "")
        << ", Qt Quick: " << qgetenv("QT_QUICK_BACKEND") << "\n";

    TPadBench bench(out, xvfb.Pid());
    out << "480 x 760:\n";
    bench.Run(QSize(480, 760), false);
    out << "1080 x 1920:\n";
    bench.Run(QSize(1080, 1920), true);
    out.flush();
    return 0;
}
