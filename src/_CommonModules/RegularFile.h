#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

// Opening files the program reads or writes in folders other people may
// fill: only a regular file is opened, so a FIFO or a device never blocks the
// UI thread, and a link is followed only when asked.

enum class TRegularOpen
{
    Opened,
    NotRegular,
    Failed
};

enum class TLinks
{
    Follow,
    Refuse // a link reads as not a regular file
};

struct TRegularOpenResult
{
    TRegularOpen Status = TRegularOpen::Failed;
    int Error = 0;          // errno, when Failed
    bool Directory = false; // when NotRegular
    bool Opened() const { return Status == TRegularOpen::Opened; }
    // Why it did not open, in the interface's language.
    QString Reason() const;
};

// Opens Path into File (read, or write: created or truncated) when it is a
// regular file. Nothing that is not one is opened or truncated: the name is
// taken once, the object found is checked, and that very object is opened.
[[nodiscard]] TRegularOpenResult OpenRegularFile(QFile& File, const QString& Path,
                                                 QIODevice::OpenMode Mode, TLinks Links);

#ifdef Q_OS_LINUX
// Writes Size bytes of Data to Fd, at Offset by pwrite when Offset >= 0,
// going on after interruptions and short writes. 0, or the errno of the
// failure (ENOSPC when the system took nothing more).
[[nodiscard]] int WriteAllToFd(int Fd, const char* Data, qint64 Size, qint64 Offset = -1);
#endif

// The system's reason for an errno value, in the interface's language.
QString SystemErrorText(int Error);

// Replaces Path with Bytes so that a power cut leaves either the old file or
// the new one, whole. The folder is opened first (one that cannot be synced
// fails here, before anything is replaced); the bytes go to a temporary file
// of this write's own beside Path (DurableWriteTempPrefix(Path) and a random
// tail, made with O_EXCL), are synced, renamed over Path, and the folder is
// synced. True once Path holds Bytes; should only that last folder sync fail,
// the file is replaced all the same, so the result is true and the failure
// is said in Warning, or without one in the durable-write log. On false Path
// is as it was, the temporary file is gone, and ErrorText (when given) says
// why, in the interface's language. Writers of one Path in several
// processes never take each other's temporary files. The new file keeps the
// mode of the one it replaces, and its owner where the writer may give it.
[[nodiscard]] bool WriteFileDurably(const QString& Path, const QByteArray& Bytes,
                                    QString* ErrorText = nullptr, QString* Warning = nullptr);

// Where WriteFileDurably reports what went wrong after a file was replaced
// when its caller takes no warning; nowhere until set. Called from whichever thread wrote.
using TDurableWriteLogProc = std::function<void(const QString&)>;
void SetDurableWriteLog(TDurableWriteLogProc Proc);

// How the names of WriteFileDurably's temporary files beside Path begin.
QString DurableWriteTempPrefix(const QString& Path);

// Removes what writes killed part-way left beside Path: temporary files of
// any kind but folders, under DurableWriteTempPrefix(Path) and under the
// name older versions used (Path + ".tmp"). A temporary file a running write
// still holds is left to it, and so is one this process cannot open to tell
// (another user's) until its bytes are minutes old. The names removed.
QStringList RemoveDurableWriteLeftovers(const QString& Path);
