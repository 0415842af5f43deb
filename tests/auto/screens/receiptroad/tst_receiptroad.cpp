// One receipt's whole road, driven as the customer would: the back office
// pushes it, the customer reads it, signs, confirms the contacts, and the
// signature arrives at the back office; the home screen follows.

#include "FileSizeLimit.h"
#include "FmxWebBrowser.h"
#include "ModalFrame.h"
#include "ReceiptRows.h"
#include "ReceiptSteps.h"
#include "RoadTestBed.h"
#include "ScreenContract.h"
#include "Signatures.h"
#include "acceptReceiptFrame.h"
#include "correctEmailFrame.h"
#include "main.h"
#include "signatureFrame.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest>

namespace {

constexpr int HomeTag = 100;
constexpr int LoadTimeoutMs = 30000;

using ReceiptSteps::BoxOnScreen;
using ReceiptSteps::DarkReceiptPixels;
using ReceiptSteps::Expected;
using ReceiptSteps::Screen;
using ReceiptSteps::Sign;
using ReceiptSteps::TGesture;
using ReceiptSteps::TGestures;

// Pushes a receipt and waits until the view shows it.
TacceptReceiptFramePanel* PushAndShow(TRoadTestBed& bed, int command, const QString& email,
                                      const QString& phone)
{
    if (!bed.Office.pushCommand(command, TFakeBackOffice::SampleReceipt(0), email, phone))
        return nullptr;
    if (!QTest::qWaitFor(
            [] { return FrameManager()->ActiveTag() == TacceptReceiptFramePanel::PanelTag; }, 5000))
        return nullptr;
    TacceptReceiptFramePanel* view = Screen<TacceptReceiptFramePanel>();
    // Painted: the receipt's black text shows in the view.
    if (!QTest::qWaitFor([&] { return DarkReceiptPixels(bed, view) > 200; }, LoadTimeoutMs))
        return nullptr;
    return view;
}

// A receipt twice as tall as the view: a black first line 30 units high at
// its very top, white below it, then grey lines; n tells receipts apart.
QString TallReceipt(int n)
{
    QString body = QStringLiteral("<rect x=\"0\" y=\"0\" width=\"576\" height=\"30\" "
                                  "fill=\"#000\"/>");
    for (int y = 90; y < 2900; y += 60)
        body += QStringLiteral("<rect x=\"20\" y=\"%1\" width=\"%2\" height=\"20\" "
                               "fill=\"#888\"/>")
                    .arg(y)
                    .arg(100 + (y / 60 * 7 + n * 37) % 400);
    body +=
        QStringLiteral("<text x=\"20\" y=\"2950\" font-size=\"30\">Квитанция № %1</text>").arg(n);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                          "xmlns=\"http://www.w3.org/2000/svg\" width=\"576\" "
                          "height=\"3000\">%1</svg>")
        .arg(body);
}

// The receipt's first line shows at the top of the view: the view's first
// rows black, the gap below the line white.
bool FirstLineAtTop(TRoadTestBed& bed, TacceptReceiptFramePanel* view, QString* why)
{
    const QImage window = bed.Form->grab().toImage();
    const QPoint origin = view->imWB->mapTo(bed.Form.get(), QPoint(0, 0));
    const double zoom = view->wb->ZoomFactor();
    int dark = 0, light = 0, total = 0;
    for (int x = 10; x < view->imWB->width() - 30; x += 5) {
        ++total;
        const QColor line = window.pixelColor(origin + QPoint(x, int(15 * zoom)));
        const QColor gap = window.pixelColor(origin + QPoint(x, int(45 * zoom)));
        dark += line.value() < 60 ? 1 : 0;
        light += gap.value() > 200 ? 1 : 0;
    }
    *why = QStringLiteral("%1 of %2 dark on the line, %3 light below it, zoom %4, scrolled %5")
               .arg(dark)
               .arg(total)
               .arg(light)
               .arg(zoom)
               .arg(view->wb->View()->page()->scrollPosition().y());
    return dark == total && light == total;
}

// A finger drags the receipt up until it has moved (the page may take a moment
// before it takes input).
bool ScrollDown(TRoadTestBed& bed, TacceptReceiptFramePanel* view)
{
    QWebEnginePage* page = view->wb->View()->page();
    const QPoint middle = view->wb->rect().center() + QPoint(0, 150);
    for (int attempt = 0; attempt < 10 && page->scrollPosition().y() <= 100; ++attempt) {
        QList<QPoint> points;
        for (int step = 0; step <= 10; ++step)
            points << middle - QPoint(0, 30 * step);
        bed.Touch(view->wb, points);
        (void)QTest::qWaitFor([&] { return page->scrollPosition().y() > 100; }, 300);
    }
    return page->scrollPosition().y() > 100;
}

// The delivery screen as the customer sees it: both prompts at the height
// their two lines need, stacked above their rows without overlapping, and a
// fresh arrangement would change nothing.
void CheckDeliveryLayout(TcorrectEmailFramePanel* d)
{
    QVERIFY(d->isVisible());
    const QList<TControl*> parts{d->lDescription, d->chEmail, d->lPhDescription, d->chPhone};
    QList<QRect> seen;
    for (TControl* c : parts) {
        QVERIFY(c->isVisible());
        seen << c->geometry();
    }
    for (TLabel* prompt : {d->lDescription, d->lPhDescription}) {
        const TTextSettings ts = prompt->ResultingTextSettings();
        const double lines = MeasureFmxText(prompt->Text(), ts, float(prompt->width())).height();
        const double line = MeasureFmxText(QStringLiteral("Ж"), ts, 0).height();
        QVERIFY2(lines > 1.5 * line && prompt->height() >= int(lines),
                 qPrintable(QStringLiteral("%1: %2 of %3")
                                .arg(prompt->objectName())
                                .arg(prompt->height())
                                .arg(lines)));
    }
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i - 1].bottom() < seen[i].top(),
                 qPrintable(QStringLiteral("%1 overlaps %2")
                                .arg(parts[i - 1]->objectName(), parts[i]->objectName())));
    QVERIFY(seen.first().top() > 0);
    d->pBackGround->Realign();
    for (qsizetype i = 0; i < parts.size(); ++i)
        QCOMPARE(parts[i]->geometry(), seen[i]);
}

} // namespace

class tst_ReceiptRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void road_data();
    void road();
    void backFromThePadKeepsTheReceipt();
    void viewOnlyCloseSendsTheLastSignature_data();
    void viewOnlyCloseSendsTheLastSignature();
    void receiptAfterReceipt_data();
    void receiptAfterReceipt();
    void employeeSignatureTakesOverThePad();
    void tallReceiptsOpenAtTheirTop();
    void receiptFileNotWritable_data();
    void receiptFileNotWritable();
    void receiptNotTakenForgetsTheSentSignature_data();
    void receiptNotTakenForgetsTheSentSignature();
};

void tst_ReceiptRoad::road_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<TGestures>("gestures");
    // "send", "refuse", or "" when the pad sends at once.
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");

    const TGestures twoStrokes{{{40, 300}, {60, 310}, {90, 330}, {130, 320}, {170, 300}},
                               {{200, 250}, {205, 300}, {210, 350}, {215, 420}}};
    const QJsonObject on;
    QTest::newRow("sign two strokes, confirm the contacts") << on << false << twoStrokes << "send"
                                                            << "client@mail.ru"
                                                            << "+7 900 123-45-67";
    QTest::newRow("tap only, refuse delivery") << on << false << TGestures{{{240, 300}}} << "refuse"
                                               << ""
                                               << "";
    QTest::newRow("e-mail delivery only")
        << QJsonObject{{"Options_SendPhone", "False"}} << false << twoStrokes << "send"
        << "client@mail.ru"
        << "";
    QTest::newRow("delivery off: the pad sends")
        << QJsonObject{{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}} << false
        << twoStrokes << ""
        << ""
        << "";
    QTest::newRow("demo server: the pad sends") << on << true << twoStrokes << ""
                                                << ""
                                                << "";
}

void tst_ReceiptRoad::road()
{
    QFETCH(QJsonObject, options);
    QFETCH(bool, demo);
    QFETCH(TGestures, gestures);
    QFETCH(QString, delivery);
    QFETCH(QString, email);
    QFETCH(QString, phone);

    TRoadTestBed bed(options);
    QVERIFY(bed.StartPaired(QHostAddress(demo ? DemoServerAddr : QStringLiteral("127.0.0.1"))));
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);

    TacceptReceiptFramePanel* view = PushAndShow(bed, 1, QStringLiteral("  client@mail.ru \t"),
                                                 QStringLiteral(" +7 900 123-45-67 "));
    QVERIFY(view);
    QVERIFY(view->btAccept->isVisible());
    QCOMPARE(view->btAccept->Text(), QStringLiteral("ПОДПИСАТЬ"));
    bed.Tap(view->btAccept);

    TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
    QCOMPARE(FrameManager()->ActiveTag(), TsignatureFramePanel::PanelTag);
    QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись квитанции"));
    QVERIFY(pad->iHand->isVisible());
    Sign(bed, pad, gestures);
    QVERIFY(!pad->iHand->isVisible());
    bed.Tap(pad->btOk);

    if (!delivery.isEmpty()) {
        QCOMPARE(FrameManager()->ActiveTag(), TcorrectEmailFramePanel::PanelTag);
        TcorrectEmailFramePanel* d = Screen<TcorrectEmailFramePanel>();
        // Prefilled and ticked from the pushed contacts, trimmed.
        QCOMPARE(d->eEmail->Text(), QStringLiteral("client@mail.ru"));
        QCOMPARE(d->ePhone->Text(), QStringLiteral("+7 900 123-45-67"));
        QCOMPARE(d->chEmail->IsChecked(), d->chEmail->isVisible());
        QCOMPARE(d->chPhone->IsChecked(), d->chPhone->isVisible());
        QVERIFY(bed.Sent(1).isEmpty());
        bed.Tap(delivery == QLatin1String("send") ? d->btSend : d->btCancel);
    }

    QTRY_COMPARE(bed.Sent(1).size(), 1);
    const QJsonObject sent = bed.Sent(1).first();
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(sent)), StrokesText(Expected(gestures)));
    QCOMPARE(sent.value("email"), QJsonValue(email));
    QCOMPARE(sent.value("phone"), QJsonValue(phone));
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
    QVERIFY(bed.Home()->isVisible());
    QVERIFY(!HasModalFrames());
    // Neither a refusal nor an employee signature went out.
    QVERIFY(bed.Sent(2).isEmpty());
    QVERIFY(bed.Sent(4).isEmpty());
}

void tst_ReceiptRoad::backFromThePadKeepsTheReceipt()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    TacceptReceiptFramePanel* view = PushAndShow(bed, 1, QString(), QString());
    QVERIFY(view);
    bed.Tap(view->btAccept);
    TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
    bed.Drag(pad->im, {QPoint(10, 10), QPoint(50, 50)});
    bed.Tap(pad->btBack);
    // Back on the receipt, still for signing, and nothing sent.
    QCOMPARE(FrameManager()->ActiveTag(), TacceptReceiptFramePanel::PanelTag);
    QVERIFY(view->btAccept->isVisible());
    QVERIFY(!view->btClose->isVisible());
    QVERIFY(DarkReceiptPixels(bed, view) > 200);
    // Signing again starts on an empty pad.
    bed.Tap(view->btAccept);
    QVERIFY(Signatures().Pad().isEmpty());
    QVERIFY(pad->iHand->isVisible());
    QTest::qWait(100);
    QVERIFY(bed.Sent(1).isEmpty());
    QVERIFY(bed.Sent(2).isEmpty());
}

void tst_ReceiptRoad::viewOnlyCloseSendsTheLastSignature_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<bool>("toDelivery");
    QTest::newRow("delivery on") << QJsonObject() << true;
    QTest::newRow("delivery off") << QJsonObject{{"Options_SendEmail", "False"},
                                                 {"Options_SendPhone", "False"}}
                                  << false;
}

void tst_ReceiptRoad::viewOnlyCloseSendsTheLastSignature()
{
    QFETCH(QJsonObject, options);
    QFETCH(bool, toDelivery);

    TRoadTestBed bed(options);
    QVERIFY(bed.StartPaired());
    // A customer signs a receipt first.
    TacceptReceiptFramePanel* view = PushAndShow(bed, 1, QStringLiteral("a@b.ru"), QString());
    QVERIFY(view);
    bed.Tap(view->btAccept);
    TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
    const TGestures gestures{{{100, 100}, {120, 130}, {140, 160}}};
    Sign(bed, pad, gestures);
    bed.Tap(pad->btOk);
    if (toDelivery)
        bed.Tap(Screen<TcorrectEmailFramePanel>()->btSend);
    QTRY_COMPARE(bed.Sent(1).size(), 1);
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);

    // Then the back office shows a receipt only for viewing.
    QVERIFY(PushAndShow(bed, 6, QString(), QString()));
    QVERIFY(view->btClose->isVisible());
    QVERIFY(!view->btAccept->isVisible());
    bed.Tap(view->btClose);
    if (!toDelivery) {
        QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
        QTest::qWait(100);
        QCOMPARE(bed.Sent(1).size(), 1);
        QVERIFY(bed.Sent(2).isEmpty());
        return;
    }
    QCOMPARE(FrameManager()->ActiveTag(), TcorrectEmailFramePanel::PanelTag);
    TcorrectEmailFramePanel* d = Screen<TcorrectEmailFramePanel>();
    // The contacts of the last receipt command, the strokes last drawn.
    QCOMPARE(d->eEmail->Text(), QStringLiteral("a@b.ru"));
    QVERIFY(d->chEmail->IsChecked());
    QCOMPARE(StrokesText(d->SignArray()), StrokesText(Expected(gestures)));
    bed.Tap(d->btSend);
    QTRY_COMPARE(bed.Sent(1).size(), 2);
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(1).last())),
             StrokesText(Expected(gestures)));
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
}

void tst_ReceiptRoad::receiptAfterReceipt_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("design size") << QSize(480, 760);
    QTest::newRow("full screen") << QSize(1080, 1920);
}

// A shop's day in one process: three receipts signed one after another and a
// view-only one between them, the delivery screen checked on every visit.
void tst_ReceiptRoad::receiptAfterReceipt()
{
    QFETCH(QSize, size);
    TRoadTestBed bed({}, size);
    QVERIFY(bed.StartPaired());
    QCOMPARE(bed.Form->size(), size);
    const TGestures gestures{{{40, 100}, {80, 140}, {120, 130}}};
    int sent = 0;
    for (const bool view : {false, false, true, false}) {
        const QString email = QStringLiteral("c%1@mail.ru").arg(sent);
        TacceptReceiptFramePanel* receipt =
            PushAndShow(bed, view ? WSCmd::ViewOnly : WSCmd::Receipt, email, QString());
        QVERIFY(receipt);
        if (view) {
            bed.Tap(receipt->btClose);
        } else {
            bed.Tap(receipt->btAccept);
            TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            Sign(bed, pad, gestures);
            bed.Tap(pad->btOk);
        }
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
        TcorrectEmailFramePanel* d = Screen<TcorrectEmailFramePanel>();
        CheckDeliveryLayout(d);
        if (QTest::currentTestFailed())
            return;
        if (!view)
            QCOMPARE(d->eEmail->Text(), email);
        bed.Tap(d->btSend);
        ++sent;
        QTRY_COMPARE(int(bed.Sent(WSCmd::Receipt).size()), sent);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
}

// The back office asks for an employee's signature while the pad is up: first
// over a customer's signature, then over another employee's.
void tst_ReceiptRoad::employeeSignatureTakesOverThePad()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    TacceptReceiptFramePanel* view = PushAndShow(bed, WSCmd::Receipt, QString(), QString());
    QVERIFY(view);
    bed.Tap(view->btAccept);
    TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
    QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
    QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись квитанции"));
    const TGestures customer{{{30, 40}, {60, 80}, {90, 90}}};
    const TGestures employee{{{200, 200}, {220, 260}}, {{250, 100}, {260, 120}, {300, 150}}};
    Sign(bed, pad, customer);

    for (const TGestures& before : {customer, employee}) {
        Sign(bed, pad, before);
        QVERIFY(!Signatures().Pad().isEmpty());
        QVERIFY(bed.Office.pushCommand(WSCmd::EmployeeSign));
        QTRY_VERIFY(Signatures().Pad().isEmpty());
        QCOMPARE(pad->lTop->Text(), QStringLiteral("Подпись сотрудника"));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
        QCOMPARE(pad->SignType(), qint64(SignType::Employee));
        // Back leads home, not to the customer's receipt.
        QCOMPARE(pad->returnTag(), int(ScreenTag::Home));
        QVERIFY(pad->iHand->isVisible());
        QCOMPARE(PadInk(pad), TsignatureFramePanel::DrawStrokes({}, pad->im->size()));
        Sign(bed, pad, employee);
    }
    bed.Tap(pad->btOk);
    QTRY_COMPARE(bed.Sent(WSCmd::EmployeeReceipt).size(), 1);
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(WSCmd::EmployeeReceipt).first())),
             StrokesText(Expected(employee)));
    QVERIFY(bed.Sent(WSCmd::Receipt).isEmpty());
    QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
}

// Receipts taller than the view, one after another, each read down a little,
// then refused, withdrawn, closed or replaced: each opens at its top.
void tst_ReceiptRoad::tallReceiptsOpenAtTheirTop()
{
    TRoadTestBed bed(QJsonObject{{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}});
    QVERIFY(bed.StartPaired());
    // How each receipt leaves the screen.
    const QStringList ends{"refuse", "withdraw", "replace", "refuse",
                           "view",   "withdraw", "replace", "refuse"};
    int n = 0;
    for (const QString& end : ends) {
        ++n;
        const int command = end == QLatin1String("view") ? WSCmd::ViewOnly : WSCmd::Receipt;
        QVERIFY(bed.Office.pushCommand(command, TallReceipt(n)));
        QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
        TacceptReceiptFramePanel* view = Screen<TacceptReceiptFramePanel>();
        QTRY_VERIFY(view->ReceiptSVG() == TallReceipt(n) && !view->Loading());
        QString why;
        QTRY_VERIFY2(FirstLineAtTop(bed, view, &why),
                     qPrintable(QStringLiteral("receipt %1: %2").arg(n).arg(why)));
        QTRY_COMPARE(view->wb->View()->page()->scrollPosition(), QPointF(0, 0));
        QVERIFY2(ScrollDown(bed, view),
                 qPrintable(QStringLiteral("receipt %1 not scrolled").arg(n)));
        if (end == QLatin1String("refuse")) {
            const qsizetype refusals = bed.Sent(WSCmd::Refuse).size();
            bed.Tap(view->btCancel);
            QTRY_COMPARE(bed.Sent(WSCmd::Refuse).size(), refusals + 1);
        } else if (end == QLatin1String("withdraw")) {
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
        } else if (end == QLatin1String("view")) {
            bed.Tap(view->btClose);
        }
        if (end != QLatin1String("replace"))
            QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
}

void tst_ReceiptRoad::receiptFileNotWritable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("design size") << QSize(480, 760);
    QTest::newRow("full screen") << QSize(1080, 1920);
}

// The disk fills up twice while receipts come, first over a receipt on
// screen, then over the pad with a signature drawn for it: the new receipt is
// not taken, the staff read why in Russian, the last whole receipt stays in
// its file, and no signature goes out for a receipt the customer never saw.
// Once there is room again the next receipt shows and is signed as usual.
void tst_ReceiptRoad::receiptFileNotWritable()
{
    QFETCH(QSize, size);
    TRoadTestBed bed({{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}}, size);
    QVERIFY(bed.StartPaired());
    QCOMPARE(bed.Form->size(), size);
    const auto receipt = [](int n) {
        return TFakeBackOffice::SampleReceipt(n % TFakeBackOffice::SampleReceiptCount()) +
               QStringLiteral("<!-- %1 -->").arg(n);
    };
    const auto file = [] {
        QFile f(SignSvgFileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    };
    const QString text =
        QStringLiteral("Не удалось принять квитанцию: файл %1 не записан: файл слишком велик")
            .arg(SignSvgFileName);
    LogLines().Clear();

    int n = 0;
    QString shown = receipt(n);
    TacceptReceiptFramePanel* view = ReceiptSteps::PushAndShow(bed, WSCmd::Receipt, shown);
    QVERIFY(view);
    for (const bool onPad : {false, true}) {
        const QByteArray kept = file();
        QCOMPARE(kept, "\xEF\xBB\xBF" + shown.toUtf8());
        if (onPad) {
            bed.Tap(view->btAccept);
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            Sign(bed, Screen<TsignatureFramePanel>(), ReceiptSteps::Gestures(1));
            QVERIFY(!Signatures().PadForRequest().isEmpty());
        }
        {
            // Less room than any receipt takes.
            TFileSizeLimit full(1024);
            QVERIFY(full.Set());
            QVERIFY(bed.Office.pushCommand(WSCmd::Receipt, receipt(++n), QStringLiteral("x@y.ru")));
            QTRY_VERIFY(BoxOnScreen(bed, text));
        }
        QCOMPARE(bed.TopMessage(), text);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QVERIFY(bed.Home()->isVisible());
        QCOMPARE(file(), kept);
        QCOMPARE(ClnDM->ReceiptSVG(), shown);
        QCOMPARE(ClnDM->ContrEmail(), QString());
        // What was drawn for the receipt on screen stays behind.
        QVERIFY(Signatures().PadForRequest().isEmpty());
        QCOMPARE(QDir(QFileInfo(SignSvgFileName).path())
                     .entryList({QStringLiteral("*sign.svg*")},
                                QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("sign.svg")});
        int logged = 0;
        for (const QString& line : LogLines().Snapshot()) {
            QVERIFY2(!line.contains(QLatin1String("error"), Qt::CaseInsensitive), qPrintable(line));
            logged += line.endsWith(text) ? 1 : 0;
        }
        QCOMPARE(logged, int(onPad) + 1);
        QVERIFY(bed.Sent(WSCmd::Receipt).isEmpty());
        QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());
        bed.Tap(qobject_cast<QWidget*>(
            FindFmxChild(GetModalFrames().last()->Control(), QStringLiteral("btOk"))));
        QTRY_VERIFY(!HasModalFrames());

        // Room again: the next receipt shows as usual.
        shown = receipt(++n);
        view = ReceiptSteps::PushAndShow(bed, WSCmd::Receipt, shown);
        QVERIFY(view);
        QCOMPARE(file(), "\xEF\xBB\xBF" + shown.toUtf8());
        QVERIFY(view->btAccept->isVisible());
    }
    // Its signature is the one that goes out, once.
    bed.Tap(view->btAccept);
    TsignatureFramePanel* pad = Screen<TsignatureFramePanel>();
    Sign(bed, pad, ReceiptSteps::Gestures(2));
    bed.Tap(pad->btOk);
    QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), 1);
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(WSCmd::Receipt).first())),
             StrokesText(Expected(ReceiptSteps::Gestures(2))));
    QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    QVERIFY(!HasModalFrames());
}

void tst_ReceiptRoad::receiptNotTakenForgetsTheSentSignature_data()
{
    ReceiptSteps::AddBothSizes();
}

// A customer signs and sends receipt 1 with the contacts; receipt 2 comes
// (command 1, then 4) while the disk is full, and its box stays unanswered;
// with room again the back office shows receipt 2 for viewing. The box has
// gone with the receipt it spoke of, and the view-only close offers neither
// the first customer's contacts nor sends the first customer's strokes as
// the answer to receipt 2.
void tst_ReceiptRoad::receiptNotTakenForgetsTheSentSignature()
{
    QFETCH(QSize, size);
    TRoadTestBed bed({}, size);
    QVERIFY(ReceiptSteps::StartRoad(bed, size));
    const QString text =
        QStringLiteral("Не удалось принять квитанцию: файл %1 не записан: файл слишком велик")
            .arg(SignSvgFileName);

    for (int round = 0; round < 2; ++round) {
        const QString first =
            TFakeBackOffice::SampleReceipt(0) + QStringLiteral("<!-- first %1 -->").arg(round);
        const QString second =
            TFakeBackOffice::SampleReceipt(1) + QStringLiteral("<!-- second %1 -->").arg(round);
        const QString email = ReceiptSteps::Email(round);
        const QString phone = ReceiptSteps::Phone(round);

        TcorrectEmailFramePanel* d =
            ReceiptSteps::SignToDelivery(bed, first, email, phone, ReceiptSteps::Gestures(round));
        QVERIFY(d);
        QVERIFY(d->chEmail->IsChecked());
        bed.Tap(d->btSend);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), round * 2 + 1);
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(bed.Sent(WSCmd::Receipt).last())),
                 StrokesText(Expected(ReceiptSteps::Gestures(round))));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);

        {
            // Less room than any receipt takes.
            TFileSizeLimit full(1024);
            QVERIFY(full.Set());
            QVERIFY(bed.Office.pushCommand(round == 0 ? WSCmd::Receipt : WSCmd::EmployeeReceipt,
                                           second, QStringLiteral("x%1@y.ru").arg(round),
                                           QStringLiteral("+7000")));
            QTRY_VERIFY(BoxOnScreen(bed, text));
        }
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);

        // Nobody answers the box; the back office shows receipt 2 for viewing.
        QVERIFY(bed.Office.pushCommand(WSCmd::ViewOnly, second));
        QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::AcceptReceipt);
        QVERIFY(!BoxOnScreen(bed, text));
        QVERIFY(!HasModalFrames());
        TacceptReceiptFramePanel* view = ReceiptSteps::WaitShown(bed, second);
        QVERIFY(view);
        QVERIFY(view->btClose->isVisible());
        bed.Tap(view->btClose);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::CorrectEmail);
        ReceiptSteps::NoContactsToSendTo(bed, d);
        if (QTest::currentTestFailed())
            return;
        // Declined: no strokes and no contacts go as receipt 2's answer.
        bed.Tap(d->btCancel);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), round * 2 + 2);
        const QJsonObject answer = bed.Sent(WSCmd::Receipt).last();
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(answer)), QString());
        QCOMPARE(answer.value(QStringLiteral("email")).toString(), QString());
        QCOMPARE(answer.value(QStringLiteral("phone")).toString(), QString());
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
    QVERIFY(bed.Sent(WSCmd::EmployeeReceipt).isEmpty());
    QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());
}

QTEST_MAIN(tst_ReceiptRoad)
#include "tst_receiptroad.moc"
