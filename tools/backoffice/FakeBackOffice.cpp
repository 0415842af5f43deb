/*
 * Plays the back office on one TCP port: HTTP requests are parsed by hand, their RTC bodies are
 * decoded, and each is answered according to a per-path table of TFakeAnswer values. A websocket
 * upgrade on WebSocketPath is passed to a QWebSocketServer, which keeps one current websocket for
 * pushing JSON commands to the terminal. Every request and every websocket message, in either
 * direction, is appended to FRequests or FFrames, and the requestReceived and frameReceived
 * signals carry the new entry's index into that list. FBusy marks sockets whose answer is still
 * pending, either held forever or delayed, so that onReadyRead stops reading further requests from
 * them until the answer is written.
 */
#include "FakeBackOffice.h"

#include "RtcCodec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>

namespace {

// A request head larger than this is not from the terminal.
constexpr qsizetype MaxHeadSize = 64 * 1024;
// A Content-Length above this, or one that is negative or not a number, aborts the connection
// without an answer.
constexpr qint64 MaxBodySize = 64ll * 1024 * 1024;

// Qt resource paths; SampleReceiptCount and SampleReceipt both index this table.
const char* const ReceiptFiles[] = {":/receipts/receipt-order.svg", ":/receipts/receipt-issue.svg",
                                    ":/receipts/receipt-demo.svg"};

// A JSON string literal (quotes included) as the back office writes one.
QByteArray JsonString(const QString& text)
{
    // Wrapping the text in a one-element array and writing it compact gives ["..."]; dropping the
    // first and last byte leaves the quoted and escaped string, so a"b becomes "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The function the first RTC call must name on each module path. Any other path gets an empty
// name, so a decoded call there is answered with the "not found" exception unless it has an empty
// name too.
QByteArray ExpectedFunction(const QByteArray& path)
{
    if (path == TFakeBackOffice::SignModule)
        return "OrvelConnectSign";
    if (path == TFakeBackOffice::CameraModule)
        return "OrvelFile";
    return {};
}

} // namespace

// Each factory sets kind and only the fields that kind uses; DelayMs, Compress, ServerParamsForm
// and WithClientGUID keep their defaults unless the caller changes them afterwards.
TFakeAnswer TFakeAnswer::accepted(const QByteArray& serverParamsNG, const QString& clientGuid)
{
    TFakeAnswer a;
    a.kind = Accept;
    a.ServerParamsNG = serverParamsNG;
    a.ClientGUID = clientGuid;
    return a;
}

TFakeAnswer TFakeAnswer::exception(const QString& text)
{
    TFakeAnswer a;
    a.kind = Exception;
    a.Text = text;
    return a;
}

TFakeAnswer TFakeAnswer::value(const TRtcValue& result)
{
    TFakeAnswer a;
    a.kind = Value;
    a.Result = result;
    return a;
}

TFakeAnswer TFakeAnswer::raw(const QByteArray& body)
{
    TFakeAnswer a;
    a.kind = Raw;
    a.Body = body;
    return a;
}

TFakeAnswer TFakeAnswer::status(int code, const QByteArray& reason)
{
    TFakeAnswer a;
    a.kind = Status;
    a.StatusCode = code;
    a.Reason = reason;
    return a;
}

TFakeAnswer TFakeAnswer::noAnswer()
{
    TFakeAnswer a;
    a.kind = NoAnswer;
    return a;
}

TFakeAnswer TFakeAnswer::reset()
{
    TFakeAnswer a;
    a.kind = Reset;
    return a;
}

// Header names match without regard to case. hasHeader is needed because header returns an empty
// value both for a missing header and for an empty one.
bool TFakeRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray TFakeRequest::header(const QByteArray& name) const
{
    // With duplicate headers, the first one wins.
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// By default the sign module accepts pairing with the default server parameters and GUID, and the
// camera module answers true. A path with no entry in FAnswers is aborted in handleRequest without
// any answer.
TFakeBackOffice::TFakeBackOffice(QObject* parent) : QObject(parent)
{
    FServer = new QTcpServer(this);
    connect(FServer, &QTcpServer::newConnection, this, &TFakeBackOffice::onNewConnection);
    FWsServer = new QWebSocketServer(QStringLiteral("FakeBackOffice"),
                                     QWebSocketServer::NonSecureMode, this);
    connect(FWsServer, &QWebSocketServer::newConnection, this, &TFakeBackOffice::onWebSocket);
    acceptSigning();
    FAnswers.insert(CameraModule, TFakeAnswer::value(TRtcValue::fromBoolean(true)));
}

TFakeBackOffice::~TFakeBackOffice()
{
    stop();
}

QByteArray TFakeBackOffice::DefaultServerParams(const QString& settingsSet)
{
    // The members in the back office's order; non-ASCII as \uXXXX, so that the
    // text survives being read one byte per character.
    const QString text =
        QStringLiteral("{\"LocalOptions\":%1,\"ArmType\":%2,\"Cookies\":\"orvel=fake\","
                       "\"UserName\":%3,\"TimeStart\":\"12.12.2026 09:00:00\"}")
            .arg(QString::fromUtf8(JsonString(settingsSet)), QStringLiteral("\"Приёмщик\""),
                 QStringLiteral("\"Администратор\""));
    QByteArray ascii;
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            ascii += char(c.unicode());
        else
            ascii += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return ascii;
}

QString TFakeBackOffice::DefaultClientGUID()
{
    return QStringLiteral("{6F1C2B8E-1D2A-4C57-9E3B-0A5D7F2C9B11}");
}

int TFakeBackOffice::SampleReceiptCount()
{
    return int(std::size(ReceiptFiles));
}

QString TFakeBackOffice::SampleReceipt(int index)
{
    // An index out of range is clamped, so 5 reads the last file and -1 the first; a resource that
    // cannot be opened gives an empty receipt.
    QFile file(QString::fromLatin1(ReceiptFiles[qBound(0, index, SampleReceiptCount() - 1)]));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool TFakeBackOffice::listen(const QHostAddress& address, quint16 port)
{
    return listen(address, port, nullptr);
}

// Any earlier listener is closed first, so calling this again moves the server. FPort is read back
// from the server, so passing port 0 records the port that was actually opened; error may be null.
bool TFakeBackOffice::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (FServer->isListening())
        FServer->close();
    if (!FServer->listen(address, port)) {
        if (error)
            *error = FServer->errorString();
        return false;
    }
    FAddress = address;
    FPort = FServer->serverPort();
    return true;
}

void TFakeBackOffice::stop()
{
    // Listening stops first, so no new connection arrives while the open ones are torn down. Raw
    // sockets already deleted show up as null QPointers and are skipped. The recorded requests and
    // frames are kept; clearRecords drops them.
    FServer->close();
    dropWebSocket();
    for (const QPointer<QTcpSocket>& socket : std::as_const(FSockets))
        if (socket)
            socket->abort();
    FSockets.clear();
    FBusy.clear();
}

bool TFakeBackOffice::isListening() const
{
    return FServer->isListening();
}

void TFakeBackOffice::setAnswer(const QByteArray& module, const TFakeAnswer& answer)
{
    FAnswers.insert(module, answer);
}

void TFakeBackOffice::acceptSigning(const QString& settingsSet)
{
    setAnswer(SignModule,
              TFakeAnswer::accepted(DefaultServerParams(settingsSet), DefaultClientGUID()));
}

TFakeAnswer TFakeBackOffice::answer(const QByteArray& module) const
{
    return FAnswers.value(module);
}

QList<TFakeRequest> TFakeBackOffice::requests(const QByteArray& path) const
{
    QList<TFakeRequest> result;
    // The path must match exactly, query included.
    for (const TFakeRequest& request : FRequests)
        if (request.Path == path)
            result.append(request);
    return result;
}

QList<TFakeFrame> TFakeBackOffice::terminalFrames() const
{
    QList<TFakeFrame> result;
    for (const TFakeFrame& frame : FFrames)
        if (frame.FromTerminal)
            result.append(frame);
    return result;
}

void TFakeBackOffice::clearRecords()
{
    FRequests.clear();
    FFrames.clear();
}

bool TFakeBackOffice::webSocketOpen() const
{
    // A websocket that is still set but no longer connected counts as closed, so commands are not
    // sent into a dying socket.
    return FWebSocket && FWebSocket->state() == QAbstractSocket::ConnectedState;
}

void TFakeBackOffice::onNewConnection()
{
    // The loop takes every pending connection, since a single newConnection signal may stand for
    // several.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        FSockets.append(socket);
        ++FConnections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A connection counts as silent when it closes without ever having reached onReadyRead
            // and with nothing left unread, such as a bare connect-and-close probe.
            if (socket->bytesAvailable() == 0 && !socket->property("orvelSpoke").toBool())
                ++FSilentConnections;
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket deletes itself on disconnect; removing it from FBusy on destruction keeps a
        // stale pointer from marking a later socket at the same address as busy.
        connect(socket, &QObject::destroyed, this, [this, socket] { FBusy.remove(socket); });
        // Bytes that arrived before readyRead was connected would not signal again, so they are
        // handled here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void TFakeBackOffice::onReadyRead(QTcpSocket* socket)
{
    // Marks the connection as having spoken, so its later close is not counted as silent.
    socket->setProperty("orvelSpoke", true);
    // The loop handles several requests sent back to back in one buffer, and stops once an answer
    // is pending or the next request is not complete.
    while (!FBusy.value(socket)) {
        // Peek, so that an upgrade request stays unread for the websocket server.
        const QByteArray data = socket->peek(MaxHeadSize + 4);
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // Without a terminator, waiting is allowed only while the head could still fit; past
            // MaxHeadSize the connection is aborted.
            if (data.size() > MaxHeadSize)
                socket->abort();
            return;
        }
        // The split is on '\n' alone; trimming each line removes the '\r' before it.
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // The request line must have exactly three parts: method, target and version. A path
        // containing a space, or a missing version, aborts the connection.
        if (requestLine.size() != 3) {
            socket->abort();
            return;
        }
        TFakeRequest request;
        request.Method = requestLine[0];
        request.Path = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line with no colon, or with nothing before it, is skipped rather than rejected.
            if (colon > 0)
                request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        // Connection is searched as a substring because it may list several tokens, such as
        // "keep-alive, Upgrade".
        const bool upgrade =
            request.header("Connection").toLower().contains("upgrade") &&
            request.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
        if (upgrade) {
            // The upgrade is recorded before it is checked, so refused upgrades also show up in
            // the log.
            FRequests.append(request);
            Q_EMIT requestReceived(int(FRequests.size() - 1));
            if (request.Path != WebSocketPath || !FWebSocketAccepted) {
                writeAnswer(socket, 404, "Not Found", {});
                socket->disconnectFromHost();
                return;
            }
            // Dropping this object's connections removes the readyRead, disconnected and destroyed
            // handlers, and removing the socket from FSockets keeps stop from aborting it. The
            // upgrade request, only peeked at above, is still unread for the websocket server to
            // parse.
            socket->disconnect(this);
            FSockets.removeAll(socket);
            FWsServer->handleConnection(socket);
            return;
        }

        bool ok = true;
        // A request without Content-Length is taken to have an empty body.
        const qint64 length = request.hasHeader("Content-Length")
                                  ? request.header("Content-Length").toLongLong(&ok)
                                  : 0;
        if (!ok || length < 0 || length > MaxBodySize) {
            socket->abort();
            return;
        }
        // The body must have arrived in full; otherwise everything stays unread until the next
        // readyRead. For example, with headEnd at 96 and a length of 20, the socket needs 120
        // bytes.
        if (socket->bytesAvailable() < headEnd + 4 + length)
            return;
        socket->skip(headEnd + 4);
        request.RawBody = socket->read(length);
        handleRequest(socket, request);
    }
}

void TFakeBackOffice::handleRequest(QTcpSocket* socket, TFakeRequest request)
{
    // A body ending in a NUL byte is recorded as compressed. RPC calls are decoded only when the
    // body could be read, and any error from either step ends up in DecodeError.
    request.Compressed = request.RawBody.endsWith('\0');
    const bool inflated =
        RtcUncompressBody(request.RawBody, request.PlainBody, &request.DecodeError);
    if (inflated)
        RtcDecodeAll(request.PlainBody, request.Calls, &request.DecodeError);
    // Recording happens before any check, so even requests that are then aborted or rejected
    // appear in FRequests.
    FRequests.append(request);
    const int index = int(FRequests.size() - 1);
    Q_EMIT requestReceived(index);

    // The server module's own checks come first, as the back office makes them.
    const QByteArray type = request.header("Content-Type");
    if (!FAnswers.contains(request.Path)) {
        socket->abort();
        return;
    }
    // A missing Content-Type is accepted; a present one must contain "RTC" in any case.
    if (!type.isEmpty() && !type.toUpper().contains("RTC")) {
        writeAnswer(socket, 404, "Data Format not supported.", {});
        return;
    }
    if (request.RawBody.isEmpty()) {
        writeAnswer(socket, 404, "Bad Request.", {});
        return;
    }
    // A body that could not be unpacked gets 409, while one that unpacked but did not decode still
    // gets a 200 answer carrying an RTC exception from buildBody.
    if (!inflated) {
        writeAnswer(socket, 409, "Decompression error.", {});
        return;
    }

    const TFakeAnswer answer = FAnswers.value(request.Path);
    // The socket stays busy for as long as it is open, so no answer is ever written and no further
    // request on it is read.
    if (answer.kind == TFakeAnswer::NoAnswer) {
        FBusy.insert(socket, true);
        return;
    }
    if (answer.kind == TFakeAnswer::Reset) {
        // No lingering: the terminal sees a reset, not an orderly close.
        const linger now{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof(now));
        socket->abort();
        return;
    }
    // A Status answer sends its own code and reason with an empty body; every other kind is a 200
    // OK with the built body.
    const QByteArray body =
        answer.kind == TFakeAnswer::Status ? QByteArray() : buildBody(answer, request);
    const int status = answer.kind == TFakeAnswer::Status ? answer.StatusCode : 200;
    const QByteArray reason = answer.kind == TFakeAnswer::Status ? answer.Reason : "OK";
    if (answer.DelayMs <= 0) {
        writeAnswer(socket, status, reason, body);
        return;
    }
    // The socket counts as busy during the delay, so requests arriving meanwhile are left unread.
    // The QPointer guard lets the timer skip a socket that was closed and deleted in between.
    FBusy.insert(socket, true);
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(answer.DelayMs, this, [this, guard, status, reason, body] {
        if (!guard)
            return;
        FBusy.remove(guard);
        writeAnswer(guard, status, reason, body);
        // Data that arrived during the delay raised readyRead while the socket was busy and was
        // left unread, so it is handled here.
        if (guard->bytesAvailable() > 0)
            onReadyRead(guard);
    });
}

QByteArray TFakeBackOffice::buildBody(const TFakeAnswer& answer, const TFakeRequest& request) const
{
    // A Raw body goes out byte for byte, without encoding or compression.
    if (answer.kind == TFakeAnswer::Raw)
        return answer.Body;
    const QByteArray expected = ExpectedFunction(request.Path);
    TRtcValue result;
    // Malformed requests are answered first, in this order: an unreadable body or no calls gives
    // -32700, and a first call naming the wrong function gives -32601. Only after that does the
    // configured answer kind apply.
    if (!request.DecodeError.isEmpty() || request.Calls.isEmpty()) {
        result =
            TRtcValue::fromException(QStringLiteral("Object type specifier not found."), -32700);
    } else if (!request.Calls.first().isFunction() ||
               request.Calls.first().functionName().compare(QString::fromLatin1(expected),
                                                            Qt::CaseInsensitive) != 0) {
        result = TRtcValue::fromException(
            QStringLiteral("Function '%1' not found.").arg(request.Calls.first().functionName()),
            -32601);
    } else if (answer.kind == TFakeAnswer::Exception) {
        result = TRtcValue::fromExceptionText(answer.Text);
    } else if (answer.kind == TFakeAnswer::Value) {
        result = answer.Result;
    } else {
        TRtcRecord record;
        // Missing leaves ServerParamsNG out of the record entirely, while Null keeps the member
        // with an empty value.
        switch (answer.ServerParamsForm) {
        case TFakeAnswer::ByteStream:
            record.set(QStringLiteral("ServerParamsNG"),
                       TRtcValue::fromByteStream(answer.ServerParamsNG));
            break;
        case TFakeAnswer::ByteArray:
            record.set(QStringLiteral("ServerParamsNG"),
                       TRtcValue::fromByteArray(answer.ServerParamsNG));
            break;
        case TFakeAnswer::Null:
            record.set(QStringLiteral("ServerParamsNG"), TRtcValue());
            break;
        case TFakeAnswer::Missing:
            break;
        }
        if (answer.WithClientGUID)
            record.set(QStringLiteral("ClientGUID"), TRtcValue::fromString(answer.ClientGUID));
        result = TRtcValue::fromRecord(record);
    }
    const QByteArray plain = RtcEncode(result);
    // Compression depends only on the answer's Compress flag, not on whether the request itself
    // was compressed.
    return answer.Compress ? RtcCompressBody(plain, cMax) : plain;
}

void TFakeBackOffice::writeAnswer(QTcpSocket* socket, int status, const QByteArray& reason,
                                  const QByteArray& body)
{
    // The head has only the status line and Content-Length; with no Connection header the socket
    // stays open for the terminal's next request.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
}

void TFakeBackOffice::onWebSocket()
{
    while (QWebSocket* ws = FWsServer->nextPendingConnection()) {
        // Only one websocket is kept. A newer one replaces the current one, which is first cut off
        // from this object so that aborting it does not emit webSocketDisconnected.
        if (FWebSocket) {
            FWebSocket->disconnect(this);
            FWebSocket->abort();
            FWebSocket->deleteLater();
        }
        FWebSocket = ws;
        // A message goes as one frame, as the back office writes it. Split at
        // Qt's default 512 KB, a long receipt's frames can end inside a
        // Cyrillic letter, which the terminal's Qt 6.4 reader refuses (close
        // 1007) although RFC 6455 allows it.
        ws->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
        ++FWebSocketConnects;
        // FFragments counts the frames of the message now arriving; it restarts at 0 for each
        // connection and is taken back to 0 as each complete message is recorded, so every
        // recorded message carries its own frame count.
        FFragments = 0;
        connect(ws, &QWebSocket::textFrameReceived, this, [this] { ++FFragments; });
        connect(ws, &QWebSocket::binaryFrameReceived, this, [this] { ++FFragments; });
        connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            recordFrame(true, true, text.toUtf8(), std::exchange(FFragments, 0));
        });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
            recordFrame(true, false, data, std::exchange(FFragments, 0));
        });
        // Only the current websocket clears FWebSocket and signals; a replaced one is merely
        // deleted.
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            ws->deleteLater();
            if (FWebSocket == ws) {
                FWebSocket = nullptr;
                Q_EMIT webSocketDisconnected();
            }
        });
        Q_EMIT webSocketConnected();
    }
}

void TFakeBackOffice::recordFrame(bool fromTerminal, bool text, const QByteArray& payload,
                                  int fragments)
{
    // The signal carries the index of the new frame, for both directions.
    FFrames.append(TFakeFrame{fromTerminal, text, payload, fragments});
    Q_EMIT frameReceived(int(FFrames.size() - 1));
}

bool TFakeBackOffice::sendText(const QByteArray& payload)
{
    // Nothing is sent or recorded when there is no connected websocket; the caller learns this
    // from the false return.
    if (!webSocketOpen())
        return false;
    FWebSocket->sendTextMessage(QString::fromUtf8(payload));
    recordFrame(false, true, payload);
    return true;
}

QByteArray TFakeBackOffice::CommandText(int number, const QString& receipt, const QString& email,
                                        const QString& phone)
{
    // Commands 1, 4 and 6 carry a receipt, 1 and 4 also an e-mail and a phone number, and any
    // other number sends command_number alone; command 2, for example, gives {"command_number":2}.
    QByteArray text = "{\"command_number\":" + QByteArray::number(number);
    if (number == 1 || number == 4 || number == 6) {
        QByteArray value = JsonString(receipt);
        // For commands 4 and 6 the receipt is escaped a second time, so a"b goes out as "a\\\"b"
        // instead of "a\"b".
        if (number != 1) {
            // Escaped twice: the decoded member is itself the inside of a string.
            value = JsonString(QString::fromUtf8(value.mid(1, value.size() - 2)));
        }
        text += ",\"receipt\":" + value;
    }
    if (number == 1 || number == 4)
        text += ",\"email\":" + JsonString(email) + ",\"phone\":" + JsonString(phone);
    return text + '}';
}

bool TFakeBackOffice::pushCommand(int number, const QString& receipt, const QString& email,
                                  const QString& phone)
{
    return sendText(CommandText(number, receipt, email, phone));
}

void TFakeBackOffice::dropWebSocket()
{
    if (!FWebSocket)
        return;
    QWebSocket* ws = FWebSocket;
    // FWebSocket is cleared and this object's handlers are removed before the abort, so the
    // disconnected handler cannot fire; webSocketDisconnected is emitted here once instead.
    FWebSocket = nullptr;
    ws->disconnect(this);
    ws->abort();
    ws->deleteLater();
    Q_EMIT webSocketDisconnected();
}
