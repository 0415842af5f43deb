/*
 * Checks OpenRegularFile and SystemErrorText. OpenRegularFile opens a path for reading or writing
 * only when it leads to a regular file, and otherwise reports a status, a directory flag and a
 * Russian reason. SystemErrorText turns an errno value into such a reason. Before each test, init
 * rebuilds one temporary directory holding a regular file, a directory, a FIFO and three symlinks.
 * The opens test then runs every name through both open modes and both link policies.
 */
#include "RegularFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_RegularFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void opens_data();
    void opens();
    void writeNeverTruncatesWhatItRefuses();
    void reasonsAreRussian();

private:
    // Created once with the test object. init empties and recreates it, so writes from one row
    // cannot affect the next.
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
    // Seven bytes, so a later write of "new" that reads back as exactly "new" shows that the open
    // truncated the old contents.
    QCOMPARE(file.write("content"), 7);
    file.close();
    QVERIFY(QDir().mkdir(Path("dir")));
    // A named pipe with no writer: a plain blocking open for reading on it would not return.
    QCOMPARE(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(Path("file"), Path("link")));
    QVERIFY(QFile::link(Path("fifo"), Path("linkToFifo")));
    // Points at a name that is never created, giving a dangling link.
    QVERIFY(QFile::link(Path("nowhere"), Path("dangling")));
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
    // 2 modes × 2 link policies × 7 names give 28 rows, plus the /dev/null row.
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
            // With links refused, even a link to a regular file is reported as NotRegular.
            row("link", follow ? opened : notRegular);
            row("linkToFifo", notRegular);
            // Writing to a missing name creates it; reading it fails.
            row("missing", write ? opened : failed);
            // When followed, a dangling link behaves like a missing file: writing creates the
            // target and reading fails. When refused, the link itself is NotRegular.
            row("dangling", follow ? (write ? opened : failed) : notRegular);
        }
    }
    // A character device is NotRegular as well.
    QTest::newRow("read /dev/null")
        << QStringLiteral("/dev/null") << false << true << notRegular << false;
}

void tst_RegularFile::opens()
{
    QFETCH(QString, name);
    QFETCH(bool, write);
    QFETCH(bool, follow);
    QFETCH(int, status);
    QFETCH(bool, directory);

    QFile file;
    // Absolute names are used as given; other names resolve inside the temporary directory.
    const QString path = QDir::isAbsolutePath(name) ? name : FDir.filePath(name);
    const TRegularOpenResult result =
        OpenRegularFile(file, path, write ? QIODevice::WriteOnly : QIODevice::ReadOnly,
                        follow ? TLinks::Follow : TLinks::Refuse);
    QCOMPARE(int(result.Status), status);
    // The file object must be open exactly when the result says Opened.
    QCOMPARE(file.isOpen(), result.Opened());
    // The directory flag is only checked for NotRegular results.
    if (result.Status == TRegularOpen::NotRegular)
        QCOMPARE(result.Directory, directory);
    if (!result.Opened())
        return;
    if (write) {
        QCOMPARE(file.write("new"), 3);
        file.close();
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        // Reads back only "new", not "new" followed by the rest of "content".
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
    // The target still holds its seven bytes after the refused write.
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
    // A code with no Russian text of its own falls back to a generic text carrying the number.
    QCOMPARE(SystemErrorText(12345), QStringLiteral("системная ошибка 12345"));
}

QTEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_regularfile.moc"
