#include "WholeFile.h"

#include "RegularFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace {

// Why a step of the write failed. The system's reason when the step left
// one; otherwise the file device's, which names no errno.
QString FailureText(const QSaveFile& File, const QString& Path, int Error)
{
    if (Error != 0)
        return SystemErrorText(Error);
    if (QFileInfo(Path).isDir())
        return SystemErrorText(EISDIR);
    switch (File.error()) {
    case QFileDevice::NoError:
        return QStringLiteral("файл записан не полностью");
    case QFileDevice::OpenError:
        return QStringLiteral("файл не открывается для записи");
    case QFileDevice::WriteError:
        return QStringLiteral("ошибка записи");
    case QFileDevice::RenameError:
        return QStringLiteral("прежний файл не заменяется новым");
    case QFileDevice::PermissionsError:
        return SystemErrorText(EACCES);
    case QFileDevice::ResourceError:
        return SystemErrorText(ENOSPC);
    default:
        return QStringLiteral("ошибка файла %1").arg(int(File.error()));
    }
}

} // namespace

bool SaveWholeFile(const QString& Path, const QByteArray& Bytes, QString& Reason)
{
    QSaveFile file(Path);
    // errno is read right after the step that failed; 0 says it left none.
    errno = 0;
    // Unbuffered: a buffered flush can take a short write (full disk) for
    // done, and commit would then put a cut file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Reason = FailureText(file, Path, errno);
        return false;
    }
    errno = 0;
    if (file.write(Bytes) != Bytes.size() || file.size() != Bytes.size()) {
        Reason = FailureText(file, Path, errno);
        // Discarded: never renamed over the old file.
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        Reason = FailureText(file, Path, errno);
        return false;
    }
    Reason.clear();
    return true;
}
