// Which strokes a view-only receipt's close sends: only a customer's
// signature that already went out with its own receipt, never strokes that
// nobody confirmed (an employee's, or a customer's whose receipt was taken
// away before "ОТПРАВИТЬ"). Driven through the window against the fake back
// office, the roads back to back in one process, each twice.

#include "ReceiptSteps.h"
#include "correctEmailFrame.h"
#include "signatureFrame.h"

#include <QtTest>

using namespace ReceiptSteps;

namespace {

const QSize DesignSize(480, 760);
const QSize FullScreen(1080, 1920);

} // namespace

class tst_SignatureOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void viewOnlyCloseSendsOnlyASentSignature_data();
    void viewOnlyCloseSendsOnlyASentSignature();
};

void tst_SignatureOwner::viewOnlyCloseSendsOnlyASentSignature_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("road");
    // The close sends the customer's signature sent before it (else none).
    QTest::addColumn<bool>("sent");

    const struct
    {
        const char* road;
        bool sent;
    } rows[] = {
        {"employee drew and went back", false},
        {"employee drawing when the view-only receipt came", false},
        {"customer drew and went back to the receipt", false},
        {"customer drawing when the view-only receipt came", false},
        {"customer on the delivery screen when the view-only receipt came", false},
        {"customer sent the signature", true},
    };
    for (const QSize& size : {DesignSize, FullScreen})
        for (const auto& row : rows)
            QTest::addRow("%s, %dx%d", row.road, size.width(), size.height())
                << size << QString::fromUtf8(row.road) << row.sent;
}

// Every round starts with a customer's signature sent with its receipt; then
// the road, then a view-only receipt whose close is confirmed with
// "ОТПРАВИТЬ" (even rounds) or "ОТКАЗАТЬСЯ" (odd ones).
void tst_SignatureOwner::viewOnlyCloseSendsOnlyASentSignature()
{
    QFETCH(QSize, size);
    QFETCH(QString, road);
    QFETCH(bool, sent);

    TRoadTestBed bed({}, size);
    QVERIFY(bed.StartPaired());
    QCOMPARE(bed.Form->size(), size);
    const QString receipt = TFakeBackOffice::SampleReceipt(0);
    const QString other = TFakeBackOffice::SampleReceipt(1);
    const QString viewOnly = TFakeBackOffice::SampleReceipt(2);

    for (int round = 0; round < 2; ++round) {
        const QString email = QStringLiteral("c%1@mail.ru").arg(round);
        const QString phone = QStringLiteral("+7999000000%1").arg(round);
        const TGestures signedGestures = Gestures(round);
        const TGestures roadGestures = Gestures(round + 2);
        bool fingerDown = false;

        // A customer signs and sends.
        TacceptReceiptFramePanel* view =
            PushWithContactsAndShow(bed, WSCmd::Receipt, receipt, email, phone);
        QVERIFY(view);
        bed.Tap(view->btAccept);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
        Sign(bed, pad, signedGestures);
        bed.Tap(pad->btOk);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
        const qsizetype signs = bed.Sent(WSCmd::Receipt).size();
        bed.Tap(Screen<TcorrectEmailFramePanel>()->btSend);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), signs + 1);
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(WSCmd::Receipt).last())),
                 StrokesText(Expected(signedGestures)));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);

        if (road.startsWith(QLatin1String("employee"))) {
            QVERIFY(bed.Office.pushCommand(WSCmd::EmployeeSign));
            QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            if (road.endsWith(QLatin1String("went back"))) {
                Sign(bed, pad, roadGestures);
                bed.Tap(pad->btBack);
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
            } else {
                // The finger is still down when the pad is taken away.
                const TGesture g = roadGestures.first();
                QTest::mousePress(bed.Window(), Qt::LeftButton, {}, bed.At(pad->im, g.first()));
                for (qsizetype i = 1; i < g.size(); ++i)
                    QTest::mouseMove(bed.Window(), bed.At(pad->im, g[i]));
                fingerDown = true;
            }
        } else if (road.startsWith(QLatin1String("customer drew"))) {
            view = PushWithContactsAndShow(bed, WSCmd::Receipt, other, email, phone);
            QVERIFY(view);
            bed.Tap(view->btAccept);
            Sign(bed, pad, roadGestures);
            bed.Tap(pad->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
        } else if (road.startsWith(QLatin1String("customer drawing")) ||
                   road.startsWith(QLatin1String("customer on the delivery screen"))) {
            view = PushWithContactsAndShow(bed, WSCmd::Receipt, other, email, phone);
            QVERIFY(view);
            bed.Tap(view->btAccept);
            Sign(bed, pad, roadGestures);
            if (road.startsWith(QLatin1String("customer on the delivery screen"))) {
                bed.Tap(pad->btOk);
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
            }
        } else if (road != QLatin1String("customer sent the signature")) {
            QFAIL(qPrintable(road));
        }
        const qsizetype before = bed.Sent(WSCmd::Receipt).size();
        QCOMPARE(before, signs + 1);

        view = PushAndShow(bed, WSCmd::ViewOnly, viewOnly);
        QVERIFY(view);
        if (fingerDown)
            QTest::mouseRelease(bed.Window(), Qt::LeftButton, {},
                                bed.At(view->lTop, QPoint(10, 10)));
        QVERIFY(view->btClose->isVisible());
        bed.Tap(view->btClose);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
        TcorrectEmailFramePanel* d = Screen<TcorrectEmailFramePanel>();
        // The view-only receipt reads no contacts: those of the last receipt.
        QCOMPARE(d->eEmail->Text(), email);
        QCOMPARE(d->ePhone->Text(), phone);
        const bool confirm = round % 2 == 0;
        bed.Tap(confirm ? d->btSend : d->btCancel);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), before + 1);
        const QJsonObject command = bed.Sent(WSCmd::Receipt).last();
        const TArrayOfArrayOfTPointF expected =
            sent ? Expected(signedGestures) : TArrayOfArrayOfTPointF();
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(command)), StrokesText(expected));
        QCOMPARE(command.value(QStringLiteral("email")).toString(), confirm ? email : QString());
        QCOMPARE(command.value(QStringLiteral("phone")).toString(), confirm ? phone : QString());
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QVERIFY(bed.Sent(WSCmd::EmployeeReceipt).isEmpty());
    }
}

QTEST_MAIN(tst_SignatureOwner)
#include "tst_signatureowner.moc"
