#pragma once

// The two support services the log page sends to, played over HTTPS on one
// loopback port for tests and the simulator: the file store's upload
// ("/10435/UploadFileGlobal?filename=…") and the CRM's REST service
// ("/bitrix/tolive/utils/restcenter/"). Each answers a chosen status with an
// empty body (a redirect with its Location), a short text, an endless body,
// one that trickles or one cut short, or never answers; every request is
// recorded.
//
// Its certificate (tls/, self-signed for 127.0.0.1 and localhost) is what a
// client must trust to reach it.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSsl>
#include <QString>

class QSslServer;
class QSslSocket;
class QTcpSocket;

struct TSupportRequest
{
    QByteArray Method;
    // Path and query as sent.
    QByteArray Target;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    QByteArray header(const QByteArray& name) const;
    // The body read as an URL-encoded form, fields in order.
    QList<QPair<QString, QString>> formFields() const;
};

// One member of a zip archive.
struct TZipEntry
{
    QString Name;
    // Compression method as stored (8: deflate).
    int Method = -1;
    QByteArray Data;
};

class TFakeSupport : public QObject
{
    Q_OBJECT
public:
    // The body after the status line and headers.
    enum class TBody
    {
        Empty,
        // A few words of text, whole, with their Content-Length.
        Text,
        // 64 KB chunks for as long as the client reads.
        Endless,
        // One byte every TrickleMs, announced as 1 MB less one byte.
        Trickle,
        // Announced as 100 bytes; the connection closes after 10.
        CutShort
    };
    static constexpr int TrickleMs = 100;

    static constexpr const char* UploadPath = "/10435/UploadFileGlobal";
    static constexpr const char* ChatPath = "/bitrix/tolive/utils/restcenter/";

    explicit TFakeSupport(QObject* parent = nullptr);
    ~TFakeSupport() override;

    // Before listen(): the TLS versions accepted (TLS 1.2 only by default).
    void setProtocol(QSsl::SslProtocol protocol) { FProtocol = protocol; }
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0,
                QString* error = nullptr);
    quint16 port() const { return FPort; }
    // "https://127.0.0.1:<port>".
    QString origin() const;

    void setUploadStatus(int status) { FUploadStatus = status; }
    void setChatStatus(int status) { FChatStatus = status; }
    int uploadStatus() const { return FUploadStatus; }
    int chatStatus() const { return FChatStatus; }
    // The body of the answers to either service.
    void setUploadBody(TBody body) { FUploadBody = body; }
    void setChatBody(TBody body) { FChatBody = body; }
    // Sent as "Location" with a 3xx status.
    void setRedirectLocation(const QByteArray& location) { FLocation = location; }
    // Body bytes written so far, all answers together.
    qint64 bodyBytesSent() const { return FBodyBytesSent; }
    // The status a request to target gets (404 for other paths).
    int statusFor(const QByteArray& target) const;
    // Requests are read and never answered.
    void setSilent(bool silent) { FSilent = silent; }

    const QList<TSupportRequest>& requests() const { return FRequests; }
    // Hands over a recorded request's body and forgets it (for big uploads).
    QByteArray takeBody(int index);
    QList<TSupportRequest> uploads() const;
    QList<TSupportRequest> chats() const;
    // Connections whose TLS handshake failed.
    int handshakeFailures() const { return FHandshakeFailures; }

    static QByteArray CertificatePem();
    static QByteArray KeyPem();
    static bool WriteCertificate(const QString& path, QString* error = nullptr);
    // The members of a zip archive in stored order; empty with *error set
    // when it cannot be read.
    static QList<TZipEntry> ZipEntries(const QByteArray& archive, QString* error = nullptr);

Q_SIGNALS:
    void requestReceived(int index);
    void handshakeFailed();

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, TBody body);

    QSslServer* FServer = nullptr;
    QSsl::SslProtocol FProtocol = QSsl::TlsV1_2;
    quint16 FPort = 0;
    int FUploadStatus = 200;
    int FChatStatus = 200;
    bool FSilent = false;
    TBody FUploadBody = TBody::Empty;
    TBody FChatBody = TBody::Empty;
    QByteArray FLocation;
    qint64 FBodyBytesSent = 0;
    int FHandshakeFailures = 0;
    QList<TSupportRequest> FRequests;
    QList<QPointer<QTcpSocket>> FSockets;
    // What each connection has sent and not yet made a request of, and the
    // size its request waits for.
    QHash<QTcpSocket*, QByteArray> FBuffers;
    QHash<QTcpSocket*, qsizetype> FNeeded;
};
