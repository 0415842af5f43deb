/*
 * Exercises AddLog and the shared LogLines buffer. Each call must add exactly one entry made of a
 * local timestamp, a space and the text. The buffer keeps only the newest 500 entries, and
 * concurrent callers never split or mix entries. LinePattern and StampOf parse an entry back into
 * its text and time, init empties the buffer before every test, and TAppender drives AddLog from
 * its own thread.
 */
#include "SimpleMarshal.h"
#include "main.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {

// "dd.mm.yyyy hh:nn:ss:zzz " with each colon the locale's time separator.
QRegularExpression LinePattern(const QString& text)
{
    const QString sep =
        QRegularExpression::escape(TFormatSettings::FromLocale(QLocale::system()).TimeSeparator);
    // \A and \z anchor the whole entry, so the pattern for "text 2" does not match an entry ending
    // in "text 20". The text is escaped so that dots or brackets in it match literally.
    return QRegularExpression(
        QStringLiteral("\\A(\\d\\d)\\.(\\d\\d)\\.(\\d{4}) (\\d\\d)%1(\\d\\d)%1("
                       "\\d\\d)%1(\\d{3}) ")
            .arg(sep) +
        QRegularExpression::escape(text) + QStringLiteral("\\z"));
}

QDateTime StampOf(const QRegularExpressionMatch& m)
{
    // The captures come as day, month, year, so they are fed to QDate in reverse order. The result
    // is local time, like the currentDateTime readings it is compared with.
    return QDateTime(QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()),
                     QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                           m.captured(7).toInt()));
}

// Appends FText followed by 0, 1, … FCount-1, one AddLog call each, so the reader can check that
// each thread's entries arrive in their own order.
class TAppender : public QThread
{
public:
    TAppender(QString text, int count) : FText(std::move(text)), FCount(count) {}

protected:
    void run() override
    {
        for (int i = 0; i < FCount; ++i)
            AddLog(FText + QString::number(i));
    }

private:
    QString FText;
    int FCount;
};

} // namespace

class tst_AddLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The buffer is process-wide, so it is cleared for each test to count only that test's own
    // entries.
    void init() { LogLines().Clear(); }

    void lineCarriesLocalTimeAndText_data();
    void lineCarriesLocalTimeAndText();
    void keepsLast500Lines();
    void twoThreadsGiveWholeLines();
};

void tst_AddLog::lineCarriesLocalTimeAndText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Подключение к 10.0.0.1");
    // An empty text still gives one entry: just the timestamp and its trailing space.
    QTest::newRow("empty") << QString();
    // A CR LF inside the text must not start a second entry, so the snapshot still holds one line.
    QTest::newRow("line breaks stay in one entry") << QStringLiteral("first\r\nsecond");
}

void tst_AddLog::lineCarriesLocalTimeAndText()
{
    QFETCH(QString, text);
    const QDateTime before = QDateTime::currentDateTime();
    AddLog(text);
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList lines = LogLines().Snapshot();
    QCOMPARE(lines.size(), 1);
    const auto m = LinePattern(text).match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    const QDateTime stamp = StampOf(m);
    // The stamp has millisecond resolution and is taken during AddLog, so it falls between the two
    // surrounding readings.
    QVERIFY(stamp >= before && stamp <= after);
}

void tst_AddLog::keepsLast500Lines()
{
    // 501 entries is one past the cap, so "text 1" is dropped and "text 2" becomes the oldest.
    for (int i = 1; i <= 501; ++i)
        AddLog(QStringLiteral("text %1").arg(i));
    const QStringList lines = LogLines().Snapshot();
    QCOMPARE(lines.size(), 500);
    QVERIFY(LinePattern(QStringLiteral("text 2")).match(lines.first()).hasMatch());
    QVERIFY(LinePattern(QStringLiteral("text 501")).match(lines.last()).hasMatch());

    // One more push drops "text 2", leaving "text 3" through "text 502", still 500 entries.
    AddLog(QStringLiteral("text 502"));
    QCOMPARE(LogLines().Count(), 500);
    QVERIFY(LinePattern(QStringLiteral("text 3")).match(LogLines().Snapshot().first()).hasMatch());
}

void tst_AddLog::twoThreadsGiveWholeLines()
{
    // Long 2000-character texts make any torn or interleaved entry show up in the full-line match.
    const QString a(2000, QLatin1Char('a'));
    const QString b(2000, QLatin1Char('b'));
    TAppender first(a, 200);
    TAppender second(b, 200);
    first.start();
    second.start();
    QVERIFY(first.wait(30000));
    QVERIFY(second.wait(30000));

    const QStringList lines = LogLines().Snapshot();
    // 2 × 200 = 400 stays below the 500 cap, so nothing is dropped and every entry can be
    // accounted for.
    QCOMPARE(lines.size(), 400);
    int nextA = 0;
    int nextB = 0;
    QDateTime last;
    for (const QString& line : lines) {
        const bool isA = line.contains(a);
        // Expects the next index of whichever thread wrote this entry. A missing, repeated or
        // reordered entry from either thread makes the anchored pattern fail.
        const QString text = (isA ? a : b) + QString::number(isA ? nextA++ : nextB++);
        const auto m = LinePattern(text).match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line.left(60)));
        // Stamped under the lock: in the order the lines were taken.
        QVERIFY(!last.isValid() || StampOf(m) >= last);
        last = StampOf(m);
    }
    QCOMPARE(nextA, 200);
    QCOMPARE(nextB, 200);
}

QTEST_GUILESS_MAIN(tst_AddLog)
#include "tst_addlog.moc"
