// From a receipt push on the websocket to the receipt painted in the receipt
// view, against the fake back office on loopback: the first receipt (the web
// engine starts then) and later ones, with the peak memory of the program and
// of its web process.

#include "FakeBackOffice.h"
#include "FmxWebBrowser.h"
#include "HomeTestBed.h"
#include "acceptReceiptFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sys/resource.h>

#include <algorithm>
#include <functional>

namespace {

constexpr int LaterRounds = 20;
constexpr int ReceiptTag = 105;
constexpr int HomeTag = 100;

// Left edge of the round's mark: 300 or 500 units, beyond the view's width
// unless the receipt is zoomed to fit.
int MarkLeft(int round)
{
    return (round % 2) ? 500 : 300;
}

bool WaitFor(const std::function<bool()>& condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// A sample receipt with a black mark whose place tells the rounds apart. The
// mark lies where only the zoomed receipt puts it in the view, so "painted"
// means painted at its final zoom.
QString MarkedReceipt(int round)
{
    QString svg = TFakeBackOffice::SampleReceipt(round % TFakeBackOffice::SampleReceiptCount());
    svg.replace(QStringLiteral("</svg>"),
                QStringLiteral("<rect x=\"%1\" y=\"5\" width=\"60\" height=\"20\" "
                               "fill=\"#000\"/></svg>")
                    .arg(MarkLeft(round)));
    return svg;
}

// The mark of the round is on screen.
bool Painted(TacceptReceiptFramePanel* panel, int round)
{
    if (!panel || FrameManager()->ActiveTag() != ReceiptTag)
        return false;
    const QImage picture = panel->wb->CaptureBitmap().toImage();
    const double zoom = 465.0 / 576;
    const QColor c = picture.pixelColor(int((MarkLeft(round) + 30) * zoom), int(15 * zoom));
    return picture.width() >= 480 && c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

qint64 PeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Headless by default; a display is used when asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    LoadAppFonts();

    TFakeBackOffice office;
    if (!office.listen(QHostAddress(QStringLiteral("127.0.0.1")))) {
        out << "cannot listen\n";
        return 1;
    }
    office.acceptSigning();
    THomeTestBed bed;
    if (!bed.Start()) {
        out << "the program did not start\n";
        return 1;
    }
    bed.Form->TrySendAndConnec(QStringLiteral("127.0.0.1"), office.portText(), QString(), false);
    if (!WaitFor([&] { return office.webSocketOpen(); })) {
        out << "no websocket\n";
        return 1;
    }

    QList<double> later;
    double first = 0;
    for (int round = 0; round <= LaterRounds; ++round) {
        const QString receipt = MarkedReceipt(round);
        QElapsedTimer timer;
        timer.start();
        office.pushCommand(1, receipt);
        auto panel = [] {
            return qobject_cast<TacceptReceiptFramePanel*>(GetFramePanel(ReceiptTag, false));
        };
        if (!WaitFor([&] { return Painted(panel(), round); })) {
            out << "round " << round << ": receipt not painted\n";
            return 1;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (round == 0)
            first = ms;
        else
            later << ms;
        // The back office takes the receipt back: home again.
        office.pushCommand(2);
        if (!WaitFor([] { return FrameManager()->ActiveTag() == HomeTag; })) {
            out << "round " << round << ": not home again\n";
            return 1;
        }
    }
    std::sort(later.begin(), later.end());
    out << QStringLiteral("push to painted, first receipt (web engine starts): %1 ms\n")
               .arg(first, 0, 'f', 1);
    out << QStringLiteral("push to painted, later receipts: median %1 ms, min %2, max %3 over %4\n")
               .arg(later[later.size() / 2], 0, 'f', 1)
               .arg(later.first(), 0, 'f', 1)
               .arg(later.last(), 0, 'f', 1)
               .arg(later.size());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << QStringLiteral("peak memory: program %1 MB").arg(usage.ru_maxrss / 1024.0, 0, 'f', 1);
    auto* panel = qobject_cast<TacceptReceiptFramePanel*>(GetFramePanel(ReceiptTag, false));
    const qint64 web = panel ? PeakKb(panel->wb->View()->page()->renderProcessPid()) : -1;
    if (web >= 0)
        out << QStringLiteral(", web process %1 MB").arg(web / 1024.0, 0, 'f', 1);
    out << "\n";
    out.flush();
    return 0;
}
