// The customer's pad is up when the back office asks for an employee's
// signature: the pad comes up again in place, as the employee's. A tap on its
// back arrow (or the back key) right after that was meant for the customer's
// pad and is not taken; after a moment it is. Driven through the window
// against the fake back office, on the tap guard's own clock.

#include "ReceiptRows.h"
#include "ReceiptSteps.h"
#include "signatureFrame.h"

#include <QtTest>

using namespace ReceiptSteps;

class tst_PadTakenOver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void backRightAfterTheEmployeesPadCameUp_data();
    void backRightAfterTheEmployeesPadCameUp();
};

void tst_PadTakenOver::backRightAfterTheEmployeesPadCameUp_data()
{
    AddSizeColumn();
    QTest::addColumn<bool>("backKey"); // the hardware back key, not the arrow
    AddSizedRow("back arrow", true, false);
    QTest::newRow("back key, full screen") << FullScreen << true;
}

void tst_PadTakenOver::backRightAfterTheEmployeesPadCameUp()
{
    QFETCH(QSize, size);
    QFETCH(bool, backKey);

    TRoadTestBed bed({}, size);
    QVERIFY(bed.StartPaired());
    QCOMPARE(bed.Form->size(), size);
    const auto back = [&](TsignatureFramePanel* pad) {
        if (backKey)
            QTest::keyClick(bed.Window(), Qt::Key_Backspace);
        else
            bed.Tap(pad->btBack);
    };

    for (int round = 0; round < 2; ++round) {
        TacceptReceiptFramePanel* view =
            PushAndShow(bed, WSCmd::Receipt, TFakeBackOffice::SampleReceipt(round),
                        QStringLiteral("c%1@mail.ru").arg(round));
        QVERIFY(view);
        bed.Tap(view->btAccept);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
        QCOMPARE(pad->SignType(), TsignatureFramePanel::CustomerSign);
        // The customer has had the pad in front of them for a while.
        AdvanceTapGuardClock(TapGuardLeft(pad->btBack));
        QCOMPARE(TapGuardLeft(pad->btBack), 0);

        const TTouchesInRealTime realTime;
        QVERIFY(bed.Office.pushCommand(WSCmd::EmployeeSign));
        QVERIFY(QTest::qWaitFor(
            [&] { return pad->SignType() == TsignatureFramePanel::EmployeeSign; }, 10000));
        QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись сотрудника"));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        // 100 ms after the employee's pad came up.
        AdvanceTapGuardClock(TapGuardLeft(pad->btBack) - (TapGuardMs - 100));
        back(pad);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        QCOMPARE(pad->SignType(), TsignatureFramePanel::EmployeeSign);

        // Meant for the employee's pad: it leaves for the home screen.
        AdvanceTapGuardClock(TapGuardLeft(pad->btBack));
        back(pad);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QVERIFY(bed.Sent(WSCmd::EmployeeReceipt).isEmpty());
    }
}

QTEST_MAIN(tst_PadTakenOver)
#include "tst_padtakenover.moc"
