#include "FileFaults.h"
#include "RegularFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// What each fsync of the process was given: the object behind the
// descriptor and what the written file's name held at that moment.
struct TSync
{
    dev_t Device = 0;
    ino_t Inode = 0;
    bool Directory = false;
    QByteArray Named; // the content under SyncWatchedPath then
};
std::vector<TSync> Syncs;
QString SyncWatchedPath;
// When set, a folder's fsync fails with this errno, as some file systems
// answer.
int FolderSyncError = 0;

QByteArray ContentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What is beside path under the durable writer's temporary names.
QStringList TempFilesBeside(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = QFileInfo(DurableWriteTempPrefix(path)).fileName();
    QStringList found;
    for (const QString& entry : info.dir().entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot))
        if (entry.startsWith(prefix) || entry == info.fileName() + QStringLiteral(".tmp"))
            found << entry;
    return found;
}

// What a forked child exited with (77: it could not set itself up); -1
// when it did not exit.
int ChildExitCode(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// Stands in for the C library's fsync within this program (the units under
// test are linked into it), records the call and does the real one.
extern "C" int fsync(int fd)
{
    struct stat st = {};
    const bool known = ::fstat(fd, &st) == 0;
    if (known && !SyncWatchedPath.isEmpty())
        Syncs.push_back({st.st_dev, st.st_ino, S_ISDIR(st.st_mode), ContentOf(SyncWatchedPath)});
    if (known && S_ISDIR(st.st_mode) && FolderSyncError != 0) {
        errno = FolderSyncError;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

class tst_RegularFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void opens_data();
    void opens();
    void writeNeverTruncatesWhatItRefuses();
    void reasonsAreRussian();
    void opensWithoutProc();
    void durableWriteSyncsFileThenFolder();
    void durableWriteThatFails_data();
    void durableWriteThatFails();
    void durableWriteFolderFaults_data();
    void durableWriteFolderFaults();
    void durableWriteLeftoversRemoved_data();
    void durableWriteLeftoversRemoved();
    void durableWriteLeavesALiveWritersFile();
    void durableWriteKeepsOwnerAndMode();
    void durableWritesWhileAnotherTerminalStarts_data();
    void durableWritesWhileAnotherTerminalStarts();

private:
    QTemporaryDir FDir;
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
};

void tst_RegularFile::init()
{
    QVERIFY(FDir.isValid());
    QDir(FDir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(FDir.path()));
    QFile file(Path("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("content"), 7);
    file.close();
    QVERIFY(QDir().mkdir(Path("dir")));
    QCOMPARE(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(Path("file"), Path("link")));
    QVERIFY(QFile::link(Path("fifo"), Path("linkToFifo")));
    QVERIFY(QFile::link(Path("nowhere"), Path("dangling")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Path("linkToZero")));
}

// Each open either opens a regular file or says why not, and returns at once:
// a FIFO nobody writes to would hang the old opener here.
void tst_RegularFile::opens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("directory");

    const int opened = int(TRegularOpen::Opened), notRegular = int(TRegularOpen::NotRegular),
              failed = int(TRegularOpen::Failed);
    for (const bool write : {false, true}) {
        const char* w = write ? "write" : "read";
        for (const bool follow : {true, false}) {
            const char* f = follow ? "follow" : "refuse";
            auto row = [&](const char* name, int status, bool directory = false) {
                QTest::addRow("%s %s, %s", w, name, f)
                    << QString::fromLatin1(name) << write << follow << status << directory;
            };
            row("file", opened);
            row("fifo", notRegular);
            row("dir", notRegular, true);
            row("link", follow ? opened : notRegular);
            row("linkToFifo", notRegular);
            row("missing", write ? opened : failed);
            row("dangling", follow ? (write ? opened : failed) : notRegular);
            row("linkToZero", notRegular);
        }
    }
    QTest::newRow("read /dev/null")
        << QStringLiteral("/dev/null") << false << true << notRegular << false;
    QTest::newRow("write /dev/null")
        << QStringLiteral("/dev/null") << true << true << notRegular << false;
    QTest::newRow("read /dev/zero")
        << QStringLiteral("/dev/zero") << false << true << notRegular << false;
}

void tst_RegularFile::opens()
{
    QFETCH(QString, name);
    QFETCH(bool, write);
    QFETCH(bool, follow);
    QFETCH(int, status);
    QFETCH(bool, directory);

    QFile file;
    const QString path = QDir::isAbsolutePath(name) ? name : FDir.filePath(name);
    const TRegularOpenResult result =
        OpenRegularFile(file, path, write ? QIODevice::WriteOnly : QIODevice::ReadOnly,
                        follow ? TLinks::Follow : TLinks::Refuse);
    QCOMPARE(int(result.Status), status);
    QCOMPARE(file.isOpen(), result.Opened());
    if (result.Status == TRegularOpen::NotRegular)
        QCOMPARE(result.Directory, directory);
    if (!result.Opened())
        return;
    if (write) {
        QCOMPARE(file.write("new"), 3);
        file.close();
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("new"));
    } else {
        QCOMPARE(file.readAll(), QByteArray("content"));
    }
}

// A refused link or a FIFO leaves what is behind it as it was.
void tst_RegularFile::writeNeverTruncatesWhatItRefuses()
{
    QFile file;
    QCOMPARE(OpenRegularFile(file, Path("link"), QIODevice::WriteOnly, TLinks::Refuse).Status,
             TRegularOpen::NotRegular);
    QFile target(Path("file"));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("content"));
    QVERIFY(QFileInfo(Path("link")).isSymLink());
}

void tst_RegularFile::reasonsAreRussian()
{
    QFile file;
    QCOMPARE(OpenRegularFile(file, Path("missing"), QIODevice::ReadOnly, TLinks::Follow).Reason(),
             QStringLiteral("нет такого файла или каталога"));
    QCOMPARE(OpenRegularFile(file, Path("fifo"), QIODevice::ReadOnly, TLinks::Follow).Reason(),
             QStringLiteral("это не обычный файл"));
    QCOMPARE(OpenRegularFile(file, Path("dir"), QIODevice::ReadOnly, TLinks::Follow).Reason(),
             QStringLiteral("это каталог, а не файл"));
    QCOMPARE(SystemErrorText(ENOSPC), QStringLiteral("на диске нет места"));
    QCOMPARE(SystemErrorText(12345), QStringLiteral("системная ошибка 12345"));
}

// Without /proc (a chroot, a container) the name is opened again and checked
// to be the object found: a file that is there is never read as missing,
// and one that cannot be opened says so. Run in a child process with a
// mount namespace of its own, where /proc is unmounted.
void tst_RegularFile::opensWithoutProc()
{
    {
        QFile f(Path("closed"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(::chmod(QFile::encodeName(Path("closed")).constData(), 0), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(77);
        struct stat st = {};
        if (::stat("/proc/self/fd", &st) == 0)
            ::_exit(78);
        // As the terminal's own user: file modes hold.
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        if (::syscall(SYS_capset, &header, none) != 0)
            ::_exit(79);
        QFile file;
        TRegularOpenResult r =
            OpenRegularFile(file, Path("file"), QIODevice::ReadOnly, TLinks::Follow);
        if (!r.Opened() || file.readAll() != "content")
            ::_exit(1);
        file.close();
        r = OpenRegularFile(file, Path("link"), QIODevice::WriteOnly, TLinks::Follow);
        if (!r.Opened() || file.write("new") != 3)
            ::_exit(2);
        file.close();
        r = OpenRegularFile(file, Path("closed"), QIODevice::ReadOnly, TLinks::Follow);
        if (r.Status != TRegularOpen::Failed || r.Error != EACCES)
            ::_exit(3);
        r = OpenRegularFile(file, Path("missing"), QIODevice::ReadOnly, TLinks::Follow);
        if (r.Status != TRegularOpen::Failed || r.Error != ENOENT)
            ::_exit(4);
        r = OpenRegularFile(file, Path("fifo"), QIODevice::ReadOnly, TLinks::Follow);
        if (r.Status != TRegularOpen::NotRegular)
            ::_exit(5);
        ::_exit(0);
    }
    const int code = ChildExitCode(child);
    if (code == 77)
        QSKIP("no mount namespace of its own for this process");
    QCOMPARE(code, 0);
    QCOMPARE(ContentOf(Path("file")), QByteArray("new"));
}

// The new bytes are synced before the rename, and the folder after it, so
// that a power cut leaves the old file or the new one. A power cut itself
// cannot be made here: this shows the syncs are made, in that order, on the
// right objects.
void tst_RegularFile::durableWriteSyncsFileThenFolder()
{
    const QString path = Path("file");
    struct stat folder = {};
    QCOMPARE(::stat(QFile::encodeName(FDir.path()).constData(), &folder), 0);
    for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second, longer")}) {
        Syncs.clear();
        SyncWatchedPath = path;
        QString error;
        const bool written = WriteFileDurably(path, bytes, &error);
        SyncWatchedPath.clear();
        QVERIFY2(written, qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(ContentOf(path), bytes);
        QCOMPARE(TempFilesBeside(path), QStringList());

        struct stat file = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &file), 0);
        QCOMPARE(Syncs.size(), std::size_t(2));
        // The new file's own bytes, while the name still held the old ones.
        QCOMPARE(Syncs[0].Inode, file.st_ino);
        QVERIFY(!Syncs[0].Directory);
        QVERIFY(Syncs[0].Named != bytes);
        // Then the folder, once the name holds the new file.
        QVERIFY(Syncs[1].Directory);
        QCOMPARE(Syncs[1].Device, folder.st_dev);
        QCOMPARE(Syncs[1].Inode, folder.st_ino);
        QCOMPARE(Syncs[1].Named, bytes);
    }
}

void tst_RegularFile::durableWriteThatFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder in the file's place")
        << QStringLiteral("dir") << QStringLiteral("это каталог, а не файл");
    QTest::newRow("no such folder")
        << QStringLiteral("nowhere/file") << QStringLiteral("нет такого файла или каталога");
}

// A write that cannot be made says why, in Russian, and leaves nothing behind.
void tst_RegularFile::durableWriteThatFails()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = FDir.filePath(name);
    QString error;
    QVERIFY(!WriteFileDurably(path, "new", &error));
    QVERIFY2(error.endsWith(reason), qPrintable(error));
    QCOMPARE(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"dangling", "dir", "fifo", "file", "link", "linkToFifo", "linkToZero"}));
}

void tst_RegularFile::durableWriteFolderFaults_data()
{
    QTest::addColumn<int>("mode");      // of the folder
    QTest::addColumn<int>("syncError"); // of the folder's fsync
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("reason"); // of the failure, or what is logged
    QTest::newRow("folder that cannot be read (0300)")
        << 0300 << 0 << false << QStringLiteral("папка «%1» не открыта: отказано в доступе");
    QTest::newRow("folder that cannot be written (0500)")
        << 0500 << 0 << false << QStringLiteral("в папку «%1» нельзя записать: отказано в доступе");
    QTest::newRow("folder sync refused with EINVAL")
        << 0700 << EINVAL << true
        << QStringLiteral("Файл %2 заменён, но папка «%1» не записана на диск: "
                          "недопустимый аргумент");
    QTest::newRow("folder sync fails with EIO")
        << 0700 << EIO << true
        << QStringLiteral("Файл %2 заменён, но папка «%1» не записана на диск: "
                          "ошибка ввода-вывода");
}

// A write reported as failed has replaced nothing; once the file is
// replaced the write has happened, and a folder that will not sync after
// that is only logged. Run without the capabilities that let root past file
// modes, as the terminal's own user runs.
void tst_RegularFile::durableWriteFolderFaults()
{
    QFETCH(int, mode);
    QFETCH(int, syncError);
    QFETCH(bool, written);
    QFETCH(QString, reason);
    const QString folder = Path("folder");
    const QString path = folder + QStringLiteral("/options");
    QVERIFY(QDir().mkdir(folder));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("old"), 3);
    }
    reason.replace(QStringLiteral("%1"), folder).replace(QStringLiteral("%2"), path);
    QStringList log;
    SetDurableWriteLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] {
        SetDurableWriteLog({});
        FolderSyncError = 0;
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString error;
        QString warning;
        bool result = false;
        {
            TUnreadableFiles user;
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
            if (mode == 0300) {
                const int probe =
                    ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
                if (probe >= 0) {
                    ::close(probe);
                    ::chmod(QFile::encodeName(folder).constData(), 0700);
                    QSKIP("this process reads every folder");
                }
            }
            FolderSyncError = syncError;
            const QByteArray bytes = "new " + QByteArray::number(attempt);
            // The second time the caller takes the warning itself.
            result = WriteFileDurably(path, bytes, &error, attempt == 1 ? &warning : nullptr);
            FolderSyncError = 0;
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        }
        QCOMPARE(result, written);
        QCOMPARE(TempFilesBeside(path), QStringList());
        if (written) {
            QCOMPARE(ContentOf(path), "new " + QByteArray::number(attempt));
            QCOMPARE(log, QStringList{reason});
            QCOMPARE(warning, attempt == 1 ? reason : QString());
            QVERIFY(error.isEmpty());
        } else {
            QCOMPARE(error, reason);
            QCOMPARE(ContentOf(path), QByteArray("old"));
            QVERIFY(log.isEmpty());
            QVERIFY(warning.isEmpty());
        }
    }
}

void tst_RegularFile::durableWriteLeftoversRemoved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("tail"); // after the file's name
    for (const char* tail : {".tmp.Xy12ab34", ".tmp"}) {
        for (const char* kind : {"file", "fifo", "link", "folder"})
            QTest::addRow("%s %s", kind, tail)
                << QString::fromLatin1(kind) << QString::fromLatin1(tail);
    }
}

// Whatever a kill left under a temporary name never stops (nor hangs) a
// write; the start removes all of it but a folder, which is not ours.
void tst_RegularFile::durableWriteLeftoversRemoved()
{
    QFETCH(QString, kind);
    QFETCH(QString, tail);
    const QString path = Path("file");
    const QString temp = path + tail;
    const QByteArray tempName = QFile::encodeName(temp);
    const bool folder = kind == QLatin1String("folder");
    for (int step = 0; step < 2; ++step) {
        if (kind == QLatin1String("file")) {
            QFile f(temp);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("half"), 4);
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(tempName.constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(Path("fifo"), temp));
        } else if (step == 0) {
            QVERIFY(QDir().mkdir(temp));
        }
        // Twice: a leftover stops neither this write nor the next.
        for (const char* bytes : {"new", "newer"}) {
            QString error;
            QVERIFY2(WriteFileDurably(path, bytes, &error), qPrintable(error));
            QCOMPARE(ContentOf(path), QByteArray(bytes));
        }
        QCOMPARE(RemoveDurableWriteLeftovers(path), folder ? QStringList() : QStringList{temp});
        struct stat st = {};
        QCOMPARE(::lstat(tempName.constData(), &st) == 0, folder);
        QCOMPARE(RemoveDurableWriteLeftovers(path), QStringList());
    }
    QCOMPARE(ContentOf(Path("fifo.tmp")), QByteArray("<missing>"));
    QCOMPARE(TempFilesBeside(path),
             folder ? QStringList{QFileInfo(temp).fileName()} : QStringList());
}

// Another process's write under way holds its temporary file: a start in
// the same folder leaves it to that write, and leaves another user's it
// cannot look into while it may still be one.
void tst_RegularFile::durableWriteLeavesALiveWritersFile()
{
    const QString path = Path("file");
    const QString live = DurableWriteTempPrefix(path) + QStringLiteral("live0000");
    const QString dead = DurableWriteTempPrefix(path) + QStringLiteral("dead0000");
    for (const QString& name : {live, dead}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(RemoveDurableWriteLeftovers(path), QStringList{dead});
    QVERIFY(QFileInfo::exists(live));
    ::close(held);
    QCOMPARE(RemoveDurableWriteLeftovers(path), QStringList{live});
    QCOMPARE(ContentOf(path), QByteArray("content"));

    // Another user's, which this process cannot open to look at the lock:
    // left while it may be a write under way, removed once old.
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    const QString fresh = DurableWriteTempPrefix(path) + QStringLiteral("fresh000");
    const QString old = DurableWriteTempPrefix(path) + QStringLiteral("old00000");
    for (const QString& name : {fresh, old}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray n = QFile::encodeName(name);
        QCOMPARE(::chown(n.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(n.constData(), 0600), 0);
    }
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), hourAgo, 0), 0);
    TUnreadableFiles user;
    if (!TUnreadableFiles::Deny(Path("file")))
        QSKIP("this process opens every file");
    QCOMPARE(RemoveDurableWriteLeftovers(path), QStringList{old});
    QCOMPARE(RemoveDurableWriteLeftovers(path), QStringList());
    QVERIFY(QFileInfo::exists(fresh));
}

// Run once as root (an operator's sudo), the replacement is still the
// terminal user's own, readable by that user alone as before.
void tst_RegularFile::durableWriteKeepsOwnerAndMode()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    const QString path = Path("file");
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(name.constData(), 0600), 0);
    for (const QByteArray& bytes : {QByteArray("new"), QByteArray("newer")}) {
        QString error;
        QVERIFY2(WriteFileDurably(path, bytes, &error), qPrintable(error));
        struct stat st = {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(ContentOf(path), bytes);
    }
}

void tst_RegularFile::durableWritesWhileAnotherTerminalStarts_data()
{
    QTest::addColumn<int>("uid"); // of the starting terminal; -1: this process's
    QTest::addRow("the same user") << -1;
    QTest::addRow("another user, the file 0600") << 65534;
}

// Another terminal starting in the folder (its leftover removal, run over
// and over here) never takes a running write's temporary file: not in the
// moment between its creation and its lock, nor as another user who cannot
// open it to look at the lock. A tmpfs, so the writes are many and quick.
void tst_RegularFile::durableWritesWhileAnotherTerminalStarts()
{
    QFETCH(int, uid);
    if (uid >= 0 && ::geteuid() != 0)
        QSKIP("only root can start a process as another user");
    const QString folder = Path("disk");
    QVERIFY(QDir().mkdir(folder));
    TSmallDisk disk(folder, 16 * 1024 * 1024);
    if (!disk.Active())
        QSKIP("no tmpfs can be mounted here");
    const QByteArray folderName = QFile::encodeName(folder);
    QCOMPARE(::chmod(folderName.constData(), 0777), 0);
    const QString path = folder + QStringLiteral("/options");
    const QString stop = folder + QStringLiteral("/stop");
    QVERIFY(WriteFileDurably(path, "first"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (uid >= 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(77);
        const QByteArray stopName = QFile::encodeName(stop);
        for (int i = 0; i < 2000000 && ::access(stopName.constData(), F_OK) != 0; ++i)
            (void)RemoveDurableWriteLeftovers(path);
        ::_exit(0);
    }
    int refused = 0;
    QString first;
    for (int i = 0; i < 4000; ++i) {
        QString error;
        if (!WriteFileDurably(path, QByteArray(512, char('a' + i % 26)), &error) && !refused++)
            first = error;
    }
    {
        QFile f(stop);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const int code = ChildExitCode(child);
    if (code == 77)
        QSKIP("no other user here");
    QCOMPARE(code, 0);
    QVERIFY2(refused == 0, qPrintable(QStringLiteral("%1 refused: %2").arg(refused).arg(first)));
    QCOMPARE(ContentOf(path), QByteArray(512, char('a' + 3999 % 26)));
    QCOMPARE(TempFilesBeside(path), QStringList());
}

QTEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_regularfile.moc"
