#pragma once

// The log send's archive on disk: "DOviza.log" written afresh into the
// "Logs" folder (naming first what the send leaves out), the folder's regular
// files zipped into "LogZAzuz_<GUID>.zip" and read back whole, and the
// archives earlier sends left there kept within bounds, each read back whole
// too. Every archive is handed over open, with the size it was checked at.
// Nothing here talks to the network; TSupportLogSend uploads what this
// prepares.

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

// An archive as it goes: opened and checked once, then read through that
// same descriptor and no further than the size it was checked at, whatever
// happens to its name or its file meanwhile.
struct TLogArchive
{
    QString Name;
    // Closed when the last copy goes.
    std::shared_ptr<const int> Fd;
    qint64 Size = 0;
};

// Reads an archive's checked bytes. An archive shorter than it was checked
// at is a read error, not an early end.
class TLogArchiveReader : public QIODevice
{
public:
    explicit TLogArchiveReader(TLogArchive archive, QObject* parent = nullptr);
    ~TLogArchiveReader() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return FArchive.Size; }
    bool seek(qint64 pos) override;
    // The errno of a failed read, 0 when none failed.
    int Error() const { return FError; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TLogArchive FArchive;
    qint64 FPos = 0;
    int FError = 0;
};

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
    QList<TLogArchive> Archives;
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
