#pragma once

// A save of the options refused the ways a counter meets it, while the file
// keeps what it held. Needs FileFaults (link it) for the read-only folder.
//
// FullDisk: no file may grow past a few bytes (TFileSizeLimit), as on a full
// disk. ReadOnlyFolder: the working folder is not writable to the terminal's
// user (a root-owned install): its mode allows no writing and this thread
// gives up root's bypass of file modes (TUnreadableFiles). FileInPlace: a
// folder stands in the file's place (the file is kept aside meanwhile and
// put back after).

#include "FileFaults.h"
#include "FileSizeLimit.h"
#include "OptionsTestBed.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

#include <sys/stat.h>

enum class TOptionsFault
{
    FullDisk,
    ReadOnlyFolder,
    FileInPlace
};

class TOptionsSaveFault
{
public:
    explicit TOptionsSaveFault(TOptionsFault fault) : FFault(fault)
    {
        switch (fault) {
        case TOptionsFault::FullDisk:
            FLimit.emplace(8);
            FActive = FLimit->Set();
            break;
        case TOptionsFault::ReadOnlyFolder: {
            struct stat st
            {};
            FFolder = QFile::encodeName(QDir::currentPath());
            if (::stat(FFolder.constData(), &st) != 0)
                break;
            FMode = st.st_mode & 07777;
            if (::chmod(FFolder.constData(), 0555) != 0)
                break;
            FCaps.emplace();
            QFile probe(QStringLiteral("probe.tmp"));
            FActive = !probe.open(QIODevice::WriteOnly);
            if (!FActive)
                probe.remove();
            break;
        }
        case TOptionsFault::FileInPlace:
            QFile::remove(Aside());
            FHadFile = QFile::rename(OptionsFileName, Aside());
            FActive = QDir().mkdir(OptionsFileName);
            break;
        }
    }
    ~TOptionsSaveFault() { Lift(); }
    TOptionsSaveFault(const TOptionsSaveFault&) = delete;
    TOptionsSaveFault& operator=(const TOptionsSaveFault&) = delete;

    // The fault could be made here.
    bool Active() const { return FActive; }

    // The system's reason for the refused write, as the terminal words it.
    QString Reason() const
    {
        switch (FFault) {
        case TOptionsFault::FullDisk:
            return QStringLiteral("файл слишком велик");
        case TOptionsFault::ReadOnlyFolder:
            return QStringLiteral("отказано в доступе");
        case TOptionsFault::FileInPlace:
            return QStringLiteral("это каталог, а не файл");
        }
        return {};
    }

    // Writable again, the file as it was left.
    void Lift()
    {
        FLimit.reset();
        if (FCaps) {
            FCaps.reset();
            ::chmod(FFolder.constData(), FMode);
        }
        if (FFault == TOptionsFault::FileInPlace && FActive) {
            QDir(OptionsFileName).removeRecursively();
            if (FHadFile)
                QFile::rename(Aside(), OptionsFileName);
        }
        FActive = false;
    }

private:
    static QString Aside() { return OptionsFileName + QStringLiteral(".aside"); }

    TOptionsFault FFault;
    bool FActive = false;
    std::optional<TFileSizeLimit> FLimit;
    std::optional<TUnreadableFiles> FCaps;
    QByteArray FFolder;
    mode_t FMode = 0755;
    bool FHadFile = false;
};
