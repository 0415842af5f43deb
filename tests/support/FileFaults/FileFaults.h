#pragma once

// Faults of the file system a test can make without touching the machine
// beyond its own temporary folders.
//
// TUnreadableFiles: files whose mode denies reading stay unreadable to this
// process even as root. Root reads them by its capabilities, so the calling
// thread gives up the two that bypass file modes while the object lives;
// threads inherit a thread's capabilities when they are started, so the
// global thread pool is emptied on both ends and its next workers share the
// loss. Without those capabilities a mode of 000 is enough.
//
// TSmallDisk: a tmpfs of a given size mounted on a folder, where a write past
// the size fails with ENOSPC as on a full disk. Mounting needs root; Active()
// says whether it was possible.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThreadPool>

#include <cerrno>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class TUnreadableFiles
{
public:
    TUnreadableFiles()
    {
        QThreadPool::globalInstance()->waitForDone();
        FSaved = Effective(FHeader, FData);
        if (FSaved) {
            __user_cap_data_struct dropped[2] = {FData[0], FData[1]};
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                dropped[cap / 32].effective &= ~(1u << (cap % 32));
            __user_cap_header_struct header = FHeader;
            FSaved = ::syscall(SYS_capset, &header, dropped) == 0;
        }
    }
    ~TUnreadableFiles()
    {
        QThreadPool::globalInstance()->waitForDone();
        if (FSaved) {
            __user_cap_header_struct header = FHeader;
            if (::syscall(SYS_capset, &header, FData) != 0)
                qWarning("capabilities not restored: %d", errno);
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    TUnreadableFiles(const TUnreadableFiles&) = delete;
    TUnreadableFiles& operator=(const TUnreadableFiles&) = delete;

    // Makes path unreadable; false when this process can read it all the same.
    static bool Deny(const QString& path)
    {
        if (::chmod(QFile::encodeName(path).constData(), 0) != 0)
            return false;
        QFile probe(path);
        return !probe.open(QIODevice::ReadOnly);
    }

private:
    static bool Effective(__user_cap_header_struct& header, __user_cap_data_struct* data)
    {
        header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }

    __user_cap_header_struct FHeader = {};
    __user_cap_data_struct FData[2] = {};
    bool FSaved = false;
};

class TSmallDisk
{
public:
    TSmallDisk(const QString& folder, qint64 bytes) : FFolder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        FActive = ::mount("tmpfs", FFolder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.constData()) == 0;
    }
    ~TSmallDisk()
    {
        if (FActive)
            ::umount2(FFolder.constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Active() const { return FActive; }

private:
    QByteArray FFolder;
    bool FActive = false;
};
