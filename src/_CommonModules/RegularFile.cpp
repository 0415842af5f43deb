#include "RegularFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString SystemErrorText(int Error)
{
    switch (Error) {
    case ENOENT:
        return QStringLiteral("нет такого файла или каталога");
    case EACCES:
    case EPERM:
        return QStringLiteral("отказано в доступе");
    case ENOTDIR:
        return QStringLiteral("часть пути не является каталогом");
    case ELOOP:
        return QStringLiteral("слишком много уровней символьных ссылок");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EISDIR:
        return QStringLiteral("это каталог, а не файл");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("это не обычный файл");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("слишком много открытых файлов");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case ENOSPC:
        return QStringLiteral("на диске нет места");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
#endif
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case EROFS:
        return QStringLiteral("файловая система только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    default:
        return QStringLiteral("системная ошибка %1").arg(Error);
    }
}

QString TRegularOpenResult::Reason() const
{
    switch (Status) {
    case TRegularOpen::Opened:
        return QString();
    case TRegularOpen::NotRegular:
        return SystemErrorText(Directory ? EISDIR : ENXIO);
    case TRegularOpen::Failed:
        break;
    }
    return SystemErrorText(Error);
}

#ifdef Q_OS_LINUX

namespace {

TRegularOpenResult NotRegular(mode_t Mode)
{
    return {TRegularOpen::NotRegular, 0, S_ISDIR(Mode)};
}

TRegularOpenResult Failed(int Error)
{
    return {TRegularOpen::Failed, Error, false};
}

int OpenRetry(const char* Name, int Flags, mode_t Mode = 0)
{
    int fd = -1;
    do
        fd = ::open(Name, Flags, Mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The one check every open passes: what Fd refers to is a regular file.
TRegularOpenResult CheckRegular(int Fd)
{
    struct stat st = {};
    if (::fstat(Fd, &st) != 0)
        return Failed(errno);
    if (!S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    return {TRegularOpen::Opened, 0, false};
}

} // namespace

TRegularOpenResult OpenRegularFile(QFile& File, const QString& Path, QIODevice::OpenMode Mode,
                                   TLinks Links)
{
    const QByteArray name = QFile::encodeName(Path);
    const bool write = Mode.testFlag(QIODevice::WriteOnly);
    const int nofollow = Links == TLinks::Follow ? 0 : O_NOFOLLOW;
    const int access = (write ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    // A handle on whatever the name names that opens nothing: no FIFO
    // waits for a writer, no device is opened. It is checked, and the
    // object behind it is opened, whatever the name names by then.
    const int pathFd = OpenRetry(name.constData(), O_PATH | O_CLOEXEC | nofollow);
    if (pathFd >= 0) {
        const TRegularOpenResult checked = CheckRegular(pathFd);
        if (!checked.Opened()) {
            ::close(pathFd);
            return checked;
        }
        const QByteArray handle = "/proc/self/fd/" + QByteArray::number(pathFd);
        fd = OpenRetry(handle.constData(), access);
        const int error = errno;
        ::close(pathFd);
        if (fd < 0)
            return Failed(error);
    } else if (write && errno == ENOENT) {
        fd = OpenRetry(name.constData(), access | O_CREAT | nofollow, 0666);
        if (fd < 0) {
            // A link where none is followed, or a FIFO nobody reads, put
            // there meanwhile.
            if ((nofollow && errno == ELOOP) || errno == ENXIO)
                return NotRegular(0);
            return Failed(errno);
        }
        const TRegularOpenResult checked = CheckRegular(fd);
        if (!checked.Opened()) {
            ::close(fd);
            return checked;
        }
    } else {
        return Failed(errno);
    }
    if (write && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Failed(error);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (!File.open(fd, Mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failed(EIO);
    }
    return {TRegularOpen::Opened, 0, false};
}

int WriteAllToFd(int Fd, const char* Data, qint64 Size, qint64 Offset)
{
    qint64 done = 0;
    while (done < Size) {
        const size_t left = size_t(Size - done);
        const ssize_t n = Offset < 0 ? ::write(Fd, Data + done, left)
                                     : ::pwrite(Fd, Data + done, left, off_t(Offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

namespace {

bool SyncAll(int Fd, int& Error)
{
    int r = 0;
    do
        r = ::fsync(Fd);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        Error = errno;
    return r == 0;
}

} // namespace

bool WriteFileDurably(const QString& Path, const QByteArray& Bytes, QString* ErrorText)
{
    const QString temp = DurableWriteTempName(Path);
    const QByteArray tempName = QFile::encodeName(temp);
    const QByteArray name = QFile::encodeName(Path);
    const auto fail = [&](const QString& what, int error) {
        if (ErrorText)
            *ErrorText = what + QStringLiteral(": ") + SystemErrorText(error);
        return false;
    };
    // Whatever a kill left under the temporary name goes first; O_EXCL then
    // makes a new regular file that is ours alone.
    if (::unlink(tempName.constData()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("временный файл %1 не удалён").arg(temp), errno);
    const int fd = OpenRetry(tempName.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(QStringLiteral("временный файл %1 не создан").arg(temp), errno);
    // The replacement keeps the permissions of the file it replaces.
    struct stat old = {};
    if (::stat(name.constData(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777);
    int error = 0;
    error = WriteAllToFd(fd, Bytes.constData(), Bytes.size());
    bool ok = error == 0 && SyncAll(fd, error);
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tempName.constData());
        return fail(QStringLiteral("файл %1 не записан").arg(temp), error);
    }
    if (::rename(tempName.constData(), name.constData()) != 0) {
        error = errno;
        ::unlink(tempName.constData());
        return fail(QStringLiteral("файл %1 не заменён").arg(Path), error);
    }
    // The rename is an entry of the folder: until the folder is on disk, a
    // power cut can bring the old file back.
    const QString folder = QFileInfo(Path).absolutePath();
    const int dirFd =
        OpenRetry(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(QStringLiteral("папка %1 не записана на диск").arg(folder), errno);
    ok = SyncAll(dirFd, error);
    ::close(dirFd);
    if (!ok)
        return fail(QStringLiteral("папка %1 не записана на диск").arg(folder), error);
    return true;
}

bool RemoveDurableWriteLeftover(const QString& Path)
{
    const QByteArray tempName = QFile::encodeName(DurableWriteTempName(Path));
    struct stat st = {};
    if (::lstat(tempName.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(tempName.constData()) == 0;
}

#else

TRegularOpenResult OpenRegularFile(QFile& File, const QString& Path, QIODevice::OpenMode Mode,
                                   TLinks Links)
{
    const QFileInfo info(Path);
    if ((Links == TLinks::Refuse && info.isSymLink()) || (info.exists() && !info.isFile()))
        return {TRegularOpen::NotRegular, 0, info.isDir()};
    File.setFileName(Path);
    if (!File.open(Mode | (Mode.testFlag(QIODevice::WriteOnly) ? QIODevice::Truncate
                                                               : QIODevice::NotOpen)))
        return {TRegularOpen::Failed, EIO, false};
    return {TRegularOpen::Opened, 0, false};
}

bool WriteFileDurably(const QString& Path, const QByteArray& Bytes, QString* ErrorText)
{
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(Bytes) != Bytes.size() || !file.commit()) {
        if (ErrorText)
            *ErrorText = file.errorString();
        return false;
    }
    return true;
}

bool RemoveDurableWriteLeftover(const QString& Path)
{
    const QFileInfo info(DurableWriteTempName(Path));
    return info.exists() && !info.isDir() && QFile::remove(info.filePath());
}

#endif

QString DurableWriteTempName(const QString& Path)
{
    return Path + QStringLiteral(".tmp");
}
