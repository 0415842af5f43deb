/*
 * Plays two HTTPS support services on one port. listen() builds a QSslServer from the bundled
 * certificate and key, and onConnection() adopts each socket. onReadyRead() collects each socket's
 * bytes in FBuffers and cuts out whole requests by their headers and Content-Length. Each request
 * is recorded, then answered through answer() with the status and body chosen per service, unless
 * the server is silent. The per-socket FBuffers and FNeeded entries live until the socket is
 * destroyed, and setProtocol() only takes effect on the next listen().
 */
#include "FakeSupport.h"

#include <QBuffer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace {

// Reads a file from the Qt resource folder ":/support-tls/"; a missing one stops the process
// through qFatal, so a bad build fails at once instead of serving without a certificate.
QByteArray Resource(const QString& name)
{
    QFile file(QStringLiteral(":/support-tls/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fake support: resource %s missing", qPrintable(name));
    return file.readAll();
}

// The reason phrase for the status line; codes not listed here, 401 and 407 among them, get the
// word "Status".
QByteArray Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Returns the first header whose name matches case-insensitively; an absent header and an empty
// value both give an empty array.
QByteArray TSupportRequest::header(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Each '&'-separated piece is split at its first '='. '+' becomes a space before percent-decoding,
// so "%2B" still yields a plus. "a=1&b" gives ("a","1") and ("b", null string). An empty body
// gives one field with an empty name.
QList<QPair<QString, QString>> TSupportRequest::formFields() const
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray& pair : Body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const auto decode = [](QByteArray part) {
            part.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
        };
        // With no '=', eq is -1 and left(-1) returns the whole piece as the name.
        fields.append({decode(pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
    }
    return fields;
}

TFakeSupport::TFakeSupport(QObject* parent) : QObject(parent) {}

// Only sockets still alive are aborted; the QPointer entries of deleted ones are null.
TFakeSupport::~TFakeSupport()
{
    for (const auto& socket : FSockets)
        if (socket)
            socket->abort();
}

QByteArray TFakeSupport::CertificatePem()
{
    return Resource(QStringLiteral("cert.pem"));
}

QByteArray TFakeSupport::KeyPem()
{
    return Resource(QStringLiteral("key.pem"));
}

// Succeeds only when the whole PEM was written; otherwise *error gets the file's error text.
bool TFakeSupport::WriteCertificate(const QString& path, QString* error)
{
    QFile file(path);
    const QByteArray pem = CertificatePem();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pem) == pem.size())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

QString TFakeSupport::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(FPort);
}

// The previous server is deleted and a fresh one is configured each time, so protocol changes
// apply here and nowhere else. With port 0, FPort takes the port actually chosen.
bool TFakeSupport::listen(const QHostAddress& address, quint16 port, QString* error)
{
    delete FServer;
    FServer = new QSslServer(this);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(QSslCertificate(CertificatePem(), QSsl::Pem));
    ssl.setPrivateKey(QSslKey(KeyPem(), QSsl::Rsa, QSsl::Pem));
    ssl.setProtocol(FProtocol);
    // OpenSSL's default security level forbids anything below TLS 1.2; a
    // server that stands for an old one must drop it to speak TLS 1.0/1.1.
    if (FProtocol != QSsl::TlsV1_2 && FProtocol != QSsl::TlsV1_2OrLater &&
        FProtocol != QSsl::TlsV1_3 && FProtocol != QSsl::TlsV1_3OrLater)
        ssl.setBackendConfigurationOption("CipherString", QByteArray("DEFAULT:@SECLEVEL=0"));
    // Clients are never asked for a certificate.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer->setSslConfiguration(ssl);
    connect(FServer, &QSslServer::pendingConnectionAvailable, this, &TFakeSupport::onConnection);
    // Counts every error the server reports for a socket it has not yet handed over, which is
    // where failed handshakes show up.
    connect(FServer, &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) {
                ++FHandshakeFailures;
                Q_EMIT handshakeFailed();
            });
    if (!FServer->listen(address, port)) {
        if (error)
            *error = FServer->errorString();
        return false;
    }
    FPort = FServer->serverPort();
    return true;
}

// Only targets that start with the upload path followed by '?' count, so the bare path without a
// query is left out; statusFor() applies the same test.
QList<TSupportRequest> TFakeSupport::uploads() const
{
    QList<TSupportRequest> found;
    for (const TSupportRequest& r : FRequests)
        if (r.Target.startsWith(QByteArray(UploadPath) + '?'))
            found.append(r);
    return found;
}

QList<TSupportRequest> TFakeSupport::chats() const
{
    QList<TSupportRequest> found;
    for (const TSupportRequest& r : FRequests)
        if (r.Target == ChatPath)
            found.append(r);
    return found;
}

int TFakeSupport::statusFor(const QByteArray& target) const
{
    if (target.startsWith(QByteArray(UploadPath) + '?'))
        return FUploadStatus;
    return target == ChatPath ? FChatStatus : 404;
}

void TFakeSupport::onConnection()
{
    // Drains every pending connection. disconnected deletes the socket later, and its destruction
    // drops its buffer entries. The direct onReadyRead() call handles bytes that arrived before
    // the signal was connected.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        FSockets.append(socket);
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] {
            FBuffers.remove(socket);
            FNeeded.remove(socket);
        });
        onReadyRead(socket);
    }
}

void TFakeSupport::onReadyRead(QTcpSocket* socket)
{
    // Appended in place and parsed once whole: a large upload arrives in
    // many pieces.
    FBuffers[socket] += socket->readAll();
    // Loops so that one read can yield several requests when the server is silent.
    for (;;) {
        const QByteArray& buffer = FBuffers[socket];
        // Once a request's full size is known, the header search is skipped until that many bytes
        // are buffered.
        if (buffer.size() < FNeeded.value(socket))
            return;
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        TSupportRequest request;
        // Lines are split on '\n' and trimmed, which drops the '\r'. A start line without a target
        // leaves Target empty.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.Method = start.value(0);
        request.Target = start.value(1);
        qsizetype length = 0;
        // Lines without a colon are skipped. The last Content-Length wins, and a non-numeric one
        // reads as 0.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            request.Headers.append(
                {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            if (request.Headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = request.Headers.last().second.toLongLong();
        }
        // For example, headers ending at offset 200 with Content-Length 1000 need 1204 bytes; that
        // size is stored so later reads wait for it.
        if (buffer.size() < end + 4 + length) {
            FNeeded[socket] = end + 4 + length;
            return;
        }
        FNeeded.remove(socket);
        request.Body = buffer.mid(end + 4, length);
        // Only this request's bytes are removed, so the start of a following request stays
        // buffered.
        FBuffers[socket].remove(0, end + 4 + length);

        FRequests.append(request);
        Q_EMIT requestReceived(int(FRequests.size() - 1));
        // Silent mode keeps parsing without answering. Otherwise the loop returns after one
        // answer, and any further buffered request waits for the next readyRead.
        if (FSilent)
            continue;
        const bool upload = request.Target.startsWith(QByteArray(UploadPath) + '?');
        answer(socket, statusFor(request.Target), upload ? FUploadBody : FChatBody);
        return;
    }
}

// An out-of-range index gives an empty array. The record keeps an empty Body, so a second call for
// the same index also gives empty.
QByteArray TFakeSupport::takeBody(int index)
{
    if (index < 0 || index >= FRequests.size())
        return QByteArray();
    return std::exchange(FRequests[index].Body, QByteArray());
}

// The Location header goes only with a 3xx status and only when one was set.
void TFakeSupport::answer(QTcpSocket* socket, int status, TBody body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
    if (status >= 300 && status < 400 && !FLocation.isEmpty())
        head += "Location: " + FLocation + "\r\n";
    // As a real service asks for credentials: the client has none to give.
    if (status == 401)
        head += "WWW-Authenticate: Basic realm=\"support\"\r\n";
    if (status == 407)
        head += "Proxy-Authenticate: Basic realm=\"support\"\r\n";
    switch (body) {
    case TBody::Empty:
        // disconnectFromHost() closes only after the queued answer has been written.
        socket->write(head + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case TBody::Text: {
        // For 404 the text is "status 404: Not Found", 21 bytes.
        const QByteArray text = "status " + QByteArray::number(status) + ": " + Reason(status);
        socket->write(head + "Content-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        // Counts bytes queued for writing, not bytes the client has received.
        FBodyBytesSent += text.size();
        socket->disconnectFromHost();
        return;
    }
    case TBody::Endless: {
        // No length: the body ends when the connection does, which is never.
        socket->write(head + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        const QByteArray chunk(64 * 1024, 'x');
        // What waits, encrypted or not, stays under a few chunks: the body
        // goes as fast as the client reads, no faster.
        auto* ssl = qobject_cast<QSslSocket*>(socket);
        // Refills the socket while plain plus encrypted bytes pending stay under four chunks (256
        // KB). The write signals call it again as the client drains them, and it stops once the
        // socket is no longer connected.
        const auto more = [this, socket, ssl, chunk] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0) <
                       4 * chunk.size()) {
                socket->write(chunk);
                FBodyBytesSent += chunk.size();
            }
        };
        if (ssl)
            connect(ssl, &QSslSocket::encryptedBytesWritten, socket, more);
        else
            connect(socket, &QIODevice::bytesWritten, socket, more);
        more();
        return;
    }
    case TBody::CutShort:
        // The connection ends ten bytes into a body announced as a hundred.
        socket->write(head + "Content-Length: 100\r\nConnection: close\r\n\r\n" +
                      QByteArray(10, 'x'));
        FBodyBytesSent += 10;
        socket->disconnectFromHost();
        return;
    case TBody::Trickle: {
        // The body is announced as 1048575 bytes, but at one byte every 100 ms only about ten
        // bytes go out a second. The timer is a child of the socket and stops with it.
        socket->write(head + "Content-Length: " + QByteArray::number((1 << 20) - 1) +
                      "\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            socket->write("x");
            ++FBodyBytesSent;
        });
        timer->start(TrickleMs);
        return;
    }
    }
}

// An archive that will not open gives an empty list and the QuaZip error code. One unreadable
// member discards every entry read so far. Data is the member's decompressed content, with Method
// as stored.
QList<TZipEntry> TFakeSupport::ZipEntries(const QByteArray& archive, QString* error)
{
    QList<TZipEntry> entries;
    QBuffer buffer;
    buffer.setData(archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        if (error)
            *error = QStringLiteral("not a zip archive (%1)").arg(zip.getZipError());
        return entries;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        QuaZipFile member(&zip);
        if (!member.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("member %1 unreadable").arg(info.name);
            return {};
        }
        entries.append({info.name, info.method, member.readAll()});
        member.close();
    }
    return entries;
}
