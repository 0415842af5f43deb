// What a shop sees of a receipt: from its push on the websocket to the
// receipt painted at its fitted zoom in the receipt view, against the fake
// back office on loopback, for long receipts of about 10 KB, 100 KB and 1 MB
// of Cyrillic text. Beside it, in the same run, a bare Qt WebEngine view of
// the same size painting a receipt of the same size at the same zoom, judged
// alike: the first frame it draws of itself that shows the new receipt. Then
// the memory of the whole process tree (the program and every web engine
// process) as PSS.
//
// A real X window is used when DISPLAY is set; otherwise the offscreen
// platform.

#include "FakeBackOffice.h"
#include "FmxWebBrowser.h"
#include "HomeTestBed.h"
#include "Struct.h"
#include "acceptReceiptFrame.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTextStream>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>

namespace {

constexpr int ReceiptTag = 105;
constexpr int HomeTag = 100;
constexpr int ReceiptWidth = 576;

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

// Where a round's mark lies (receipt units): only the fitted zoom puts it in
// the view, so "painted" means painted at its final zoom. Three places, so
// that the previous receipt (one or two rounds back) never has its mark where
// the new one's belongs.
int MarkLeft(int round)
{
    return 100 + 200 * (round % 3);
}

// A long receipt of about the given size: a mark at the top, then lines of
// Cyrillic text.
QString LongReceipt(int bytes, int round)
{
    QString body =
        QStringLiteral("<rect x=\"%1\" y=\"5\" width=\"60\" height=\"20\" fill=\"#000\"/>")
            .arg(MarkLeft(round));
    int y = 60;
    int line = 0;
    qsizetype size = body.toUtf8().size();
    while (size < bytes) {
        ++line;
        const QString text =
            QStringLiteral("<text x=\"10\" y=\"%1\" font-family=\"Roboto\" font-size=\"20\">"
                           "%2. Рубашка мужская, химчистка и глажка — %3,00 "
                           "₽ "
                           "(квитанция "
                           "%4)"
                           "</text>\n")
                .arg(y)
                .arg(line)
                .arg(100 + line % 900)
                .arg(round);
        size += text.toUtf8().size();
        body += text;
        y += 26;
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
               "xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">%3</svg>")
        .arg(ReceiptWidth)
        .arg(y + 20)
        .arg(body);
}

// The round's mark is in the picture, at the zoom that fits the width.
bool MarkShown(const QImage& picture, double zoom, int round)
{
    if (picture.width() < 400)
        return false;
    const QColor c = picture.pixelColor(int((MarkLeft(round) + 30) * zoom), int(15 * zoom));
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

// Looks at a view's picture only when the engine has drawn a new frame, so
// that looking costs the engine (which shares the UI thread) next to nothing.
class TFrameWatch
{
public:
    explicit TFrameWatch(std::function<quint64()> frames) : FFrames(std::move(frames)) {}
    // A frame has come since the last look (the first look always counts).
    bool NewFrame()
    {
        const quint64 now = FFrames();
        if (FLooked && now == FSeen)
            return false;
        FLooked = true;
        FSeen = now;
        return true;
    }

private:
    std::function<quint64()> FFrames;
    quint64 FSeen = 0;
    bool FLooked = false;
};

// The receipt view as the customer sees it: no curtain, and the browser
// showing the round's mark.
bool ViewShows(TacceptReceiptFramePanel* panel, TFrameWatch& watch, double zoom, int round)
{
    if (!panel || FrameManager()->ActiveTag() != ReceiptTag || panel->Loading())
        return false;
    if (!watch.NewFrame())
        return false;
    if (MarkShown(panel->wb->CaptureBitmap().toImage(), zoom, round))
        return true;
    // Not yet: look again at the next frame.
    return false;
}

// The back office takes the receipt back.
bool GoHome(TFakeBackOffice& office)
{
    office.pushCommand(2);
    return WaitFor([] { return FrameManager()->ActiveTag() == HomeTag; }, 20000) ||
           (ShowUniForm(HomeTag, -1), FrameManager()->ActiveTag() == HomeTag);
}

double Median(QList<double> list)
{
    std::sort(list.begin(), list.end());
    return list.isEmpty() ? 0 : list[list.size() / 2];
}

// PSS in kB of a process.
qint64 PssKb(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// This process and all its descendants.
QList<qint64> ProcessTree()
{
    QHash<qint64, qint64> parentOf;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parentOf.insert(pid, rest.value(1).toLongLong());
    }
    QList<qint64> tree{QCoreApplication::applicationPid()};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == tree[i])
                tree << it.key();
    return tree;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    LoadAppFonts();
    out << "platform: " << QGuiApplication::platformName() << "\n";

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
    auto panel = [] {
        return qobject_cast<TacceptReceiptFramePanel*>(GetFramePanel(ReceiptTag, false));
    };

    // The bare view: the same size as the receipt view's browser, its own
    // top-level window, the same zoom.
    // The program's own browser profile first: its engine start is the
    // program's.
    WebBrowserProfile();
    QWebEngineView bare;
    const double zoom = (480.0 - 15) / ReceiptWidth;
    bare.resize(480, 600);
    bare.show();
    quint64 bareFrames = 0;
    // Only frames the view draws of itself count: a grab draws one too, and
    // looking would otherwise hurry the view along.
    bool bareGrabbing = false;
    QObject::connect(&bare, &QWebEngineView::loadStarted, &bare, [&] {
        static QPointer<QQuickWidget> surface;
        auto* now = bare.findChild<QQuickWidget*>();
        if (!now || now == surface)
            return;
        surface = now;
        QObject::connect(now->quickWindow(), &QQuickWindow::afterRendering, &bare, [&] {
            if (!bareGrabbing)
                ++bareFrames;
        });
    });

    struct TSize
    {
        const char* Name;
        int Bytes;
        int Rounds;
    };
    const QList<TSize> sizes{
        {"10 KB", 10 * 1024, 12}, {"100 KB", 100 * 1024, 10}, {"1 MB", 1024 * 1024, 6}};
    const QString bareFile = QDir::current().absoluteFilePath(QStringLiteral("bare-receipt.svg"));
    int serial = 0;
    // The bare view's own count: its mark must move from one receipt to the
    // next, or the previous receipt would pass for the new one.
    int bareSerial = 0;
    bool pushWorks = true;
    const bool inPlace = qEnvironmentVariableIsSet("BENCH_IN_PLACE");
    for (const TSize& size : sizes) {
        QList<double> ours;
        QList<double> plain;
        QList<double> pushed;
        for (int round = 0; round <= size.Rounds; ++round) {
            ++serial;
            const QString receipt = LongReceipt(size.Bytes, serial);

            // Pushed by the back office: what the shop waits for.
            QElapsedTimer timer;
            timer.start();
            double pushMs = -1;
            if (pushWorks) {
                office.pushCommand(1, receipt);
                TFrameWatch watch([&] { return panel() ? panel()->wb->FramesPresented() : 0; });
                if (WaitFor([&] { return ViewShows(panel(), watch, zoom, serial); }, 20000)) {
                    pushMs = timer.nsecsElapsed() / 1e6;
                } else {
                    out << size.Name << ": the push did not arrive; the program's log:\n";
                    for (const QString& line : LogLines().Snapshot())
                        out << "  " << line << "\n";
                    pushWorks = false;
                }
                if (!GoHome(office)) {
                    out << "not home again\n";
                    return 1;
                }
                ++serial;
            }

            // Handed to the view as the link does once the command is read:
            // the receipt's own time in the program.
            const QString own = LongReceipt(size.Bytes, serial);
            timer.restart();
            ClnDM->SetReceiptSVG(own);
            {
                QFile receiptFile(SignSvgFileName);
                if (!receiptFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                    receiptFile.write(QByteArray("\xEF\xBB\xBF") + own.toUtf8()) < 0) {
                    out << "cannot write " << SignSvgFileName << "\n";
                    return 1;
                }
            }
            // BENCH_IN_PLACE: each receipt replaces the one on screen (as one
            // pushed while the view is up), no home screen between.
            if (inPlace && FrameManager()->ActiveTag() == ReceiptTag) {
                ShowPanelInPlace(ReceiptTag, QVariant(0));
            } else {
                ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
            }
            TFrameWatch watch([&] { return panel() ? panel()->wb->FramesPresented() : 0; });
            if (!WaitFor([&] { return ViewShows(panel(), watch, zoom, serial); })) {
                out << size.Name << " round " << round << ": receipt not painted (active "
                    << FrameManager()->ActiveTag() << ", loading "
                    << (panel() && panel()->Loading()) << ")\n";
                return 1;
            }
            const double oursMs = timer.nsecsElapsed() / 1e6;
            if (!inPlace)
                ShowUniForm(HomeTag, -1);

            ++bareSerial;
            QFile file(bareFile);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(LongReceipt(size.Bytes, bareSerial).toUtf8()) < 0) {
                out << "cannot write " << bareFile << "\n";
                return 1;
            }
            file.close();
            QUrl url = QUrl::fromLocalFile(bareFile);
            url.setQuery(QStringLiteral("n=%1").arg(bareSerial));
            bare.setZoomFactor(zoom);
            bool bareLoaded = false;
            const QMetaObject::Connection loaded = QObject::connect(
                &bare, &QWebEngineView::loadFinished, &bare, [&] { bareLoaded = true; });
            timer.restart();
            bare.setUrl(url);
            TFrameWatch bareWatch([&] { return bareFrames; });
            const auto bareGrab = [&] {
                bareGrabbing = true;
                const QImage picture = bare.grab().toImage();
                bareGrabbing = false;
                return picture;
            };
            const bool barePainted = WaitFor([&] {
                return bareLoaded && bareWatch.NewFrame() &&
                       MarkShown(bareGrab(), zoom, bareSerial);
            });
            QObject::disconnect(loaded);
            if (!barePainted) {
                out << size.Name << " round " << round << ": bare view did not paint\n";
                return 1;
            }
            const double plainMs = timer.nsecsElapsed() / 1e6;
            // The first round of each size warms up (the first of all starts
            // the web engine).
            if (round == 0)
                continue;
            ours << oursMs;
            plain << plainMs;
            if (pushMs >= 0)
                pushed << pushMs;
        }
        const double o = Median(ours), p = Median(plain);
        out << QStringLiteral("%1 receipt (%2 rounds): handed over to painted median %3 ms "
                              "(min %4, max %5); bare view %6 ms; ratio %7; pushed to painted %8\n")
                   .arg(QLatin1String(size.Name))
                   .arg(ours.size())
                   .arg(o, 0, 'f', 1)
                   .arg(*std::min_element(ours.cbegin(), ours.cend()), 0, 'f', 1)
                   .arg(*std::max_element(ours.cbegin(), ours.cend()), 0, 'f', 1)
                   .arg(p, 0, 'f', 1)
                   .arg(p > 0 ? o / p : 0, 0, 'f', 2)
                   .arg(pushed.isEmpty() ? QStringLiteral("-")
                                         : QStringLiteral("%1 ms").arg(Median(pushed), 0, 'f', 1));
    }
    QFile::remove(bareFile);

    qint64 total = 0;
    const QList<qint64> tree = ProcessTree();
    for (qint64 pid : tree)
        total += PssKb(pid);
    out << QStringLiteral("memory (PSS): program %1 MB, whole process tree %2 MB over %3 "
                          "processes (both views' web engine processes included)\n")
               .arg(PssKb(QCoreApplication::applicationPid()) / 1024.0, 0, 'f', 1)
               .arg(total / 1024.0, 0, 'f', 1)
               .arg(tree.size());
    out.flush();
    return 0;
}
