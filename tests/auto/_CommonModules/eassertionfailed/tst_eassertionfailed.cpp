/*
 * Checks that a failed assertion throws EAssertionFailed. Its message is the given text followed
 * by " (file, line N)", with the file's folders stripped and any "%" placeholders left as written.
 * The test also checks that the exception is caught through std::exception and that a true
 * condition throws nothing.
 */
#include "Exceptions.h"

#include <QtTest>

class tst_EAssertionFailed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageNamesSourceAndLine_data();
    void messageNamesSourceAndLine();
    void assertPassesWhenTrue();
};

void tst_EAssertionFailed::messageNamesSourceAndLine_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("cyrillic, path stripped")
        << QStringLiteral("Не найден фрейм для отображения: Tag= 999")
        << QByteArray("/src/_CommonModules/guiUnit.cpp") << 42
        << QStringLiteral("Не найден фрейм для отображения: Tag= 999 (guiUnit.cpp, line 42)");
    QTest::newRow("placeholders in the message stay")
        << QStringLiteral("100% %1 %2") << QByteArray("a.cpp") << 7
        << QStringLiteral("100% %1 %2 (a.cpp, line 7)");
    // An empty message leaves only the suffix, with its leading space.
    QTest::newRow("empty message")
        << QString() << QByteArray("b.cpp") << 1 << QStringLiteral(" (b.cpp, line 1)");
}

void tst_EAssertionFailed::messageNamesSourceAndLine()
{
    QFETCH(QString, msg);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, expected);

    try {
        AssertTrue(false, msg, file.constData(), line);
        QFAIL("no exception");
    } catch (const std::exception& e) {
        // Caught as the general class, as the frame manager does.
        QCOMPARE(ExceptionMessage(e), expected);
        // A non-null dynamic_cast shows that the object caught as std::exception really is an
        // EAssertionFailed.
        QVERIFY(dynamic_cast<const EAssertionFailed*>(&e));
        QCOMPARE(static_cast<const EAssertionFailed&>(e).Message(), expected);
    }
}

void tst_EAssertionFailed::assertPassesWhenTrue()
{
    // If a true condition threw, the exception would escape and fail the test function.
    ORVEL_ASSERT(true, QStringLiteral("never"));
    try {
        ORVEL_ASSERT(1 + 1 == 3, QStringLiteral("sum"));
        QFAIL("no exception");
    } catch (const EAssertionFailed& e) {
        // Only the prefix is compared, because the line number depends on where the macro stands
        // in this file.
        QVERIFY(e.Message().startsWith(QStringLiteral("sum (tst_eassertionfailed.cpp, line ")));
    }
}

QTEST_GUILESS_MAIN(tst_EAssertionFailed)
#include "tst_eassertionfailed.moc"
