// The connection-code screen's scan step: how many frames per second the
// decoder library reads (640 x 480 and 1280 x 720, a QR code in the middle),
// and what each camera frame costs the UI thread (copy, crop and draw into
// the preview, hand-over to the pool, repaint), at the design size and at
// full-screen size. The decode must never run on the UI thread.

#include "FakeCamera.h"
#include "HomeTestBed.h"
#include "QrImage.h"
#include "ScanDecoder.h"
#include "ScreenContract.h"
#include "barcodeScanFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

QImage CameraFrame(const QSize& size)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(QColor(200, 200, 190));
    QPainter p(&frame);
    const int side = size.height() / 2;
    p.drawImage(QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side),
                QrCodeImage(QStringLiteral(R"({"RealIP":"127.0.0.1","RealPort":"8295"})"), side));
    return frame;
}

void DecodesPerSecond(const QSize& size)
{
    const TScanDecodeProc decode = LibraryScanDecodeProc();
    const QImage frame = CameraFrame(size);
    int found = int(decode(frame).size()); // binds the library
    constexpr int Rounds = 40;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Rounds; ++i)
        found = int(decode(frame).size());
    const double s = t.nsecsElapsed() / 1e9;
    Out() << QStringLiteral("decode %1x%2: %3 decodes/s (%4 ms each), symbols %5")
                 .arg(size.width())
                 .arg(size.height())
                 .arg(Rounds / s, 0, 'f', 1)
                 .arg(s * 1000 / Rounds, 0, 'f', 1)
                 .arg(found)
          << Qt::endl;
}

void UiTimePerFrame(const QSize& window, const QSize& frameSize)
{
    std::atomic<int> onUiThread{0}, decodes{0};
    QThread* ui = QThread::currentThread();
    const TScanDecodeProc library = LibraryScanDecodeProc();
    // Decodes as the program does, counting where; the code read is not
    // applied (its symbols are dropped), so the screen stays.
    TbarcodeScanFramePanel::SetScanDecodeProc([&](const QImage& image) {
        if (QThread::currentThread() == ui)
            ++onUiThread;
        ++decodes;
        (void)library(image);
        return QList<TScanSymbol>();
    });
    TFakeCamera::Install();
    THomeTestBed bed({}, window);
    if (!bed.Start())
        return;
    ShowUniForm(ScreenTag::BarcodeScan, ScreenTag::Home, 0);
    auto* screen =
        qobject_cast<TbarcodeScanFramePanel*>(GetFramePanel(ScreenTag::BarcodeScan, false));
    QDeadlineTimer wait(5000);
    while (!(screen->Camera() && screen->Camera()->Active()) && !wait.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QImage frame = CameraFrame(frameSize);

    // 30 frames a second for three seconds, as a camera would deliver them.
    constexpr int Frames = 90;
    QList<double> ms, feedMs;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Frames; ++i) {
        QElapsedTimer t;
        t.start();
        TFakeCamera::Last()->Feed(frame);
        feedMs << t.nsecsElapsed() / 1e6;
        // What a frame invalidates: the preview and what lies on it.
        screen->Preview->repaint();
        ms << t.nsecsElapsed() / 1e6;
        while (clock.elapsed() < (i + 1) * 1000 / 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    screen->Scanner().WaitForDone();
    std::sort(ms.begin(), ms.end());
    std::sort(feedMs.begin(), feedMs.end());
    Out() << QStringLiteral("UI thread, window %1x%2, frame %3x%4, preview %5x%6: median %7 ms "
                            "(frame handler %14 ms, the rest repaint), 95th %8 ms, max %9 ms; "
                            "decoded %10 of %11 frames (%12/s), on the UI "
                            "thread %13")
                 .arg(window.width())
                 .arg(window.height())
                 .arg(frameSize.width())
                 .arg(frameSize.height())
                 .arg(screen->Img().width())
                 .arg(screen->Img().height())
                 .arg(ms.at(ms.size() / 2), 0, 'f', 2)
                 .arg(ms.at(ms.size() * 95 / 100), 0, 'f', 2)
                 .arg(ms.last(), 0, 'f', 2)
                 .arg(decodes.load())
                 .arg(Frames)
                 .arg(decodes.load() / (clock.elapsed() / 1000.0), 0, 'f', 1)
                 .arg(onUiThread.load())
                 .arg(feedMs.at(feedMs.size() / 2), 0, 'f', 2)
          << Qt::endl;
    screen->btCloseClick(nullptr);
    bed.Stop();
    TFakeCamera::Uninstall();
    TbarcodeScanFramePanel::SetScanDecodeProc({});
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QDir::setCurrent(QDir::tempPath());
    DecodesPerSecond(QSize(640, 480));
    DecodesPerSecond(QSize(1280, 720));
    for (const QSize window : {QSize(480, 760), QSize(1080, 1920)})
        for (const QSize frame : {QSize(640, 480), QSize(1280, 720)})
            UiTimePerFrame(window, frame);
    return 0;
}
