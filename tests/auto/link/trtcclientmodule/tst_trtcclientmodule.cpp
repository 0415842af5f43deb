/*
 * Drives the RTC HTTP client and its client module against a local fake back office over loopback,
 * and checks what goes out and what comes back. Most tests build a client and module with MakeCall
 * and prime a call with PrepareConnect or Prepare. They then run Execute on a separate thread
 * through ExecuteOnThread and poll the shared TOutcome with QTRY until Done is set. The fake
 * server keeps each parsed request, so a test can read its headers, raw body and decoded calls
 * after the call ends. Cases cover defaults, answer parsing, failures, time-outs, compression,
 * concurrent calls, a 10 MiB upload and application shutdown.
 */
#include "CallOnThread.h"
#include "FakeBackOffice.h"
#include "RTCRunTime.h"
#include "RtcCodec.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs one prepared call on its own thread, as the link does, and queues the
// outcome to the UI thread.
void ExecuteOnThread(TRtcClientModule* module, int timeoutMs,
                     const std::shared_ptr<TOutcome>& outcome)
{
    RunCallOnThread([module, timeoutMs] { return module->Execute(timeoutMs); }, outcome);
}

// A client and module as the data module clones them, aimed at server.
struct TCallPair
{
    // Owns the client; the module is a QObject child of it, as factoriesSetTheirDefaults shows, so
    // resetting Client also deletes Module.
    std::unique_ptr<TRtcHttpClient> Client;
    // Not owned here: it lives and dies with Client.
    TRtcClientModule* Module = nullptr;
};

TCallPair MakeCall(const TFakeBackOffice& server, const QString& module, TRtcCompressLevel level,
                   const QString& cookie = QString())
{
    TCallPair pair;
    pair.Client.reset(CreateRtcHttpClient(nullptr, QStringLiteral("127.0.0.1"), server.portText()));
    pair.Module = CreateRtcClientModule(pair.Client.get(), pair.Client.get(), module);
    pair.Module->DataFormat = fmt_RTC;
    pair.Module->Compression = level;
    // The cookie is copied into the lambda and set on every request the module begins. With the
    // default argument an empty QString is assigned.
    pair.Module->OnBeginRequest = [cookie](TRtcConnection* sender) {
        sender->Request().Cookie = cookie;
    };
    return pair;
}

} // namespace

class tst_TRtcClientModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factoriesSetTheirDefaults();
    void requestAsTheServerExpectsIt();
    void answerIsRead_data();
    void answerIsRead();
    void failedCallRaises_data();
    void failedCallRaises();
    void silentServerTimesOut();
    void connectionNotUpFailsWithinConnectTimeout();
    void largeBodyCompressedOnlyWhenAsked_data();
    void largeBodyCompressedOnlyWhenAsked();
    void twoCallsInFlightKeepTheirOwnAnswers();
    void tenMegabyteUploadArrivesWhole();
    void quittingApplicationEndsTheCall();
};

// Pins the factory defaults. The address is never contacted because nothing is posted, and
// isConnected stays false.
void tst_TRtcClientModule::factoriesSetTheirDefaults()
{
    std::unique_ptr<TRtcHttpClient> client(
        CreateRtcHttpClient(nullptr, QStringLiteral("10.0.0.5"), QStringLiteral("8080")));
    QCOMPARE(client->ServerAddr, QStringLiteral("10.0.0.5"));
    QCOMPARE(client->ServerPort, QStringLiteral("8080"));
    QVERIFY(client->AutoConnect);
    QVERIFY(client->MultiThreaded);
    QVERIFY(client->ReconnectOn.ConnectError && client->ReconnectOn.ConnectFail &&
            client->ReconnectOn.ConnectLost);
    QVERIFY(!client->isConnected());

    // The client is passed both as parent and as client, so the module's parent() and Client() are
    // the same object.
    TRtcClientModule* module =
        CreateRtcClientModule(client.get(), client.get(), QStringLiteral("/$ORVEL"));
    QCOMPARE(module->parent(), client.get());
    QCOMPARE(module->Client(), client.get());
    QCOMPARE(module->ModuleFileName, QStringLiteral("/$ORVEL"));
    QCOMPARE(module->Compression, cMax);
    QCOMPARE(module->DataFormat, fmt_XMLRPC);
    QVERIFY(module->HyperThreading);

    // Here the link is a separate object while the parent stays the client. The request is
    // destroyed with the client before link leaves scope.
    QObject link;
    TRtcDataRequest* request = CreateRtcDataRequest(client.get(), &link, client.get());
    QCOMPARE(request->parent(), client.get());
    QCOMPARE(request->Client(), client.get());
    QCOMPARE(request->Link(), &link);
    QVERIFY(request->HyperThreading);

    // QPointer becomes null once its QObject is deleted, which proves the module is deleted with
    // its parent client.
    QPointer<TRtcClientModule> watch(module);
    client.reset();
    QVERIFY(watch.isNull());
}

// Checks the exact bytes of a connect call so that any change to the wire form shows up here.
void tst_TRtcClientModule::requestAsTheServerExpectsIt()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TCallPair call =
        MakeCall(server, QStringLiteral("/$ORVEL_SIGN"), cMax, QStringLiteral("orvel=abc; shop=7"));
    // PrepareConnect with no version argument puts VersionApp "0" into the call, as the body
    // checked below shows.
    PrepareConnect(call.Module);
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 5000, outcome);
    QTRY_VERIFY(outcome->Done);
    QVERIFY2(!outcome->Failed, qPrintable(outcome->Error));
    QVERIFY(outcome->OnUiThread);

    QCOMPARE(server.requests().size(), 1);
    const TFakeRequest& request = server.requests().first();
    QCOMPARE(request.Method, QByteArray("POST"));
    QCOMPARE(request.Path, QByteArray("/$ORVEL_SIGN"));
    QCOMPARE(request.header("Content-Type"), QByteArray("RTC"));
    QCOMPARE(request.header("Cookie"), QByteArray("orvel=abc; shop=7"));
    QVERIFY(!request.hasHeader("Expect"));
    // The body is 43 bytes: 20 for "FC=OrvelConnectSign;", 5 for "RE=1;" and 18 for the VersionApp
    // field. Each S value carries its length before the quotes, here 1 for "0".
    QCOMPARE(request.header("Content-Length"), QByteArray("43"));
    // Short bodies stay plain even at the maximum level.
    QCOMPARE(request.RawBody, QByteArray("FC=OrvelConnectSign;RE=1;VersionApp:S=1\"0\";"));
    QVERIFY(!request.Compressed);
}

// Each row gives the fake answer, the bytes expected in ServerParamsNG, the expected ClientGUID
// and, for exception rows, the expected message. An empty exception column means a record is
// expected.
void tst_TRtcClientModule::answerIsRead_data()
{
    QTest::addColumn<TFakeAnswer>("answer");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("exception");

    // This JSON is 20 bytes long, which is the BS=20 length prefix in the raw row below.
    const QByteArray json = R"({"LocalOptions":"3"})";
    QTest::newRow("record, plain") << TFakeAnswer::accepted(json, "ABC") << json << "ABC"
                                   << "";
    TFakeAnswer asArray = TFakeAnswer::accepted(json, "ABC");
    asArray.ServerParamsForm = TFakeAnswer::ByteArray;
    QTest::newRow("byte array") << asArray << json << "ABC"
                                << "";
    TFakeAnswer missing = TFakeAnswer::accepted(json, "ABC");
    missing.ServerParamsForm = TFakeAnswer::Missing;
    missing.WithClientGUID = false;
    QTest::newRow("fields missing") << missing << QByteArray() << ""
                                    << "";
    // The 600 'x' characters make a far longer record than the short JSON, and this row has the
    // fake server compress it.
    const QByteArray big = "{\"LocalOptions\":\"3\",\"UserName\":\"" + QByteArray(600, 'x') + "\"}";
    TFakeAnswer compressed = TFakeAnswer::accepted(big, "ABC");
    compressed.Compress = true;
    QTest::newRow("record, compressed") << compressed << big << "ABC"
                                        << "";
    QTest::newRow("exception") << TFakeAnswer::exception("denied") << QByteArray() << ""
                               << "denied";
    QTest::newRow("exception with code")
        << TFakeAnswer::exception("#-32601:Function 'X' not found.") << QByteArray() << ""
        << "Function 'X' not found.";
    // Hand-written answer bytes: each value's length precedes its quoted form, 20 for the JSON and
    // 3 for ABC. It must decode to the same record as the first row.
    QTest::newRow("raw bytes of the note")
        << TFakeAnswer::raw(
               R"(RE=2;ServerParamsNG:BS=20"{"LocalOptions":"3"}";ClientGUID:S=3"ABC";)")
        << json << "ABC"
        << "";
}

// A server-side exception is still a completed call: Failed must stay false and the exception
// arrives as the Result.
void tst_TRtcClientModule::answerIsRead()
{
    QFETCH(TFakeAnswer, answer);
    QFETCH(QByteArray, params);
    QFETCH(QString, guid);
    QFETCH(QString, exception);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule, answer);
    TCallPair call = MakeCall(server, QStringLiteral("/$ORVEL_SIGN"), cMax);
    PrepareConnect(call.Module);
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 5000, outcome);
    QTRY_VERIFY(outcome->Done);
    QVERIFY2(!outcome->Failed, qPrintable(outcome->Error));
    // Exception rows return here because the record checks below do not apply to them.
    if (!exception.isEmpty()) {
        QVERIFY(outcome->Result.isException());
        QCOMPARE(outcome->Result.exceptionMessage(), exception);
        return;
    }
    QVERIFY(outcome->Result.isRecord());
    // Looked up in lower case on purpose: record field names match without regard to case.
    QCOMPARE(outcome->Result.field(u"serverparamsng").asBytes(), params);
    QCOMPARE(outcome->Result.field(u"ClientGUID").asString(), guid);
}

// Every row must end in Failed with a non-empty Error. This covers refused connections, error
// statuses, unfollowed redirects, closed connections and bodies that cannot be parsed.
void tst_TRtcClientModule::failedCallRaises_data()
{
    QTest::addColumn<TFakeAnswer>("answer");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("module");

    // The server listens first so that its port is known, then stops, so the client dials a closed
    // port.
    QTest::newRow("nothing listens") << TFakeAnswer() << false << "/$ORVEL_SIGN";
    QTest::newRow("404") << TFakeAnswer::status(404, "Bad Request.") << true << "/$ORVEL_SIGN";
    QTest::newRow("409") << TFakeAnswer::status(409, "Decompression error.") << true
                         << "/$ORVEL_SIGN";
    QTest::newRow("500") << TFakeAnswer::status(500, "Internal Server Error") << true
                         << "/$ORVEL_SIGN";
    QTest::newRow("redirect is not followed")
        << TFakeAnswer::status(302, "Found") << true << "/$ORVEL_SIGN";
    // The path differs from the served module only in letter case, and the row expects the server
    // to close the connection.
    QTest::newRow("unknown module: connection closed") << TFakeAnswer() << true << "/$orvel_sign";
    QTest::newRow("garbage body") << TFakeAnswer::raw("<html>oops</html>") << true
                                  << "/$ORVEL_SIGN";
    QTest::newRow("empty 200 body") << TFakeAnswer::raw({}) << true << "/$ORVEL_SIGN";
    // The length 4 is given explicitly because a plain literal would end at the embedded NUL.
    QTest::newRow("0x00-terminated, not zlib")
        << TFakeAnswer::raw(QByteArray("X=;\0", 4)) << true << "/$ORVEL_SIGN";
}

// Runs each row through the same path as a successful call and only checks that the failure is
// reported with a message.
void tst_TRtcClientModule::failedCallRaises()
{
    QFETCH(TFakeAnswer, answer);
    QFETCH(bool, listening);
    QFETCH(QString, module);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule, answer);
    // Stopping after listen keeps the port number that MakeCall reads through portText.
    if (!listening)
        server.stop();
    TCallPair call = MakeCall(server, module, cMax);
    PrepareConnect(call.Module);
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 5000, outcome);
    QTRY_VERIFY(outcome->Done);
    QVERIFY(outcome->Failed);
    QVERIFY(!outcome->Error.isEmpty());
}

// The fake server accepts the request and never replies, so only the call's 5000 ms time-out can
// end it.
void tst_TRtcClientModule::silentServerTimesOut()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::noAnswer());
    TCallPair call = MakeCall(server, QStringLiteral("/$ORVEL_SIGN"), cMax);
    PrepareConnect(call.Module);
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 5000, outcome);
    // Waits for the request to arrive before waiting on the outcome, so the time-out is known to
    // run against a request the server really holds.
    QTRY_VERIFY(server.requests().size() == 1);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->Done, 20000);
    QVERIFY(outcome->Failed);
    // The error text must name the 5000 ms limit that was passed to Execute.
    QVERIFY2(outcome->Error.contains(QStringLiteral("5000")), qPrintable(outcome->Error));
}

// Checks that ConnectTimeout alone ends a call whose TCP connection never completes, even with no
// call time-out.
void tst_TRtcClientModule::connectionNotUpFailsWithinConnectTimeout()
{
    // A listener whose queue is full lets new connection attempts go
    // unanswered, as an address that drops packets does.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const auto closeListener = qScopeGuard([fd] { ::close(fd); });
    // The zeroed sin_port makes bind pick a free port, which getsockname reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // A backlog of 0 and no accept ever on fd let the filler connection occupy the queue.
    QCOMPARE(::listen(fd, 0), 0);
    socklen_t length = sizeof(addr);
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const quint16 port = ntohs(addr.sin_port);
    // This connection is never accepted, so it stays queued and further attempts go unanswered.
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(filler.waitForConnected(5000));

    std::unique_ptr<TRtcHttpClient> client(
        CreateRtcHttpClient(nullptr, QStringLiteral("127.0.0.1"), QString::number(port)));
    // One second, the same figure that appears in the exact error text checked below.
    client->TimeoutsOfAPI.ConnectTimeout = 1;
    TRtcClientModule* module =
        CreateRtcClientModule(client.get(), client.get(), QStringLiteral("/$ORVEL_CAMERA"));
    module->DataFormat = fmt_RTC;
    module->Prepare(QStringLiteral("OrvelFile"))
        .set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true));
    auto outcome = std::make_shared<TOutcome>();
    // No time-out of the call's own: only the connection's ends it.
    ExecuteOnThread(module, 0, outcome);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->Done, 20000);
    QVERIFY(outcome->Failed);
    // The whole message is compared, so it must change together with how the connect time-out is
    // reported.
    QCOMPARE(outcome->Error, QStringLiteral("Нет соединения с сервером за 1 с"));
}

// The same 4096-byte upload is sent at cMax and at cNone, and only cMax may compress it.
void tst_TRtcClientModule::largeBodyCompressedOnlyWhenAsked_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("cMax") << int(cMax) << true;
    QTest::newRow("cNone") << int(cNone) << false;
}

// The camera module answers true here. The fake server decodes the request body, compressed or
// not, into Calls.
void tst_TRtcClientModule::largeBodyCompressedOnlyWhenAsked()
{
    QFETCH(int, level);
    QFETCH(bool, compressed);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    TCallPair call = MakeCall(server, QStringLiteral("/$ORVEL_CAMERA"), TRtcCompressLevel(level));
    TRtcRecord& params = call.Module->Prepare(QStringLiteral("OrvelFile"));
    params.set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true));
    params.set(QStringLiteral("file"), TRtcValue::fromByteArray(QByteArray(4096, 'a')));
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 5000, outcome);
    QTRY_VERIFY(outcome->Done);
    QVERIFY2(!outcome->Failed, qPrintable(outcome->Error));
    QCOMPARE(outcome->Result.asBoolean(), true);

    const TFakeRequest& request = server.requests().first();
    QCOMPARE(request.Path, QByteArray("/$ORVEL_CAMERA"));
    QCOMPARE(request.Compressed, compressed);
    // With compression the raw body must start with these two bytes, and without it must not.
    QCOMPARE(request.RawBody.startsWith("\x78\xDA"), compressed);
    QCOMPARE(request.Calls.size(), 1);
    // The decoded field must equal the original 4096 bytes at either level, so compression may not
    // change the payload.
    QCOMPARE(request.Calls.first().field(u"file").asBytes(), QByteArray(4096, 'a'));
    QCOMPARE(request.Calls.first().field(u"IsTest").asBoolean(), true);
}

// Uses two clients on two servers to check that answers, cookies and versions never cross between
// calls that overlap in time.
void tst_TRtcClientModule::twoCallsInFlightKeepTheirOwnAnswers()
{
    TFakeBackOffice slow;
    TFakeBackOffice quick;
    QVERIFY(slow.listen());
    QVERIFY(quick.listen());
    TFakeAnswer slowAnswer = TFakeAnswer::accepted("{}", "SLOW");
    // A 3000 ms delay keeps the first call open while the second one runs to completion.
    slowAnswer.DelayMs = 3000;
    slow.setAnswer(TFakeBackOffice::SignModule, slowAnswer);
    quick.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::accepted("{}", "QUICK"));

    TCallPair first = MakeCall(slow, QStringLiteral("/$ORVEL_SIGN"), cMax, "c=1");
    TCallPair second = MakeCall(quick, QStringLiteral("/$ORVEL_SIGN"), cMax, "c=2");
    // The second argument becomes the VersionApp value, checked per server at the end.
    PrepareConnect(first.Module, "1");
    PrepareConnect(second.Module, "2");
    auto firstOutcome = std::make_shared<TOutcome>();
    auto secondOutcome = std::make_shared<TOutcome>();
    ExecuteOnThread(first.Module, 10000, firstOutcome);
    // The second call starts only after the slow server holds the first request, so both are in
    // flight together.
    QTRY_COMPARE(slow.requests().size(), 1);
    ExecuteOnThread(second.Module, 10000, secondOutcome);

    QTRY_VERIFY(secondOutcome->Done);
    // Checked right after the quick answer: the slow call must still be pending, which proves the
    // two did not complete together.
    QVERIFY(!firstOutcome->Done);
    QTRY_VERIFY(firstOutcome->Done);
    QVERIFY(!firstOutcome->Failed && !secondOutcome->Failed);
    QCOMPARE(firstOutcome->Result.field(u"ClientGUID").asString(), QStringLiteral("SLOW"));
    QCOMPARE(secondOutcome->Result.field(u"ClientGUID").asString(), QStringLiteral("QUICK"));
    QCOMPARE(slow.requests().first().header("Cookie"), QByteArray("c=1"));
    QCOMPARE(quick.requests().first().header("Cookie"), QByteArray("c=2"));
    QCOMPARE(slow.requests().first().Calls.first().field(u"VersionApp").asString(),
             QStringLiteral("1"));
    QCOMPARE(quick.requests().first().Calls.first().field(u"VersionApp").asString(),
             QStringLiteral("2"));
}

// Sends 10 MiB uncompressed with no call time-out and checks that the server decodes exactly the
// same bytes.
void tst_TRtcClientModule::tenMegabyteUploadArrivesWhole()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    // Uninitialized is safe here because every byte is overwritten by fillRange below.
    QByteArray file(10 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    // fillRange counts quint32 words, so 10 MiB is 10485760 / 4 = 2621440 words. The seed 42 makes
    // the data repeat from run to run.
    generator.fillRange(reinterpret_cast<quint32*>(file.data()), file.size() / 4);
    TCallPair call = MakeCall(server, QStringLiteral("/$ORVEL_CAMERA"), cNone);
    TRtcRecord& params = call.Module->Prepare(QStringLiteral("OrvelFile"));
    params.set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true));
    params.set(QStringLiteral("file"), TRtcValue::fromByteArray(file));
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 0, outcome);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->Done, 30000);
    QVERIFY2(!outcome->Failed, qPrintable(outcome->Error));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().Calls.first().field(u"file").asBytes(), file);
}

// Call time-out 0 and a server that never answers mean only the application's shutdown can end
// this call.
void tst_TRtcClientModule::quittingApplicationEndsTheCall()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::noAnswer());
    TCallPair call = MakeCall(server, QStringLiteral("/$ORVEL_SIGN"), cMax);
    PrepareConnect(call.Module);
    auto outcome = std::make_shared<TOutcome>();
    ExecuteOnThread(call.Module, 0, outcome);
    QTRY_COMPARE(server.requests().size(), 1);
    // What QCoreApplication::quit() announces before the event loop ends.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    QTRY_VERIFY(outcome->Done);
    QVERIFY(outcome->Failed);
    // The error must contain this word, which is how the shutdown cause is reported.
    QVERIFY2(outcome->Error.contains(QStringLiteral("завершается")), qPrintable(outcome->Error));
}

QTEST_GUILESS_MAIN(tst_TRtcClientModule)
#include "tst_trtcclientmodule.moc"
