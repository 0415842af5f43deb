#pragma once

// A back office on one loopback port for tests and the simulator: the remote
// calls "/$ORVEL_SIGN" (OrvelConnectSign) and "/$ORVEL_CAMERA" (OrvelFile) and
// the websocket "/orvelwebsocket", with answers set per module, a record of
// every request and frame, and the commands the back office pushes.

#include "RtcValue.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// How a module answers the next calls.
struct TFakeAnswer
{
    enum Kind
    {
        Accept,    // record {ServerParamsNG, ClientGUID}
        Exception, // exception value with Text
        Value,     // the given value
        Raw,       // Body sent as it is
        NoAnswer,  // the request is read and never answered
        Status,    // StatusCode with Reason and an empty body
        Reset      // the request is read and the connection reset
    };
    enum FieldForm
    {
        ByteStream,
        ByteArray,
        Null,
        Missing
    };

    Kind kind = Accept;
    QByteArray ServerParamsNG;
    FieldForm ServerParamsForm = ByteStream;
    QString ClientGUID;
    bool WithClientGUID = true;
    QString Text;
    TRtcValue Result;
    QByteArray Body;
    int StatusCode = 200;
    QByteArray Reason = "OK";
    // Answers at the maximum compression (only bodies the rule compresses).
    bool Compress = false;
    // Waits this long before answering.
    int DelayMs = 0;

    static TFakeAnswer accepted(const QByteArray& serverParamsNG, const QString& clientGuid);
    static TFakeAnswer exception(const QString& text);
    static TFakeAnswer value(const TRtcValue& result);
    static TFakeAnswer raw(const QByteArray& body);
    static TFakeAnswer status(int code, const QByteArray& reason);
    static TFakeAnswer noAnswer();
    static TFakeAnswer reset();
};

// One HTTP request as it arrived.
struct TFakeRequest
{
    QByteArray Method;
    QByteArray Path;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray RawBody;
    // The body inflated when it was compressed.
    QByteArray PlainBody;
    bool Compressed = false;
    QList<TRtcValue> Calls;
    QString DecodeError;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

// One websocket message, either way.
struct TFakeFrame
{
    bool FromTerminal = false;
    bool Text = true;
    QByteArray Payload;
    // Frames the message came in (terminal messages only).
    int Fragments = 1;
};

class TFakeBackOffice : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* SignModule = "/$ORVEL_SIGN";
    static constexpr const char* CameraModule = "/$ORVEL_CAMERA";
    static constexpr const char* WebSocketPath = "/orvelwebsocket";

    explicit TFakeBackOffice(QObject* parent = nullptr);
    ~TFakeBackOffice() override;

    // Listens on address:port (port 0: any free port). Again after stop(),
    // listen() with no arguments takes the previous address and port.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    bool restart() { return listen(FAddress, FPort); }
    // Stops listening and drops every connection, the websocket included.
    void stop();
    bool isListening() const;
    QHostAddress address() const { return FAddress; }
    quint16 port() const { return FPort; }
    QString portText() const { return QString::number(FPort); }

    // The answer of a module ("/$ORVEL_SIGN" or "/$ORVEL_CAMERA") from now on.
    void setAnswer(const QByteArray& module, const TFakeAnswer& answer);
    TFakeAnswer answer(const QByteArray& module) const;
    // The sign module accepts the terminal from now on, bound to settingsSet.
    void acceptSigning(const QString& settingsSet = QStringLiteral("1"));
    // Whether the websocket upgrade is granted.
    void setWebSocketAccepted(bool accepted) { FWebSocketAccepted = accepted; }

    const QList<TFakeRequest>& requests() const { return FRequests; }
    // The requests to one path, in order.
    QList<TFakeRequest> requests(const QByteArray& path) const;
    // The calls to the sign module (websocket upgrades and uploads left out).
    QList<TFakeRequest> signCalls() const { return requests(SignModule); }
    const QList<TFakeFrame>& frames() const { return FFrames; }
    // Frames that came from the terminal.
    QList<TFakeFrame> terminalFrames() const;
    void clearRecords();
    int webSocketConnects() const { return FWebSocketConnects; }
    // Connections accepted, and those of them that ended without a byte sent
    // (a connect and reset, as a connection opened for nothing gives).
    int connections() const { return FConnections; }
    int silentConnections() const { return FSilentConnections; }
    bool webSocketOpen() const;

    // Sends a text frame to the terminal.
    bool sendText(const QByteArray& payload);
    // Sends command 1-6 the way the back office writes it: 1 with the receipt
    // escaped once, 4 and 6 with it escaped twice; e-mail and phone with 1
    // and 4.
    bool pushCommand(int number, const QString& receipt = SampleReceipt(0),
                     const QString& email = QString(), const QString& phone = QString());
    static QByteArray CommandText(int number, const QString& receipt = QString(),
                                  const QString& email = QString(),
                                  const QString& phone = QString());
    // Closes the websocket's connection without a closing handshake.
    void dropWebSocket();

    static int SampleReceiptCount();
    // An SVG receipt, 576 units wide, Russian text.
    static QString SampleReceipt(int index);
    // "ServerParamsNG" that a terminal bound to no settings set, or to
    // settingsSet, accepts.
    static QByteArray DefaultServerParams(const QString& settingsSet = QStringLiteral("1"));
    static QString DefaultClientGUID();

Q_SIGNALS:
    void requestReceived(int index);
    void frameReceived(int index);
    void webSocketConnected();
    void webSocketDisconnected();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, TFakeRequest request);
    void writeAnswer(QTcpSocket* socket, int status, const QByteArray& reason,
                     const QByteArray& body);
    QByteArray buildBody(const TFakeAnswer& answer, const TFakeRequest& request) const;
    void onWebSocket();
    void recordFrame(bool fromTerminal, bool text, const QByteArray& payload, int fragments = 1);

    QTcpServer* FServer = nullptr;
    QWebSocketServer* FWsServer = nullptr;
    QPointer<QWebSocket> FWebSocket;
    QHostAddress FAddress = QHostAddress::LocalHost;
    quint16 FPort = 0;
    QHash<QByteArray, TFakeAnswer> FAnswers;
    bool FWebSocketAccepted = true;
    QList<TFakeRequest> FRequests;
    QList<TFakeFrame> FFrames;
    int FWebSocketConnects = 0;
    int FConnections = 0;
    int FSilentConnections = 0;
    int FFragments = 0;
    QList<QPointer<QTcpSocket>> FSockets;
    QHash<QTcpSocket*, bool> FBusy;
};
