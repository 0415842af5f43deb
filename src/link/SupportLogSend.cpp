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
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void LogLeftOut(const QString& path, const QString& reason)
{
    AddLog(QStringLiteral("Отправка лога: %1 не отправлен: %2").arg(Quoted(path), reason));
}

// A file's name as the log can show it: bytes that are no UTF-8 as \xNN.
QString PrintableName(const QByteArray& name)
{
    const QString text = QString::fromUtf8(name);
    if (text.toUtf8() == name)
        return text;
    QString shown;
    for (qsizetype i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const int length = b < 0x80           ? 1
                           : (b >> 5) == 0x6  ? 2
                           : (b >> 4) == 0xE  ? 3
                           : (b >> 3) == 0x1E ? 4
                                              : 0;
        if (length > 0 && i + length <= name.size() && b >= 0x20 && b != 0x7F) {
            const QByteArray sequence = name.mid(i, length);
            const QString character = QString::fromUtf8(sequence);
            if (character.toUtf8() == sequence) {
                shown += character;
                i += length;
                continue;
            }
        }
        shown += QStringLiteral("\\x") +
                 QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        ++i;
    }
    return shown;
}

// Removes path; a failure is logged with its reason.
void RemoveFile(const QString& path, const QString& what)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return;
    const int error = errno;
    AddLog(QStringLiteral("Отправка лога: %1 %2 не удалён (%3)")
               .arg(what, Quoted(path), SystemErrorText(error)));
}

// mkdir -p with the system's reason; 0 when the folder is there.
int MakePath(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        if (::mkdir(path.left(i).constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The archives sends made, with or without the suffix of one being written.
bool IsOwnArchive(const QString& name)
{
    return TSupportLogSend::IsArchiveName(name) ||
           (name.endsWith(PartSuffix) &&
            TSupportLogSend::IsArchiveName(name.chopped(PartSuffix.size())));
}

// Every regular file under a folder (subfolders included) by its "/" path
// relative to it. Links are neither listed nor followed, FIFOs, sockets and
// devices are left out, and so are the send's own archives in the folder.
// What cannot be sent (a name that is no UTF-8, a path too long to open, a
// folder that cannot be read) is left out and logged by name.
class TFileLister
{
public:
    explicit TFileLister(const QString& folder) : FRoot(QFile::encodeName(folder)) {}

    QStringList List()
    {
        const int fd = ::open(FRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            LogLeftOut(QFile::decodeName(FRoot), SystemErrorText(errno));
        else
            Walk(fd, QByteArray());
        std::sort(FFiles.begin(), FFiles.end());
        return FFiles;
    }

private:
    void Walk(int dirFd, const QByteArray& rel)
    {
        DIR* dir = ::fdopendir(dirFd);
        if (!dir) {
            const int error = errno;
            ::close(dirFd);
            LogLeftOut(PrintableName(FRoot + rel), SystemErrorText(error));
            return;
        }
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        for (const QByteArray& name : std::as_const(names)) {
            const QByteArray relName = rel + name;
            const QByteArray full = FRoot + relName;
            const QString shown = PrintableName(full);
            struct stat st = {};
            if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                LogLeftOut(shown, SystemErrorText(errno));
                continue;
            }
            if (QString::fromUtf8(name).toUtf8() != name) {
                LogLeftOut(shown, QStringLiteral("имя файла не в UTF-8"));
                continue;
            }
            // The file is opened by its path later on.
            if (full.size() >= PATH_MAX) {
                LogLeftOut(shown, QStringLiteral("путь длиннее %1 байт").arg(PATH_MAX - 1));
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                const int fd = ::openat(::dirfd(dir), name.constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    LogLeftOut(shown, SystemErrorText(errno));
                else
                    Walk(fd, relName + '/');
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                LogSkipped(shown);
                continue;
            }
            const QString text = QString::fromUtf8(relName);
            if (rel.isEmpty() && IsOwnArchive(text))
                continue;
            FFiles.append(text);
        }
        ::closedir(dir);
    }

    QByteArray FRoot;
    QStringList FFiles;
};

// Archives earlier sends left in folder, oldest first; links and the like
// are no archives of ours.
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

// The archive's file, written straight to its descriptor: a failed write
// reaches the zip writer at once with the system's reason, where a buffered
// file would lose it on close.
class TArchiveDevice : public QIODevice
{
public:
    explicit TArchiveDevice(int fd) : FFd(fd) {}
    ~TArchiveDevice() override { QIODevice::close(); }

    int Error() const { return FError; }
    // One past the last byte written.
    qint64 End() const { return FEnd; }
    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        struct stat st = {};
        return ::fstat(FFd, &st) == 0 ? qint64(st.st_size) : 0;
    }
    bool seek(qint64 pos) override
    {
        if (!QIODevice::seek(pos))
            return false;
        FPos = pos;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        ssize_t n = -1;
        do
            n = ::pread(FFd, data, size_t(maxSize), FPos);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            Note(errno);
            return -1;
        }
        FPos += n;
        return n;
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (const int error = WriteAllToFd(FFd, data, size, FPos)) {
            Note(error);
            return -1;
        }
        FPos += size;
        FEnd = std::max(FEnd, FPos);
        return size;
    }

private:
    void Note(int error)
    {
        if (FError == 0)
            FError = error;
    }

    int FFd;
    qint64 FPos = 0;
    qint64 FEnd = 0;
    int FError = 0;
};

// Reads the written archive back whole: every member of names is there,
// complete and with its checksum. Empty when it is, the fault otherwise.
QString CheckArchive(const QString& path, QStringList names)
{
    const QString broken = QStringLiteral("архив записан не полностью");
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return broken;
    QStringList found;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return broken;
        QuaZipFile member(&zip);
        if (!member.open(QIODevice::ReadOnly))
            return broken;
        qint64 total = 0;
        char buffer[1 << 16];
        for (;;) {
            const qint64 n = member.read(buffer, sizeof buffer);
            if (n < 0)
                return broken;
            if (n == 0)
                break;
            total += n;
        }
        member.close();
        if (member.getZipError() != UNZ_OK || total != qint64(info.uncompressedSize))
            return broken;
        found.append(info.name);
    }
    if (zip.getZipError() != UNZ_OK)
        return broken;
    found.sort();
    names.sort();
    return found == names ? QString() : broken;
}

// The zip writer's failure: the system's reason when a write failed.
QString ZipFault(int zipError, const TArchiveDevice& device)
{
    if (device.Error() != 0)
        return SystemErrorText(device.Error());
    return QStringLiteral("ошибка архиватора (код %1)").arg(zipError);
}

struct TZipResult
{
    QString Error;
    // A file that failed while it was read: the archive is made again without it.
    QString Unread;
};

// Zips folder's files into archivePath with deflate, reading each as a
// stream. A file that cannot be read is left out and logged.
TZipResult ZipFiles(const QString& folder, const QStringList& files, const QString& archivePath,
                    const std::function<void(const QString&)>& written)
{
    TZipResult result;
    const QString failed = QStringLiteral("Не удалось создать архив %1: ").arg(Quoted(archivePath));
    QFile part;
    const TRegularOpenResult created =
        OpenRegularFile(part, archivePath, QIODevice::WriteOnly, TLinks::Refuse);
    if (!created.Opened()) {
        result.Error = failed + created.Reason();
        return result;
    }
    TArchiveDevice device(part.handle());
    if (!device.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        result.Error = failed + SystemErrorText(EIO);
        return result;
    }
    QuaZip zip(&device);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        result.Error = failed + ZipFault(zip.getZipError(), device);
        return result;
    }
    QStringList zipped;
    for (const QString& name : std::as_const(files)) {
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
            LogLeftOut(path, QStringLiteral("не прочитан (%1)").arg(opened.Reason()));
            continue;
        }
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(name, path), nullptr, 0, Z_DEFLATED,
                      Z_DEFAULT_COMPRESSION)) {
            result.Error = failed + ZipFault(out.getZipError(), device);
            return result;
        }
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in.handle(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Half of it is in the archive: it goes again without the file.
                LogLeftOut(path, QStringLiteral("не прочитан (%1)").arg(SystemErrorText(errno)));
                result.Unread = name;
                return result;
            }
            if (n == 0)
                break;
            if (out.write(chunk, n) != n) {
                result.Error = failed + ZipFault(out.getZipError(), device);
                return result;
            }
        }
        out.close();
        if (out.getZipError() != ZIP_OK) {
            result.Error = failed + ZipFault(out.getZipError(), device);
            return result;
        }
        zipped.append(name);
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK || device.Error() != 0) {
        result.Error = failed + ZipFault(zip.getZipError(), device);
        return result;
    }
    // Whole on disk before it may be taken for an archive.
    if (::fsync(part.handle()) != 0) {
        result.Error = failed + SystemErrorText(errno);
        return result;
    }
    if (device.size() != device.End()) {
        result.Error = failed + QStringLiteral("архив записан не полностью");
        return result;
    }
    device.close();
    part.close();
    if (written)
        written(archivePath);
    const QString fault = CheckArchive(archivePath, zipped);
    if (!fault.isEmpty())
        result.Error = failed + fault;
    return result;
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

TSupportLogSend::TPrepared TSupportLogSend::Prepare(const TPrepareArgs& args)
{
    TPrepared result;
    try {
        // Missing parents are made too.
        const QString folder = QDir::cleanPath(args.Folder) + QLatin1Char('/');
        result.Folder = folder;
        if (const int error = MakePath(folder)) {
            result.Error = QStringLiteral("Не удалось создать папку %1: %2")
                               .arg(Quoted(QDir::cleanPath(folder)), SystemErrorText(error));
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
        for (const QString& line : args.MemoLines)
            text += line.toUtf8() + "\r\n";
        {
            QFile log;
            const TRegularOpenResult opened =
                OpenRegularFile(log, logPath, QIODevice::WriteOnly, TLinks::Refuse);
            QString error = opened.Reason();
            if (opened.Opened()) {
                int written = WriteAllToFd(log.handle(), text.constData(), text.size());
                if (written == 0 && ::fsync(log.handle()) != 0)
                    written = errno;
                if (written != 0)
                    error = SystemErrorText(written);
            }
            if (!error.isEmpty()) {
                result.Error =
                    QStringLiteral("Не удалось записать файл %1: %2").arg(Quoted(logPath), error);
                return result;
            }
        }

        // The certificates the client trusts besides the system's.
        if (!args.ExtraCaFile.isEmpty()) {
            result.ExtraCa = QSslCertificate::fromPath(args.ExtraCaFile, QSsl::Pem);
            if (result.ExtraCa.isEmpty()) {
                result.Error = QStringLiteral("Не удалось прочитать сертификат %1")
                                   .arg(Quoted(args.ExtraCaFile));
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
                RemoveFile(folder + stale, QStringLiteral("файл"));
        QStringList files = TFileLister(folder).List();
        for (;;) {
            const TZipResult zipped = ZipFiles(folder, files, partPath, args.ArchiveWritten);
            if (zipped.Unread.isEmpty() && zipped.Error.isEmpty())
                break;
            RemoveFile(partPath, QStringLiteral("файл"));
            if (!zipped.Error.isEmpty()) {
                result.Error = zipped.Error;
                return result;
            }
            files.removeAll(zipped.Unread);
        }
        if (::rename(QFile::encodeName(partPath).constData(),
                     QFile::encodeName(archivePath).constData()) != 0) {
            const int error = errno;
            RemoveFile(partPath, QStringLiteral("файл"));
            result.Error = QStringLiteral("Не удалось создать архив %1: %2")
                               .arg(Quoted(archivePath), SystemErrorText(error));
            return result;
        }

        // The log now lives in the archive.
        RemoveFile(logPath, QStringLiteral("файл"));

        // Kept archives are bounded: the newest stay, the oldest go once the
        // folder would hold more than the bound. This send's own always stays.
        QStringList kept = KeptArchives(folder, name);
        qint64 bytes = QFileInfo(archivePath).size();
        int count = 1;
        bool full = false;
        for (qsizetype i = kept.size() - 1; i >= 0; --i) {
            const qint64 size = QFileInfo(folder + kept[i]).size();
            full = full || count + 1 > args.MaxKeptArchives || bytes + size > args.MaxKeptBytes;
            if (!full) {
                ++count;
                bytes += size;
                continue;
            }
            AddLog(QStringLiteral("Отправка лога: архив %1 прошлой отправки удалён: в папке "
                                  "хранится не больше %2 архивов общим размером до %3 МБ")
                       .arg(Quoted(folder + kept[i]))
                       .arg(args.MaxKeptArchives)
                       .arg(args.MaxKeptBytes >> 20));
            RemoveFile(folder + kept[i], QStringLiteral("архив"));
            kept.removeAt(i);
        }
        result.Archives = QStringList{name} + kept;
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
    // finished with what it was given. The errors that only echo an HTTP
    // status are the answer itself.
    const QNetworkReply::NetworkError error = reply->error();
    const bool statusOnly =
        (error >= QNetworkReply::ContentAccessDenied &&
         error <= QNetworkReply::UnknownContentError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A compressed body is read inflated: its length says nothing then.
    known = known && reply->rawHeader("Content-Encoding").isEmpty();
    if ((error != QNetworkReply::NoError && !statusOnly) || (known && FAnswerBytes < length)) {
        *reason = QStringLiteral("ответ сервера %1 получен не полностью").arg(host);
        return -1;
    }
    return status.toInt();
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
    if (status != 200) {
        // A redirect took nothing, and a failing or busy service may take it
        // later: the archive stays. Any other refusal is final.
        if (!KeepsArchive(status)) {
            AddLog(QStringLiteral("Отправка лога: архив %1 удалён: хранилище ответило %2")
                       .arg(Quoted(path))
                       .arg(status));
            RemoveFile(path, QStringLiteral("архив"));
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
        RemoveFile(FFolderPath + name, QStringLiteral("архив"));
    if (FUploadError.isEmpty()) {
        Finish(true, QString());
        return;
    }
    // This send's log went, an older archive did not.
    QStringList went, stays;
    for (const QString& name : std::as_const(FUploaded))
        went.append(Quoted(name));
    for (qsizetype i = FNext; i < FArchives.size(); ++i)
        if (QFileInfo::exists(FFolderPath + FArchives[i]))
            stays.append(Quoted(FArchives[i]));
    QString text = QStringLiteral("Лог отправлен: %1.\nНе отправлен архив прошлой отправки: %2")
                       .arg(went.join(QStringLiteral(", ")), FUploadError);
    if (!stays.isEmpty())
        text += QStringLiteral("\nОстаются в папке %1 до следующей отправки: %2.")
                    .arg(Quoted(QDir::cleanPath(FFolderPath)), stays.join(QStringLiteral(", ")));
    Finish(false, text);
}

void TSupportLogSend::Finish(bool ok, const QString& errorText)
{
    if (FFinished)
        return;
    FFinished = true;
    Q_EMIT Finished(ok, errorText);
}
