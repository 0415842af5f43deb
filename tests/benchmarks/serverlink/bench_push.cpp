/*
 * Times a large receipt push from the fake back office's websocket send until the terminal
 * switches screen. The link's GUI hooks are swapped for ones that count ShowUniForm calls, and the
 * saved hooks are restored on each exit once set. A data module dials the local fake server. After
 * the server has seen a frame from the terminal, each of two commands is sent Rounds times. Each
 * round ends when the switch count rises. Figures then sums up the rounds.
 */
#include "bench_push.h"

#include "ClientDM.h"
#include "FakeBackOffice.h"
#include "linkGui.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

constexpr int Rounds = 30;
constexpr qsizetype ReceiptBytes = 200 * 1024;

// A receipt of about ReceiptBytes of UTF-8, Russian text and quotes included.
QString BigReceipt()
{
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"576\">");
    int line = 0;
    // The whole string is re-encoded on each pass, so the result passes ReceiptBytes by less than
    // one line plus the closing tag. Line n has y = 20n and amount 7n.
    while (svg.toUtf8().size() < ReceiptBytes) {
        ++line;
        svg += QStringLiteral("<text x=\"8\" y=\"%1\">Сорочка мужская, чистка %2 руб.</text>\n")
                   .arg(line * 20)
                   .arg(line * 7);
    }
    return svg + QStringLiteral("</svg>");
}

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    // processEvents runs the socket and the data module on this thread while the caller waits. The
    // function returns false after ms, 10 s by default.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString Figures(QList<double> times)
{
    // The list is taken by value, so sorting leaves the caller's copy alone. With 30 times the
    // median is index 15, the upper of the two middle values.
    std::sort(times.begin(), times.end());
    return QStringLiteral("median %1 ms, min %2 ms, max %3 ms over %4")
        .arg(times.at(times.size() / 2), 0, 'f', 2)
        .arg(times.first(), 0, 'f', 2)
        .arg(times.last(), 0, 'f', 2)
        .arg(times.size());
}

} // namespace

void RunReceiptPushBenchmark(QTextStream& out)
{
    TFakeBackOffice server;
    if (!server.listen(QHostAddress::LocalHost)) {
        out << "receipt push: the fake back office cannot listen\n";
        return;
    }
    const TLinkGuiHooks saved = LinkGuiHooks();
    int switches = 0;
    TLinkGuiHooks hooks;
    hooks.ShowUniForm = [&switches](int, int, const QVariant&) { ++switches; };
    hooks.ActiveTag = [] { return 100; };
    hooks.ShowMessage = [](const QString&) {};
    SetLinkGuiHooks(hooks);
    {
        // Inside this block, the data module is destroyed before the hooks are restored.
        auto dm = std::make_unique<TClnDM>();
        dm->RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
        dm->RtcHttpClient->ServerPort = server.portText();
        dm->ConectWebSocket();
        if (!WaitFor([&] { return !server.terminalFrames().isEmpty(); })) {
            out << "receipt push: the websocket did not open\n";
            SetLinkGuiHooks(saved);
            return;
        }

        const QString receipt = BigReceipt();
        for (int number : {1, 4}) {
            const QByteArray frame = TFakeBackOffice::CommandText(number, receipt, "a@b.c", "1");
            QList<double> times;
            for (int round = 0; round < Rounds; ++round) {
                // Each round waits for a switch beyond this count, so the switches of earlier
                // rounds do not end it.
                const int before = switches;
                QElapsedTimer timer;
                timer.start();
                server.sendText(frame);
                if (!WaitFor([&] { return switches > before; })) {
                    out << "receipt push: no screen switch\n";
                    // A missed switch stops this command's rounds; the times gathered so far are
                    // still printed.
                    break;
                }
                times.append(double(timer.nsecsElapsed()) / 1e6);
            }
            if (!times.isEmpty())
                out << QStringLiteral("receipt push %1 KB (command %2) to sign.svg written: %3\n")
                           .arg(QFileInfo(SignSvgFileName).size() / 1024)
                           .arg(number)
                           .arg(Figures(times));
        }
    }
    SetLinkGuiHooks(saved);
}
