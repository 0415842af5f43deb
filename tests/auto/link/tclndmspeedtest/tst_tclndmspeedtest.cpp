/*
 * Exercises the speed test started by TClnDM::SendTest against a TFakeBackOffice on the loopback
 * address, plus a bare listener that never answers and a closed port. Each test builds a
 * TLinkTestBed, points its data module's HTTP client at the server and sets the form's fileSize in
 * megabytes before calling SendTest. Results arrive as TSpeedTestMessage values, which TResults
 * collects. Uploads are read back from the server's request list through Requests(). The bed's
 * Messages, StoppedWaits and Log show how the run ended. The tests also check that the client
 * module's compression is off while a test runs and back to cMax after a result, and that freeing
 * the data module ends a call still waiting.
 */
#include "FakeBackOffice.h"
#include "LinkTestBed.h"
#include "ScreenContract.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

namespace {

// Every connection in this file goes to loopback; failures come from the port chosen, not the
// host.
const QString Host = QStringLiteral("127.0.0.1");
const QString FailedText = QStringLiteral("Не удалось проверить скорость соединения");

// Records every speed-test result while it exists.
struct TResults
{
    // Each message's Value in arrival order; the tests expect exactly one on success and none on
    // failure.
    QList<QJsonObject> Results;
    int Id = 0;
    // Subscribes for the object's lifetime; the lambda captures this, so the destructor's
    // Unsubscribe is what stops calls into a destroyed object.
    TResults()
    {
        Id = TMessageManager::DefaultManager().SubscribeToMessage<TSpeedTestMessage>(
            [this](QObject*, const TSpeedTestMessage& m) { Results << m.Value; });
    }
    ~TResults() { TMessageManager::DefaultManager().Unsubscribe(Id); }
};

// Keeps the server's recorded order and returns only requests whose path equals the given module
// path exactly.
QList<TFakeRequest> Requests(const TFakeBackOffice& server, const QByteArray& path)
{
    QList<TFakeRequest> found;
    for (const TFakeRequest& request : server.requests())
        if (request.Path == path)
            found << request;
    return found;
}

// One call with a compressible body on a clone made now, run to its end.
bool RunClonedCall(TClnDM& dm)
{
    TRtcHttpClient* client = nullptr;
    TRtcClientModule* module = nullptr;
    // Fills client and module with fresh copies taken from the data module's current settings, so
    // a clone made during a speed test inherits its compression setting.
    dm.CloneRunTimeRtcComponents(client, module);
    std::unique_ptr<TRtcHttpClient> owner(client);
    module->Prepare(QStringLiteral("OrvelConnectSign"))
        .set(QStringLiteral("VersionApp"), TRtcValue::fromString(QString(600, QLatin1Char('7'))));
    bool ok = false;
    // Execute blocks for up to 10000 ms, so it runs on its own thread; any exception leaves ok
    // false.
    std::unique_ptr<QThread> thread(QThread::create([module, &ok] {
        try {
            module->Execute(10000);
            ok = true;
        } catch (const std::exception&) {
        }
    }));
    // The client is moved before start so its network work runs on the call thread, not the test
    // thread.
    client->moveToThread(thread.get());
    thread->start();
    // The test thread keeps pumping events every 10 ms while it waits, because the back office it
    // calls runs on this thread and could not answer otherwise.
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return ok;
}

} // namespace

class tst_TClnDMSpeedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void result_data();
    void result();
    void failedTest_data();
    void failedTest();
    void silentListenerEndsTheTest();
    void compressionOffDuringTest();
    void moduleFreedWhileTestRuns();
};

void tst_TClnDMSpeedTest::result_data()
{
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<bool>("exceptionAnswer");
    QTest::addColumn<qint64>("bytes");

    // Megabytes become bytes as 1 × 1048576; the second row, 2 × 1048576 = 2097152, also checks
    // that an exception answer still counts as a finished test.
    QTest::newRow("1 MB") << 1 << false << qint64(1048576);
    QTest::newRow("2 MB, exception answer") << 2 << true << qint64(2097152);
    // With nothing chosen the result still comes, with FileSize 0 and an empty file.
    QTest::newRow("nothing chosen") << 0 << false << qint64(0);
}

void tst_TClnDMSpeedTest::result()
{
    QFETCH(int, megabytes);
    QFETCH(bool, exceptionAnswer);
    QFETCH(qint64, bytes);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    if (exceptionAnswer)
        server.setAnswer(TFakeBackOffice::CameraModule,
                         TFakeAnswer::exception(QStringLiteral("Файл не принят")));
    TLinkTestBed bed;
    TResults results;
    bed.Dm->RtcHttpClient->ServerAddr = Host;
    bed.Dm->RtcHttpClient->ServerPort = server.portText();
    bed.Dm->Cookie = QStringLiteral("sid=5");
    bed.Form->fileSize = megabytes;

    bed.Dm->SendTest();
    // Compression is already off when SendTest returns, before any request has gone out.
    QCOMPARE(bed.Dm->OrvelClientModul->Compression, cNone);
    QTRY_COMPARE(results.Results.size(), 1);
    QVERIFY(bed.Settle());
    // Checked again after Settle so that a late second result would fail.
    QCOMPARE(results.Results.size(), 1);

    const QJsonObject& result = results.Results.first();
    // QJsonObject returns its keys sorted, so this also proves there are no other keys.
    QCOMPARE(result.keys(), (QStringList{"FileSize", "Time", "Type"}));
    QCOMPARE(result.value(QStringLiteral("Type")).toInteger(), 1);
    QCOMPARE(result.value(QStringLiteral("FileSize")).toInteger(), bytes);
    QVERIFY(result.value(QStringLiteral("Time")).toInteger() >= 0);
    QCOMPARE(bed.Dm->OrvelClientModul->Compression, cMax);

    const QList<TFakeRequest> uploads = Requests(server, TFakeBackOffice::CameraModule);
    QCOMPARE(uploads.size(), 1);
    // The upload itself goes uncompressed even though the module's setting is restored afterwards.
    QVERIFY(!uploads[0].Compressed);
    QCOMPARE(uploads[0].header("Cookie"), QByteArray("sid=5"));
    QCOMPARE(uploads[0].Calls.size(), 1);
    const TRtcValue& call = uploads[0].Calls[0];
    QCOMPARE(call.functionName(), QStringLiteral("OrvelFile"));
    QCOMPARE(call.field(QStringLiteral("IsTest")), TRtcValue::fromBoolean(true));
    const QByteArray file = call.field(QStringLiteral("file")).asBytes();
    QCOMPARE(file.size(), bytes);
    // Fewer than one zero byte in 64; for 1 MB that is under 16384 zero bytes.
    if (bytes > 0) // filled, not left zero
        QVERIFY(file.count(char(0)) < bytes / 64);

    const QStringList log = TLinkTestBed::Log();
    QCOMPARE(log.first(), QStringLiteral("SendImageTest start"));
    QVERIFY(log.contains(QStringLiteral("SendImageTest end")));
    QVERIFY(log.indexOf(QStringLiteral("resOrvelFileReturn start")) <
            log.indexOf(QStringLiteral("resOrvelFileReturn end")));
    // A successful test shows no message and stops no wait.
    QVERIFY(bed.Messages.isEmpty());
    QVERIFY(bed.StoppedWaits.isEmpty());
}

void tst_TClnDMSpeedTest::failedTest_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listens") << false;
    QTest::newRow("error status") << true;
}

void tst_TClnDMSpeedTest::failedTest()
{
    QFETCH(bool, listening);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    // The 500 answer only matters in the listening row; the other row fails on connect.
    server.setAnswer(TFakeBackOffice::CameraModule,
                     TFakeAnswer::status(500, QByteArrayLiteral("Internal error")));
    TLinkTestBed bed;
    TResults results;
    bed.Dm->RtcHttpClient->ServerAddr = Host;
    bed.Dm->RtcHttpClient->ServerPort = listening ? server.portText() : TLinkTestBed::ClosedPort();
    bed.Form->fileSize = 1;

    bed.Dm->SendTest();
    // Either failure stops the wait registered under 101 exactly once.
    QTRY_COMPARE(bed.StoppedWaits, QList<int>{101});
    QVERIFY(bed.Settle());
    QCOMPARE(bed.Messages, QStringList{FailedText});
    QVERIFY(results.Results.isEmpty());
    const QStringList log = TLinkTestBed::Log();
    QVERIFY(log.contains(QStringLiteral("SendImageTest start")));
    QVERIFY(log.contains(QStringLiteral("SendImageTest end")));
    QVERIFY(log.contains(QStringLiteral("Отключились от 127.0.0.1")));
    QVERIFY(!log.contains(QStringLiteral("resOrvelFileReturn start")));
    // The recovery: the websocket is re-requested every second.
    QVERIFY(bed.Dm->tWSReconect->isActive());
    // No result switched compression back on.
    QCOMPARE(bed.Dm->OrvelClientModul->Compression, cNone);
}

void tst_TClnDMSpeedTest::silentListenerEndsTheTest()
{
    // Takes the connection and never answers: the test's transfer time-out
    // (shortened here) ends it as a failed test.
    QTcpServer silent;
    // Accepts connections but never reads or answers them.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TLinkTestBed bed;
    TResults results;
    bed.Dm->RtcHttpClient->ServerAddr = Host;
    bed.Dm->RtcHttpClient->ServerPort = QString::number(silent.serverPort());
    // Shortened so each round fails within the 10 s the wait below allows.
    bed.Dm->SpeedTestTimeoutMs = 300;
    bed.Dm->SpeedTestTimeoutPerMbMs = 200;
    bed.Form->fileSize = 1;

    // A second round shows that a timed-out test leaves the module able to run another, with
    // messages and waits accumulating one per round.
    for (int round = 1; round <= 2; ++round) {
        bed.Dm->SendTest();
        QTRY_VERIFY(silent.hasPendingConnections());
        QTRY_COMPARE_WITH_TIMEOUT(bed.StoppedWaits.size(), round, 10000);
        QCOMPARE(bed.StoppedWaits.last(), int(WaitKey::SpeedTest));
        // QStringList(round, FailedText) is round copies of the text: one after the first round,
        // two after the second.
        QTRY_COMPARE(bed.Messages, QStringList(round, FailedText));
        QCOMPARE(TLinkTestBed::Log().count(QStringLiteral("SendImageTest end")), round);
        // Deleting accepted sockets keeps hasPendingConnections in the next round true only for
        // its new connection.
        while (QTcpSocket* socket = silent.nextPendingConnection())
            delete socket;
    }
    QVERIFY(results.Results.isEmpty());
    QVERIFY(TLinkTestBed::Log().contains(QStringLiteral("Отключились от 127.0.0.1")));
}

void tst_TClnDMSpeedTest::compressionOffDuringTest()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    TResults results;
    bed.Dm->RtcHttpClient->ServerAddr = Host;
    bed.Dm->RtcHttpClient->ServerPort = server.portText();
    bed.Form->fileSize = 1;

    // A call cloned during the test goes plain; one cloned after its result
    // is compressed again.
    bed.Dm->SendTest();
    // Cloned while the speed test is still running.
    QVERIFY(RunClonedCall(*bed.Dm));
    QTRY_COMPARE(results.Results.size(), 1);
    // Cloned after the result has restored compression.
    QVERIFY(RunClonedCall(*bed.Dm));

    const QList<TFakeRequest> calls = Requests(server, TFakeBackOffice::CameraModule);
    // The upload plus the two cloned calls, all posted to the same module path.
    QCOMPARE(calls.size(), 3);
    QList<bool> compressed;
    for (const TFakeRequest& call : calls)
        if (call.Calls.value(0).functionName() == QLatin1String("OrvelConnectSign"))
            compressed << call.Compressed;
    QCOMPARE(compressed, (QList<bool>{false, true}));
}

void tst_TClnDMSpeedTest::moduleFreedWhileTestRuns()
{
    // The upload's time-out is far off and the back office never answers: freeing
    // the data module (as the program does at exit) must end the call thread
    // rather than leave it running into the program's shut-down.
    TFakeBackOffice server;
    QVERIFY(server.listen());
    // The server takes the upload and never replies, so the call stays pending.
    server.setAnswer(TFakeBackOffice::CameraModule, TFakeAnswer::noAnswer());
    TLinkTestBed bed;
    bed.Dm->RtcHttpClient->ServerAddr = Host;
    bed.Dm->RtcHttpClient->ServerPort = server.portText();
    bed.Form->fileSize = 1;

    bed.Dm->SendTest();
    QTRY_COMPARE(Requests(server, TFakeBackOffice::CameraModule).size(), 1);
    // Exactly the upload is outstanding when the module is freed.
    QCOMPARE(bed.Dm->CallsInFlight(), 1);

    // The form goes first, then the data module, whose destruction must wait for or end the
    // pending call.
    bed.Form.reset();
    bed.Dm.reset();
    // Written by the call thread as its last step.
    QVERIFY(TLinkTestBed::Log().contains(QStringLiteral("SendImageTest end")));
}

QTEST_GUILESS_MAIN(tst_TClnDMSpeedTest)
#include "tst_tclndmspeedtest.moc"
