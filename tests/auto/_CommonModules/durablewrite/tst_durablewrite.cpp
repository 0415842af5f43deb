/*
 * Checks WriteFileDurably inside a temporary folder. Each row first sets up what already stands at
 * the target: an old file, nothing, a folder, or a folder at the path plus ".tmp". It may also cap
 * the size of written files with TFileSizeLimit, then writes 64 KiB behind three leading bytes,
 * twice. A success must leave exactly the new bytes, and the listing may gain only the file's
 * name. A failure must give a reason that names the path, or its folder, and ends in the expected
 * Russian system text. It must also leave the old contents and the listing unchanged.
 */
#include "FileSizeLimit.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// A missing or unreadable file reads as the marker "<no file>", so a comparison fails with visible
// text rather than with empty bytes.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE return only from this helper on failure; the failure is still recorded
    // and the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A receipt's worth of bytes, more than the file-size limit below.
QByteArray Long(char fill)
{
    // 64 * 1024 = 65536 bytes, well past the 4096-byte limit the failing rows set.
    return QByteArray(64 * 1024, fill);
}

} // namespace

class tst_DurableWrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void saves_data();
    void saves();

private:
    QTemporaryDir FDir;
    QString Path(const QString& name) const { return FDir.filePath(name); }
};

void tst_DurableWrite::init()
{
    QVERIFY(FDir.isValid());
    // Emptied and made again before every row, so no row sees files left by the one before.
    QDir(FDir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(FDir.path()));
}

// Each save either puts the new bytes in place whole, or leaves what was
// there, says why in Russian and leaves nothing else behind.
void tst_DurableWrite::saves_data()
{
    QTest::addColumn<QString>("before"); // "file", "none", "dir", "tmpdir" (the old temporary name)
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit"); // file-size limit in bytes, 0: none
    QTest::addColumn<QString>("reason");

    QTest::newRow("new file") << "none"
                              << "sign.svg" << 0 << QString();
    QTest::newRow("replaces the old file") << "file"
                                           << "sign.svg" << 0 << QString();
    QTest::newRow("disk full part-way") << "file"
                                        << "sign.svg" << 4096 << "файл слишком велик";
    QTest::newRow("disk full, no old file") << "none"
                                            << "sign.svg" << 4096 << "файл слишком велик";
    QTest::newRow("folder in the file's place") << "dir"
                                                << "sign.svg" << 0 << "это каталог, а не файл";
    QTest::newRow("no such folder") << "none"
                                    << "missing/sign.svg" << 0 << "нет такого файла или каталога";
    QTest::newRow("a folder where the temporary file was") << "tmpdir"
                                                           << "sign.svg" << 0 << QString();
}

void tst_DurableWrite::saves()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(int, limit);
    QFETCH(QString, reason);

    const QString path = Path(name);
    const QByteArray old = Long('o');
    if (before == QLatin1String("file"))
        Write(path, old);
    else if (before == QLatin1String("dir"))
        QVERIFY(QDir().mkdir(path));
    else if (before == QLatin1String("tmpdir"))
        QVERIFY(QDir().mkdir(path + QStringLiteral(".tmp")));
    const QStringList entries =
        QDir(FDir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Long('n') differs from the old Long('o'), so a partly replaced file cannot compare equal to
    // either.
    const QByteArray bytes = "\xEF\xBB\xBF" + Long('n');

    // Twice: a failure leaves nothing that would stop the next attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString why = QStringLiteral("<untouched>");
        bool saved = false;
        {
            std::optional<TFileSizeLimit> full;
            if (limit > 0) {
                // The limit object is destroyed when this block ends, so the reads and listings
                // below run without it.
                full.emplace(rlim_t(limit));
                QVERIFY(full->Set());
            }
            saved = WriteFileDurably(path, bytes, &why);
        }
        // An empty expected reason means the save must succeed.
        QCOMPARE(saved, reason.isEmpty());
        if (saved) {
            QCOMPARE(Read(path), bytes);
            QStringList after = entries;
            // The default listing is sorted by name, so a new name is expected first: with a
            // "sign.svg.tmp" folder present, "sign.svg" sorts before it, and the folder must still
            // be there.
            if (!after.contains(name))
                after = QStringList{name} + after;
            QCOMPARE(QDir(FDir.path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
                     after);
            continue;
        }
        // The step and the file or folder that failed, then the system's
        // reason in Russian.
        QVERIFY2(why.endsWith(QStringLiteral(": ") + reason), qPrintable(why));
        // For "missing/sign.svg" the parent folder does not exist, so the message must name that
        // folder instead of the file.
        const QString named = QFileInfo(path).dir().exists() ? path : QFileInfo(path).path();
        QVERIFY2(why.contains(QDir::toNativeSeparators(named)), qPrintable(why));
        if (before == QLatin1String("file"))
            QCOMPARE(Read(path), old);
        else if (before == QLatin1String("dir"))
            QVERIFY(QFileInfo(path).isDir());
        else
            QVERIFY(!QFile::exists(path));
        // A failure may leave no temporary file or folder behind, or the second attempt would see
        // a different listing.
        QCOMPARE(
            QDir(FDir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            entries);
    }
}

QTEST_MAIN(tst_DurableWrite)
#include "tst_durablewrite.moc"
