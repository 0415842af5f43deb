/*
 * Checks that OpenUrl refuses empty, blank, scheme-less, relative and malformed addresses and
 * passes a valid one to QDesktopServices. TUrlCatcher is registered as the scheme's URL handler,
 * so it records whatever reaches the system instead of a browser opening.
 */
#include "funcs.h"

#include <QDesktopServices>
#include <QtTest>

class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Urls;

public Q_SLOTS:
    // Called by name through setUrlHandler, so it must stay a slot named "open".
    void open(const QUrl& url) { Urls << url; }
};

class tst_Funcs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openUrlRefusesUnusableAddress_data();
    void openUrlRefusesUnusableAddress();
    void openUrlHandsAddressToSystem();
};

void tst_Funcs::openUrlRefusesUnusableAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("no scheme") << QStringLiteral("www.example.org/page");
    QTest::newRow("relative path") << QStringLiteral("../program");
    QTest::newRow("broken") << QStringLiteral("http://[::1");
}

void tst_Funcs::openUrlRefusesUnusableAddress()
{
    QFETCH(QString, url);
    TUrlCatcher catcher;
    // Catching http also shows that a scheme-less address is not turned into an http one and
    // opened.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QVERIFY(!OpenUrl(url));
    // Unset before the later checks, because a failing QVERIFY returns at once and would leave the
    // handler registered.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QVERIFY(catcher.Urls.isEmpty());
}

void tst_Funcs::openUrlHandsAddressToSystem()
{
    // The handler stands in for the system's browser.
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    const bool accepted = OpenUrl(QStringLiteral("https://example.org/personal-data?x=1"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(accepted);
    QCOMPARE(catcher.Urls,
             QList<QUrl>{QUrl(QStringLiteral("https://example.org/personal-data?x=1"))});
}

QTEST_MAIN(tst_Funcs)
#include "tst_funcs.moc"
