/*
 * Opens a file into a QFile only once it is known to be a regular file, and turns errno values
 * into messages in the interface's language. On Unix the path is first examined with stat or
 * lstat, then opened non-blocking without truncation, checked again through fstat on the
 * descriptor, truncated only after that check when writing, switched back to blocking and handed
 * to QFile, which then closes the descriptor. On other platforms QFileInfo checks come first and
 * QFile opens the path itself. Reason gives a result's text through SystemErrorText.
 */
#include "RegularFile.h"

#include <QFileInfo>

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
    default:
        // Codes without their own text keep their number, so error 22 gives "системная ошибка 22".
        return QStringLiteral("системная ошибка %1").arg(Error);
    }
}

QString TRegularOpenResult::Reason() const
{
    switch (Status) {
    case TRegularOpen::Opened:
        return QString();
    case TRegularOpen::NotRegular:
        // NotRegular carries no errno, so the text comes from the Directory flag: the directory
        // text, or ENXIO's "not a regular file" for anything else.
        return SystemErrorText(Directory ? EISDIR : ENXIO);
    case TRegularOpen::Failed:
        break;
    }
    // Failed leaves the switch to use the stored errno; Failed(EIO) from the QFile step gives
    // "ошибка ввода-вывода".
    return SystemErrorText(Error);
}

#ifdef Q_OS_UNIX

namespace {

TRegularOpenResult NotRegular(mode_t Mode)
{
    // Mode 0, passed after a failed open, makes S_ISDIR false, so Directory is set only from a
    // real stat.
    return {TRegularOpen::NotRegular, 0, S_ISDIR(Mode)};
}

TRegularOpenResult Failed(int Error)
{
    return {TRegularOpen::Failed, Error, false};
}

} // namespace

TRegularOpenResult OpenRegularFile(QFile& File, const QString& Path, QIODevice::OpenMode Mode,
                                   TLinks Links)
{
    const QByteArray name = QFile::encodeName(Path);
    const bool write = Mode.testFlag(QIODevice::WriteOnly);
    const bool follow = Links == TLinks::Follow;
    // Looked at first, so that what is no regular file is never opened (nor
    // truncated); the open file is checked again, since it may have been
    // replaced in between.
    struct stat st = {};
    // stat looks through a link at its target; lstat sees the link itself, which then fails
    // S_ISREG and is refused.
    const int looked = follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
    if (looked == 0 && !S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    // A missing file is accepted only when writing, since O_CREAT will make it; any other stat
    // error returns as Failed with its errno.
    if (looked != 0 && !(write && errno == ENOENT))
        return Failed(errno);
    // O_NONBLOCK keeps open from waiting on a FIFO with no other end. O_CREAT goes without
    // O_TRUNC, so nothing is emptied before the fstat check.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW) |
                      (write ? O_WRONLY | O_CREAT : O_RDONLY);
    int fd = -1;
    // Retried while a signal interrupts the call.
    do
        fd = ::open(name.constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A link where none is followed, or a FIFO nobody reads.
        if ((!follow && errno == ELOOP) || errno == ENXIO)
            return NotRegular(0);
        return Failed(errno);
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Failed(error);
    }
    // The path may have changed since stat; this check on the opened descriptor is the one that
    // decides.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotRegular(st.st_mode);
    }
    // Truncation comes only after the descriptor is known to be regular; on failure errno is kept
    // before close can change it.
    if (write && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Failed(error);
    }
    // Back to blocking for QFile's reads and writes; if F_GETFL fails the descriptor stays
    // non-blocking.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // QFile reports no errno, so a failure here is given as EIO after closing the descriptor by
    // hand.
    if (!File.open(fd, Mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failed(EIO);
    }
    return {TRegularOpen::Opened, 0, false};
}

#else

TRegularOpenResult OpenRegularFile(QFile& File, const QString& Path, QIODevice::OpenMode Mode,
                                   TLinks Links)
{
    const QFileInfo info(Path);
    // A link is refused only under Refuse; an existing non-file such as a directory is refused; a
    // missing path goes on to open.
    if ((Links == TLinks::Refuse && info.isSymLink()) || (info.exists() && !info.isFile()))
        return {TRegularOpen::NotRegular, 0, info.isDir()};
    File.setFileName(Path);
    // Writing adds Truncate; for reading NotOpen adds no flag.
    if (!File.open(Mode | (Mode.testFlag(QIODevice::WriteOnly) ? QIODevice::Truncate
                                                               : QIODevice::NotOpen)))
        return {TRegularOpen::Failed, EIO, false};
    return {TRegularOpen::Opened, 0, false};
}

#endif
