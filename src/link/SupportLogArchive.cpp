#include "SupportLogArchive.h"

#include "HandlerBoundary.h"
#include "RegularFile.h"
#include "main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QUuid>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString LogFileName = QStringLiteral("DOviza.log");
const QString PartSuffix = QStringLiteral(".part");

// A line added to the log as the log shows it, stamp included.
QString AddLogLine(const QString& text)
{
    AddLog(text);
    const QString tail = QLatin1Char(' ') + text;
    return LogLines().WithLock([&](const QStringList& lines) {
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines[i].endsWith(tail))
                return lines[i];
        return text;
    });
}

// The lines naming what this send leaves out, oldest first: they go into the
// log file too, so that support reads them with the archive they concern.
// The in-memory log names the first few; however many more there are, they
// take one line there, or they would push out everything else.
class TLeftOutLines
{
public:
    void Add(const QString& text) { FPending.append(text); }

    // Logs what was added since the last call; every line, stamped.
    const QStringList& Logged()
    {
        qsizetype i = 0;
        for (; i < FPending.size() && FLines.size() < MaxNamed; ++i)
            FLines.append(AddLogLine(FPending[i]));
        if (i < FPending.size()) {
            const QString text = QStringLiteral("Отправка лога: не отправлено файлов сверх "
                                                "названных: %1, все они названы в %2 этой отправки")
                                     .arg(FPending.size() - i)
                                     .arg(LogSendQuoted(LogFileName));
            const QString line = AddLogLine(text);
            const QString stamp = line.left(line.size() - text.size());
            for (; i < FPending.size(); ++i)
                FLines.append(stamp + FPending[i]);
        }
        FPending.clear();
        return FLines;
    }

private:
    static constexpr qsizetype MaxNamed = 20;
    QStringList FLines;
    QStringList FPending;
};

void LogSkipped(TLeftOutLines& lines, const QString& path)
{
    lines.Add(
        QStringLiteral("Отправка лога: %1 не обычный файл, не отправлен").arg(LogSendQuoted(path)));
}

void LogLeftOut(TLeftOutLines& lines, const QString& path, const QString& reason)
{
    lines.Add(
        QStringLiteral("Отправка лога: %1 не отправлен: %2").arg(LogSendQuoted(path), reason));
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
    return IsLogArchiveName(name) ||
           (name.endsWith(PartSuffix) && IsLogArchiveName(name.chopped(PartSuffix.size())));
}

// Every regular file under a folder (subfolders included) by its "/" path
// relative to it. Links are neither listed nor followed, FIFOs, sockets and
// devices are left out, and so are the send's own archives in the folder.
// What cannot be sent (a name that is no UTF-8, a path too long to open, a
// folder that cannot be read) is left out and logged by name.
class TFileLister
{
public:
    TFileLister(const QString& folder, TLeftOutLines& leftOut)
        : FRoot(QFile::encodeName(folder)), FLeftOut(leftOut)
    {}

    QStringList List()
    {
        const int fd = ::open(FRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            LogLeftOut(FLeftOut, QFile::decodeName(FRoot), SystemErrorText(errno));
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
            LogLeftOut(FLeftOut, PrintableName(FRoot + rel), SystemErrorText(error));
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
                LogLeftOut(FLeftOut, shown, SystemErrorText(errno));
                continue;
            }
            // The log file is written afresh, whatever is in its place.
            if (rel.isEmpty() && name == LogFileName.toUtf8())
                continue;
            if (QString::fromUtf8(name).toUtf8() != name) {
                LogLeftOut(FLeftOut, shown, QStringLiteral("имя файла не в UTF-8"));
                continue;
            }
            // The file is opened by its path later on.
            if (full.size() >= PATH_MAX) {
                LogLeftOut(FLeftOut, shown,
                           QStringLiteral("путь длиннее %1 байт").arg(PATH_MAX - 1));
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                const int fd = ::openat(::dirfd(dir), name.constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    LogLeftOut(FLeftOut, shown, SystemErrorText(errno));
                else
                    Walk(fd, relName + '/');
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                LogSkipped(FLeftOut, shown);
                continue;
            }
            const QString text = QString::fromUtf8(relName);
            if (rel.isEmpty() && IsOwnArchive(text))
                continue;
            // Known unreadable before the log is written, so the log says so.
            QFile probe;
            const TRegularOpenResult opened = OpenRegularFile(probe, QString::fromUtf8(full),
                                                              QIODevice::ReadOnly, TLinks::Refuse);
            if (opened.Status == TRegularOpen::NotRegular) {
                LogSkipped(FLeftOut, shown);
                continue;
            }
            if (!opened.Opened()) {
                LogLeftOut(FLeftOut, shown,
                           QStringLiteral("не прочитан (%1)").arg(opened.Reason()));
                continue;
            }
            FFiles.append(text);
        }
        ::closedir(dir);
    }

    QByteArray FRoot;
    TLeftOutLines& FLeftOut;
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
            IsLogArchiveName(info.fileName()))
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

// Reads an archive back whole: every member complete and with its checksum,
// and, when names are given, exactly those members. True when it is.
bool ArchiveWhole(QIODevice* device, const QStringList* names)
{
    QuaZip zip(device);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    QStringList found;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        QuaZipFile member(&zip);
        if (!member.open(QIODevice::ReadOnly))
            return false;
        qint64 total = 0;
        char buffer[1 << 16];
        for (;;) {
            const qint64 n = member.read(buffer, sizeof buffer);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            total += n;
        }
        member.close();
        if (member.getZipError() != UNZ_OK || total != qint64(info.uncompressedSize))
            return false;
        found.append(info.name);
    }
    if (zip.getZipError() != UNZ_OK)
        return false;
    if (!names)
        return true;
    QStringList expected = *names;
    found.sort();
    expected.sort();
    return found == expected;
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
// stream. A file that cannot be read is left out and logged; the archive is
// then made again, with a log file that says so.
TZipResult ZipFiles(const QString& folder, const QStringList& files, const QString& archivePath,
                    const std::function<void(const QString&)>& written, TLeftOutLines& leftOut)
{
    TZipResult result;
    const QString failed =
        QStringLiteral("Не удалось создать архив %1: ").arg(LogSendQuoted(archivePath));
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
            LogSkipped(leftOut, path);
            result.Unread = name;
            return result;
        case TRegularOpen::Failed:
            LogLeftOut(leftOut, path, QStringLiteral("не прочитан (%1)").arg(opened.Reason()));
            result.Unread = name;
            return result;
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
                LogLeftOut(leftOut, path,
                           QStringLiteral("не прочитан (%1)").arg(SystemErrorText(errno)));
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
    QFile check(archivePath);
    if (!check.open(QIODevice::ReadOnly) || !ArchiveWhole(&check, &zipped))
        result.Error = failed + QStringLiteral("архив записан не полностью");
    return result;
}

} // namespace

QString LogSendQuoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// Removes path; a failure is logged with its reason.
void RemoveLogSendFile(const QString& path, const QString& what)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return;
    const int error = errno;
    AddLog(QStringLiteral("Отправка лога: %1 %2 не удалён (%3)")
               .arg(what, LogSendQuoted(path), SystemErrorText(error)));
}

bool IsLogArchiveName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^LogZAzuz_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.zip$"));
    return pattern.match(name).hasMatch();
}

namespace {

// The log file, written afresh: the memo's lines after the lines naming what
// this send leaves out (the log shows the newest first), each ended by CR LF.
// UTF-8: there is no ANSI code page to write in here. Whatever is in its
// place goes first, unread: a link or FIFO would lead elsewhere or wait for a
// reader, and a file left by another user need not be writable by this one.
QString WriteLogFile(const QString& path, const QStringList& memoLines, const QStringList& leftOut)
{
    QByteArray text;
    for (qsizetype i = leftOut.size() - 1; i >= 0; --i)
        text += leftOut[i].toUtf8() + "\r\n";
    for (const QString& line : memoLines)
        text += line.toUtf8() + "\r\n";
    const QByteArray name = QFile::encodeName(path);
    int error = 0;
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        error = errno;
    if (error == 0) {
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
        } else {
            error = WriteAllToFd(fd, text.constData(), text.size());
            if (error == 0 && ::fsync(fd) != 0)
                error = errno;
            if (::close(fd) != 0 && error == 0)
                error = errno;
        }
    }
    if (error == 0)
        return QString();
    return QStringLiteral("Не удалось записать файл %1: %2")
        .arg(LogSendQuoted(path), SystemErrorText(error));
}

// Opens an archive for its upload; the reason when it cannot be.
QString OpenArchive(const QString& path, TLogArchive* archive)
{
    QFile file;
    const TRegularOpenResult opened =
        OpenRegularFile(file, path, QIODevice::ReadOnly, TLinks::Refuse);
    if (!opened.Opened())
        return opened.Reason();
    const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return SystemErrorText(errno);
    archive->Fd = std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return SystemErrorText(errno);
    archive->Name = QFileInfo(path).fileName();
    archive->Size = st.st_size;
    return QString();
}

// "N archives" in the log's words.
QString ArchiveCount(qsizetype count)
{
    const qsizetype tens = count % 100, ones = count % 10;
    const char* word = (tens >= 11 && tens <= 14) ? "архивов"
                       : ones == 1                ? "архив"
                       : (ones >= 2 && ones <= 4) ? "архива"
                                                  : "архивов";
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(word));
}

// The archives earlier sends left, oldest first, opened for their upload and
// within the bounds beside this send's own (ownSize): the oldest beyond the
// bounds go, in one line of the log however many they are, and so does an
// archive that does not read back whole. One that cannot be opened stays
// for a later send.
QList<TLogArchive> KeepArchives(const QString& folder, const QString& own, qint64 ownSize,
                                const TLogArchiveArgs& args)
{
    // The bounds are drawn on the listed sizes first, so that however many
    // archives there are, only those that may stay are opened and read.
    const QStringList names = KeptArchives(folder, own);
    QStringList beyond, candidates;
    qint64 listed = ownSize;
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const qint64 size = QFileInfo(folder + names[i]).size();
        if (!beyond.isEmpty() || int(candidates.size()) + 2 > args.MaxKeptArchives ||
            listed + size > args.MaxKeptBytes) {
            beyond.prepend(names[i]);
            continue;
        }
        listed += size;
        candidates.prepend(names[i]);
    }
    QList<TLogArchive> kept;
    qint64 bytes = ownSize;
    for (const QString& name : std::as_const(candidates)) {
        const QString path = folder + name;
        TLogArchive archive;
        if (const QString error = OpenArchive(path, &archive); !error.isEmpty()) {
            AddLog(QStringLiteral("Отправка лога: не удалось прочитать архив %1: %2")
                       .arg(LogSendQuoted(path), error));
            continue;
        }
        // Measured again on what is open: the name may have changed hands.
        if (bytes + archive.Size > args.MaxKeptBytes) {
            beyond.append(name);
            continue;
        }
        TLogArchiveReader reader(archive);
        if (!reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
            !ArchiveWhole(&reader, nullptr)) {
            AddLog(QStringLiteral("Отправка лога: архив %1 прошлой отправки удалён: это не "
                                  "целый zip-архив")
                       .arg(LogSendQuoted(path)));
            RemoveLogSendFile(path, QStringLiteral("архив"));
            continue;
        }
        bytes += archive.Size;
        kept.append(archive);
    }
    if (!beyond.isEmpty()) {
        const QString bound = QStringLiteral("в папке хранится не больше %1 архивов общим размером "
                                             "до %2 МБ")
                                  .arg(args.MaxKeptArchives)
                                  .arg(args.MaxKeptBytes >> 20);
        if (beyond.size() == 1)
            AddLog(QStringLiteral("Отправка лога: архив %1 прошлой отправки удалён: %2")
                       .arg(LogSendQuoted(folder + beyond[0]), bound));
        else
            AddLog(QStringLiteral("Отправка лога: удалено %1 прошлых отправок, с %2 по %3: %4")
                       .arg(ArchiveCount(beyond.size()), LogSendQuoted(folder + beyond.first()),
                            LogSendQuoted(folder + beyond.last()), bound));
        for (const QString& name : std::as_const(beyond))
            RemoveLogSendFile(folder + name, QStringLiteral("архив"));
    }
    return kept;
}

} // namespace

TLogArchiveReader::TLogArchiveReader(TLogArchive archive, QObject* parent)
    : QIODevice(parent), FArchive(std::move(archive))
{}

TLogArchiveReader::~TLogArchiveReader()
{
    QIODevice::close();
}

bool TLogArchiveReader::seek(qint64 pos)
{
    if (pos > FArchive.Size || !QIODevice::seek(pos))
        return false;
    FPos = pos;
    return true;
}

qint64 TLogArchiveReader::readData(char* data, qint64 maxSize)
{
    const qint64 wanted = std::min(maxSize, FArchive.Size - FPos);
    if (wanted <= 0)
        return 0;
    ssize_t n = -1;
    do
        n = ::pread(*FArchive.Fd, data, size_t(wanted), FPos);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (FError == 0)
            FError = n < 0 ? errno : EIO;
        return -1;
    }
    FPos += n;
    return n;
}

TLogArchives PrepareLogArchives(const TLogArchiveArgs& args)
{
    TLogArchives result;
    try {
        // Missing parents are made too.
        const QString folder = QDir::cleanPath(args.Folder) + QLatin1Char('/');
        result.Folder = folder;
        if (const int error = MakePath(folder)) {
            result.Error = QStringLiteral("Не удалось создать папку %1: %2")
                               .arg(LogSendQuoted(QDir::cleanPath(folder)), SystemErrorText(error));
            return result;
        }

        // The archive is written under a temporary name, so that a send cut
        // short leaves no broken archive to be taken for a kept one.
        const QString name = QStringLiteral("LogZAzuz_%1.zip")
                                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const QString archivePath = folder + name;
        const QString partPath = archivePath + PartSuffix;
        for (const QString& stale :
             QDir(folder).entryList({QStringLiteral("LogZAzuz_*.zip") + PartSuffix},
                                    QDir::Files | QDir::Hidden | QDir::System))
            if (IsOwnArchive(stale))
                RemoveLogSendFile(folder + stale, QStringLiteral("файл"));

        // The folder's files as they are now, foreign ones included; kept
        // archives go as they are, beside this one. What is left out is known
        // before the log is written, and the log says it.
        TLeftOutLines leftOut;
        QStringList files = TFileLister(folder, leftOut).List();
        const QString logPath = folder + LogFileName;
        for (;;) {
            if (const QString error = WriteLogFile(logPath, args.MemoLines, leftOut.Logged());
                !error.isEmpty()) {
                result.Error = error;
                return result;
            }
            const TZipResult zipped = ZipFiles(folder, files + QStringList{LogFileName}, partPath,
                                               args.ArchiveWritten, leftOut);
            if (zipped.Unread.isEmpty() && zipped.Error.isEmpty())
                break;
            RemoveLogSendFile(partPath, QStringLiteral("файл"));
            if (!zipped.Error.isEmpty()) {
                result.Error = zipped.Error;
                return result;
            }
            if (zipped.Unread == LogFileName) {
                result.Error =
                    QStringLiteral("Не удалось прочитать файл %1").arg(LogSendQuoted(logPath));
                return result;
            }
            files.removeAll(zipped.Unread);
        }
        if (::rename(QFile::encodeName(partPath).constData(),
                     QFile::encodeName(archivePath).constData()) != 0) {
            const int error = errno;
            RemoveLogSendFile(partPath, QStringLiteral("файл"));
            result.Error = QStringLiteral("Не удалось создать архив %1: %2")
                               .arg(LogSendQuoted(archivePath), SystemErrorText(error));
            return result;
        }

        // The log now lives in the archive.
        RemoveLogSendFile(logPath, QStringLiteral("файл"));

        TLogArchive own;
        if (const QString error = OpenArchive(archivePath, &own); !error.isEmpty()) {
            result.Error = QStringLiteral("Не удалось прочитать архив %1: %2")
                               .arg(LogSendQuoted(archivePath), error);
            return result;
        }
        result.Archives = QList<TLogArchive>{own} + KeepArchives(folder, name, own.Size, args);
    } catch (const std::exception& e) {
        result.Error = ExceptionMessage(e);
    }
    return result;
}
