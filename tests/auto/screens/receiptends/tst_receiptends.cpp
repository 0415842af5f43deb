// How a receipt leaves the terminal before it is signed — withdrawn by the
// back office, refused by the customer, replaced by another — and what must
// leave with it: the strokes drawn for it and the message boxes its screens
// opened. Driven through the window against the fake back office, each road
// twice in one process.

#include "FmxWebBrowser.h"
#include "ModalFrame.h"
#include "RoadTestBed.h"
#include "ScreenContract.h"
#include "acceptReceiptFrame.h"
#include "correctEmailFrame.h"
#include "signatureFrame.h"

#include <QtTest>

namespace {

constexpr int LoadTimeoutMs = 30000;
const QSize DesignSize(480, 760);
const QSize FullScreen(1080, 1920);

using TGesture = QList<QPoint>;
using TGestures = QList<TGesture>;

template <class T> T* Screen()
{
    return qobject_cast<T*>(GetFramePanel(T::PanelTag, false));
}

// The points a gesture leaves in the pad: every position after the press.
TArrayOfArrayOfTPointF Expected(const TGestures& gestures)
{
    TArrayOfArrayOfTPointF strokes;
    for (const TGesture& g : gestures) {
        TArrayOfTPointF stroke;
        for (qsizetype i = 1; i < g.size(); ++i)
            stroke << TPointF{float(g[i].x()), float(g[i].y())};
        strokes << stroke;
    }
    return strokes;
}

// A signature that differs from round to round.
TGestures Gestures(int round)
{
    return {{{40 + 10 * round, 100}, {80, 140 + 10 * round}, {120, 130}},
            {{200, 200}, {220 + 5 * round, 260}}};
}

void Sign(TRoadTestBed& bed, TsignatureFramePanel* pad, const TGestures& gestures)
{
    for (const TGesture& g : gestures)
        bed.Drag(pad->im, g);
}

// Dark pixels of the receipt area as the customer sees it.
int DarkReceiptPixels(TRoadTestBed& bed, TacceptReceiptFramePanel* view)
{
    const QImage window = bed.Form->grab().toImage();
    const QRect area(view->imWB->mapTo(bed.Form.get(), QPoint(0, 0)), view->imWB->size());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = window.pixelColor(x, y);
            n += c.red() < 100 && c.green() < 100 && c.blue() < 100 ? 1 : 0;
        }
    return n;
}

// Pushes a receipt and waits until the view shows it, loaded and painted.
TacceptReceiptFramePanel* PushAndShow(TRoadTestBed& bed, int command, const QString& receipt,
                                      const QString& email = QString())
{
    if (!bed.Office.pushCommand(command, receipt, email))
        return nullptr;
    if (!QTest::qWaitFor(
            [&] {
                auto* view = Screen<TacceptReceiptFramePanel>();
                return FrameManager()->ActiveTag() == ScreenTag::AcceptReceipt && view &&
                       view->ReceiptSVG() == receipt && !view->Loading();
            },
            LoadTimeoutMs))
        return nullptr;
    TacceptReceiptFramePanel* view = Screen<TacceptReceiptFramePanel>();
    if (!QTest::qWaitFor([&] { return DarkReceiptPixels(bed, view) > 200; }, LoadTimeoutMs))
        return nullptr;
    return view;
}

// A message box with this text is drawn on the window.
bool BoxOnScreen(TRoadTestBed& bed, const QString& text)
{
    for (TText* t : bed.Form->findChildren<TText*>(QStringLiteral("MessageBoxTextStyle")))
        if (t->isVisible() && t->Text() == text)
            return true;
    return false;
}

// The back office goes away (and refuses to come back until Reconnect).
void LoseLink(TRoadTestBed& bed)
{
    bed.Office.setWebSocketAccepted(false);
    bed.Office.dropWebSocket();
    QTRY_VERIFY(!bed.Home()->QRReady());
}

void Reconnect(TRoadTestBed& bed)
{
    bed.Office.setWebSocketAccepted(true);
    QTRY_VERIFY_WITH_TIMEOUT(bed.Office.webSocketOpen() && TRoadTestBed::IsConnected(), 10000);
}

} // namespace

class tst_ReceiptEnds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void viewOnlyCloseSendsOnlyASentSignature_data();
    void viewOnlyCloseSendsOnlyASentSignature();
    void receiptBoxGoesWithItsScreen_data();
    void receiptBoxGoesWithItsScreen();
};

void tst_ReceiptEnds::viewOnlyCloseSendsOnlyASentSignature_data()
{
    QTest::addColumn<QSize>("size");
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
    };
    for (const auto& row : rows) {
        QTest::addRow("%s", row.end) << DesignSize << QString::fromUtf8(row.end) << row.kept;
        if (row.fullScreen)
            QTest::addRow("%s, full screen", row.end)
                << FullScreen << QString::fromUtf8(row.end) << row.kept;
    }
}

// A customer draws a signature for a receipt, the receipt ends one way or
// another, then the back office shows a receipt for viewing only and the
// customer closes it and confirms the delivery.
void tst_ReceiptEnds::viewOnlyCloseSendsOnlyASentSignature()
{
    QFETCH(QSize, size);
    QFETCH(QString, end);
    QFETCH(bool, kept);

    SignStrokes.clear();
    TRoadTestBed bed({}, size);
    QVERIFY(bed.StartPaired());
    QCOMPARE(bed.Form->size(), size);
    const QString receipt = TFakeBackOffice::SampleReceipt(0);
    const QString other = TFakeBackOffice::SampleReceipt(1);
    const QString viewOnly = TFakeBackOffice::SampleReceipt(2);

    for (int round = 0; round < 2; ++round) {
        const QString email = QStringLiteral("c%1@mail.ru").arg(round);
        TacceptReceiptFramePanel* view = PushAndShow(bed, WSCmd::Receipt, receipt, email);
        QVERIFY(view);
        bed.Tap(view->btAccept);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
        const TGestures gestures = Gestures(round);
        Sign(bed, pad, gestures);
        QCOMPARE(StrokesText(SignStrokes), StrokesText(Expected(gestures)));
        const qsizetype sent = bed.Sent(WSCmd::Receipt).size();

        if (end.startsWith(QLatin1String("signed and sent"))) {
            bed.Tap(pad->btOk);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
            bed.Tap(Screen<TcorrectEmailFramePanel>()->btSend);
            QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), sent + 1);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
            // Frames arrive in order: the view-only receipt below comes
            // after this one has been handled.
            if (end.endsWith(QLatin1String("withdrawn")))
                QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
        } else if (end == QLatin1String("withdrawn on the pad")) {
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("withdrawn on the delivery screen")) {
            bed.Tap(pad->btOk);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("withdrawn back on the receipt")) {
            bed.Tap(pad->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (end == QLatin1String("refused back on the receipt")) {
            bed.Tap(pad->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
            const qsizetype refusals = bed.Sent(WSCmd::Refuse).size();
            bed.Tap(view->btCancel);
            QTRY_COMPARE(bed.Sent(WSCmd::Refuse).size(), refusals + 1);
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
        const TArrayOfArrayOfTPointF expected = kept ? Expected(gestures) : TArrayOfArrayOfTPointF();
        QCOMPARE(StrokesText(d->SignArray()), StrokesText(expected));
        QCOMPARE(d->eEmail->Text(), email);
        QVERIFY(d->chEmail->IsChecked());
        const qsizetype before = bed.Sent(WSCmd::Receipt).size();
        bed.Tap(d->btSend);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), before + 1);
        const QJsonObject command = bed.Sent(WSCmd::Receipt).last();
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(command)), StrokesText(expected));
        QCOMPARE(command.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
}

void tst_ReceiptEnds::receiptBoxGoesWithItsScreen_data()
{
    QTest::addColumn<QSize>("size");
    // Where the box is opened, and how.
    QTest::addColumn<QString>("box");
    // What the back office sends then: a withdrawal or a new receipt.
    QTest::addColumn<int>("command");

    const struct
    {
        const char* box;
        int command;
        bool fullScreen;
    } rows[] = {
        {"pad, nothing drawn", WSCmd::Refuse, true},
        {"pad, nothing drawn", WSCmd::Receipt, true},
        {"delivery, nothing ticked", WSCmd::Refuse, true},
        {"delivery, nothing ticked", WSCmd::Receipt, false},
        {"delivery, signature not sent", WSCmd::Refuse, false},
        {"delivery, signature not sent", WSCmd::Receipt, false},
        {"receipt, refusal not sent", WSCmd::Refuse, false},
        {"receipt, refusal not sent", WSCmd::Receipt, true},
        {"not a receipt's", WSCmd::Refuse, false},
        {"not a receipt's", WSCmd::Receipt, false},
    };
    for (const auto& row : rows) {
        const char* command = row.command == WSCmd::Refuse ? "withdrawn" : "new receipt";
        QTest::addRow("%s; %s", row.box, command)
            << DesignSize << QString::fromUtf8(row.box) << row.command;
        if (row.fullScreen)
            QTest::addRow("%s; %s, full screen", row.box, command)
                << FullScreen << QString::fromUtf8(row.box) << row.command;
    }
}

// A receipt screen shows a message box; before the customer answers it the
// back office withdraws the receipt or sends the next one. The box goes with
// the screen; a box that no receipt screen opened stays as it was.
void tst_ReceiptEnds::receiptBoxGoesWithItsScreen()
{
    QFETCH(QSize, size);
    QFETCH(QString, box);
    QFETCH(int, command);

    TRoadTestBed bed({}, size);
    QVERIFY(bed.StartPaired());
    QCOMPARE(bed.Form->size(), size);
    const bool ours = box != QLatin1String("not a receipt's");
    const QString receipt = TFakeBackOffice::SampleReceipt(0);
    const QString next = TFakeBackOffice::SampleReceipt(1);

    for (int round = 0; round < 2; ++round) {
        const bool contacts = box != QLatin1String("delivery, nothing ticked");
        TacceptReceiptFramePanel* view = PushAndShow(
            bed, WSCmd::Receipt, receipt, contacts ? QStringLiteral("a@b.ru") : QString());
        QVERIFY(view);
        QString text;
        if (box.startsWith(QLatin1String("receipt"))) {
            LoseLink(bed);
            bed.Tap(view->btCancel);
            text = QStringLiteral("Не удалось отправить отказ от квитанции");
        } else {
            bed.Tap(view->btAccept);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
            if (box.startsWith(QLatin1String("pad"))) {
                bed.Tap(pad->btOk);
                text = QStringLiteral("Подпишите, пожалуйста, квитанцию!");
            } else if (box.startsWith(QLatin1String("delivery"))) {
                Sign(bed, pad, Gestures(round));
                bed.Tap(pad->btOk);
                QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
                TcorrectEmailFramePanel* d = Screen<TcorrectEmailFramePanel>();
                if (box.endsWith(QLatin1String("not sent"))) {
                    LoseLink(bed);
                    bed.Tap(d->btSend);
                    text = QStringLiteral("Не удалось отправить подпись на сервер");
                } else {
                    bed.Tap(d->btSend);
                    text = QStringLiteral("Выберите способ отправки квитанции");
                }
            } else {
                // As a log send's result would be: shown by no receipt screen.
                text = QStringLiteral("Лог отправлен");
                ShowMessage(text);
            }
        }
        QCOMPARE(bed.TopMessage(), text);
        QTRY_VERIFY(BoxOnScreen(bed, text));
        if (!bed.Office.webSocketOpen())
            Reconnect(bed);
        QCOMPARE(bed.TopMessage(), text);

        TacceptReceiptFramePanel* shown = nullptr;
        if (command == WSCmd::Refuse) {
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else {
            shown = PushAndShow(bed, WSCmd::Receipt, next);
            QVERIFY(shown);
        }
        if (!ours) {
            // Nothing closes it but the customer.
            QTest::qWait(100);
            QCOMPARE(bed.TopMessage(), text);
            QVERIFY(BoxOnScreen(bed, text));
            bed.Tap(qobject_cast<QWidget*>(
                FindFmxChild(GetModalFrames().last()->Control(), QStringLiteral("btOk"))));
        }
        QTRY_VERIFY(!HasModalFrames());
        QVERIFY(!BoxOnScreen(bed, text));
        if (shown) {
            // The new receipt itself, not a picture standing in for the old one.
            QVERIFY(shown->wb->isVisible());
            QVERIFY(DarkReceiptPixels(bed, shown) > 200);
            QVERIFY(shown->btAccept->isVisible());
        } else {
            QVERIFY(bed.Home()->isVisible());
        }
    }
}

QTEST_MAIN(tst_ReceiptEnds)
#include "tst_receiptends.moc"
