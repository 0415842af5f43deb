#include "SupportLogSend.h"

#include "HandlerBoundary.h"
#include "RegularFile.h"
#include "main.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#ifndef ORVEL_SUPPORT_FILES_HOST
#define ORVEL_SUPPORT_FILES_HOST "https://orvel-files.example"
#endif
#ifndef ORVEL_SUPPORT_CRM_HOST
#define ORVEL_SUPPORT_CRM_HOST "https://orvel-crm.example"
#endif
#ifndef ORVEL_SUPPORT_EXTRA_CA
#define ORVEL_SUPPORT_EXTRA_CA ""
#endif

namespace {

const QString LogFileName = QStringLiteral("DOviza.log");
const QString PartSuffix = QStringLiteral(".part");
const QString UploadPath = QStringLiteral("/10435/UploadFileGlobal?filename=%1");
const QString DownloadPath = QStringLiteral("/10435/DownloadFileGlobal?filename=%1");
const QString ChatPath = QStringLiteral("/bitrix/tolive/utils/restcenter/");
const QString ChatSecret = QStringLiteral("20613857qwrt09");
const QString ChatCommand = QStringLiteral("SEND_CHAT_MESSAGE_V3");
const int ChatId = 14426;
const QString UploadStatusText =
    QStringLiteral("Ошибка отправки архива на демостенд. Статус отправке=%1");
const QString ChatStatusText =
    QStringLiteral("Ошибка отправки сообщения в Битрикс. Статус отправки=%1");

QString Quoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

void LogSkipped(const QString& path)
{
    AddLog(QStringLiteral("Отправка лога: %1 не обычный файл, не отправлен").arg(Quoted(path)));
}

// The archives sends made, with or without the suffix of one being written.
bool IsOwnArchive(const QString& name)
{
    return TSupportLogSend::IsArchiveName(name) ||
           (name.endsWith(PartSuffix) &&
            TSupportLogSend::IsArchiveName(name.chopped(PartSuffix.size())));
}

// Every regular file under folder (subfolders included) by its "/" path
// relative to it. Links are neither listed nor followed, FIFOs, sockets and
// devices are left out, and so are the send's own archives in the folder.
QStringList ListFiles(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            continue;
        if (info.isSymLink() || !info.isFile()) {
            LogSkipped(path);
            continue;
        }
        const QString name = root.relativeFilePath(path);
        if (!name.contains(QLatin1Char('/')) && IsOwnArchive(name))
            continue;
        files.append(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Archives earlier sends left in folder (their upload got no answer), oldest
// first; links and the like are no archives of ours.
QStringList KeptArchives(const QString& folder, const QString& except)
{
    QFileInfoList found;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
        if (info.isFile() && !info.isSymLink() && info.fileName() != except &&
            TSupportLogSend::IsArchiveName(info.fileName()))
            found.append(info);
    std::sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    QStringList names;
    for (const QFileInfo& info : found)
        names.append(info.fileName());
    return names;
}

// Zips folder's files into archivePath with deflate, reading each as a
// stream; the error text, or empty.
QString ZipFiles(const QString& folder, const QStringList& files, const QString& archivePath)
{
    const QString failed = QStringLiteral("Не удалось создать архив %1: ").arg(Quoted(archivePath));
    QuaZip zip(archivePath);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return failed + QStringLiteral("код ошибки %1").arg(zip.getZipError());
    for (const QString& name : files) {
        const QString path = folder + name;
        QFile in;
        const TRegularOpenResult opened =
            OpenRegularFile(in, path, QIODevice::ReadOnly, TLinks::Refuse);
        switch (opened.Status) {
        case TRegularOpen::Opened:
            break;
        case TRegularOpen::NotRegular:
            // Replaced since it was listed.
            LogSkipped(path);
            continue;
        case TRegularOpen::Failed:
            return failed +
                   QStringLiteral("файл %1 не прочитан (%2)").arg(Quoted(path), opened.Reason());
        }
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(name, path), nullptr, 0, Z_DEFLATED,
                      Z_DEFAULT_COMPRESSION))
            return failed + QStringLiteral("код ошибки %1").arg(out.getZipError());
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                return failed + QStringLiteral("файл %1 не прочитан (%2)")
                                    .arg(Quoted(path), in.errorString());
            if (chunk.isEmpty())
                break;
            if (out.write(chunk) != chunk.size())
                return failed + QStringLiteral("код ошибки %1").arg(out.getZipError());
        }
        out.close();
        if (out.getZipError() != ZIP_OK)
            return failed + QStringLiteral("код ошибки %1").arg(out.getZipError());
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        return failed + QStringLiteral("код ошибки %1").arg(zip.getZipError());
    return QString();
}

// Seconds for a message, rounded.
int Seconds(qint64 ms)
{
    return int(std::max<qint64>(1, (ms + 500) / 1000));
}

// What went wrong with the secure connection, in Russian; empty when unknown.
QString SecureReason(const QList<QSslError>& errors, const QString& libraryText)
{
    QStringList reasons;
    for (const QSslError& e : errors) {
        QString reason;
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            reason = QStringLiteral("сертификат сервера выдан для другого имени");
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
            reason = QStringLiteral("сертификат сервера не заверен доверенным центром");
            break;
        case QSslError::CertificateExpired:
            reason = QStringLiteral("срок действия сертификата сервера истёк");
            break;
        case QSslError::CertificateNotYetValid:
            reason = QStringLiteral("срок действия сертификата сервера ещё не начался");
            break;
        case QSslError::CertificateRevoked:
            reason = QStringLiteral("сертификат сервера отозван");
            break;
        default:
            reason = QStringLiteral("сертификат сервера не прошёл проверку");
            break;
        }
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    if (!reasons.isEmpty())
        return reasons.join(QStringLiteral("; "));
    const QString text = libraryText.toLower();
    if (text.contains(QLatin1String("protocol version")) ||
        text.contains(QLatin1String("unsupported protocol")) ||
        text.contains(QLatin1String("version too low")) ||
        text.contains(QLatin1String("no protocols available")))
        return QStringLiteral("сервер не поддерживает TLS 1.2 или новее");
    return QString();
}

// Why a request ended without an answer, for the message box.
QString NoAnswerReason(const QNetworkReply* reply, const QString& host, int timeoutMs,
                       const QList<QSslError>& sslErrors)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("сервер %1 отказал в соединении").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("сервер %1 не найден").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("сервер %1 закрыл соединение").arg(host);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // Nothing else cancels a request: it is the time-out of silence.
        return QStringLiteral("сервер %1 не ответил за %2 с").arg(host).arg(Seconds(timeoutMs));
    default:
        break;
    }
    const QString secure = SecureReason(sslErrors, reply->errorString());
    if (reply->error() == QNetworkReply::SslHandshakeFailedError || !secure.isEmpty())
        return QStringLiteral("не удалось установить защищённое соединение с %1%2 (%3)")
            .arg(host, secure.isEmpty() ? QString() : QStringLiteral(": ") + secure,
                 reply->errorString());
    return QStringLiteral("ошибка соединения с %1 (%2)").arg(host, reply->errorString());
}

} // namespace

struct TSupportLogSend::TPrepared
{
    QString Error;
    QString Folder;
    // This send's archive first, then the kept ones, oldest first.
    QStringList Archives;
    QList<QSslCertificate> ExtraCa;
};

TSupportLogSend::TSupportLogSend(QObject* parent)
    : QObject(parent), FFolder(DefaultFolder()),
      FFilesHost(QStringLiteral(ORVEL_SUPPORT_FILES_HOST)),
      FCrmHost(QStringLiteral(ORVEL_SUPPORT_CRM_HOST)),
      FExtraCaFile(QStringLiteral(ORVEL_SUPPORT_EXTRA_CA))
{}

TSupportLogSend::~TSupportLogSend()
{
    // A request cut short by the going client reports nothing and starts
    // nothing; the device it reads is still there while it goes.
    FFinished = true;
    delete FClient;
}

QString TSupportLogSend::DefaultFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Logs");
}

bool TSupportLogSend::IsArchiveName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^LogZAzuz_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.zip$"));
    return pattern.match(name).hasMatch();
}

QSslConfiguration TSupportLogSend::SslConfiguration(const QList<QSslCertificate>& extraCa)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    // Setting CAs stops the on-demand load of the system's: name them too.
    if (!extraCa.isEmpty())
        ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCa);
    return ssl;
}

QString TSupportLogSend::ChatMessage(const QString& connectionInfo, const QStringList& archiveLinks)
{
    QString message = QStringLiteral("Логи Орвел Подпись[br]") + connectionInfo;
    for (const QString& link : archiveLinks)
        message += QStringLiteral("[br][URL=%1]Логи программы[/URL]").arg(link);
    return message;
}

QByteArray TSupportLogSend::ChatPayload(const QString& message)
{
    // QJsonObject writes members sorted by name, which is the order the
    // service reads: "CHAT", then "MESSAGE".
    QJsonObject payload;
    payload.insert(QStringLiteral("CHAT"), ChatId);
    payload.insert(QStringLiteral("MESSAGE"), message);
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

QByteArray TSupportLogSend::FormEncode(const QString& value)
{
    QByteArray encoded = value.toUtf8().toPercentEncoding(" ");
    encoded.replace(' ', '+');
    return encoded;
}

QByteArray TSupportLogSend::ChatForm(const QString& message)
{
    return "SECRET=" + FormEncode(ChatSecret) + "&COMMAND=" + FormEncode(ChatCommand) +
           "&PAYLOAD=" + FormEncode(QString::fromUtf8(ChatPayload(message)));
}

TSupportLogSend::TPrepared TSupportLogSend::Prepare(const QString& folderPath,
                                                    const QStringList& memoLines,
                                                    const QString& extraCaFile)
{
    TPrepared result;
    try {
        // Missing parents are made too.
        const QString folder = QDir::cleanPath(folderPath) + QLatin1Char('/');
        result.Folder = folder;
        if (!QDir().mkpath(folder)) {
            result.Error =
                QStringLiteral("Не удалось создать папку %1").arg(Quoted(QDir::cleanPath(folder)));
            return result;
        }

        // The memo's lines, each ended by CR LF. UTF-8: there is no ANSI code
        // page to write in here. A link or FIFO in the log's place goes first:
        // writing through it would reach another file or wait for a reader.
        const QString logPath = folder + LogFileName;
        const QFileInfo existing(logPath);
        if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
            QFile::remove(logPath);
        QByteArray text;
        for (const QString& line : memoLines)
            text += line.toUtf8() + "\r\n";
        {
            QFile log;
            const TRegularOpenResult opened =
                OpenRegularFile(log, logPath, QIODevice::WriteOnly, TLinks::Refuse);
            QString error = opened.Reason();
            if (opened.Opened() && (log.write(text) != text.size() || !log.flush()))
                error = log.errorString();
            if (!error.isEmpty()) {
                result.Error =
                    QStringLiteral("Не удалось записать файл %1: %2").arg(Quoted(logPath), error);
                return result;
            }
        }

        // The certificates the client trusts besides the system's.
        if (!extraCaFile.isEmpty()) {
            result.ExtraCa = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
            if (result.ExtraCa.isEmpty()) {
                result.Error =
                    QStringLiteral("Не удалось прочитать сертификат %1").arg(Quoted(extraCaFile));
                return result;
            }
        }

        // The folder's files as they are now, foreign ones included; kept
        // archives go as they are, beside this one. The archive is written
        // under a temporary name, so that a send cut short leaves no broken
        // archive to be taken for a kept one.
        const QString name = QStringLiteral("LogZAzuz_%1.zip")
                                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const QString archivePath = folder + name;
        const QString partPath = archivePath + PartSuffix;
        for (const QString& stale :
             QDir(folder).entryList({QStringLiteral("LogZAzuz_*.zip") + PartSuffix},
                                    QDir::Files | QDir::Hidden | QDir::System))
            if (IsOwnArchive(stale))
                QFile::remove(folder + stale);
        QFile::remove(partPath);
        const QString zipError = ZipFiles(folder, ListFiles(folder), partPath);
        if (!zipError.isEmpty()) {
            QFile::remove(partPath);
            result.Error = zipError;
            return result;
        }
        QFile::remove(archivePath);
        if (!QFile::rename(partPath, archivePath)) {
            QFile::remove(partPath);
            result.Error = QStringLiteral("Не удалось создать архив %1").arg(Quoted(archivePath));
            return result;
        }

        // The log now lives in the archive.
        if (!QFile::remove(logPath))
            AddLog(QStringLiteral("Отправка лога: файл %1 не удалён").arg(Quoted(logPath)));

        result.Archives = QStringList{name} + KeptArchives(folder, name);
    } catch (const std::exception& e) {
        result.Error = ExceptionMessage(e);
    }
    return result;
}

template <class F> void TSupportLogSend::Step(const char* where, F&& f)
{
    CallGuarded(where, [&] {
        try {
            f();
        } catch (const std::exception& e) {
            Finish(false, ExceptionMessage(e));
        }
    });
}

void TSupportLogSend::Start(const QStringList& memoLines, const QString& connectionInfo)
{
    Start(memoLines, [connectionInfo] { return connectionInfo; });
}

void TSupportLogSend::Start(const QStringList& memoLines, std::function<QString()> connectionInfo)
{
    if (FStarted)
        return;
    FStarted = true;
    FConnectionInfo = std::move(connectionInfo);
    auto* watcher = new QFutureWatcher<TPrepared>(this);
    connect(watcher, &QFutureWatcher<TPrepared>::finished, this, [this, watcher] {
        Step("TSupportLogSend: файлы готовы", [&] { OnPrepared(watcher->result()); });
        watcher->deleteLater();
    });
    watcher->setFuture(
        QtConcurrent::run(&TSupportLogSend::Prepare, FFolder, memoLines, FExtraCaFile));
}

void TSupportLogSend::Post(const QString& host, const QString& path, const QByteArray& contentType,
                           const QByteArray& body, QFile* bodyFile, const char* where,
                           void (TSupportLogSend::*done)(QNetworkReply*))
{
    FAbortReason.clear();
    FSslErrors.clear();
    QNetworkRequest request{QUrl(host + path)};
    request.setSslConfiguration(FSsl);
    request.setTransferTimeout(FTimeoutMs);
    // A redirect is an answer like any other: nothing is re-sent elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const qint64 size = bodyFile ? bodyFile->size() : body.size();
    request.setHeader(QNetworkRequest::ContentLengthHeader, size);
    // The file is read as it goes out: memory stays the same whatever its size.
    QNetworkReply* reply =
        bodyFile ? FClient->post(request, bodyFile) : FClient->post(request, body);

    // The whole request, not only its silences, has an end: the upload at a
    // modest rate plus the margin.
    const qint64 limitMs = FTimeoutMs + size * FTimeoutPerMbMs / (1 << 20);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [this, reply, host, limitMs] {
        FAbortReason =
            QStringLiteral("сервер %1 не ответил за %2 с").arg(host).arg(Seconds(limitMs));
        reply->abort();
    });
    deadline->start(int(std::min<qint64>(limitMs, std::numeric_limits<int>::max())));

    // An answer is a few bytes: more is read and dropped up to the bound, then
    // the request is cut.
    const auto tooLong = [this, reply, host] {
        FAbortReason =
            QStringLiteral("ответ сервера %1 длиннее %2 МБ").arg(host).arg(MaxAnswerBytes >> 20);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLong] {
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > MaxAnswerBytes)
            tooLong();
    });
    auto received = std::make_shared<qint64>(0);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, received, tooLong] {
        char sink[1 << 14];
        while (reply->isOpen() && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(sink, sizeof sink);
            if (n <= 0)
                break;
            *received += n;
            if (*received > MaxAnswerBytes) {
                tooLong();
                return;
            }
        }
    });
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError>& errors) { FSslErrors += errors; });
    connect(reply, &QNetworkReply::finished, this, [this, reply, deadline, where, done] {
        deadline->stop();
        reply->deleteLater();
        if (FFinished)
            return;
        Step(where, [&] { (this->*done)(reply); });
    });
}

int TSupportLogSend::AnswerStatus(QNetworkReply* reply, const QString& host, QString* reason) const
{
    if (!FAbortReason.isEmpty()) {
        *reason = FAbortReason;
        return -1;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        return status.toInt();
    *reason = NoAnswerReason(reply, host, FTimeoutMs, FSslErrors);
    return -1;
}

void TSupportLogSend::OnPrepared(const TPrepared& prepared)
{
    if (!prepared.Error.isEmpty()) {
        Finish(false, prepared.Error);
        return;
    }
    FFolderPath = prepared.Folder;
    FArchives = prepared.Archives;
    FSsl = SslConfiguration(prepared.ExtraCa);
    FClient = new QNetworkAccessManager(this);
    UploadNext();
}

void TSupportLogSend::UploadNext()
{
    while (FNext < FArchives.size()) {
        const QString path = FFolderPath + FArchives[FNext];
        auto file = std::make_unique<QFile>();
        const TRegularOpenResult opened =
            OpenRegularFile(*file, path, QIODevice::ReadOnly, TLinks::Refuse);
        if (opened.Opened()) {
            FBody = file.release();
            FBody->setParent(this);
            Post(FFilesHost, UploadPath.arg(FArchives[FNext]), "application/octet-stream",
                 QByteArray(), FBody, "TSupportLogSend: архив отправлен",
                 &TSupportLogSend::OnUploadDone);
            return;
        }
        const QString text =
            QStringLiteral("Не удалось прочитать архив %1: %2").arg(Quoted(path), opened.Reason());
        if (FNext == 0) {
            UploadFailed(text);
            return;
        }
        // A kept archive that cannot be read stays for a later send.
        AddLog(QStringLiteral("Отправка лога: ") + text);
        FArchives.removeAt(FNext);
    }
    PostChat();
}

void TSupportLogSend::OnUploadDone(QNetworkReply* reply)
{
    const QString name = FArchives[FNext];
    const QString path = FFolderPath + name;
    if (FBody) {
        FBody->close();
        FBody->deleteLater();
        FBody = nullptr;
    }
    QString reason;
    const int status = AnswerStatus(reply, FFilesHost, &reason);
    // Without a whole answer the archive stays and goes out with the next send.
    if (status < 0) {
        UploadFailed(QStringLiteral("Архив не отправлен: ") + reason);
        return;
    }
    // A redirect took nothing: the archive stays likewise.
    if (status >= 300 && status < 400) {
        UploadFailed(UploadStatusText.arg(status));
        return;
    }
    if (!QFile::remove(path))
        AddLog(QStringLiteral("Отправка лога: архив %1 не удалён").arg(Quoted(path)));
    if (status != 200) {
        UploadFailed(UploadStatusText.arg(status));
        return;
    }
    FUploaded.append(name);
    ++FNext;
    UploadNext();
}

void TSupportLogSend::UploadFailed(const QString& errorText)
{
    FUploadError = errorText;
    // What already went is still announced, or support never learns of it.
    if (FUploaded.isEmpty())
        Finish(false, errorText);
    else
        PostChat();
}

void TSupportLogSend::PostChat()
{
    QStringList links;
    for (const QString& name : FUploaded)
        links.append(FFilesHost + DownloadPath.arg(name));
    // The connection as it is now: it may have changed while the archive went.
    const QString info = FConnectionInfo ? FConnectionInfo() : QString();
    Post(FCrmHost, ChatPath, "application/x-www-form-urlencoded",
         ChatForm(ChatMessage(info, links)), nullptr, "TSupportLogSend: сообщение отправлено",
         &TSupportLogSend::OnChatDone);
}

void TSupportLogSend::OnChatDone(QNetworkReply* reply)
{
    QString reason;
    const int status = AnswerStatus(reply, FCrmHost, &reason);
    QString chatError;
    if (status < 0)
        chatError = QStringLiteral("Сообщение в Битрикс не отправлено: ") + reason;
    else if (status != 200)
        chatError = ChatStatusText.arg(status);
    if (!FUploadError.isEmpty())
        Finish(false, chatError.isEmpty() ? FUploadError : FUploadError + u'\n' + chatError);
    else if (!chatError.isEmpty())
        Finish(false, chatError);
    else
        Finish(true, QString());
}

void TSupportLogSend::Finish(bool ok, const QString& errorText)
{
    if (FFinished)
        return;
    FFinished = true;
    Q_EMIT Finished(ok, errorText);
}
