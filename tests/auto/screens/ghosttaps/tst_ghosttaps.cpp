// Ghost taps: a customer's double tap, or a second tap already on its way,
// lands on the button that the next screen (or box) puts where the first one
// was, or on the pad. Driven through the window, as the customer's finger,
// in real time or on the guard's own clock: the second tap does nothing, a
// deliberate tap after a moment does what it says.

#include "ReceiptRows.h"
#include "optionsFrame.h"

#include <QElapsedTimer>
#include <QtTest>

#include <optional>

using namespace ReceiptSteps;

namespace {

const QString SignPlease = QStringLiteral("Подпишите, пожалуйста, квитанцию!");

bool Inside(const QWidget* w, const QWidget* layer)
{
    for (; w; w = w->parentWidget())
        if (w == layer)
            return true;
    return false;
}

// The customer has looked at what came up: the guard has really passed.
bool LookedAt(const QWidget* w)
{
    return QTest::qWaitFor([w] { return TapGuardLeft(w) == 0; }, 3000);
}

// Two taps on one spot of the window, gapMs apart, as a finger gives them.
void DoubleTap(TRoadTestBed& bed, const QPoint& spot, int gapMs)
{
    QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
    QTest::qWait(gapMs);
    QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
}

// Pushes the n-th receipt; the view while the receipt still loads under its
// curtain, or null.
TacceptReceiptFramePanel* PushUnderCurtain(TRoadTestBed& bed, int n)
{
    const QString receipt =
        TFakeBackOffice::SampleReceipt(n % TFakeBackOffice::SampleReceiptCount());
    if (!bed.Office.pushCommand(WSCmd::Receipt, receipt, Email(n), Phone(n)))
        return nullptr;
    TacceptReceiptFramePanel* view = nullptr;
    const bool up = WaitOnEvents(
        [&] {
            view = Screen<TacceptReceiptFramePanel>();
            return FrameManager()->ActiveTag() == ScreenTag::AcceptReceipt && view &&
                   view->ReceiptSVG() == receipt;
        },
        10000);
    return up && view->Loading() ? view : nullptr;
}

const QList<QPoint> Stroke{{60, 200}, {90, 230}, {140, 240}, {200, 210}};

} // namespace

class tst_GhostTaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }
    // Every test drives a bed at its row's size, paired.
    void init()
    {
        QFETCH(QSize, size);
        Bed.emplace(QJsonObject(), size);
        QVERIFY(StartRoad(*Bed, size));
    }
    void cleanup() { Bed.reset(); }

    void doubleTapAcrossScreens_data();
    void doubleTapAcrossScreens();
    void doubleBackKey_data() { AddBothSizes(); }
    void doubleBackKey();
    void doubleTapOnTheMenu_data() { AddBothSizes(); }
    void doubleTapOnTheMenu();
    void doubleTapOnTheBoxOverThePad_data();
    void doubleTapOnTheBoxOverThePad();
    void tapRightAfterTheReceiptShows_data() { AddBothSizes(); }
    void tapRightAfterTheReceiptShows();
    void tapHeldWhileTheReceiptShows_data();
    void tapHeldWhileTheReceiptShows();

private:
    std::optional<TRoadTestBed> Bed;
};

void tst_GhostTaps::doubleTapAcrossScreens_data()
{
    AddSizeColumn();
    // Where the double tap starts: "accept" on the receipt view's "ПОДПИСАТЬ",
    // "ok" on the pad's "ОК" with a signature, "send" on the delivery
    // screen's "ОТПРАВИТЬ", "box" on the pad's "ОК" while the pad is empty.
    QTest::addColumn<QString>("from");
    for (const char* from : {"accept", "ok", "send", "box"})
        AddSizedRow(from, true, QString::fromLatin1(from));
}

// Twice in one run, the second time with a faster double tap.
void tst_GhostTaps::doubleTapAcrossScreens()
{
    QFETCH(QString, from);
    TRoadTestBed& bed = *Bed;
    // The paired home screen's bottom button does nothing while the link is
    // up; its clicks are counted instead.
    int homeClicks = 0;
    TButton* homeButton = bed.Home()->btGetPhoto;
    const TNotifyEvent homeClick = homeButton->OnClick;
    homeButton->OnClick = [&homeClicks, homeClick](TObject* Sender) {
        ++homeClicks;
        homeClick(Sender);
    };
    int sent = 0;
    for (const int gap : {150, 40}) {
        const int n = sent + 1;
        TacceptReceiptFramePanel* view = PushNth(bed, n);
        QVERIFY(view);
        TsignatureFramePanel* pad = nullptr;
        TcorrectEmailFramePanel* delivery = nullptr;
        if (from != QLatin1String("accept")) {
            pad = ToPad(bed, view);
            QVERIFY(pad);
            if (from != QLatin1String("box"))
                bed.Drag(pad->im, Stroke);
        }
        if (from == QLatin1String("send")) {
            delivery = ToDelivery(bed, pad);
            QVERIFY(delivery);
        }
        TButton* first = from == QLatin1String("accept") ? view->btAccept
                         : from == QLatin1String("send") ? delivery->btSend
                                                         : pad->btOk;
        const QPoint spot = bed.At(first, first->rect().center());
        homeClicks = 0;
        bool drawnInGuard = false;

        {
            TTouchesInRealTime realTime;
            QVERIFY(LookedAt(first));
            DoubleTap(bed, spot, gap);
            if (from == QLatin1String("accept")) {
                // Nor does the pad take a press the moment it came up, even
                // one that goes on to draw.
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
                pad = Screen<TsignatureFramePanel>();
                drawnInGuard = TapGuardLeft(pad) > 0;
                bed.Drag(pad->im, Stroke);
                QVERIFY(Signatures().Pad().isEmpty());
            }
            QTest::qWait(TapGuardMs + 100);

            // The second tap landed on the next layer's button, which did nothing.
            if (from == QLatin1String("accept")) {
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
                QVERIFY(Inside(bed.Form->childAt(spot), pad->btOk));
                QVERIFY(!HasModalFrames());
                QVERIFY(Signatures().Pad().isEmpty());
                QVERIFY(drawnInGuard);
                QVERIFY(pad->iHand->isVisible());
            } else if (from == QLatin1String("ok")) {
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
                delivery = Screen<TcorrectEmailFramePanel>();
                QVERIFY(Inside(bed.Form->childAt(spot), delivery->btSend));
                // The contacts the customer is yet to see.
                QCOMPARE(delivery->eEmail->Text(), Email(n));
                QVERIFY(delivery->chEmail->IsChecked() && delivery->chPhone->IsChecked());
            } else if (from == QLatin1String("send")) {
                ++sent;
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
                QVERIFY(Inside(bed.Form->childAt(spot), homeButton));
                QCOMPARE(homeClicks, 0);
            } else {
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
                QCOMPARE(bed.TopMessage(), SignPlease);
                QCOMPARE(GetModalFrames().size(), 1);
                QVERIFY(Inside(bed.Form->childAt(spot), GetModalFrames().last()->Control()));
            }
            QCOMPARE(int(bed.Sent(WSCmd::Receipt).size()), sent);
            QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());

            // A deliberate tap on the same spot a moment later acts.
            if (from == QLatin1String("accept")) {
                bed.Drag(pad->im, Stroke);
                QCOMPARE(Signatures().Pad().size(), 1);
            }
            QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
            if (from == QLatin1String("accept")) {
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
            } else if (from == QLatin1String("ok")) {
                ++sent;
                QTRY_COMPARE(int(bed.Sent(WSCmd::Receipt).size()), sent);
                const QJsonObject command = bed.Sent(WSCmd::Receipt).last();
                QCOMPARE(command.value("email").toString(), Email(n));
                QCOMPARE(StrokesText(TRoadTestBed::Strokes(command)).count(QLatin1Char('(')),
                         int(Stroke.size() - 1));
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
            } else if (from == QLatin1String("send")) {
                QCOMPARE(homeClicks, 1);
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
            } else {
                // The box closes; a second tap right after it does not reach the
                // pad's "ОК" under it (that would open the box again).
                QTest::qWait(gap);
                QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
                QTRY_VERIFY(!HasModalFrames());
                QTest::qWait(TapGuardMs + 100);
                QVERIFY(!HasModalFrames());
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
                QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
                QCOMPARE(bed.TopMessage(), SignPlease);
                CloseModalFrames();
                QTRY_VERIFY(!HasModalFrames());
            }
        }

        // The rest of the receipt's road, at the test's own pace.
        if (from == QLatin1String("accept") || from == QLatin1String("box")) {
            if (from == QLatin1String("box")) {
                bed.Drag(pad->im, Stroke);
                bed.Tap(pad->btOk);
            }
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
            bed.Tap(Screen<TcorrectEmailFramePanel>()->btSend);
            ++sent;
            EVENTS_TRY_COMPARE(int(bed.Sent(WSCmd::Receipt).size()), sent);
        }
        EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QCOMPARE(int(bed.Sent(WSCmd::Receipt).size()), sent);
    }
    QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());
}

// Back twice on the empty pad: the first leaves it for the receipt, the
// second, hard on its heels, must not refuse that receipt.
void tst_GhostTaps::doubleBackKey()
{
    TRoadTestBed& bed = *Bed;
    for (int n = 1; n <= 2; ++n) {
        TsignatureFramePanel* pad = PushNthToPad(bed, n);
        QVERIFY(pad);

        TTouchesInRealTime realTime;
        QVERIFY(LookedAt(pad));
        QTest::keyClick(bed.Window(), Qt::Key_Backspace);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
        QTest::qWait(100);
        QTest::keyClick(bed.Window(), Qt::Key_Backspace);
        QTest::qWait(TapGuardMs + 100);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
        QVERIFY(Screen<TacceptReceiptFramePanel>()->btAccept->isVisible());
        QCOMPARE(int(bed.Sent(WSCmd::Refuse).size()), n - 1);

        // Back a moment later refuses it.
        QTest::keyClick(bed.Window(), Qt::Key_Backspace);
        EVENTS_TRY_COMPARE(int(bed.Sent(WSCmd::Refuse).size()), n);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
    QVERIFY(bed.Sent(WSCmd::Receipt).isEmpty());
}

// The home screen's menu opens over its own button: a double tap on the
// button opens the menu and does not pick "Настройки" under the finger.
void tst_GhostTaps::doubleTapOnTheMenu()
{
    TRoadTestBed& bed = *Bed;
    TmainFramePanel* home = bed.Home();
    const QPoint spot = bed.At(home->btMenu, home->btMenu->rect().center());
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        TTouchesInRealTime realTime;
        QVERIFY(LookedAt(home->btMenu));
        DoubleTap(bed, spot, 150);
        QTest::qWait(TapGuardMs + 100);
        QVERIFY(home->pDopMenu->isVisible());
        QVERIFY(Inside(bed.Form->childAt(spot), home->btOptionsMenu));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);

        // Picked a moment later, it opens the settings.
        QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Options);
        auto* options = qobject_cast<ToptionsFramePanel*>(GetFramePanel(ScreenTag::Options, false));
        QVERIFY(LookedAt(options->btBack));
        bed.Tap(options->btBack);
        EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        EVENTS_TRY_VERIFY(!home->pDopMenu->isVisible());
    }
}

void tst_GhostTaps::doubleTapOnTheBoxOverThePad_data()
{
    AddSizeColumn();
    // The second touch, 150 ms after the first: a tap, or a finger that
    // lands and goes on to draw once the guard is over.
    QTest::addColumn<bool>("draws");
    AddSizedRow("tap", true, false);
    AddSizedRow("press and draw", true, true);
}

// "ОК" on the empty pad brings its box; a double tap on the box's "OK" closes
// it with the first tap, and the second lands on the pad under it. That is
// no signature: "ОК" still asks for one and nothing goes out. A deliberate
// tap on the pad after a moment is one.
void tst_GhostTaps::doubleTapOnTheBoxOverThePad()
{
    QFETCH(bool, draws);
    TRoadTestBed& bed = *Bed;
    for (int n = 1; n <= 2; ++n) {
        TsignatureFramePanel* pad = PushNthToPad(bed, n);
        QVERIFY(pad);
        bed.Tap(pad->btOk);
        QCOMPARE(bed.TopMessage(), SignPlease);
        auto* boxOk = qobject_cast<QWidget*>(
            FindFmxChild(GetModalFrames().last()->Control(), QStringLiteral("btOk")));
        QVERIFY(boxOk);
        const QPoint spot = bed.At(boxOk, boxOk->rect().center());

        {
            TTouchesInRealTime realTime;
            // The customer has read the box.
            AdvanceTapGuardClock(TapGuardLeft(boxOk));
            QElapsedTimer sinceFirst;
            sinceFirst.start();
            QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
            QTRY_VERIFY(!HasModalFrames());
            QVERIFY(Inside(bed.Form->childAt(spot), pad->im));
            AdvanceTapGuardClock(150 - int(sinceFirst.elapsed()));
            QVERIFY(TapGuardLeft(pad->im) > 0);
            if (draws) {
                QTest::mousePress(bed.Window(), Qt::LeftButton, {}, spot);
                AdvanceTapGuardClock(TapGuardLeft(pad->im));
                for (const QPoint& p : Stroke)
                    QTest::mouseMove(bed.Window(), bed.At(pad->im, p));
                QTest::mouseRelease(bed.Window(), Qt::LeftButton, {},
                                    bed.At(pad->im, Stroke.last()));
            } else {
                QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
            }
            QVERIFY(Signatures().Pad().isEmpty());
            QVERIFY(!Signatures().Drawing());
            QVERIFY(pad->iHand->isVisible());

            // "ОК" asks for the signature again.
            AdvanceTapGuardClock(TapGuardLeft(pad->btOk));
            bed.Tap(pad->btOk);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            QCOMPARE(bed.TopMessage(), SignPlease);
        }
        CloseModalFrames();
        QTRY_VERIFY(!HasModalFrames());
        QVERIFY(bed.Sent(WSCmd::Receipt).size() == n - 1);

        // A deliberate tap, once the pad has been in front for a moment.
        {
            TTouchesInRealTime realTime;
            QVERIFY(TapGuardLeft(pad->im) > 0);
            AdvanceTapGuardClock(TapGuardLeft(pad->im));
            QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
            QCOMPARE(StrokesText(Signatures().Pad()), QStringLiteral("[]"));
            QVERIFY(!pad->iHand->isVisible());
        }
        bed.Drag(pad->im, Stroke);
        TcorrectEmailFramePanel* delivery = ToDelivery(bed, pad);
        QVERIFY(delivery);
        bed.Tap(delivery->btSend);
        EVENTS_TRY_COMPARE(int(bed.Sent(WSCmd::Receipt).size()), n);
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(WSCmd::Receipt).last())),
                 QStringLiteral("[]") + StrokesText(Expected({Stroke})));
        EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
}

// The receipt takes a while to load; the view, up long since, shows a blank
// curtain meanwhile and its buttons do nothing. The receipt appearing is
// something new under the finger: a tap (or the back key) that comes just
// after it neither opens the pad nor refuses the receipt; one a moment later
// opens the pad. The second receipt replaces the first on the view in place.
void tst_GhostTaps::tapRightAfterTheReceiptShows()
{
    TRoadTestBed& bed = *Bed;
    for (int n = 1; n <= 2; ++n) {
        TacceptReceiptFramePanel* view = PushUnderCurtain(bed, n);
        QVERIFY(view);
        // A slow load: the customer has looked at the blank view for a while.
        AdvanceTapGuardClock(TapGuardLeft(view->btAccept));
        QVERIFY(WaitOnEvents([&] { return !view->Loading(); }, 30000));

        {
            TTouchesInRealTime realTime;
            bed.Tap(view->btAccept);
            QTest::keyClick(bed.Window(), Qt::Key_Backspace);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
            QVERIFY(view->btAccept->isVisible());
            QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());

            AdvanceTapGuardClock(TapGuardLeft(view->btAccept));
            bed.Tap(view->btAccept);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        }
        // Back to the receipt, where the next one comes in place.
        bed.Tap(Screen<TsignatureFramePanel>()->btBack);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
        QVERIFY(!view->Loading());
    }
    QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());
    QVERIFY(bed.Sent(WSCmd::Receipt).isEmpty());
}

void tst_GhostTaps::tapHeldWhileTheReceiptShows_data()
{
    AddSizeColumn();
    // What the finger is on when the receipt comes up under it.
    QTest::addColumn<QString>("button");
    for (const char* button : {"accept", "cancel"})
        AddSizedRow(button, true, QString::fromLatin1(button));
}

// A tap on its way to the blank view: the finger is down before the receipt
// comes up and lifts just after. Neither the press nor the release was meant
// for the receipt now under it: it is neither signed nor refused. The
// customer's next tap, a moment later, acts.
void tst_GhostTaps::tapHeldWhileTheReceiptShows()
{
    QFETCH(QString, button);
    TRoadTestBed& bed = *Bed;
    for (int n = 1; n <= 2; ++n) {
        TacceptReceiptFramePanel* view = PushUnderCurtain(bed, n);
        QVERIFY(view);
        TButton* target = button == QLatin1String("accept") ? view->btAccept : view->btCancel;
        const QPoint spot = bed.At(target, target->rect().center());

        {
            TTouchesInRealTime realTime;
            AdvanceTapGuardClock(TapGuardLeft(target));
            QTest::mousePress(bed.Window(), Qt::LeftButton, {}, spot);
            QVERIFY(WaitOnEvents([&] { return !view->Loading(); }, 30000));
            QVERIFY(TapGuardLeft(target) > 0);
            QTest::mouseRelease(bed.Window(), Qt::LeftButton, {}, spot);
            QTest::qWait(50);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
            QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());

            AdvanceTapGuardClock(TapGuardLeft(target));
            QTest::mouseClick(bed.Window(), Qt::LeftButton, {}, spot);
        }
        if (button == QLatin1String("accept")) {
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            bed.Tap(Screen<TsignatureFramePanel>()->btBack);
        } else {
            EVENTS_TRY_COMPARE(int(bed.Sent(WSCmd::Refuse).size()), 1);
            bed.Office.clearRecords();
        }
        QVERIFY(bed.Sent(WSCmd::Receipt).isEmpty());
    }
}

QTEST_MAIN(tst_GhostTaps)
#include "tst_ghosttaps.moc"
