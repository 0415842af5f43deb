#pragma once

// The log send's archive on disk: "DOviza.log" written into the "Logs"
// folder, the folder's regular files zipped into "LogZAzuz_<GUID>.zip" and
// read back whole, and the archives earlier sends left there kept within
// bounds. Nothing here talks to the network; TSupportLogSend uploads what
// this prepares.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct TLogArchiveArgs
{
    QString Folder;
    QStringList MemoLines;
    int MaxKeptArchives = 0;
    qint64 MaxKeptBytes = 0;
    // Runs once the archive is written and closed, before it is checked.
    std::function<void(const QString& path)> ArchiveWritten;
};

struct TLogArchives
{
    // The text to show when nothing can be sent.
    QString Error;
    // The folder with a trailing "/".
    QString Folder;
    // This send's archive first, then the kept ones, oldest first.
    QStringList Archives;
};

// Makes the folder, writes the log, zips the folder and bounds what it
// keeps. Blocks on the disk: runs on a worker thread.
[[nodiscard]] TLogArchives PrepareLogArchives(const TLogArchiveArgs& args);

// "LogZAzuz_<GUID>.zip": the name of every archive a send makes.
bool IsLogArchiveName(const QString& name);

// A path as the log send's messages show it: «…».
QString LogSendQuoted(const QString& path);

// Removes path; a failure is logged with its reason, what naming the file.
void RemoveLogSendFile(const QString& path, const QString& what);
