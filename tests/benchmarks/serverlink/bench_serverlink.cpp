// Figures of the server link against the fake back office on loopback.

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
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

constexpr int PairingRounds = 50;
constexpr int UploadRounds = 5;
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

// The speed test's own "Time" for a 10 MB upload.
TFigures SpeedTest(TFakeBackOffice& server)
{
    TLinkTestBed bed;
    QList<QJsonObject> results;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TSpeedTestMessage>(
        [&results](QObject*, const TSpeedTestMessage& m) { results << m.Value; });
    bed.Dm->RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
    bed.Dm->RtcHttpClient->ServerPort = server.portText();
    bed.Form->fileSize = UploadMegabytes;
    TFigures figures;
    for (int i = 0; i < UploadRounds; ++i) {
        const qsizetype before = results.size();
        bed.Dm->SendTest();
        if (!WaitFor([&] { return results.size() > before; }))
            break;
        figures.Ms << double(results.last().value(QStringLiteral("Time")).toInteger());
        server.clearRecords();
    }
    TMessageManager::DefaultManager().Unsubscribe(id);
    return figures;
}

// The same call body posted straight through Qt's HTTP client.
TFigures RawPost(TFakeBackOffice& server)
{
    QByteArray bytes(qsizetype(UploadMegabytes) << 20, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    TRtcRecord params;
    params.set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true));
    params.set(QStringLiteral("file"), TRtcValue::fromByteStream(bytes));
    const QByteArray body =
        RtcBuildRequest(TRtcValue::fromFunction(QStringLiteral("OrvelFile"), params), cNone);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    TFigures figures;
    for (int i = 0; i < UploadRounds; ++i) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/$ORVEL_CAMERA").arg(server.portText())));
        request.setRawHeader("Content-Type", "RTC");
        QElapsedTimer timer;
        timer.start();
        QNetworkReply* reply = manager.post(request, body);
        if (!WaitFor([reply] { return reply->isFinished(); }))
            break;
        figures.Ms << timer.nsecsElapsed() / 1e6;
        reply->deleteLater();
        server.clearRecords();
    }
    return figures;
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

    const TFigures test = SpeedTest(server);
    const TFigures raw = RawPost(server);
    Print(out, QStringLiteral("speed test %1 MB (its own Time)").arg(UploadMegabytes), test);
    Print(out, QStringLiteral("raw HTTP POST of the same body"), raw);
    if (test.Median() > 0 && raw.Median() > 0)
        out << QStringLiteral("speed test %1 MB/s, raw %2 MB/s, time ratio test/raw %3\n")
                   .arg(UploadMegabytes * 1000.0 / test.Median(), 0, 'f', 1)
                   .arg(UploadMegabytes * 1000.0 / raw.Median(), 0, 'f', 1)
                   .arg(test.Median() / raw.Median(), 0, 'f', 2);
    return 0;
}
