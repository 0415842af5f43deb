#pragma once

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
// regular file. Nothing that is not one is opened or truncated.
[[nodiscard]] TRegularOpenResult OpenRegularFile(QFile& File, const QString& Path,
                                                 QIODevice::OpenMode Mode, TLinks Links);

// The system's reason for an errno value, in the interface's language.
QString SystemErrorText(int Error);
