#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <ctime>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QMutex& DurableWriteLogMutex()
{
    static QMutex mutex;
    return mutex;
}

TDurableWriteLogProc& DurableWriteLogHook()
{
    static TDurableWriteLogProc proc;
    return proc;
}

} // namespace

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
    case ESTALE:
        return QStringLiteral("файл заменён, пока его открывали");
    case EINVAL:
        return QStringLiteral("недопустимый аргумент");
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

bool SameObject(int A, int B)
{
    struct stat a = {};
    struct stat b = {};
    return ::fstat(A, &a) == 0 && ::fstat(B, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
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
        int error = errno;
        // The handle holds the object, so ENOENT means no /proc: the name
        // is opened again, and what opens must be the object checked.
        if (fd < 0 && error == ENOENT) {
            fd = OpenRetry(name.constData(), access | nofollow);
            error = errno;
            if (fd >= 0 && !SameObject(pathFd, fd)) {
                ::close(fd);
                fd = -1;
                error = ESTALE;
            }
        }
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

QByteArray RandomTail()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray tail(8, '0');
    for (char& c : tail)
        c = letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)];
    return tail;
}

// Longer than any write takes from its first byte to its rename.
constexpr time_t LiveWriteSeconds = 10 * 60;

// Locks a new temporary file until its rename, so that a start removing
// leftovers leaves it; false when such a start got it first (its lock, or
// the name already gone). Where there are no locks it goes unlocked.
bool HoldTemporary(int DirFd, const QByteArray& Temp, int Fd)
{
    int r = 0;
    do
        r = ::flock(Fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        return errno != EWOULDBLOCK;
    struct stat named = {};
    struct stat held = {};
    return ::fstatat(DirFd, Temp.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(Fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

} // namespace

bool WriteFileDurably(const QString& Path, const QByteArray& Bytes, QString* ErrorText,
                      QString* Warning)
{
    const QFileInfo info(Path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const auto fail = [&](const QString& what, int error) {
        if (ErrorText)
            *ErrorText = what + QStringLiteral(": ") + SystemErrorText(error);
        return false;
    };
    // The rename is an entry of the folder, on disk only once the folder is
    // synced; a folder that cannot even be opened for that stops the write
    // before anything is replaced.
    const int dirFd = OpenRetry(QFile::encodeName(info.absolutePath()).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(QStringLiteral("папка «%1» не открыта").arg(folder), errno);
    const auto closeDir = qScopeGuard([dirFd] { ::close(dirFd); });

    // A name of this write's own: another process writing the same file
    // never takes it, nor does anything left under an old name stop us.
    const QByteArray prefix = QFile::encodeName(DurableWriteTempPrefix(info.fileName()));
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = prefix + RandomTail();
        do
            fd = ::openat(dirFd, temp.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
        if (fd >= 0 && !HoldTemporary(dirFd, temp, fd)) {
            // A start removing leftovers took it before the lock did.
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
    }
    if (fd < 0)
        return fail(QStringLiteral("в папку «%1» нельзя записать").arg(folder), errno);
    const auto dropTemp = [&] {
        ::unlinkat(dirFd, temp.constData(), 0);
        ::close(fd);
    };
    // The replacement keeps the owner and permissions of the file it
    // replaces: a run as root (an operator's sudo) must not leave the
    // terminal's user a file it cannot read. Only root can give it away.
    struct stat old = {};
    if (::fstatat(dirFd, name.constData(), &old, 0) == 0 && S_ISREG(old.st_mode)) {
        const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        Q_UNUSED(owned);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    int error = WriteAllToFd(fd, Bytes.constData(), Bytes.size());
    if (error == 0)
        SyncAll(fd, error);
    if (error != 0) {
        dropTemp();
        return fail(QStringLiteral("файл %1 не записан").arg(Path), error);
    }
    if (::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0) {
        error = errno;
        dropTemp();
        return fail(QStringLiteral("файл %1 не заменён").arg(Path), error);
    }
    // Synced before the rename: closing can lose nothing.
    ::close(fd);
    // From here the new file is in place: the write has happened, whatever
    // the folder's sync says (some file systems refuse it with EINVAL).
    if (!SyncAll(dirFd, error)) {
        const QString text =
            QStringLiteral("Файл %1 заменён, но папка «%2» не записана на диск: %3")
                .arg(Path, folder, SystemErrorText(error));
        if (Warning) {
            *Warning = text;
            return true;
        }
        TDurableWriteLogProc log;
        {
            QMutexLocker lock(&DurableWriteLogMutex());
            log = DurableWriteLogHook();
        }
        if (log)
            log(text);
    }
    return true;
}

QStringList RemoveDurableWriteLeftovers(const QString& Path)
{
    QStringList removed;
    const QFileInfo info(Path);
    const QString prefix = DurableWriteTempPrefix(info.fileName());
    const QString older = info.fileName() + QStringLiteral(".tmp");
    DIR* dir = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (!dir)
        return removed;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (entryName != older && !entryName.startsWith(prefix))
            continue;
        struct stat st = {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        // A write under way holds its file locked until it renames it. One
        // whose lock cannot be tested (another user's, mode 0600) may be
        // under way while its bytes are new, and is left till they are old.
        int held = -1;
        if (S_ISREG(st.st_mode)) {
            for (const int access : {O_RDONLY, O_WRONLY}) {
                held = ::openat(dirFd, entry->d_name,
                                access | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
                if (held >= 0 || errno != EACCES)
                    break;
            }
            if (held < 0 && (errno != EACCES || ::time(nullptr) - st.st_mtime < LiveWriteSeconds))
                continue;
            if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
                ::close(held);
                continue;
            }
        }
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            removed << Path.left(Path.size() - info.fileName().size()) + entryName;
        if (held >= 0)
            ::close(held);
    }
    ::closedir(dir);
    return removed;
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

bool WriteFileDurably(const QString& Path, const QByteArray& Bytes, QString* ErrorText,
                      QString* Warning)
{
    Q_UNUSED(Warning);
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(Bytes) != Bytes.size() || !file.commit()) {
        if (ErrorText)
            *ErrorText = file.errorString();
        return false;
    }
    return true;
}

QStringList RemoveDurableWriteLeftovers(const QString& Path)
{
    // QSaveFile names and removes its own temporary files.
    Q_UNUSED(Path);
    return {};
}

#endif

QString DurableWriteTempPrefix(const QString& Path)
{
    return Path + QStringLiteral(".tmp.");
}

void SetDurableWriteLog(TDurableWriteLogProc Proc)
{
    QMutexLocker lock(&DurableWriteLogMutex());
    DurableWriteLogHook() = std::move(Proc);
}
