#pragma once

// The HTTP client connection of the remote-call layer: the address of a back
// office, the request being sent, and the websocket that a data request can
// open on it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <stdexcept>

class QTcpSocket;
class QTimer;
class QWebSocket;
class TRtcDataRequest;

// A remote call or request that could not be completed (no connection, no
// answer in time, a status other than 200, a body that is not a value).
class ERtcExecuteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The request a connection is about to send.
struct TRtcRequest
{
    QString Method = QStringLiteral("POST");
    // Path as sent on the wire, never percent-encoded ("/$ORVEL_SIGN").
    QString URI;
    bool WSUpgrade = false;
    // Text of the Cookie header; none is sent when empty.
    QString Cookie;
};

// Websocket opcodes as they travel in a frame.
enum TRtcWSOpcode : quint8
{
    wsop_continuation = 0,
    wsop_text = 1,
    wsop_binary = 2,
    wsop_close = 8,
    wsop_ping = 9,
    wsop_pong = 10
};

// The websocket message being delivered to OnWSDataReceived.
struct TRtcWSFrame
{
    // Opcode of the message's first frame.
    quint8 waOpcode = wsop_continuation;
    // Messages are handed over only when whole.
    bool Complete = false;
    QByteArray Payload;
};

// What events and the request hook receive as their Sender.
class TRtcConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    TRtcRequest& Request() { return FRequest; }
    const TRtcRequest& Request() const { return FRequest; }

    // The incoming websocket message; valid inside OnWSDataReceived.
    const TRtcWSFrame& wsFrameIn() const { return FFrameIn; }

    // True when this connection is an open websocket.
    virtual bool isWebSocket() const { return false; }
    // Sends one whole websocket message (a single final frame for small
    // payloads). False unless the websocket is open. A text payload must be
    // UTF-8: the websocket layer refuses other bytes in a text message.
    virtual bool wSend(TRtcWSOpcode opcode, const QByteArray& payload);

protected:
    TRtcRequest FRequest;
    TRtcWSFrame FFrameIn;
};

// Connection time-outs in seconds (0: none). A websocket that has not opened
// within ConnectTimeout + ResponseTimeout is abandoned as failed; a remote
// call fails when its connection is not up within ConnectTimeout, and is
// otherwise bounded by the time-out of its execute.
struct TRtcTimeoutsOfAPI
{
    int ResolveTimeout = 0;
    int ConnectTimeout = 0;
    int SendTimeout = 0;
    int ReceiveTimeout = 0;
    int ResponseTimeout = 0;

    bool operator==(const TRtcTimeoutsOfAPI&) const = default;
};

// Idle time-outs of the connection stages in seconds; -1: that stage has none,
// 0: the default. Carried and copied; the transport has no idle limits.
struct TRtcTimeout
{
    int AfterConnecting = 0;
    int AfterConnect = 0;
    int AfterDataReceived = 0;
    int AfterDataLost = 0;
    int AfterDataSend = 0;
    int AfterDataOut = 0;
    int AfterDataIn = 0;
    int AfterDataSent = 0;

    bool operator==(const TRtcTimeout&) const = default;
};

// ConnectError/ConnectFail: a websocket request whose connection fails or is
// refused is tried again after WSReconnectDelayMs until it opens or is
// skipped. ConnectLost is carried: a lost websocket is reported through
// OnWSDisconnect and requested again by its owner.
struct TRtcReconnectOn
{
    bool ConnectError = false;
    bool ConnectFail = false;
    bool ConnectLost = false;
};

// Status line and body of one HTTP answer.
struct TRtcHttpAnswer
{
    int StatusCode = 0;
    QByteArray StatusText;
    QByteArray Body;
};

class TRtcHttpClient : public TRtcConnection
{
    Q_OBJECT
public:
    explicit TRtcHttpClient(QObject* owner = nullptr);
    ~TRtcHttpClient() override;

    QString ServerAddr;
    QString ServerPort;
    // A posted request or call connects by itself.
    bool AutoConnect = false;
    // Kept for the settings' sake: events always arrive on the thread that
    // owns the client, through Qt's asynchronous sockets.
    bool MultiThreaded = false;
    TRtcReconnectOn ReconnectOn;
    TRtcTimeoutsOfAPI TimeoutsOfAPI;
    TRtcTimeout Timeout;

    // Connected to ServerAddr:ServerPort (a plain connection or the websocket).
    bool isConnected() const;
    bool isWebSocket() const override;
    bool wSend(TRtcWSOpcode opcode, const QByteArray& payload) override;

    // Opens the connection unless it is already open or a websocket is on its
    // way up (or Force). A plain connection is opened from the event loop, and
    // not at all when a websocket is requested or the requests are cancelled
    // before.
    void Connect(bool Force = false);
    // Forgets a posted websocket request that has not opened yet (and its
    // retries).
    void SkipRequests();
    // Stops whatever the connection carries: an open websocket is closed
    // (OnWSDisconnect follows at once) and a plain connection dropped.
    void CancelRequests();

    // Sends one HTTP request to ServerAddr:ServerPort and waits for its answer
    // on the calling thread (any thread; the UI thread keeps its events
    // flowing). The connection must be up within TimeoutsOfAPI.ConnectTimeout;
    // timeoutMs (the whole exchange) <= 0 waits until the connection ends; the
    // application's aboutToQuit ends the wait too. Throws ERtcExecuteError when
    // no complete answer arrives. The answer's status is returned as it came.
    TRtcHttpAnswer ExchangeBlocking(const TRtcRequest& request, const QByteArray& body,
                                    int timeoutMs) const;

    // Largest answer body accepted before the exchange is abandoned: an
    // answer inflates to at most 16 MB (RTC_MAX_INFLATED_SIZE), and its
    // compressed form is only a little longer in the worst case.
    static constexpr qint64 MaxAnswerSize = 17ll * 1024 * 1024;
    // Largest incoming websocket message (receipts are a few hundred KB); a
    // bigger one closes the websocket before it is buffered whole.
    static constexpr qint64 MaxWSMessageSize = 16ll * 1024 * 1024;
    // Pause before a failed websocket connection is tried again.
    static constexpr int WSReconnectDelayMs = 1000;

private:
    friend class TRtcDataRequest;
    void PostDataRequest(TRtcDataRequest* request);
    void EnsureTimers();
    void StartWebSocket();
    void DropWebSocket(bool notify);
    void WebSocketFailed();
    void DropPlainConnection();
    void OpenPlainConnection(quint16 port);

    QPointer<TRtcDataRequest> FActiveRequest;
    QWebSocket* FWebSocket = nullptr;
    bool FWebSocketOpen = false;
    QTimer* FRetryTimer = nullptr;
    QTimer* FConnectTimer = nullptr;
    QTcpSocket* FPlain = nullptr;
    // Connect asked for a plain connection that the event loop opens next.
    bool FPlainWanted = false;
};
