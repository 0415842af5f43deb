#include "SupportLogSend.h"

#include "HandlerBoundary.h"
#include "RegularFile.h"
#include "SupportLogArchive.h"
#include "main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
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

// Errors that end an exchange before its answer is whole, as against those Qt
// derives from the status it was answered.
bool ExchangeBroke(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        // Connection, time-out, TLS and cancellation.
        return error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError;
    }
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

struct TSupportLogSend::TPrepareArgs
{
    QString Folder;
    QStringList MemoLines;
    QString ExtraCaFile;
    int MaxKeptArchives = 0;
    qint64 MaxKeptBytes = 0;
    std::function<void(const QString&)> ArchiveWritten;
};

struct TSupportLogSend::TPrepared
{
    QString Error;
    QString Folder;
    // This send's archive first, then the kept ones, oldest first.
    QList<TLogArchive> Archives;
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
    return IsLogArchiveName(name);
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

TSupportLogSend::TPrepared TSupportLogSend::Prepare(const TPrepareArgs& args)
{
    TPrepared result;
    try {
        // The certificates the client trusts besides the system's.
        if (!args.ExtraCaFile.isEmpty()) {
            result.ExtraCa = QSslCertificate::fromPath(args.ExtraCaFile, QSsl::Pem);
            if (result.ExtraCa.isEmpty()) {
                result.Error = QStringLiteral("Не удалось прочитать сертификат %1")
                                   .arg(LogSendQuoted(args.ExtraCaFile));
                return result;
            }
        }

        TLogArchiveArgs archiveArgs;
        archiveArgs.Folder = args.Folder;
        archiveArgs.MemoLines = args.MemoLines;
        archiveArgs.MaxKeptArchives = args.MaxKeptArchives;
        archiveArgs.MaxKeptBytes = args.MaxKeptBytes;
        archiveArgs.ArchiveWritten = args.ArchiveWritten;
        const TLogArchives archives = PrepareLogArchives(archiveArgs);
        result.Error = archives.Error;
        result.Folder = archives.Folder;
        result.Archives = archives.Archives;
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
    TPrepareArgs args;
    args.Folder = FFolder;
    args.MemoLines = memoLines;
    args.ExtraCaFile = FExtraCaFile;
    args.MaxKeptArchives = FMaxKeptArchives;
    args.MaxKeptBytes = FMaxKeptBytes;
    args.ArchiveWritten = FArchiveWritten;
    watcher->setFuture(QtConcurrent::run(&TSupportLogSend::Prepare, args));
}

void TSupportLogSend::Post(const QString& host, const QString& path, const QByteArray& contentType,
                           const QByteArray& body, QIODevice* bodyFile, const char* where,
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
    FAnswerBytes = 0;
    connect(reply, &QNetworkReply::readyRead, reply, [this, reply, tooLong] {
        char sink[1 << 14];
        while (reply->isOpen() && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(sink, sizeof sink);
            if (n <= 0)
                break;
            FAnswerBytes += n;
            if (FAnswerBytes > MaxAnswerBytes) {
                tooLong();
                return;
            }
        }
    });
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError>& errors) { FSslErrors += errors; });
    connect(reply, &QNetworkReply::finished, this, [this, reply, deadline, where, done] {
        deadline->stop();
        // What came with the end is counted too.
        char sink[1 << 14];
        while (FAbortReason.isEmpty() && reply->isOpen() && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(sink, sizeof sink);
            if (n <= 0)
                break;
            FAnswerBytes += n;
        }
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
    if (!status.isValid()) {
        *reason = NoAnswerReason(reply, host, FTimeoutMs, FSslErrors);
        return -1;
    }
    // A status whose answer broke off is no answer: the service may not have
    // finished with what it was given. Qt reads many statuses as errors of
    // its own (400 as an invalid operation, 407 as a proxy's demand); those
    // are the answer itself, and only a broken exchange is not.
    const QNetworkReply::NetworkError error = reply->error();
    const int code = status.toInt();
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A compressed body is read inflated: its length says nothing then. A
    // 204 or 304 has no body whatever length it names (a 304's is the
    // resource's).
    known = known && reply->rawHeader("Content-Encoding").isEmpty() && code != 204 && code != 304;
    // A 1xx only announces the answer: the exchange ended before it came.
    if (ExchangeBroke(error) || code / 100 == 1 || (known && FAnswerBytes < length)) {
        *reason = QStringLiteral("ответ сервера %1 получен не полностью").arg(host);
        return -1;
    }
    return code;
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
    if (FNext >= FArchives.size()) {
        PostChat();
        return;
    }
    // The bytes that were checked, through the descriptor they were checked
    // by: a file put in the archive's place meanwhile is not what goes.
    auto* body = new TLogArchiveReader(FArchives[FNext], this);
    if (!body->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        delete body;
        UploadFailed(QStringLiteral("Не удалось прочитать архив %1")
                         .arg(LogSendQuoted(FFolderPath + FArchives[FNext].Name)));
        return;
    }
    FBody = body;
    Post(FFilesHost, UploadPath.arg(FArchives[FNext].Name), "application/octet-stream",
         QByteArray(), FBody, "TSupportLogSend: архив отправлен", &TSupportLogSend::OnUploadDone);
}

void TSupportLogSend::OnUploadDone(QNetworkReply* reply)
{
    const QString name = FArchives[FNext].Name;
    const QString path = FFolderPath + name;
    int readError = 0;
    if (FBody) {
        readError = FBody->Error();
        FBody->close();
        FBody->deleteLater();
        FBody = nullptr;
    }
    if (readError != 0) {
        UploadFailed(QStringLiteral("Не удалось прочитать архив %1: %2")
                         .arg(LogSendQuoted(path), SystemErrorText(readError)));
        return;
    }
    QString reason;
    int status = AnswerStatus(reply, FFilesHost, &reason);
    // Without a whole answer the archive stays and goes out with the next send.
    if (status < 0) {
        UploadFailed(QStringLiteral("Архив не отправлен: ") + reason);
        return;
    }
    // A kept archive's name is already taken in the store: an earlier upload
    // of it went, whatever that send heard. It is announced as it is.
    if (status == 409 && FNext > 0) {
        AddLog(QStringLiteral("Отправка лога: архив %1 уже есть в хранилище (ответ 409), "
                              "ссылка на него отправляется")
                   .arg(LogSendQuoted(path)));
        status = 200;
    }
    if (status != 200) {
        // A redirect took nothing, and a failing or busy service may take it
        // later: the archive stays. Any other refusal is final.
        if (!KeepsArchive(status)) {
            AddLog(QStringLiteral("Отправка лога: архив %1 удалён: хранилище ответило %2")
                       .arg(LogSendQuoted(path))
                       .arg(status));
            RemoveLogSendFile(path, QStringLiteral("архив"));
        }
        UploadFailed(UploadStatusText.arg(status));
        return;
    }
    // Deleted only once the chat has announced it.
    FUploaded.append(name);
    ++FNext;
    UploadNext();
}

bool TSupportLogSend::KeepsArchive(int status)
{
    return (status >= 300 && status < 400) || status >= 500 || status == 408 || status == 429;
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
    if (!chatError.isEmpty()) {
        // Nobody learnt of the archives: they all stay and go again.
        Finish(false, FUploadError.isEmpty() ? chatError : FUploadError + u'\n' + chatError);
        return;
    }
    // Support has the links: the archives are no longer needed here.
    for (const QString& name : std::as_const(FUploaded))
        RemoveLogSendFile(FFolderPath + name, QStringLiteral("архив"));
    if (FUploadError.isEmpty()) {
        Finish(true, QString());
        return;
    }
    // This send's log went, an older archive did not.
    QStringList went, stays;
    for (const QString& name : std::as_const(FUploaded))
        went.append(LogSendQuoted(name));
    for (qsizetype i = FNext; i < FArchives.size(); ++i)
        if (QFileInfo::exists(FFolderPath + FArchives[i].Name))
            stays.append(LogSendQuoted(FArchives[i].Name));
    QString text = QStringLiteral("Лог отправлен: %1.\nНе отправлен архив прошлой отправки: %2")
                       .arg(went.join(QStringLiteral(", ")), FUploadError);
    if (!stays.isEmpty())
        text +=
            QStringLiteral("\nОстаются в папке %1 до следующей отправки: %2.")
                .arg(LogSendQuoted(QDir::cleanPath(FFolderPath)), stays.join(QStringLiteral(", ")));
    Finish(false, text);
}

void TSupportLogSend::Finish(bool ok, const QString& errorText)
{
    if (FFinished)
        return;
    FFinished = true;
    Q_EMIT Finished(ok, errorText);
}
