/*
 * Tests the client's websocket link through TRtcDataRequest against a local fake back office and,
 * in one case, a bare QTcpServer. TWebSocketClient builds the client and request with one-second
 * timeouts and counts the connect, data and disconnect callbacks, recording each sender. Tests
 * post the upgrade, wait with QTRY for those counters or for server state, then push frames from
 * the server or send them with wSend. They cover the upgrade request, whole incoming commands,
 * outgoing frames, loss, cancel and skip, retries, moving to a new address, a plain connect and
 * the incoming message size limit.
 */
#include "FakeBackOffice.h"
#include "RTCRunTime.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// The main client with its websocket request, and what its events saw.
struct TWebSocketClient
{
    std::unique_ptr<TRtcHttpClient> Client;
    TRtcDataRequest* Request = nullptr;
    int Connects = 0;
    int Disconnects = 0;
    QList<TRtcWSFrame> Frames;
    // Gets one entry per callback of any kind, in call order, so a test can check who raised each
    // event.
    QList<TRtcConnection*> Senders;

    // The callbacks capture this, so counts land in this instance; each test uses it in place
    // where it was built.
    explicit TWebSocketClient(const TFakeBackOffice& server)
    {
        Client.reset(CreateRtcHttpClient(nullptr, QStringLiteral("127.0.0.1"), server.portText()));
        // All five API timeouts are set to 1 so that abandoned attempts and retries happen well
        // within the QTRY waits.
        Client->TimeoutsOfAPI = TRtcTimeoutsOfAPI{1, 1, 1, 1, 1};
        Request = CreateRtcDataRequest(Client.get(), nullptr, Client.get());
        // Frames copies wsFrameIn at the moment of the callback, so each received frame is kept
        // whole.
        Request->OnWSConnect = [this](TRtcConnection* sender) {
            ++Connects;
            Senders.append(sender);
        };
        Request->OnWSDataReceived = [this](TRtcConnection* sender) {
            Frames.append(sender->wsFrameIn());
            Senders.append(sender);
        };
        Request->OnWSDisconnect = [this](TRtcConnection* sender) {
            ++Disconnects;
            Senders.append(sender);
        };
    }

    // Sets the URI and the upgrade flag on every call, so a repeated Post asks for the same
    // websocket again.
    void Post()
    {
        Request->Request().URI = QStringLiteral("/orvelwebsocket");
        Request->Request().WSUpgrade = true;
        Request->Post();
    }
};

} // namespace

class tst_TRtcDataRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upgradeOnTheClientsAddress();
    void commandsArriveWhole_data();
    void commandsArriveWhole();
    void terminalFramesReachTheServer_data();
    void terminalFramesReachTheServer();
    void lossIsReported();
    void cancelClosesAndReportsAtOnce();
    void skipStopsRetries();
    void failedConnectIsRetried();
    void unansweredUpgradeIsAbandonedAndRetried();
    void newPostGoesToTheNewAddress();
    void plainConnectReportsConnected();
    void oversizedMessageClosesTheWebSocket_data();
    void oversizedMessageClosesTheWebSocket();
};

// The upgrade must go to the client's own address as a GET with version 13. It must carry no
// cookie and no subprotocol.
void tst_TRtcDataRequest::upgradeOnTheClientsAddress()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TWebSocketClient ws(server);
    QVERIFY(!ws.Client->isWebSocket());
    ws.Post();
    QTRY_COMPARE(ws.Connects, 1);
    QVERIFY(ws.Client->isWebSocket());
    QVERIFY(ws.Client->isConnected());
    // The first event's sender is the client object itself, not a separate connection.
    QCOMPARE(ws.Senders.first(), ws.Client.get());
    QTRY_VERIFY(server.webSocketOpen());

    QCOMPARE(server.requests().size(), 1);
    const TFakeRequest& upgrade = server.requests().first();
    QCOMPARE(upgrade.Method, QByteArray("GET"));
    QCOMPARE(upgrade.Path, QByteArray("/orvelwebsocket"));
    QCOMPARE(upgrade.header("Upgrade").toLower(), QByteArray("websocket"));
    QCOMPARE(upgrade.header("Sec-WebSocket-Version"), QByteArray("13"));
    // Host is the address and port the client was created with.
    QCOMPARE(upgrade.header("Host"), "127.0.0.1:" + server.portText().toLatin1());
    QVERIFY(!upgrade.hasHeader("Cookie"));
    QVERIFY(!upgrade.hasHeader("Sec-WebSocket-Protocol"));
}

// Six rows, one per command number, with sample receipts cycling through number % 3, that is
// 1,2,0,1,2,0.
void tst_TRtcDataRequest::commandsArriveWhole_data()
{
    QTest::addColumn<int>("number");
    for (int n = 1; n <= 6; ++n)
        QTest::addRow("command %d", n) << n;
}

// The command must arrive as one complete text frame whose payload is byte for byte what the
// server built.
void tst_TRtcDataRequest::commandsArriveWhole()
{
    QFETCH(int, number);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TWebSocketClient ws(server);
    ws.Post();
    QTRY_VERIFY(server.webSocketOpen());

    // The email and phone contain non-ASCII and spaces, so UTF-8 has to survive the frame intact.
    const QString receipt = TFakeBackOffice::SampleReceipt(number % 3);
    QVERIFY(server.pushCommand(number, receipt, QStringLiteral("ivanova@пример.рф"),
                               QStringLiteral("+7 900 000-00-00")));
    QTRY_COMPARE(ws.Frames.size(), 1);
    const TRtcWSFrame& frame = ws.Frames.first();
    QVERIFY(frame.Complete);
    QCOMPARE(frame.waOpcode, quint8(wsop_text));
    QCOMPARE(frame.Payload,
             TFakeBackOffice::CommandText(number, receipt, QStringLiteral("ivanova@пример.рф"),
                                          QStringLiteral("+7 900 000-00-00")));

    const QJsonObject command = QJsonDocument::fromJson(frame.Payload).object();
    QCOMPARE(command.value("command_number").toInt(), number);
    if (number == 1)
        QCOMPARE(command.value("receipt").toString(), receipt);
    // For commands 4 and 6 the receipt is escaped a second time, so wrapping it as a JSON string
    // member undoes that escaping.
    if (number == 4 || number == 6) {
        // The member is the inside of a string literal: one more decoding gives the SVG.
        const QByteArray wrapped =
            "{\"str\":\"" + command.value("receipt").toString().toUtf8() + "\"}";
        QCOMPARE(QJsonDocument::fromJson(wrapped).object().value("str").toString(), receipt);
    }
}

// Each row sends one frame of the given opcode, then "end". The sent column says whether the first
// frame may go out.
void tst_TRtcDataRequest::terminalFramesReachTheServer_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("sent");

    QTest::newRow("refusal") << int(wsop_text) << QByteArray(R"({"command_number":2})") << true;
    QTest::newRow("UTF-8 text") << int(wsop_text) << QByteArray(R"({"email":"почта@пример.рф"})")
                                << true;
    // 3,000,000 digits plus the JSON around them, to check that a large text still leaves as a
    // single fragment.
    QTest::newRow("large text") << int(wsop_text)
                                << ("{\"sign\":\"" + QByteArray(3000000, '1') + "\"}") << true;
    // The length 3 is explicit because the bytes begin with NUL.
    QTest::newRow("binary") << int(wsop_binary) << QByteArray("\x00\xFF\x80", 3) << true;
    // The byte 0x80 makes this text invalid UTF-8, so wSend must refuse it and only the marker
    // arrives.
    QTest::newRow("text that is not UTF-8")
        << int(wsop_text) << QByteArray("{\"e\":\"\x80\"}") << false;
}

// Checks the return value of wSend and what the server received, in order, up to the "end" marker.
void tst_TRtcDataRequest::terminalFramesReachTheServer()
{
    QFETCH(int, opcode);
    QFETCH(QByteArray, payload);
    QFETCH(bool, sent);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    TWebSocketClient ws(server);
    // Before any Post there is no websocket, so sending fails.
    QVERIFY(!ws.Client->wSend(wsop_text, "{}"));
    ws.Post();
    QTRY_COMPARE(ws.Connects, 1);

    QCOMPARE(ws.Client->wSend(TRtcWSOpcode(opcode), payload), sent);
    // A marker frame after it: everything before it has arrived by then.
    QVERIFY(ws.Client->wSend(wsop_text, "end"));
    QTRY_VERIFY(!server.terminalFrames().isEmpty() &&
                server.terminalFrames().last().Payload == "end");
    const QList<TFakeFrame> frames = server.terminalFrames();
    // One frame when the first send was refused, two when it was sent: its frame and the marker.
    QCOMPARE(frames.size(), sent ? 2 : 1);
    if (sent) {
        QCOMPARE(frames.first().Payload, payload);
        QCOMPARE(frames.first().Text, opcode == wsop_text);
        QCOMPARE(frames.first().Fragments, 1);
    }
}

// After the server drops the socket, the client reports one disconnect, stops being a websocket
// and refuses sends.
void tst_TRtcDataRequest::lossIsReported()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TWebSocketClient ws(server);
    ws.Post();
    QTRY_COMPARE(ws.Connects, 1);
    server.dropWebSocket();
    QTRY_COMPARE(ws.Disconnects, 1);
    QVERIFY(!ws.Client->isWebSocket());
    QVERIFY(!ws.Client->wSend(wsop_text, "{}"));
    // A lost websocket is requested again by the link, not by the client.
    QTest::qWait(2 * TRtcHttpClient::WSReconnectDelayMs);
    // After two retry pauses there is still only one connect on both sides, so the client did not
    // reconnect by itself.
    QCOMPARE(ws.Connects, 1);
    QCOMPARE(server.webSocketConnects(), 1);

    ws.Post();
    QTRY_COMPARE(ws.Connects, 2);
    QCOMPARE(ws.Disconnects, 1);
}

// Checks that CancelRequests closes the websocket and reports the disconnect before it returns,
// and that doing it twice reports once.
void tst_TRtcDataRequest::cancelClosesAndReportsAtOnce()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TWebSocketClient ws(server);
    ws.Post();
    QTRY_COMPARE(ws.Connects, 1);
    // Skipping alone leaves the open websocket in place.
    ws.Client->SkipRequests();
    QVERIFY(ws.Client->isWebSocket());
    ws.Client->CancelRequests();
    // A plain QCOMPARE, not QTRY: the disconnect callback has already run inside CancelRequests.
    QCOMPARE(ws.Disconnects, 1);
    QVERIFY(!ws.Client->isConnected());
    QTRY_VERIFY(!server.webSocketOpen());
    // A second cancel on a closed link must not raise the callback again.
    ws.Client->CancelRequests();
    QCOMPARE(ws.Disconnects, 1);
}

// With upgrades refused the client keeps retrying; skip plus cancel must stop it for good.
void tst_TRtcDataRequest::skipStopsRetries()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setWebSocketAccepted(false);
    TWebSocketClient ws(server);
    ws.Post();
    // At least two requests prove that the client is retrying before it is stopped.
    QTRY_VERIFY(server.requests().size() >= 2);
    ws.Client->SkipRequests();
    ws.Client->CancelRequests();
    // The count at the moment of stopping. Accepting upgrades again afterwards makes any late
    // retry succeed, so it would show up here.
    const qsizetype tries = server.requests().size();
    server.setWebSocketAccepted(true);
    // Longer than the retry pause: no further attempt may come.
    QTest::qWait(3 * TRtcHttpClient::WSReconnectDelayMs);
    QCOMPARE(server.requests().size(), tries);
    QCOMPARE(ws.Connects, 0);
    QCOMPARE(ws.Disconnects, 0);
}

// The first connect meets a stopped server; the client must keep trying until the restarted server
// accepts.
void tst_TRtcDataRequest::failedConnectIsRetried()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    // Stopped before Post, so the first attempt is refused.
    server.stop();
    TWebSocketClient ws(server);
    ws.Post();
    // The server comes back at once, but the client may still be waiting to retry, hence the 15 s
    // wait.
    QVERIFY(server.restart());
    QTRY_COMPARE_WITH_TIMEOUT(ws.Connects, 1, 15000);
    QCOMPARE(ws.Disconnects, 0);
}

// Checks that an upgrade with no reply is dropped after the short timeouts and then tried again on
// a new connection.
void tst_TRtcDataRequest::unansweredUpgradeIsAbandonedAndRetried()
{
    // Accepts connections and never answers the upgrade.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // nextPendingConnection returns sockets parented to the server, so they are freed with silent
    // at the end.
    QList<QTcpSocket*> accepted;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            accepted.append(socket);
    });
    std::unique_ptr<TRtcHttpClient> client(CreateRtcHttpClient(
        nullptr, QStringLiteral("127.0.0.1"), QString::number(silent.serverPort())));
    client->TimeoutsOfAPI = TRtcTimeoutsOfAPI{1, 1, 1, 1, 1};
    TRtcDataRequest* request = CreateRtcDataRequest(client.get(), nullptr, client.get());
    int connects = 0;
    request->OnWSConnect = [&connects](TRtcConnection*) { ++connects; };
    request->Request().URI = QStringLiteral("/orvelwebsocket");
    request->Request().WSUpgrade = true;
    request->Post();

    // A second accepted connection shows that the client retried.
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 2, 15000);
    // The first attempt was given up before the second began.
    QTRY_COMPARE(accepted.first()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(connects, 0);
    QVERIFY(!client->isConnected());
}

// Changing ServerPort and posting again must close the old websocket and open one at the new port,
// so frames then go there only.
void tst_TRtcDataRequest::newPostGoesToTheNewAddress()
{
    TFakeBackOffice oldServer;
    TFakeBackOffice newServer;
    QVERIFY(oldServer.listen());
    QVERIFY(newServer.listen());
    TWebSocketClient ws(oldServer);
    ws.Post();
    QTRY_COMPARE(ws.Connects, 1);

    ws.Client->ServerPort = newServer.portText();
    ws.Post();
    // Checked at once: the disconnect from the old server is reported inside Post.
    QCOMPARE(ws.Disconnects, 1);
    QTRY_COMPARE(ws.Connects, 2);
    QTRY_VERIFY(newServer.webSocketOpen());
    QTRY_VERIFY(!oldServer.webSocketOpen());
    QVERIFY(ws.Client->wSend(wsop_text, "to the new one"));
    QTRY_COMPARE(newServer.terminalFrames().size(), 1);
    QVERIFY(oldServer.terminalFrames().isEmpty());
}

// Connect without an upgrade gives a connected client that is not a websocket. CancelRequests
// disconnects it before returning.
void tst_TRtcDataRequest::plainConnectReportsConnected()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    std::unique_ptr<TRtcHttpClient> client(
        CreateRtcHttpClient(nullptr, QStringLiteral("127.0.0.1"), server.portText()));
    client->Connect();
    QTRY_VERIFY(client->isConnected());
    QVERIFY(!client->isWebSocket());
    client->CancelRequests();
    QVERIFY(!client->isConnected());
}

// Row boundary: a message of exactly MaxWSMessageSize is delivered, one byte more is not.
void tst_TRtcDataRequest::oversizedMessageClosesTheWebSocket_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("at the limit") << TRtcHttpClient::MaxWSMessageSize << true;
    QTest::newRow("one byte more") << TRtcHttpClient::MaxWSMessageSize + 1 << false;
}

// At the limit the client gets one frame of that size and stays open. Beyond it the client closes
// the websocket without delivering anything.
void tst_TRtcDataRequest::oversizedMessageClosesTheWebSocket()
{
    // A peer must not make the terminal buffer a message of any size.
    QFETCH(qint64, size);
    QFETCH(bool, delivered);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TWebSocketClient ws(server);
    ws.Post();
    QTRY_COMPARE(ws.Connects, 1);

    QVERIFY(server.sendText(QByteArray(qsizetype(size), 'a')));
    if (delivered) {
        QTRY_COMPARE(ws.Frames.size(), 1);
        QCOMPARE(ws.Frames.first().Payload.size(), size);
        QCOMPARE(ws.Disconnects, 0);
    } else {
        QTRY_COMPARE(ws.Disconnects, 1);
        QVERIFY(ws.Frames.isEmpty());
        QVERIFY(!ws.Client->isWebSocket());
    }
}

QTEST_GUILESS_MAIN(tst_TRtcDataRequest)
#include "tst_trtcdatarequest.moc"
