/*
 * Checks the readers and writers of screen parameters carried in a QVariant: receipt mode, scan
 * prompt, sign type, options page and the paired flag. The data-driven test passes one variant
 * through every reader and compares each result with its column, so each row shows how each reader
 * treats that variant's type. The second test writes each named value with its param function and
 * reads it back with the matching reader.
 */
#include "ScreenContract.h"

#include <QtTest>

// QTest columns and QFETCH need these enums registered as metatypes.
Q_DECLARE_METATYPE(TReceiptMode)
Q_DECLARE_METATYPE(TOptionsPage)

class tst_ScreenContract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data()
    {
        QTest::addColumn<QVariant>("param");
        QTest::addColumn<TReceiptMode>("mode");
        QTest::addColumn<qint64>("signType");
        QTest::addColumn<TOptionsPage>("page");
        QTest::addColumn<bool>("hasPaired");
        QTest::addColumn<bool>("paired");
        const auto sign = TReceiptMode::Sign;
        const auto view = TReceiptMode::ViewOnly;
        // Bool, int, qint64 and QChar variants give their ordinal to every reader, while text and
        // double reach only the sign type; only a bool variant yields a paired flag.
        QTest::newRow("empty") << QVariant() << sign << qint64(0) << TOptionsPage::Settings << false
                               << false;
        QTest::newRow("false") << QVariant(false) << sign << qint64(0) << TOptionsPage::Settings
                               << true << false;
        QTest::newRow("true") << QVariant(true) << view << qint64(1) << TOptionsPage::SpeedTest
                              << true << true;
        QTest::newRow("int 0") << QVariant(0) << sign << qint64(0) << TOptionsPage::Settings
                               << false << false;
        QTest::newRow("int 1") << QVariant(1) << view << qint64(1) << TOptionsPage::SpeedTest
                               << false << false;
        QTest::newRow("int 2") << QVariant(2) << view << qint64(2) << TOptionsPage::Log << false
                               << false;
        // Ordinals outside the named pages come back as the same number, not clamped, and the
        // receipt mode is ViewOnly for any nonzero ordinal, -1 included.
        QTest::newRow("int 3") << QVariant(3) << view << qint64(3) << TOptionsPage(3) << false
                               << false;
        QTest::newRow("int -1") << QVariant(-1) << view << qint64(-1) << TOptionsPage(-1) << false
                                << false;
        QTest::newRow("qint64 2") << QVariant(qint64(2)) << view << qint64(2) << TOptionsPage::Log
                                  << false << false;
        QTest::newRow("QChar 1") << QVariant::fromValue(QChar(1)) << view << qint64(1)
                                 << TOptionsPage::SpeedTest << false << false;
        QTest::newRow("QChar 0") << QVariant::fromValue(QChar(0)) << sign << qint64(0)
                                 << TOptionsPage::Settings << false << false;
        // A number as text is a sign type only: the other readers take
        // ordinals.
        QTest::newRow("text 2") << QVariant(QStringLiteral("2")) << sign << qint64(2)
                                << TOptionsPage::Settings << false << false;
        QTest::newRow("text x") << QVariant(QStringLiteral("x")) << sign << qint64(0)
                                << TOptionsPage::Settings << false << false;
        QTest::newRow("double 1") << QVariant(1.0) << sign << qint64(1) << TOptionsPage::Settings
                                  << false << false;
    }
    void reading()
    {
        QFETCH(QVariant, param);
        QFETCH(TReceiptMode, mode);
        QFETCH(qint64, signType);
        QFETCH(TOptionsPage, page);
        QFETCH(bool, hasPaired);
        QFETCH(bool, paired);
        QCOMPARE(ReadReceiptMode(param), mode);
        // The scan prompt reads ordinals as the receipt mode does.
        QCOMPARE(ReadScanPrompt(param) == TScanPrompt::Barcode, mode == TReceiptMode::ViewOnly);
        QCOMPARE(ReadSignType(param), signType);
        QCOMPARE(ReadOptionsPage(param), page);
        // Starting from the opposite of the expected value means a reader that writes nothing
        // cannot pass by chance; when no flag is found, the else branch checks the variable was
        // left alone.
        bool read = !paired;
        QCOMPARE(ReadPairedParam(param, read), hasPaired);
        if (hasPaired)
            QCOMPARE(read, paired);
        else
            QCOMPARE(read, !paired); // untouched
    }

    void writtenValuesReadBack()
    {
        // Round trips: each reader must accept what its writer produces, for every named value.
        for (TReceiptMode m : {TReceiptMode::Sign, TReceiptMode::ViewOnly})
            QCOMPARE(ReadReceiptMode(ReceiptModeParam(m)), m);
        for (TScanPrompt p : {TScanPrompt::QrCode, TScanPrompt::Barcode})
            QCOMPARE(ReadScanPrompt(ScanPromptParam(p)), p);
        for (qint64 t : {qint64(SignType::Customer), qint64(SignType::Employee)})
            QCOMPARE(ReadSignType(SignTypeParam(t)), t);
        // The sign type is written as a qint64 variant, not an int, so the variant's type is
        // pinned too.
        QCOMPARE(SignTypeParam(SignType::Employee).metaType(), QMetaType::fromType<qint64>());
        for (TOptionsPage p : {TOptionsPage::Settings, TOptionsPage::SpeedTest, TOptionsPage::Log})
            QCOMPARE(ReadOptionsPage(OptionsPageParam(p)), p);
        for (bool b : {false, true}) {
            bool read = !b;
            QVERIFY(ReadPairedParam(PairedParam(b), read));
            QCOMPARE(read, b);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ScreenContract)
#include "tst_screencontract.moc"
