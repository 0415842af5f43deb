/*
 * Carries one websocket request with its retries, a plain TCP connection opened from the event
 * loop, and blocking HTTP exchanges. PostDataRequest stores the request and StartWebSocket dials
 * it. Each socket handler first checks that its socket is still FWebSocket, so signals from a
 * replaced socket do nothing. DropWebSocket is where a websocket is torn down and, for one that
 * had opened, where the request ends with OnWSDisconnect; WebSocketFailed either arms the retry
 * timer or forgets the request. ExchangeBlocking uses only the address and time-outs, with its own
 * network manager and event loop for each call.
 */
#include "RtcHttpClient.h"

#include "HandlerBoundary.h"
#include "RtcDataRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

// Address and port as a URL, or an empty URL when either is unusable.
QUrl ServerUrl(const QString& scheme, const QString& addr, const QString& port, const QString& uri)
{
    bool ok = false;
    const int portNumber = port.trimmed().toInt(&ok);
    // A port such as " 8080 " passes after trimming; "0", "70000" or "abc" give an empty URL,
    // which callers treat as nothing to dial.
    if (addr.trimmed().isEmpty() || !ok || portNumber <= 0 || portNumber > 65535)
        return {};
    QUrl url;
    url.setScheme(scheme);
    url.setHost(addr.trimmed());
    url.setPort(portNumber);
    // The module path goes out literally ("$" included), as the server
    // compares it byte for byte.
    url.setPath(uri.startsWith(QLatin1Char('/')) ? uri : QLatin1Char('/') + uri,
                QUrl::TolerantMode);
    // An invalid URL also comes back empty, so callers need test only isEmpty.
    return url.isValid() ? url : QUrl();
}

// Read together with the status attribute: an error in these ranges means no usable HTTP answer,
// so ExchangeBlocking throws instead of returning a status.
bool IsTransportError(QNetworkReply::NetworkError error)
{
    // 200-299 and 400-499 only report the HTTP status, which the caller judges.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           (error >= QNetworkReply::ProtocolUnknownError &&
            error < QNetworkReply::InternalServerError);
}

} // namespace

// A bare connection carries no websocket, so every send fails; TRtcHttpClient overrides this.
bool TRtcConnection::wSend(TRtcWSOpcode, const QByteArray&)
{
    return false;
}

TRtcHttpClient::TRtcHttpClient(QObject* owner) : TRtcConnection(owner) {}

void TRtcHttpClient::EnsureTimers()
{
    // Made only for a websocket, so that a call's client has nothing tied to
    // the thread that made it and may be freed on the call's thread.
    if (FRetryTimer)
        return;
    // One-shot, so each failed dial arms at most one retry, WSReconnectDelayMs later.
    FRetryTimer = new QTimer(this);
    FRetryTimer->setSingleShot(true);
    FRetryTimer->setInterval(WSReconnectDelayMs);
    connect(FRetryTimer, &QTimer::timeout, this,
            [this] { CallGuarded("StartWebSocket", [this] { StartWebSocket(); }); });
    // Abandons a dial that has not opened; StartWebSocket sets its interval on each dial.
    FConnectTimer = new QTimer(this);
    FConnectTimer->setSingleShot(true);
    connect(FConnectTimer, &QTimer::timeout, this,
            [this] { CallGuarded("WebSocketFailed", [this] { WebSocketFailed(); }); });
}

TRtcHttpClient::~TRtcHttpClient()
{
    // The request is forgotten first and DropWebSocket is told not to notify, so no OnWSDisconnect
    // handler runs during destruction.
    FActiveRequest = nullptr;
    DropWebSocket(false);
    DropPlainConnection();
}

bool TRtcHttpClient::isConnected() const
{
    // A plain socket counts only once it has connected; one still dialing does not.
    return FWebSocketOpen || (FPlain && FPlain->state() == QAbstractSocket::ConnectedState);
}

bool TRtcHttpClient::isWebSocket() const
{
    return FWebSocketOpen;
}

bool TRtcHttpClient::wSend(TRtcWSOpcode opcode, const QByteArray& payload)
{
    // Both the open flag and the socket are checked, because FWebSocket is already set while
    // dialing, before connected fires.
    if (!FWebSocketOpen || !FWebSocket || !FWebSocket->isValid())
        return false;
    switch (opcode) {
    case wsop_text: {
        // Text goes out as a QString, so the payload must decode as UTF-8; bad bytes make the send
        // fail instead of being replaced, and success needs the reported count to equal the
        // payload's length.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(payload);
        if (decoder.hasError())
            return false;
        return FWebSocket->sendTextMessage(text) == payload.size();
    }
    case wsop_binary:
        return FWebSocket->sendBinaryMessage(payload) == payload.size();
    case wsop_ping:
        // Ping and close report success as soon as they are issued; nothing waits for a pong or a
        // close reply.
        FWebSocket->ping(payload);
        return true;
    case wsop_close:
        FWebSocket->close();
        return true;
    default:
        return false;
    }
}

void TRtcHttpClient::Connect(bool Force)
{
    // A waiting websocket request comes first: it is dialed instead of a plain connection,
    // whatever Force says.
    if (FActiveRequest && !FWebSocket) {
        // A websocket request waiting for its connection.
        StartWebSocket();
        return;
    }
    // A websocket on its way up is the connection this client carries.
    if (!Force && (isConnected() || FWebSocket))
        return;
    // Without Force, a plain connection that is already queued or still dialing is not opened a
    // second time.
    if (!Force &&
        (FPlainWanted || (FPlain && FPlain->state() != QAbstractSocket::UnconnectedState)))
        return;
    // With Force, any earlier plain socket is aborted before a new one is queued.
    DropPlainConnection();
    // An open websocket is never replaced by a plain connection, even with Force.
    if (FWebSocketOpen)
        return;
    bool ok = false;
    const quint16 port = ServerPort.trimmed().toUShort(&ok);
    // An unusable address or port leaves the client unconnected with no report; ServerPort "" or
    // "0" returns here.
    if (ServerAddr.trimmed().isEmpty() || !ok || port == 0)
        return;
    // Opened from the event loop: when a websocket is requested in the same
    // step (as an accepted pairing does right after connecting), that is the
    // connection, and the back office never sees one opened only to be reset.
    FPlainWanted = true;
    QMetaObject::invokeMethod(
        this,
        [this, port] {
            CallGuarded("Connect", [this, port] {
                // A websocket started or a cancel made before this runs clears FPlainWanted, so
                // the queued plain connection is never opened.
                if (!FPlainWanted)
                    return;
                FPlainWanted = false;
                OpenPlainConnection(port);
            });
        },
        Qt::QueuedConnection);
}

void TRtcHttpClient::OpenPlainConnection(quint16 port)
{
    // A child of the client, so it goes with the client if it has not been dropped before.
    FPlain = new QTcpSocket(this);
    FPlain->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = FPlain;
    // Each handler compares against FPlain so that a socket already dropped or replaced cannot
    // tear down its successor; nothing reconnects it afterwards.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (FPlain == socket)
            DropPlainConnection();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (FPlain == socket)
            DropPlainConnection();
    });
    FPlain->connectToHost(ServerAddr.trimmed(), port);
}

void TRtcHttpClient::DropPlainConnection()
{
    // Clearing the flag also cancels an open that Connect has queued but not yet run.
    FPlainWanted = false;
    if (!FPlain)
        return;
    QTcpSocket* socket = FPlain;
    FPlain = nullptr;
    // Signals are cut before abort so the abort's own disconnected or error signals do not come
    // back here; deletion is deferred because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void TRtcHttpClient::SkipRequests()
{
    // Only a request that is still waiting is forgotten; an open websocket and its request stay as
    // they are.
    if (FRetryTimer)
        FRetryTimer->stop();
    if (!FWebSocketOpen) {
        FActiveRequest = nullptr;
        DropWebSocket(false);
    }
}

void TRtcHttpClient::CancelRequests()
{
    if (FRetryTimer)
        FRetryTimer->stop();
    // Unlike SkipRequests, this drops the plain connection as well.
    DropPlainConnection();
    // A websocket that is still dialing is dropped without OnWSDisconnect, since DropWebSocket
    // reports only one that had opened.
    if (!FWebSocketOpen) {
        FActiveRequest = nullptr;
        DropWebSocket(false);
        return;
    }
    // Last, since the report may post a new request.
    DropWebSocket(true);
}

void TRtcHttpClient::PostDataRequest(TRtcDataRequest* request)
{
    // Anything but an upgrade is refused, and the refusal is only a warning.
    if (!request->Request().WSUpgrade) {
        qWarning("TRtcHttpClient: only websocket requests are carried");
        return;
    }
    // A new upgrade replaces the old one: a re-pairing must reach the new
    // address rather than wait behind a websocket that never ends.
    EnsureTimers();
    FRetryTimer->stop();
    // An open websocket is closed, and OnWSDisconnect goes to the old request, before the new
    // request is stored, because FActiveRequest still holds the old one here.
    DropWebSocket(true);
    FActiveRequest = request;
    // Without AutoConnect the request waits until Connect dials it.
    if (AutoConnect)
        StartWebSocket();
}

void TRtcHttpClient::StartWebSocket()
{
    EnsureTimers();
    // Starts from no socket: one still held is dropped, with OnWSDisconnect if it had opened.
    DropWebSocket(true);
    // A request its owner has freed reads as null through the QPointer and ends the attempt here.
    if (!FActiveRequest)
        return;
    // The websocket replaces any plain connection, including one that Connect has only queued.
    DropPlainConnection();
    // The request is copied into this connection's own Request(), which handlers see through their
    // Sender.
    FRequest = FActiveRequest->Request();
    const QUrl url =
        ServerUrl(QStringLiteral("ws"), ServerAddr, ServerPort, FActiveRequest->Request().URI);
    FWebSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    FWebSocket->setProxy(QNetworkProxy::NoProxy);
    // The back office reads each frame on its own: a message goes as one frame.
    FWebSocket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    // Both the frame limit and the message limit are set, so a message split into many frames is
    // bounded as well.
    FWebSocket->setMaxAllowedIncomingFrameSize(quint64(MaxWSMessageSize));
    FWebSocket->setMaxAllowedIncomingMessageSize(quint64(MaxWSMessageSize));
    // Every handler captures this socket and ignores its signals once FWebSocket has moved on.
    QWebSocket* ws = FWebSocket;
    connect(ws, &QWebSocket::connected, this, [this, ws] {
        if (ws != FWebSocket)
            return;
        FConnectTimer->stop();
        // Only from here on do isConnected and wSend see the websocket; the connect time-out is
        // stopped first so it cannot fail an open socket.
        FWebSocketOpen = true;
        if (FActiveRequest && FActiveRequest->OnWSConnect)
            CallGuarded("OnWSConnect", [this] { FActiveRequest->OnWSConnect(this); });
    });
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& message) {
        if (ws != FWebSocket || !FActiveRequest || !FActiveRequest->OnWSDataReceived)
            return;
        // Text is turned back into UTF-8 bytes, so handlers read both kinds of message from the
        // same payload.
        FFrameIn = TRtcWSFrame{wsop_text, true, message.toUtf8()};
        CallGuarded("OnWSDataReceived", [this] { FActiveRequest->OnWSDataReceived(this); });
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray& message) {
        if (ws != FWebSocket || !FActiveRequest || !FActiveRequest->OnWSDataReceived)
            return;
        FFrameIn = TRtcWSFrame{wsop_binary, true, message};
        CallGuarded("OnWSDataReceived", [this] { FActiveRequest->OnWSDataReceived(this); });
    });
    // Disconnect and error can both fire for one failure; the first one drops the socket and cuts
    // its signals, so the second has no effect.
    auto ended = [this, ws] {
        if (ws != FWebSocket)
            return;
        CallGuarded("websocket ended", [this] {
            // An open socket that ends is a lost connection, reported through OnWSDisconnect and
            // not retried; one that never opened is a failed dial that may be retried.
            if (FWebSocketOpen)
                DropWebSocket(true);
            else
                WebSocketFailed();
        });
    };
    connect(ws, &QWebSocket::disconnected, this, ended);
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, ended);
    // The failure is handled later from the event loop, so PostDataRequest and Connect return
    // first; with a reconnect flag set, this repeats every WSReconnectDelayMs.
    if (url.isEmpty()) {
        // Nothing to dial; retried like a failed connection.
        QTimer::singleShot(0, this, ended);
        return;
    }
    // The dial gets ConnectTimeout + ResponseTimeout seconds, so 10 + 30 gives a 40000 ms timer;
    // with ConnectTimeout 0 there is no limit.
    const int limit = TimeoutsOfAPI.ConnectTimeout + TimeoutsOfAPI.ResponseTimeout;
    if (TimeoutsOfAPI.ConnectTimeout > 0 && limit > 0)
        FConnectTimer->start(limit * 1000);
    ws->open(QNetworkRequest(url));
}

void TRtcHttpClient::DropWebSocket(bool notify)
{
    // Stopped even when there is no socket, so it cannot fire for one already dropped.
    if (FConnectTimer)
        FConnectTimer->stop();
    if (!FWebSocket)
        return;
    QWebSocket* ws = FWebSocket;
    const bool wasOpen = FWebSocketOpen;
    // State is cleared before abort, so signals raised during the abort and the handler below
    // already see no websocket.
    FWebSocket = nullptr;
    FWebSocketOpen = false;
    ws->disconnect(this);
    ws->abort();
    ws->deleteLater();
    // Only a websocket that had opened reports OnWSDisconnect; a failed dial ends silently.
    if (notify && wasOpen) {
        // The request ends with its connection; a handler may post a new one.
        QPointer<TRtcDataRequest> request = FActiveRequest;
        // The request and the frame are cleared before the handler runs, so a request the handler
        // posts is not overwritten afterwards.
        FActiveRequest = nullptr;
        FFrameIn = TRtcWSFrame();
        if (request && request->OnWSDisconnect)
            request->OnWSDisconnect(this);
    }
}

void TRtcHttpClient::WebSocketFailed()
{
    DropWebSocket(false);
    // Either reconnect flag arms the one-shot retry, and FRetryTimer exists only after
    // EnsureTimers; otherwise the request is forgotten and nothing is reported.
    if (FActiveRequest && FRetryTimer && (ReconnectOn.ConnectFail || ReconnectOn.ConnectError))
        FRetryTimer->start();
    else
        FActiveRequest = nullptr;
}

TRtcHttpAnswer TRtcHttpClient::ExchangeBlocking(const TRtcRequest& request, const QByteArray& body,
                                                int timeoutMs) const
{
    // Uses the same address fields as the websocket but the http scheme, and takes the path from
    // the request passed in rather than this connection's own.
    const QUrl url = ServerUrl(QStringLiteral("http"), ServerAddr, ServerPort, request.URI);
    if (url.isEmpty())
        throw ERtcExecuteError(QStringLiteral("Неверный адрес сервера \"%1:%2\"")
                                   .arg(ServerAddr, ServerPort)
                                   .toStdString());

    bool timedOut = false;
    bool notConnected = false;
    bool tooLarge = false;
    // A manager for each call keeps the exchange on the calling thread, and the manager and its
    // reply go when the call returns.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    // Redirects are not followed.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest httpRequest(url);
    // HTTP/2 and the cookie jar are turned off, so the only cookie sent is the one in the request.
    httpRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    httpRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    httpRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt would otherwise add a form type, which the server answers with 404.
    httpRequest.setRawHeader("Content-Type", "RTC");
    if (!request.Cookie.isEmpty())
        httpRequest.setRawHeader("Cookie", request.Cookie.toUtf8());

    // The method goes out as Latin-1, "POST" by default.
    QNetworkReply* reply = manager.sendCustomRequest(httpRequest, request.Method.toLatin1(), body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Both the bytes received so far and the announced total are checked, so an oversized
    // Content-Length aborts before the body arrives; an unknown total is -1 and passes.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, &tooLarge](qint64 received, qint64 total) {
                         if (received > MaxAnswerSize || total > MaxAnswerSize) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    // Each abort sets its own flag first, which is how the checks after the loop tell the causes
    // apart.
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    // Every call's connection has ConnectTimeout to come up: an address that
    // drops packets would otherwise hold the call until the system gives up.
    // Any sign of the request going out ends that wait.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [reply, &notConnected] {
        notConnected = true;
        reply->abort();
    });
    // Upload progress counts only once bytes have gone out; a report of zero at the start does not
    // stop the wait.
    const auto connected = [&connectTimer] { connectTimer.stop(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &connectTimer,
                     [connected](qint64 sent, qint64) {
                         if (sent > 0)
                             connected();
                     });
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, connected);
    QObject::connect(reply, &QNetworkReply::readyRead, &connectTimer, connected);
    if (TimeoutsOfAPI.ConnectTimeout > 0)
        connectTimer.start(TimeoutsOfAPI.ConnectTimeout * 1000);
    bool quitting = false;
    // Without an application object there is no aboutToQuit, and only the reply or the timers end
    // the wait.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, reply, [reply, &quitting] {
            quitting = true;
            reply->abort();
        });
    if (timeoutMs > 0)
        timer.start(timeoutMs);
    // A reply that has already finished skips the loop, whose quit signal would otherwise have
    // been missed.
    if (!reply->isFinished())
        loop.exec();
    // Both timers are stopped so no abort runs after the wait, before the flags are read.
    timer.stop();
    connectTimer.stop();

    // The cause a flag records is reported before the reply's own error, which after an abort
    // would only say that the operation was cancelled.
    if (quitting)
        throw ERtcExecuteError("Приложение завершается");
    if (timedOut)
        throw ERtcExecuteError(
            QStringLiteral("Сервер не ответил за %1 мс").arg(timeoutMs).toStdString());
    if (notConnected)
        throw ERtcExecuteError(QStringLiteral("Нет соединения с сервером за %1 с")
                                   .arg(TimeoutsOfAPI.ConnectTimeout)
                                   .toStdString());
    if (tooLarge)
        throw ERtcExecuteError("Ответ сервера слишком велик");
    // The thread was told to quit (its owner is going away).
    if (!reply->isFinished())
        throw ERtcExecuteError("Запрос прерван");
    // A missing status means no HTTP answer arrived; a 404 or 500 answer is not thrown but
    // returned with its status and body for the caller to judge.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || IsTransportError(reply->error()))
        throw ERtcExecuteError(
            QStringLiteral("Нет ответа сервера: %1").arg(reply->errorString()).toStdString());

    TRtcHttpAnswer answer;
    answer.StatusCode = status.toInt();
    answer.StatusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // The body is read whole; the progress check above has already bounded it by MaxAnswerSize.
    answer.Body = reply->readAll();
    return answer;
}
