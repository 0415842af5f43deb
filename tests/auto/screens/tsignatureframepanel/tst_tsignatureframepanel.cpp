/*
 * Exercises the signature pad screen end to end through a test bed. Each test starts the bed,
 * opens the pad over a registered return screen, and feeds it mouse, touch, key or timer-posted
 * input. It then checks the strokes kept in the shared Signatures store, the pixels the pad
 * paints, the active screen tag and the commands the bed saw sent. The helpers open the pad,
 * replay scripted mouse steps, sample pixel darkness and build wavy strokes. The stroke store
 * outlives the pad between entries, so several tests leave strokes behind and check what a later
 * entry does with them.
 */
#include "RoadTestBed.h"
#include "Signatures.h"
#include "correctEmailFrame.h"
#include "linkGui.h"
#include "signatureFrame.h"

#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// Stands in for the screen the pad returns to.
class TReturnScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TReturnScreen(QWidget* AOwner) : TuniFramePanel(AOwner) {}
};

// Tag the return screen is registered under in initTestCase; OpenPad shows it before the pad, so
// the pad records it as the screen to go back to.
constexpr int ReturnTag = 320;
// Tag the tests expect to be active after a completed send, and the return tag of a pad opened by
// the back office or by an employee's in-place takeover.
constexpr int HomeTag = 100;
// Screen a customer signature moves to when at least one contact channel is enabled off the demo
// server; it is looked up as a TcorrectEmailFramePanel.
constexpr int DeliveryTag = 107;

// qobject_cast yields null when the panel under PanelTag is absent or of another type, which
// callers catch with QVERIFY(pad ...).
TsignatureFramePanel* Pad()
{
    return qobject_cast<TsignatureFramePanel*>(
        GetFramePanel(TsignatureFramePanel::PanelTag, false));
}

// Brings the return screen to the front first, then shows the pad with ReturnTag as its return
// target and the given sign type. The default type 1 is the customer's, per titles_data. The same
// object comes back on each call, so tests keep using one pointer across reopenings.
TsignatureFramePanel* OpenPad(const QVariant& param = QVariant(qint64(1)))
{
    // Showing the return screen hides a pad left open by an earlier step, so the next show counts
    // as a fresh entry (see showClears).
    ShowUniForm(ReturnTag, -1);
    ShowUniForm(TsignatureFramePanel::PanelTag, ReturnTag, param);
    return Pad();
}

// The darkest grey level around a point of a picture.
int Darkest(const QImage& image, QPoint p)
{
    // Starts from white (255) and keeps the lowest qGray over the 3x3 block around p, skipping
    // points outside the image. A thin line one pixel off the sampled point still counts: a black
    // pixel at p+(1,0) gives 0. Tests read < 160 as ink and 255 as untouched.
    int darkest = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(p + QPoint(dx, dy)))
                darkest = qMin(darkest, qGray(image.pixel(p + QPoint(dx, dy))));
    return darkest;
}

// "p x y" press, "m x y" move, "r x y" release, "o x y" a move outside the
// pad (x, y relative to the pad; the title bar is above it).
void Play(TRoadTestBed& bed, QWidget* pad, const QStringList& steps)
{
    // Any letter other than p and r falls into the move branch, so "o" is a plain move whose point
    // lies outside the pad; "o 100 -10" lands 10 pixels above it.
    for (const QString& step : steps) {
        // Each step must have three space-separated fields; f[1] and f[2] are read unchecked.
        const QStringList f = step.split(QLatin1Char(' '));
        // bed.At turns pad-relative coordinates into window coordinates, because the events go to
        // the window, not the pad widget.
        const QPoint at = bed.At(pad, QPoint(f[1].toInt(), f[2].toInt()));
        if (f[0] == QLatin1String("p"))
            QTest::mousePress(bed.Window(), Qt::LeftButton, {}, at);
        else if (f[0] == QLatin1String("r"))
            QTest::mouseRelease(bed.Window(), Qt::LeftButton, {}, at);
        else
            QTest::mouseMove(bed.Window(), at);
    }
}

// The strokes as the pad would draw them from scratch.
QImage FullRepaint(TsignatureFramePanel* pad)
{
    // Renders the stored strokes afresh at the pad image's current size; tests compare this with
    // the ink the pad built up move by move.
    return TsignatureFramePanel::DrawStrokes(Signatures().Pad(), pad->im->size());
}

// A wavy stroke of n moves across the pad.
QList<QPoint> Wave(int n, int top)
{
    QList<QPoint> points;
    for (int i = 0; i <= n; ++i)
        points << QPoint(20 + i * 400 / n, top + int(40 * std::sin(i / 8.0)));
    return points;
}

} // namespace

class tst_TsignatureFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the whole run early if the application fonts fail to load.
        QVERIFY(LoadAppFonts());
        // Lets ShowUniForm(ReturnTag, ...) create the return screen.
        RegisterPanel<TReturnScreen>(ReturnTag);
    }

    void strokeCapture_data();
    void strokeCapture();
    void touchDraws();
    void drawsLineSegments();
    void hintPicture();
    void showClears();
    void titles_data();
    void titles();
    void okRules_data();
    void okRules();
    void okOnEmptyPad();
    void hintAroundMessageBox_data();
    void hintAroundMessageBox();
    void failedSendKeepsThePad();
    void employeeSignatureFromTheBackOffice();
    void backKeyClearsThenLeaves();
    void backButtonKeepsStrokes();
    void clearButton();
    void buttonBarHalves();
    void everyMoveRecorded();
    void onlyThePadInFrontIsShownInPlace_data();
    void onlyThePadInFrontIsShownInPlace();
    void incrementalInkEqualsFullRepaint();
};

void tst_TsignatureFramePanel::strokeCapture_data()
{
    // strokes is StrokesText's rendering of the store: each stroke in brackets, each point as
    // (x,y), and an empty QString when there are no strokes.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("strokes");
    QTest::addColumn<bool>("hintShown");

    QTest::newRow("nothing") << QStringList() << QString() << true;
    // A press opens a stroke, but the press point itself is not stored, so a tap leaves one empty
    // stroke that still hides the hint.
    QTest::newRow("tap: one empty stroke") << QStringList{"p 50 60", "r 50 60"} << "[]" << false;
    QTest::newRow("one move: one point, press not stored")
        << QStringList{"p 50 60", "m 52 61", "r 52 61"} << "[(52,61)]" << false;
    QTest::newRow("drag") << QStringList{"p 10 10", "m 20 30", "m 40 50", "m 60 70", "r 60 70"}
                          << "[(20,30),(40,50),(60,70)]" << false;
    QTest::newRow("two strokes") << QStringList{"p 10 10",   "m 20 30",   "m 40 50",  "r 40 50",
                                                "p 100 200", "m 110 210", "r 110 210"}
                                 << "[(20,30),(40,50)][(110,210)]" << false;
    // Going above the pad ends the stroke; moves back inside with the button still held add
    // nothing until a new press.
    QTest::newRow("leaving ends the stroke, coming back does not continue it")
        << QStringList{"p 100 100", "m 100 50", "m 100 10", "o 100 -10",
                       "m 100 20",  "m 100 40", "r 100 40"}
        << "[(100,50),(100,10)]" << false;
    QTest::newRow("the next press starts a new stroke after leaving")
        << QStringList{"p 100 100", "m 100 50",  "o 100 -10", "r 100 -10",
                       "p 200 300", "m 210 300", "r 210 300"}
        << "[(100,50)][(210,300)]" << false;
    // Without a press nothing is recorded and the hint stays up.
    QTest::newRow("moves without a press add nothing")
        << QStringList{"m 10 10", "m 20 20"} << QString() << true;
}

void tst_TsignatureFramePanel::strokeCapture()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, strokes);
    QFETCH(bool, hintShown);

    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    QVERIFY(pad && pad->isVisible());
    // Pins the layout the scripts assume: the ink area sits 80 units down and measures 480x600 in
    // the default bed.
    QCOMPARE(pad->im->Position().y(), 80.0);
    QCOMPARE(pad->im->Size(), QSizeF(480, 600));

    Play(bed, pad->im, steps);
    QCOMPARE(StrokesText(Signatures().Pad()), strokes);
    // The hint is hidden as soon as any stroke exists, including the empty stroke a tap leaves.
    QCOMPARE(pad->iHand->Visible(), hintShown);
    // No stroke stays open after any script, including those that left the pad or had no press.
    QVERIFY(!Signatures().Drawing());
}

void tst_TsignatureFramePanel::touchDraws()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    const QImage before = pad->im->grab().toImage();
    QCOMPARE(Darkest(before, QPoint(150, 150)), 255);

    // The first touch point is the touch-down and is dropped, like a mouse press, so three points
    // are stored.
    bed.Touch(pad->im, {QPoint(100, 150), QPoint(150, 150), QPoint(200, 150), QPoint(200, 250)});
    QCOMPARE(StrokesText(Signatures().Pad()), QStringLiteral("[(150,150),(200,150),(200,250)]"));
    QVERIFY(!Signatures().Drawing());
    QVERIFY(!pad->iHand->Visible());
    const QImage after = pad->im->grab().toImage();
    // (175,150) lies between the stored points (150,150) and (200,150), so ink there shows a
    // segment was drawn, not just dots; (200,200) does the same for the vertical leg.
    QVERIFY(Darkest(after, QPoint(175, 150)) < 160);
    QVERIFY(Darkest(after, QPoint(200, 200)) < 160);

    // A second finger stroke is a second stroke.
    bed.Touch(pad->im, {QPoint(300, 400), QPoint(320, 420)});
    QCOMPARE(Signatures().Pad().size(), 2);
    QCOMPARE(StrokesText({Signatures().Pad().last()}), QStringLiteral("[(320,420)]"));
}

void tst_TsignatureFramePanel::drawsLineSegments()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    // One segment, one stroke of a single point (nothing to draw), and a
    // stroke that goes on after a corner.
    bed.Drag(pad->im, {QPoint(50, 100), QPoint(60, 100), QPoint(260, 100)});
    bed.Drag(pad->im, {QPoint(50, 300), QPoint(60, 300)});
    bed.Drag(pad->im, {QPoint(300, 400), QPoint(310, 400), QPoint(410, 400), QPoint(410, 500)});
    QCOMPARE(Signatures().Pad().size(), 3);
    const QImage image = pad->im->grab().toImage();
    QVERIFY(Darkest(image, QPoint(160, 100)) < 160);
    QVERIFY(Darkest(image, QPoint(360, 400)) < 160);
    QVERIFY(Darkest(image, QPoint(410, 450)) < 160);
    // A stroke with a single stored point paints nothing.
    QCOMPARE(Darkest(image, QPoint(60, 300)), 255);
    // No segment joins one stroke to the next.
    QCOMPARE(Darkest(image, QPoint(280, 250)), 255);
    // Thin black lines on white: nothing else is painted.
    QCOMPARE(Darkest(image, QPoint(160, 110)), 255);
}

void tst_TsignatureFramePanel::hintPicture()
{
    // Static, so it is checked before any bed or pad exists.
    const QImage hint = TsignatureFramePanel::HintPicture();
    QCOMPARE(hint.size(), QSize(1080, 576));
    QVERIFY(hint.hasAlphaChannel());
    // The corner is fully transparent, so the pad shows through around the picture.
    QCOMPARE(qAlpha(hint.pixel(0, 0)), 0);
    // Samples every 4th pixel on both axes, 270x144 = 38880 samples; more than 1000 with some
    // alpha shows the picture is not blank.
    int drawn = 0;
    for (int y = 0; y < hint.height(); y += 4)
        for (int x = 0; x < hint.width(); x += 4)
            drawn += qAlpha(hint.pixel(x, y)) > 0 ? 1 : 0;
    QVERIFY(drawn > 1000);

    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    QVERIFY(pad->iHand->isVisible());
    // The hint covers the ink area exactly and has hit testing off, so strokes still start where
    // it is drawn.
    QCOMPARE(pad->iHand->Size(), pad->im->Size());
    QVERIFY(!pad->iHand->HitTest());
    // The picture shows on the white pad.
    const QImage shown = pad->im->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < shown.height(); y += 4)
        for (int x = 0; x < shown.width(); x += 4)
            coloured += shown.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    QVERIFY(coloured > 100);
    // The pad's edge stays white even with the hint up; hintAroundMessageBox uses this pixel as
    // its white reference.
    QCOMPARE(shown.pixel(2, 2), qRgb(255, 255, 255));
}

void tst_TsignatureFramePanel::showClears()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    bed.Drag(pad->im, {QPoint(10, 10), QPoint(20, 20)});
    QCOMPARE(Signatures().Pad().size(), 1);
    // Showing the return screen hides the pad without clearing the store.
    ShowUniForm(ReturnTag, -1);
    // The strokes outlive the pad's hiding ...
    QCOMPARE(Signatures().Pad().size(), 1);
    // ... and every entry starts empty, with the hint.
    OpenPad();
    QVERIFY(Signatures().Pad().isEmpty());
    QVERIFY(pad->iHand->Visible());
    QVERIFY(!Signatures().Drawing());
}

void tst_TsignatureFramePanel::titles_data()
{
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    // Sign type 1 is the customer's and 2 the employee's; "2" given as text is also accepted.
    QTest::newRow("customer") << QVariant(qint64(1)) << "Подпись квитанции" << QString();
    QTest::newRow("employee") << QVariant(qint64(2)) << "Подпись сотрудника" << QString();
    QTest::newRow("employee as text")
        << QVariant(QStringLiteral("2")) << "Подпись сотрудника" << QString();
    // Expected message for any other value; %1 becomes ReturnTag. For such values the title stays
    // the customer's.
    const QString raise =
        QStringLiteral("ShowUniForm(106,%1) raise \"SetSignType не определен\"").arg(ReturnTag);
    QTest::newRow("3") << QVariant(qint64(3)) << "Подпись квитанции" << raise;
    QTest::newRow("empty") << QVariant() << "Подпись квитанции" << raise;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << "Подпись квитанции" << raise;
}

void tst_TsignatureFramePanel::titles()
{
    QFETCH(QVariant, param);
    QFETCH(QString, title);
    QFETCH(QString, message);

    TRoadTestBed bed;
    QVERIFY(bed.Start());
    // A signature left from an earlier visit.
    TsignatureFramePanel* pad = OpenPad();
    // Leaves a stroke so the last check can tell whether this entry cleared the store.
    bed.Drag(pad->im, {QPoint(10, 10), QPoint(20, 20)});
    ShowUniForm(ReturnTag, -1);

    OpenPad(param);
    QCOMPARE(pad->lTop->Text(), title);
    QCOMPARE(bed.TopMessage(), message);
    // A refused type stops the entry before the pad is cleared.
    QCOMPARE(Signatures().Pad().isEmpty(), message.isEmpty());
}

void tst_TsignatureFramePanel::okRules_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<qint64>("signType");
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<int>("sentCommand");
    QTest::addColumn<int>("screen");

    // An empty object means default options with both delivery channels on; the other three
    // disable e-mail, phone or both.
    const QJsonObject on;
    const QJsonObject emailOnly{{"Options_SendPhone", "False"}};
    const QJsonObject phoneOnly{{"Options_SendEmail", "False"}};
    const QJsonObject off{{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}};

    // sentCommand 0 means nothing is sent yet and the customer goes to the delivery screen.
    // Command 1 carries a customer signature and 4 an employee's. The rows show the demo server,
    // or both channels off, sending command 1 at once, while employees send 4 and go home.
    QTest::newRow("customer, delivery on") << false << qint64(1) << on << 0 << DeliveryTag;
    QTest::newRow("customer, e-mail only") << false << qint64(1) << emailOnly << 0 << DeliveryTag;
    QTest::newRow("customer, phone only") << false << qint64(1) << phoneOnly << 0 << DeliveryTag;
    QTest::newRow("customer, delivery off") << false << qint64(1) << off << 1 << HomeTag;
    QTest::newRow("customer on the demo server") << true << qint64(1) << on << 1 << HomeTag;
    QTest::newRow("customer on the demo server, delivery off")
        << true << qint64(1) << off << 1 << HomeTag;
    QTest::newRow("employee") << false << qint64(2) << on << 4 << HomeTag;
    QTest::newRow("employee, delivery off") << false << qint64(2) << off << 4 << HomeTag;
    QTest::newRow("employee on the demo server") << true << qint64(2) << on << 4 << HomeTag;
}

void tst_TsignatureFramePanel::okRules()
{
    QFETCH(bool, demo);
    QFETCH(qint64, signType);
    QFETCH(QJsonObject, options);
    QFETCH(int, sentCommand);
    QFETCH(int, screen);

    TRoadTestBed bed(options);
    // Pairing with DemoServerAddr makes IsDemoServer() true, which the next line confirms.
    QVERIFY(bed.StartPaired(QHostAddress(demo ? DemoServerAddr : QStringLiteral("127.0.0.1"))));
    QCOMPARE(IsDemoServer(), demo);
    TsignatureFramePanel* pad = OpenPad(QVariant(signType));
    bed.Drag(pad->im, {QPoint(10, 20), QPoint(30, 40), QPoint(50, 60)});
    bed.Tap(pad->im, QPoint(200, 200));
    const TArrayOfArrayOfTPointF drawn = Signatures().Pad();
    // The tap adds an empty second stroke, and the expected strokes show it is kept.
    QCOMPARE(StrokesText(drawn), QStringLiteral("[(30,40),(50,60)][]"));

    bed.Tap(pad->btOk);
    QCOMPARE(FrameManager()->ActiveTag(), screen);
    QVERIFY(!HasModalFrames());
    // In the delivery case the strokes go to the delivery screen through SignArray instead of the
    // server, and that screen returns to HomeTag.
    if (sentCommand == 0) {
        // Nothing goes out before the contacts are confirmed.
        QTest::qWait(100);
        QVERIFY(bed.Sent(1).isEmpty());
        auto delivery = qobject_cast<TcorrectEmailFramePanel*>(GetFramePanel(DeliveryTag, false));
        QVERIFY(delivery);
        QCOMPARE(delivery->returnTag(), HomeTag);
        QCOMPARE(StrokesText(delivery->SignArray()), StrokesText(drawn));
        return;
    }
    // Sending is asynchronous, so the test waits for the command to arrive.
    QTRY_COMPARE(bed.Sent(sentCommand).size(), 1);
    const QJsonObject sent = bed.Sent(sentCommand).first();
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(sent)), StrokesText(drawn));
    if (sentCommand == 1) {
        // Sent straight from the pad, a customer signature carries empty e-mail and phone fields;
        // an employee's carries no e-mail field at all.
        QCOMPARE(sent.value("email"), QJsonValue(""));
        QCOMPARE(sent.value("phone"), QJsonValue(""));
    } else {
        QVERIFY(!sent.contains("email"));
    }
    // Exactly one of commands 1 and 4 goes out.
    QCOMPARE(bed.Sent(sentCommand == 1 ? 4 : 1).size(), 0);
    // Only a receipt's own signature is kept for a view-only close: none was
    // pushed here, and an employee's never is.
    QVERIFY(Signatures().SentSignature().isEmpty());
}

void tst_TsignatureFramePanel::okOnEmptyPad()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    TsignatureFramePanel* pad = OpenPad();
    // OK on an empty pad shows the prompt and stays on the pad.
    bed.Tap(pad->btOk);
    QCOMPARE(bed.TopMessage(), QStringLiteral("Подпишите, пожалуйста, квитанцию!"));
    QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
    // The 100 ms wait gives any stray send time to reach the bed before asserting that none was
    // sent.
    QTest::qWait(100);
    QVERIFY(bed.Sent(1).isEmpty());
    QVERIFY(bed.Sent(4).isEmpty());
}

void tst_TsignatureFramePanel::hintAroundMessageBox_data()
{
    QTest::addColumn<QSize>("size");
    // The design size and a full-HD window, so the dimmed hint is checked at two scales.
    QTest::newRow("design") << QSize(480, 760);
    QTest::newRow("full screen") << QSize(1080, 1920);
}

// The box covers the middle of the pad; the hint still shows, dimmed, on both
// sides of it.
void tst_TsignatureFramePanel::hintAroundMessageBox()
{
    QFETCH(QSize, size);
    TRoadTestBed bed({}, size);
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    // The pad's rectangle in form coordinates, to be used on whole-form grabs.
    const QRect padRect(pad->im->mapTo(bed.Form.get(), QPoint(0, 0)), pad->im->size());
    // The form before any box; its non-white pixels inside padRect are the hint.
    const QImage bare = bed.Form->grab().toImage();
    // Two rounds check that the box and its dimming behave the same the second time the prompt is
    // raised.
    for (int round = 0; round < 2; ++round) {
        bed.Tap(pad->btOk);
        QCOMPARE(bed.TopMessage(), QStringLiteral("Подпишите, пожалуйста, квитанцию!"));
        auto* card = qobject_cast<QWidget*>(
            FindFmxChild(GetModalFrames().last()->Control(), QStringLiteral("background")));
        QVERIFY(card);
        const QRect cardRect(card->mapTo(bed.Form.get(), QPoint(0, 0)), card->size());
        const QImage boxed = bed.Form->grab().toImage();
        QCOMPARE(boxed.size(), bare.size());
        // The empty pad under the overlay.
        const QRgb dimmedWhite = boxed.pixel(padRect.topLeft() + QPoint(2, 2));
        QVERIFY(qGray(dimmedWhite) < 250);
        int left = 0, right = 0;
        // Every 2nd pixel of the pad outside the card where bare shows the hint is tested. A hit
        // must differ both from the dimmed white and from the undimmed bare colour, meaning the
        // hint is still visible but dimmed. Hits are counted left or right of the card.
        for (int y = padRect.top(); y <= padRect.bottom(); y += 2)
            for (int x = padRect.left(); x <= padRect.right(); x += 2) {
                if (cardRect.contains(x, y) || bare.pixel(x, y) == qRgb(255, 255, 255))
                    continue;
                const QRgb p = boxed.pixel(x, y);
                if (p == dimmedWhite || p == bare.pixel(x, y))
                    continue;
                (x < cardRect.left() ? left : right) += 1;
            }
        QVERIFY2(left > 10 && right > 10,
                 qPrintable(QStringLiteral("%1 / %2").arg(left).arg(right)));
        bed.Tap(qobject_cast<QWidget*>(
            FindFmxChild(GetModalFrames().last()->Control(), QStringLiteral("btOk"))));
        QTRY_VERIFY(!HasModalFrames());
        QVERIFY(pad->iHand->isVisible());
        // Retries because the pad area may repaint after the box closes; it must end
        // pixel-identical to the bare grab.
        QTRY_COMPARE(bed.Form->grab().toImage().copy(padRect), bare.copy(padRect));
    }
}

void tst_TsignatureFramePanel::failedSendKeepsThePad()
{
    // Both channels off, so OK sends the customer signature straight away.
    TRoadTestBed bed({{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}});
    QVERIFY(bed.StartPaired());
    TsignatureFramePanel* pad = OpenPad();
    bed.Drag(pad->im, {QPoint(10, 20), QPoint(30, 40)});
    // The office refuses new websocket connections and drops the current one, so the send fails.
    bed.Office.setWebSocketAccepted(false);
    bed.Office.dropWebSocket();
    // The home screen hears of the loss like every listener.
    QTRY_VERIFY(!bed.Home()->QRReady());

    bed.Tap(pad->btOk);
    // On a failed send the pad stays, with its strokes and with the hint still hidden.
    QCOMPARE(bed.TopMessage(), QStringLiteral("Не удалось отправить подпись на сервер"));
    QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
    QCOMPARE(StrokesText(Signatures().Pad()), QStringLiteral("[(30,40)]"));
    QVERIFY(!pad->iHand->Visible());
}

void tst_TsignatureFramePanel::employeeSignatureFromTheBackOffice()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    // Command 3 from the back office opens the pad as the employee's, returning to HomeTag.
    QVERIFY(bed.Office.pushCommand(3));
    QTRY_COMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
    TsignatureFramePanel* pad = Pad();
    QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись сотрудника"));
    QCOMPARE(pad->returnTag(), HomeTag);
    bed.Drag(pad->im, {QPoint(100, 100), QPoint(120, 110), QPoint(140, 130)});
    bed.Tap(pad->btOk);
    QTRY_COMPARE(bed.Sent(4).size(), 1);
    // The press point (100,100) is dropped as usual.
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(4).first())),
             QStringLiteral("[(120,110),(140,130)]"));
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
    QVERIFY(bed.Sent(1).isEmpty());
}

void tst_TsignatureFramePanel::backKeyClearsThenLeaves()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    bed.Drag(pad->im, {QPoint(10, 20), QPoint(30, 40)});

    // With strokes on the pad, the first Backspace clears them and stays on the pad.
    QTest::keyClick(bed.Form.get(), Qt::Key_Backspace);
    QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
    QVERIFY(Signatures().Pad().isEmpty());
    QVERIFY(pad->iHand->Visible());

    // A tap alone is a started signature too.
    bed.Tap(pad->im);
    // The tap's empty stroke counts as a started signature: BackButton returns true and clears it.
    QVERIFY(pad->BackButton());
    QVERIFY(Signatures().Pad().isEmpty());
    QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);

    // On an empty pad, Backspace leaves to the return screen.
    QTest::keyClick(bed.Form.get(), Qt::Key_Backspace);
    QCOMPARE(FrameManager()->ActiveTag(), ReturnTag);
}

void tst_TsignatureFramePanel::backButtonKeepsStrokes()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    TsignatureFramePanel* pad = OpenPad();
    bed.Drag(pad->im, {QPoint(10, 20), QPoint(30, 40)});
    // Unlike the Back key, the on-screen back button leaves at once, keeping the strokes and
    // sending nothing.
    bed.Tap(pad->btBack);
    QCOMPARE(FrameManager()->ActiveTag(), ReturnTag);
    QCOMPARE(StrokesText(Signatures().Pad()), QStringLiteral("[(30,40)]"));
    QTest::qWait(100);
    QVERIFY(bed.Sent(1).isEmpty());
}

void tst_TsignatureFramePanel::clearButton()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    bed.Drag(pad->im, {QPoint(50, 100), QPoint(60, 100), QPoint(260, 100)});
    QVERIFY(Darkest(pad->im->grab().toImage(), QPoint(160, 100)) < 160);
    bed.Tap(pad->btClear);
    QVERIFY(Signatures().Pad().isEmpty());
    QVERIFY(pad->iHand->Visible());
    QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
    // Hiding the hint leaves only the ink in the grab, so white at (160,100) shows the ink image
    // was wiped along with the store.
    pad->iHand->SetVisible(false);
    QCOMPARE(Darkest(pad->im->grab().toImage(), QPoint(160, 100)), 255);
}

void tst_TsignatureFramePanel::buttonBarHalves()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    // Clear and OK split the 480-wide bar in half; the bar starts at 680 of the 760 height.
    QCOMPARE(pad->btClear->Width(), 240.0f);
    QCOMPARE(pad->btOk->Width(), 240.0f);
    QCOMPARE(pad->lpBottom->Position().y(), 680.0);
    QCOMPARE(pad->btBack->Size(), QSizeF(80, 79));
    bed.Form->resize(600, 760);
    // After the widening the halves follow: 600 / 2 = 300 each.
    QTRY_COMPARE(pad->Width(), 600.0f);
    QCOMPARE(pad->btClear->Width(), 300.0f);
}

// Moves queued by the window system at 1 kHz while the pad paints each one:
// every reported position is recorded, none merged.
void tst_TsignatureFramePanel::everyMoveRecorded()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    // Qt's default, and what the pad must give back.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    TsignatureFramePanel* pad = OpenPad();
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));

    const QList<QPoint> points = Wave(200, 200);
    QTest::mousePress(bed.Window(), Qt::LeftButton, {}, bed.At(pad->im, points.first()));
    // Point 0 was used for the press, which is not stored, so posting starts at index 1.
    qsizetype next = 1;
    QTimer source;
    // A precise 1 ms timer posts one move per tick, so moves queue up while the pad paints; with
    // compression on, Qt could merge them.
    source.setTimerType(Qt::PreciseTimer);
    source.setInterval(1);
    QObject::connect(&source, &QTimer::timeout, [&] {
        if (next >= points.size()) {
            source.stop();
            return;
        }
        const QPointF at = bed.At(pad->im, points[next++]);
        // postEvent takes ownership of the event. The move reports LeftButton as held and NoButton
        // as the changed button.
        QCoreApplication::postEvent(
            bed.Window(), new QMouseEvent(QEvent::MouseMove, at, at, bed.Window()->mapToGlobal(at),
                                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    });
    source.start();
    QTRY_VERIFY(!source.isActive());
    const QPointF end = bed.At(pad->im, points.last());
    // Posted, not sent, so the release queues behind any remaining moves.
    QCoreApplication::postEvent(bed.Window(),
                                new QMouseEvent(QEvent::MouseButtonRelease, end, end,
                                                bed.Window()->mapToGlobal(end), Qt::LeftButton,
                                                Qt::NoButton, Qt::NoModifier));
    QTRY_VERIFY(!Signatures().Drawing());
    QCOMPARE(Signatures().Pad().size(), 1);
    // Wave(200, 200) has 201 points; all 200 moves must be stored in order.
    QCOMPARE(Signatures().Pad().first().size(), points.size() - 1);
    for (qsizetype i = 1; i < points.size(); ++i)
        QCOMPARE(QPointF(Signatures().Pad().first()[i - 1].X, Signatures().Pad().first()[i - 1].Y),
                 QPointF(points[i]));

    // Whatever the program had is back once the pad goes, also after an
    // employee's signature took the pad over in place.
    ShowPanelInPlace(ScreenTag::Signature, SignTypeParam(SignType::Employee));
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    ShowUniForm(ReturnTag, -1);
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
}

void tst_TsignatureFramePanel::onlyThePadInFrontIsShownInPlace_data()
{
    QTest::addColumn<bool>("byLink"); // the server link's call, not the frame manager's
    QTest::newRow("frame manager") << false;
    QTest::newRow("server link") << true;
}

// An employee's signature takes the pad over in place only while the pad is
// in front. Behind another screen the pad is not told it is shown: the
// program keeps its pointer compression and the pad what it held.
void tst_TsignatureFramePanel::onlyThePadInFrontIsShownInPlace()
{
    QFETCH(bool, byLink);
    // Takes the pad over for an employee through either path. The frame manager's call returns the
    // pad when the pad is active, otherwise nullptr.
    const auto inPlace = [byLink] {
        const QVariant param = SignTypeParam(SignType::Employee);
        if (byLink)
            LinkShowPanelInPlace(TsignatureFramePanel::PanelTag, param);
        else
            QCOMPARE(ShowPanelInPlace(TsignatureFramePanel::PanelTag, param),
                     FrameManager()->ActiveTag() == TsignatureFramePanel::PanelTag ? Pad()
                                                                                   : nullptr);
    };
    const auto compressed = [] {
        return QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
    };
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);

    // The second round starts after the pad was taken over once, checking that OpenPad's default
    // brings back the customer type. The round number shifts the strokes so they differ between
    // rounds.
    for (int round = 0; round < 2; ++round) {
        TsignatureFramePanel* pad = OpenPad();
        QVERIFY(!compressed());
        bed.Drag(pad->im, {QPoint(10, 20 + round), QPoint(30, 40 + round)});
        const QString drawn = StrokesText(Signatures().Pad());
        ShowUniForm(ReturnTag, -1);
        QVERIFY(compressed());

        // Behind the return screen, the pad keeps its type, title, return tag and strokes, and
        // compression stays on.
        inPlace();
        QVERIFY(compressed());
        QCOMPARE(FrameManager()->ActiveTag(), ReturnTag);
        QVERIFY(pad->isHidden());
        QCOMPARE(pad->SignType(), TsignatureFramePanel::CustomerSign);
        QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись квитанции"));
        QCOMPARE(pad->returnTag(), ReturnTag);
        QCOMPARE(StrokesText(Signatures().Pad()), drawn);

        // In front, the pad is the employee's at once.
        OpenPad();
        bed.Drag(pad->im, {QPoint(10, 20), QPoint(30, 40)});
        // In front, the takeover switches the type, title and return tag, clears the strokes, and
        // keeps compression off.
        inPlace();
        QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
        QCOMPARE(pad->SignType(), TsignatureFramePanel::EmployeeSign);
        QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись сотрудника"));
        QCOMPARE(pad->returnTag(), HomeTag);
        QVERIFY(Signatures().Pad().isEmpty());
        QVERIFY(!compressed());
        ShowUniForm(ReturnTag, -1);
        QVERIFY(compressed());
    }
}

// The pad draws each move's segment onto the ink it keeps; what it shows is
// what drawing all strokes afresh gives, also after a resize, a clear and
// showing the pad again.
void tst_TsignatureFramePanel::incrementalInkEqualsFullRepaint()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TsignatureFramePanel* pad = OpenPad();
    // Adds a wave and a three-point stroke, then compares the kept ink with a full repaint.
    const auto drawAndCompare = [&](int top) {
        bed.Drag(pad->im, Wave(60, top));
        bed.Drag(pad->im, {QPoint(30, top + 60), QPoint(200, top + 90), QPoint(350, top + 20)});
        QCOMPARE(PadInk(pad), FullRepaint(pad));
    };
    drawAndCompare(100);
    // A failed QCOMPARE inside the lambda returns only from the lambda, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed())
        return;

    // After the resize, the kept ink must match a repaint at the new size before more strokes are
    // added.
    bed.Form->resize(600, 900);
    QTRY_COMPARE(pad->im->width(), 600);
    QCOMPARE(PadInk(pad), FullRepaint(pad));
    drawAndCompare(300);
    if (QTest::currentTestFailed())
        return;

    bed.Tap(pad->btClear);
    QVERIFY(Signatures().Pad().isEmpty());
    QCOMPARE(PadInk(pad), FullRepaint(pad));
    drawAndCompare(200);
    if (QTest::currentTestFailed())
        return;

    ShowUniForm(ReturnTag, -1);
    // Reopening clears the store, so the ink must be blank like an empty repaint.
    OpenPad();
    QCOMPARE(PadInk(pad), FullRepaint(pad));
    drawAndCompare(400);
    // Guards against both sides being blank, which would make every earlier comparison pass
    // trivially.
    QVERIFY(PadInk(pad) != TsignatureFramePanel::DrawStrokes({}, pad->im->size()));
}

// The moc include is needed because Q_OBJECT classes are declared in this .cpp.
QTEST_MAIN(tst_TsignatureFramePanel)
#include "tst_tsignatureframepanel.moc"
