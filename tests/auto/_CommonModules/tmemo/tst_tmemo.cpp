// The memo's lines as callers read them (the log page sends them to support).

#include "FmxStdCtrls.h"

#include <QtTest>

class tst_TMemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesOfText_data();
    void linesOfText();
    void linesRoundTrip_data();
    void linesRoundTrip();
};

void tst_TMemo::linesOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one line") << "a" << QStringList{"a"};
    QTest::newRow("two lines") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("empty last line") << "a\n" << QStringList{"a", ""};
    QTest::newRow("empty line between") << "a\n\nb" << QStringList{"a", "", "b"};
    // A text that is only "\n" splits into two empty lines, not one and not none.
    QTest::newRow("only a line break") << "\n" << QStringList{"", ""};
}

void tst_TMemo::linesOfText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    TMemo memo;
    memo.SetText(text);
    QCOMPARE(memo.Lines(), lines);
}

void tst_TMemo::linesRoundTrip_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("none") << QStringList();
    // A non-ASCII line checks that the text comes back unchanged.
    QTest::newRow("one") << QStringList{"строка"};
    QTest::newRow("several") << QStringList{"3", "2", "1"};
    QTest::newRow("empty among them") << QStringList{"a", "", "b"};
}

// What is set is what is read, also after the memo is emptied.
void tst_TMemo::linesRoundTrip()
{
    QFETCH(QStringList, lines);
    TMemo memo;
    // Setting one line and then an empty list checks that an emptied memo reads as no lines, and
    // that the later SetLines replaces the content rather than adding to it.
    memo.SetLines({"old"});
    memo.SetLines({});
    QCOMPARE(memo.Lines(), QStringList());
    memo.SetLines(lines);
    QCOMPARE(memo.Lines(), lines);
}

QTEST_MAIN(tst_TMemo)
#include "tst_tmemo.moc"
