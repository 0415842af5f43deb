// How a receipt leaves the terminal before it is signed — withdrawn by the
// back office, refused by the customer, replaced by another — and what must
// leave with it: the strokes drawn for it. Driven through the window against
// the fake back office, each road twice in one process.

#include "ReceiptRows.h"

#include <QtTest>

using namespace ReceiptSteps;

class tst_ReceiptEnds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void viewOnlyCloseSendsOnlyASentSignature_data();
    void viewOnlyCloseSendsOnlyASentSignature();
};

void tst_ReceiptEnds::viewOnlyCloseSendsOnlyASentSignature_data()
{
    AddSizeColumn();
    QTest::addColumn<QString>("end");
    // The view-only close sends the strokes drawn (else none).
    QTest::addColumn<bool>("kept");

    const struct
    {
        const char* end;
        bool kept;
        bool fullScreen;
    } rows[] = {
        {"withdrawn on the pad", false, true},
        {"withdrawn on the delivery screen", false, false},
        {"withdrawn back on the receipt", false, false},
        {"refused back on the receipt", false, true},
        {"replaced by another receipt", false, false},
        {"signed and sent", true, true},
        {"signed and sent, then withdrawn", true, false},
        // An employee's signature is never sent as a customer's.
        {"signed and sent, then an employee signed", false, true},
    };
    for (const auto& row : rows)
        AddSizedRow(row.end, row.fullScreen, QString::fromUtf8(row.end), row.kept);
}

// A customer draws a signature for a receipt, the receipt ends one way or
// another, then the back office shows a receipt for viewing only and the
// customer closes it and confirms the delivery.
void tst_ReceiptEnds::viewOnlyCloseSendsOnlyASentSignature()
{
    QFETCH(QSize, size);
    QFETCH(QString, end);
    QFETCH(bool, kept);

    Signatures().ClearPad();
    TRoadTestBed bed({}, size);
    QVERIFY(StartRoad(bed, size));
    const QString receipt = TFakeBackOffice::SampleReceipt(0);
    const QString other = TFakeBackOffice::SampleReceipt(1);
    const QString viewOnly = TFakeBackOffice::SampleReceipt(2);

    for (int round = 0; round < 2; ++round) {
        const QString email = Email(round);
        TacceptReceiptFramePanel* view = PushAndShow(bed, WSCmd::Receipt, receipt, email);
        QVERIFY(view);
        TsignatureFramePanel* pad = ToPad(bed, view);
        QVERIFY(pad);
        const TGestures gestures = Gestures(round);
        Sign(bed, pad, gestures);
        QCOMPARE(StrokesText(Signatures().Pad()), StrokesText(Expected(gestures)));
        const qsizetype sent = bed.Sent(WSCmd::Receipt).size();

        if (end.startsWith(QLatin1String("signed and sent"))) {
            TcorrectEmailFramePanel* delivery = ToDelivery(bed, pad);
            QVERIFY(delivery);
            bed.Tap(delivery->btSend);
            EVENTS_TRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), sent + 1);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
            // Frames arrive in order: the view-only receipt below comes
            // after this one has been handled.
            if (end.endsWith(QLatin1String("withdrawn")))
                QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            if (end.endsWith(QLatin1String("an employee signed"))) {
                QVERIFY(bed.Office.pushCommand(WSCmd::EmployeeSign));
                EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
                const qsizetype employeeSigns = bed.Sent(WSCmd::EmployeeReceipt).size();
                Sign(bed, pad, Gestures(round + 2));
                bed.Tap(pad->btOk);
                EVENTS_TRY_COMPARE(bed.Sent(WSCmd::EmployeeReceipt).size(), employeeSigns + 1);
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
            }
        } else if (end == QLatin1String("withdrawn on the pad")) {
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("withdrawn on the delivery screen")) {
            QVERIFY(ToDelivery(bed, pad));
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("withdrawn back on the receipt")) {
            bed.Tap(pad->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("refused back on the receipt")) {
            bed.Tap(pad->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
            const qsizetype refusals = bed.Sent(WSCmd::Refuse).size();
            bed.Tap(view->btCancel);
            EVENTS_TRY_COMPARE(bed.Sent(WSCmd::Refuse).size(), refusals + 1);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("replaced by another receipt")) {
            QVERIFY(PushAndShow(bed, WSCmd::Receipt, other, email));
        } else {
            QFAIL(qPrintable(end));
        }

        view = PushAndShow(bed, WSCmd::ViewOnly, viewOnly);
        QVERIFY(view);
        QVERIFY(view->btClose->isVisible());
        bed.Tap(view->btClose);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
        TcorrectEmailFramePanel* d = Screen<TcorrectEmailFramePanel>();
        const TArrayOfArrayOfTPointF expected =
            kept ? Expected(gestures) : TArrayOfArrayOfTPointF();
        QCOMPARE(StrokesText(d->SignArray()), StrokesText(expected));
        QCOMPARE(d->eEmail->Text(), email);
        QVERIFY(d->chEmail->IsChecked());
        const qsizetype before = bed.Sent(WSCmd::Receipt).size();
        bed.Tap(d->btSend);
        EVENTS_TRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), before + 1);
        const QJsonObject command = bed.Sent(WSCmd::Receipt).last();
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(command)), StrokesText(expected));
        QCOMPARE(command.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
}

QTEST_MAIN(tst_ReceiptEnds)
#include "tst_receiptends.moc"
