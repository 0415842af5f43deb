// The home screen's staff menu left open when a receipt arrives must not
// wait over the home screen for the next customer once the receipt is done.
// Driven through the window against the fake back office.

#include "ReceiptRows.h"
#include "ReceiptSteps.h"
#include "correctEmailFrame.h"
#include "mainFrame.h"
#include "signatureFrame.h"

#include <QtTest>

using namespace ReceiptSteps;

class tst_MenuRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void receiptTakesTheMenuAway_data();
    void receiptTakesTheMenuAway();
};

void tst_MenuRoad::receiptTakesTheMenuAway_data()
{
    AddBothSizes();
}

// The menu is open, a receipt comes, the customer signs it (even rounds) or
// refuses it (odd ones), and the home screen comes back without the menu.
void tst_MenuRoad::receiptTakesTheMenuAway()
{
    QFETCH(QSize, size);
    TRoadTestBed bed({}, size);
    QVERIFY(bed.StartPaired());
    TmainFramePanel* home = bed.Home();

    for (int round = 0; round < 4; ++round) {
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QVERIFY(!home->pDopMenu->isVisible());
        bed.Tap(home->btMenu);
        QVERIFY(home->pDopMenu->isVisible());
        QVERIFY(home->btOptionsMenu->isVisible());

        TacceptReceiptFramePanel* view =
            PushAndShow(bed, WSCmd::Receipt, TFakeBackOffice::SampleReceipt(round % 2),
                        QStringLiteral("c%1@mail.ru").arg(round));
        QVERIFY(view);
        if (round % 2 == 0) {
            bed.Tap(view->btAccept);
            TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
            QVERIFY(pad);
            Sign(bed, pad, Gestures(round));
            bed.Tap(pad->btOk);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
            const qsizetype signs = bed.Sent(WSCmd::Receipt).size();
            bed.Tap(Screen<TcorrectEmailFramePanel>()->btSend);
            QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), signs + 1);
        } else {
            const qsizetype refusals = bed.Sent(WSCmd::Refuse).size();
            bed.Tap(view->btCancel);
            QTRY_COMPARE(bed.Sent(WSCmd::Refuse).size(), refusals + 1);
        }
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QVERIFY(!home->pDopMenu->isVisible());
        // What the next customer sees: the home screen itself, no "Настройки".
        QVERIFY(!home->btOptionsMenu->isVisible());
    }
}

QTEST_MAIN(tst_MenuRoad)
#include "tst_menuroad.moc"
