#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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
// the new one, whole: the bytes go to DurableWriteTempName(Path), are synced,
// renamed over Path, and the folder is synced, so the rename is on disk too
// once this returns true. On false Path is as it was (unless only the last
// folder sync failed), the temporary file is gone, and ErrorText (when given)
// says why, in the interface's language.
[[nodiscard]] bool WriteFileDurably(const QString& Path, const QByteArray& Bytes,
                                    QString* ErrorText = nullptr);

// The temporary file WriteFileDurably writes beside Path.
QString DurableWriteTempName(const QString& Path);

// Removes a temporary file that a kill between writing and renaming left
// beside Path (anything else under that name but a folder, which is left).
// True when one was removed.
bool RemoveDurableWriteLeftover(const QString& Path);
