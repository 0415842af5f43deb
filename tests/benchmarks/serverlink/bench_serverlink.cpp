// Figures of the server link on loopback: pairing and receipt push against the
// fake back office in this process, the speed test against backoffice-sim in
// a process of its own.

#include "FakeBackOffice.h"
#include "LinkTestBed.h"
#include "RtcCodec.h"
#include "bench_push.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

constexpr int PairingRounds = 50;
constexpr int SpeedPairCount = 40;
constexpr int UploadMegabytes = 10;

bool WaitFor(const std::function<bool()>& condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct TFigures
{
    QList<double> Ms;
    double Median() const
    {
        QList<double> s = Ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s[s.size() / 2];
    }
    double Min() const { return Ms.isEmpty() ? 0 : *std::min_element(Ms.begin(), Ms.end()); }
    double Max() const { return Ms.isEmpty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

void Print(QTextStream& out, const QString& what, const TFigures& f)
{
    out << what
        << QStringLiteral(": median %1 ms, min %2, max %3 over %4\n")
               .arg(f.Median(), 0, 'f', 2)
               .arg(f.Min(), 0, 'f', 2)
               .arg(f.Max(), 0, 'f', 2)
               .arg(f.Ms.size());
    out.flush();
}

void PairingRoundTrip(QTextStream& out, TFakeBackOffice& server)
{
    TLinkTestBed bed;
    TFigures figures;
    for (int i = 0; i < PairingRounds; ++i) {
        const qsizetype before = bed.PanelsInPlace.size();
        QElapsedTimer timer;
        timer.start();
        bed.Form->TrySendAndConnec(QStringLiteral("127.0.0.1"), server.portText(),
                                   QStringLiteral("sid=1"), false);
        if (!WaitFor([&] { return bed.PanelsInPlace.size() > before; })) {
            out << "pairing round trip: no answer\n";
            return;
        }
        figures.Ms << timer.nsecsElapsed() / 1e6;
    }
    Print(out, QStringLiteral("pairing round trip (dial to paired look)"), figures);
}

// A back office in a process of its own, so that its work does not share
// this process's threads and allocator with the terminal's.
class TSimulator
{
public:
    bool Start(QTextStream& out)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            out << "no free port on 127.0.0.1\n";
            return false;
        }
        Port = probe.serverPort();
        probe.close();
        FProcess.setProgram(QStringLiteral(BACKOFFICE_SIM_PATH));
        FProcess.setArguments({QStringLiteral("--port"), QString::number(Port)});
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.start();
        if (!FProcess.waitForStarted(10000)) {
            out << "backoffice-sim did not start\n";
            return false;
        }
        // Listening once a connection is taken.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, Port);
            if (socket.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        out << "backoffice-sim does not listen\n";
        return false;
    }
    ~TSimulator()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    quint16 Port = 0;

private:
    QProcess FProcess;
};

// Pairs of the terminal's speed test and a raw POST of a body of the same
// size, both on a new connection, taking turns at going first.
struct TSpeedPairs
{
    TFigures Test;     // SendTest to the result message (filling the bytes included)
    TFigures TestTime; // the result's own "Time"
    TFigures Raw;
    TFigures Ratio; // raw time / the test's Time: its reported speed against the raw one
};

bool RunSpeedTest(TLinkTestBed& bed, QList<QJsonObject>& results, TFigures& ms, TFigures& own)
{
    const qsizetype before = results.size();
    QElapsedTimer timer;
    timer.start();
    bed.Dm->SendTest();
    if (!WaitFor([&] { return results.size() > before; }))
        return false;
    ms.Ms << timer.nsecsElapsed() / 1e6;
    own.Ms << double(results.last().value(QStringLiteral("Time")).toInteger());
    return true;
}

bool RunRawPost(quint16 port, TFigures& ms)
{
    QByteArray bytes(qsizetype(UploadMegabytes) << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    // Timed from the body's encoding on, as the test's call is; the test's
    // filling of its bytes is left out here and counted there.
    QElapsedTimer timer;
    timer.start();
    TRtcRecord params;
    params.set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true));
    params.set(QStringLiteral("file"), TRtcValue::fromByteStream(bytes));
    bytes = QByteArray();
    const QByteArray body =
        RtcBuildRequest(TRtcValue::fromFunction(QStringLiteral("OrvelFile"), params), cNone);
    // A manager of its own: a new connection, as the speed test's clone has.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/$ORVEL_CAMERA").arg(port)));
    request.setRawHeader("Content-Type", "RTC");
    QNetworkReply* reply = manager.post(request, body);
    const bool done = WaitFor([reply] { return reply->isFinished(); });
    ms.Ms << timer.nsecsElapsed() / 1e6;
    const bool ok = done && reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}

TSpeedPairs SpeedPairs(QTextStream& out, quint16 port)
{
    TSpeedPairs pairs;
    TLinkTestBed bed;
    QList<QJsonObject> results;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TSpeedTestMessage>(
        [&results](QObject*, const TSpeedTestMessage& m) { results << m.Value; });
    bed.Dm->RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
    bed.Dm->RtcHttpClient->ServerPort = QString::number(port);
    bed.Form->fileSize = UploadMegabytes;
    for (int i = 0; i < SpeedPairCount; ++i) {
        TFigures test;
        TFigures raw;
        bool ok = true;
        if (i % 2 == 0)
            ok = RunSpeedTest(bed, results, test, pairs.TestTime) && RunRawPost(port, raw);
        else
            ok = RunRawPost(port, raw) && RunSpeedTest(bed, results, test, pairs.TestTime);
        if (!ok) {
            out << "speed pair " << i << " failed\n";
            break;
        }
        pairs.Test.Ms << test.Ms;
        pairs.Raw.Ms << raw.Ms;
        // The speed the terminal reports comes from its own Time (whole
        // milliseconds, about 1 % of a 10 MB upload here).
        pairs.Ratio.Ms << raw.Ms.first() / qMax(1.0, pairs.TestTime.Ms.last());
    }
    TMessageManager::DefaultManager().Unsubscribe(id);
    return pairs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // The link writes its options and receipt file in the working directory.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    TFakeBackOffice server;
    if (!server.listen()) {
        out << "cannot listen on 127.0.0.1\n";
        return 1;
    }
    PairingRoundTrip(out, server);
    RunReceiptPushBenchmark(out);

    TSimulator simulator;
    if (!simulator.Start(out))
        return 1;
    const TSpeedPairs pairs = SpeedPairs(out, simulator.Port);
    Print(out,
          QStringLiteral("speed test %1 MB, back office in its own process").arg(UploadMegabytes),
          pairs.Test);
    Print(out, QStringLiteral("  the test's own Time"), pairs.TestTime);
    Print(out, QStringLiteral("raw HTTP POST of a body of the same size"), pairs.Raw);
    out << QStringLiteral(
               "speed ratio test/raw (raw time / the test's Time) over %1 pairs: min %2, "
               "median %3, max %4 (goal: median >= 0.8)\n")
               .arg(pairs.Ratio.Ms.size())
               .arg(pairs.Ratio.Min(), 0, 'f', 2)
               .arg(pairs.Ratio.Median(), 0, 'f', 2)
               .arg(pairs.Ratio.Max(), 0, 'f', 2);
    return 0;
}
