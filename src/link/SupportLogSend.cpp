#include "SupportLogSend.h"

#include "HandlerBoundary.h"
#include "main.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>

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
const QString UploadPath = QStringLiteral("/10435/UploadFileGlobal?filename=%1");
const QString DownloadPath = QStringLiteral("/10435/DownloadFileGlobal?filename=%1");
const QString ChatPath = QStringLiteral("/bitrix/tolive/utils/restcenter/");
const QString ChatSecret = QStringLiteral("20613857qwrt09");
const QString ChatCommand = QStringLiteral("SEND_CHAT_MESSAGE_V3");
const int ChatId = 14426;

QString Quoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// Every file under folder (subfolders included) by its "/" path relative to it.
QStringList ListFiles(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    std::sort(files.begin(), files.end());
    return files;
}

// Zips folder's files into archivePath with deflate; the error text, or
// empty.
QString ZipFiles(const QString& folder, const QStringList& files, const QString& archivePath)
{
    const QString failed = QStringLiteral("Не удалось создать архив %1: ").arg(Quoted(archivePath));
    QuaZip zip(archivePath);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return failed + QStringLiteral("код ошибки %1").arg(zip.getZipError());
    for (const QString& name : files) {
        QFile in(folder + name);
        if (!in.open(QIODevice::ReadOnly))
            return failed + QStringLiteral("файл %1 не прочитан (%2)")
                                .arg(Quoted(in.fileName()), in.errorString());
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(name, in.fileName()), nullptr, 0,
                      Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            return failed + QStringLiteral("код ошибки %1").arg(out.getZipError());
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                return failed + QStringLiteral("файл %1 не прочитан (%2)")
                                    .arg(Quoted(in.fileName()), in.errorString());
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

// Why a request ended without an answer, for the message box.
QString NoAnswerReason(const QNetworkReply* reply, const QString& host, int timeoutMs)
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
        // Nothing here aborts a request: a cancel is the transfer time-out.
        return QStringLiteral("сервер %1 не ответил за %2 с")
            .arg(host)
            .arg((timeoutMs + 999) / 1000);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищённое соединение с %1 (%2)")
            .arg(host, reply->errorString());
    default:
        return QStringLiteral("ошибка соединения с %1 (%2)").arg(host, reply->errorString());
    }
}

} // namespace

struct TSupportLogSend::TPrepared
{
    QString Error;
    QString ArchivePath;
    QString ArchiveName;
    QByteArray Archive;
    QList<QSslCertificate> ExtraCa;
};

TSupportLogSend::TSupportLogSend(QObject* parent)
    : QObject(parent), FFolder(DefaultFolder()),
      FFilesHost(QStringLiteral(ORVEL_SUPPORT_FILES_HOST)),
      FCrmHost(QStringLiteral(ORVEL_SUPPORT_CRM_HOST)),
      FExtraCaFile(QStringLiteral(ORVEL_SUPPORT_EXTRA_CA))
{}

TSupportLogSend::~TSupportLogSend() = default;

QString TSupportLogSend::DefaultFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Logs");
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

QString TSupportLogSend::ChatMessage(const QString& connectionInfo, const QString& archiveLink)
{
    return QStringLiteral("Логи Орвел Подпись[br]") + connectionInfo +
           QStringLiteral("[br][URL=%1]Логи программы[/URL]").arg(archiveLink);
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
        if (!QDir().mkpath(folder)) {
            result.Error =
                QStringLiteral("Не удалось создать папку %1").arg(Quoted(QDir::cleanPath(folder)));
            return result;
        }

        // The memo's lines, each ended by CR LF. UTF-8: there is no ANSI code
        // page to write in here.
        const QString logPath = folder + LogFileName;
        QFile log(logPath);
        QByteArray text;
        for (const QString& line : memoLines)
            text += line.toUtf8() + "\r\n";
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            log.write(text) != text.size() || !log.flush()) {
            result.Error = QStringLiteral("Не удалось записать файл %1: %2")
                               .arg(Quoted(logPath), log.errorString());
            return result;
        }
        log.close();

        // The certificates the client trusts besides the system's.
        if (!extraCaFile.isEmpty()) {
            result.ExtraCa = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
            if (result.ExtraCa.isEmpty()) {
                result.Error =
                    QStringLiteral("Не удалось прочитать сертификат %1").arg(Quoted(extraCaFile));
                return result;
            }
        }

        // Everything in the folder as it is now, old archives and foreign
        // files included.
        result.ArchiveName = QStringLiteral("LogZAzuz_%1.zip")
                                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        result.ArchivePath = folder + result.ArchiveName;
        QFile::remove(result.ArchivePath);
        const QString zipError = ZipFiles(folder, ListFiles(folder), result.ArchivePath);
        if (!zipError.isEmpty()) {
            // A half-written archive would only be zipped into the next one.
            QFile::remove(result.ArchivePath);
            result.Error = zipError;
            return result;
        }

        // The log now lives in the archive.
        if (!QFile::remove(logPath))
            AddLog(QStringLiteral("Отправка лога: файл %1 не удалён").arg(Quoted(logPath)));

        QFile archive(result.ArchivePath);
        if (!archive.open(QIODevice::ReadOnly)) {
            result.Error = QStringLiteral("Не удалось прочитать архив %1: %2")
                               .arg(Quoted(result.ArchivePath), archive.errorString());
            return result;
        }
        result.Archive = archive.readAll();
        if (archive.error() != QFileDevice::NoError)
            result.Error = QStringLiteral("Не удалось прочитать архив %1: %2")
                               .arg(Quoted(result.ArchivePath), archive.errorString());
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
    if (FStarted)
        return;
    FStarted = true;
    FConnectionInfo = connectionInfo;
    auto* watcher = new QFutureWatcher<TPrepared>(this);
    connect(watcher, &QFutureWatcher<TPrepared>::finished, this, [this, watcher] {
        Step("TSupportLogSend: файлы готовы", [&] { OnPrepared(watcher->result()); });
        watcher->deleteLater();
    });
    watcher->setFuture(
        QtConcurrent::run(&TSupportLogSend::Prepare, FFolder, memoLines, FExtraCaFile));
}

void TSupportLogSend::Post(const QString& url, const QByteArray& contentType,
                           const QByteArray& body, const char* where,
                           void (TSupportLogSend::*done)(QNetworkReply*))
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(FSsl);
    request.setTransferTimeout(FTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = FClient->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, where, done] {
        reply->deleteLater();
        Step(where, [&] { (this->*done)(reply); });
    });
}

int TSupportLogSend::AnswerStatus(QNetworkReply* reply, const QString& failed, const QString& host)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        return status.toInt();
    Finish(false, failed + NoAnswerReason(reply, host, FTimeoutMs));
    return -1;
}

void TSupportLogSend::OnPrepared(const TPrepared& prepared)
{
    if (!prepared.Error.isEmpty()) {
        Finish(false, prepared.Error);
        return;
    }
    FArchivePath = prepared.ArchivePath;
    FArchiveName = prepared.ArchiveName;
    FSsl = SslConfiguration(prepared.ExtraCa);
    FClient = new QNetworkAccessManager(this);

    Post(FFilesHost + UploadPath.arg(FArchiveName), "application/octet-stream", prepared.Archive,
         "TSupportLogSend: архив отправлен", &TSupportLogSend::OnUploadDone);
}

void TSupportLogSend::OnUploadDone(QNetworkReply* reply)
{
    // No answer: the archive stays and goes out inside the next one.
    const int status = AnswerStatus(reply, QStringLiteral("Архив не отправлен: "), FFilesHost);
    if (status < 0)
        return;
    if (!QFile::remove(FArchivePath))
        AddLog(QStringLiteral("Отправка лога: архив %1 не удалён").arg(Quoted(FArchivePath)));
    if (status != 200) {
        Finish(
            false,
            QStringLiteral("Ошибка отправки архива на демостенд. Статус отправке=%1").arg(status));
        return;
    }

    const QString link = FFilesHost + DownloadPath.arg(FArchiveName);
    Post(FCrmHost + ChatPath, "application/x-www-form-urlencoded",
         ChatForm(ChatMessage(FConnectionInfo, link)), "TSupportLogSend: сообщение отправлено",
         &TSupportLogSend::OnChatDone);
}

void TSupportLogSend::OnChatDone(QNetworkReply* reply)
{
    const int status =
        AnswerStatus(reply, QStringLiteral("Сообщение в Битрикс не отправлено: "), FCrmHost);
    if (status < 0)
        return;
    if (status != 200) {
        Finish(
            false,
            QStringLiteral("Ошибка отправки сообщения в Битрикс. Статус отправки=%1").arg(status));
        return;
    }
    Finish(true, QString());
}

void TSupportLogSend::Finish(bool ok, const QString& errorText)
{
    if (FFinished)
        return;
    FFinished = true;
    Q_EMIT Finished(ok, errorText);
}
