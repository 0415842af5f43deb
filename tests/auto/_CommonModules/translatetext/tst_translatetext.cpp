/*
 * Checks TranslateText's key rules against the Translations() table. It also checks that the
 * framework's Translate function and the first style hook were wired to this table before main().
 * init fills the table with a '#' key, a '$' key and a key without a prefix. cleanup empties it,
 * so entries added by one test do not reach the next.
 */
#include "FmxTypes.h"
#include "Lang.h"
#include "sizeUnit.h"

#include <QtTest>

class tst_TranslateText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void keyRules_data();
    void keyRules();
    void installedAtStartUp();
    void emptyEntryLeavesKeyOnScreen();
};

void tst_TranslateText::init()
{
    Translations().insert(QStringLiteral("#hello"), QStringLiteral("Привет"));
    Translations().insert(QStringLiteral("$price"), QStringLiteral("Цена"));
    // A key without a prefix is present, so the "plain" row proves that such text is never looked
    // up, while TranslateKey still finds it.
    Translations().insert(QStringLiteral("plain"), QStringLiteral("never used"));
}

void tst_TranslateText::cleanup()
{
    Translations().clear();
}

void tst_TranslateText::keyRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Only text starting with '#' or '$' is looked up, using the whole text as a case-sensitive
    // key. Missing keys and a lone prefix come back unchanged.
    QTest::newRow("# key with entry") << "#hello"
                                      << "Привет";
    QTest::newRow("$ key with entry") << "$price"
                                      << "Цена";
    QTest::newRow("key without entry") << "#missing"
                                       << "#missing";
    QTest::newRow("lone #") << "#"
                            << "#";
    QTest::newRow("lone $") << "$"
                            << "$";
    QTest::newRow("other letter case") << "#Hello"
                                       << "#Hello";
    // A leading blank is not trimmed, so the text no longer starts with '#' and is returned as is.
    QTest::newRow("blank before #") << " #hello"
                                    << " #hello";
    QTest::newRow("no prefix, no lookup") << "plain"
                                          << "plain";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_TranslateText::keyRules()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TranslateText(text), expected);
}

void tst_TranslateText::installedAtStartUp()
{
    // The framework's translation and style hook 1 were set before main().
    QVERIFY(StyleScaledHooks[0] == &LangStyleScaled);
    // Translate maps a known key to its entry and returns text that has no entry, such as an
    // already translated string, unchanged.
    QCOMPARE(Translate(QStringLiteral("#hello")), QStringLiteral("Привет"));
    QCOMPARE(Translate(QStringLiteral("Привет")), QStringLiteral("Привет"));
    // TranslateKey looks the text up directly, without the prefix rule.
    QCOMPARE(TranslateKey(QStringLiteral("plain")), QStringLiteral("never used"));
}

void tst_TranslateText::emptyEntryLeavesKeyOnScreen()
{
    Translations().insert(QStringLiteral("#blank"), QString());
    // TranslateText returns the stored empty string rather than falling back to the key.
    QCOMPARE(TranslateText(QStringLiteral("#blank")), QString());
    // The framework treats an empty result as no translation.
    QCOMPARE(Translate(QStringLiteral("#blank")), QStringLiteral("#blank"));
}

QTEST_GUILESS_MAIN(tst_TranslateText)
#include "tst_translatetext.moc"
