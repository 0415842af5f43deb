#include "RegularFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/syscall.h>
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

QByteArray ContentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Stands in for the C library's fsync within this program (the units under
// test are linked into it), records the call and does the real one.
extern "C" int fsync(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && !SyncWatchedPath.isEmpty())
        Syncs.push_back({st.st_dev, st.st_ino, S_ISDIR(st.st_mode), ContentOf(SyncWatchedPath)});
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
    void durableWriteSyncsFileThenFolder();
    void durableWriteThatFails_data();
    void durableWriteThatFails();
    void durableWriteLeftoverRemoved_data();
    void durableWriteLeftoverRemoved();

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
        QVERIFY(!QFileInfo::exists(DurableWriteTempName(path)));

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
    QVERIFY(!QFileInfo::exists(DurableWriteTempName(path)));
    QCOMPARE(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"dangling", "dir", "fifo", "file", "link", "linkToFifo", "linkToZero"}));
}

void tst_RegularFile::durableWriteLeftoverRemoved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << QStringLiteral("file");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link") << QStringLiteral("link");
}

// What a kill left under the temporary name is removed, and never stops
// (nor hangs) the next write.
void tst_RegularFile::durableWriteLeftoverRemoved()
{
    QFETCH(QString, kind);
    const QString path = Path("file");
    const QString temp = DurableWriteTempName(path);
    const QByteArray tempName = QFile::encodeName(temp);
    for (int step = 0; step < 2; ++step) {
        if (kind == QLatin1String("file")) {
            QFile f(temp);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("half"), 4);
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(tempName.constData(), 0600), 0);
        } else {
            QVERIFY(QFile::link(Path("fifo"), temp));
        }
        if (step == 0) {
            QVERIFY(RemoveDurableWriteLeftover(path));
            QCOMPARE(ContentOf(path), QByteArray("content"));
        } else {
            QVERIFY(WriteFileDurably(path, "new"));
            QCOMPARE(ContentOf(path), QByteArray("new"));
        }
        struct stat st = {};
        QVERIFY(::lstat(tempName.constData(), &st) != 0);
        QVERIFY(!RemoveDurableWriteLeftover(path));
    }
    // A folder under that name is not a leftover of ours.
    QVERIFY(QDir().mkdir(temp));
    QVERIFY(!RemoveDurableWriteLeftover(path));
    QVERIFY(QFileInfo(temp).isDir());
}

QTEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_regularfile.moc"
