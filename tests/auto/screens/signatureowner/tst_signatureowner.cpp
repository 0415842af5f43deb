// Which strokes a view-only receipt's close sends: only a customer's
// signature that already went out with its own receipt, never strokes that
// nobody confirmed (an employee's, or a customer's whose receipt was taken
// away before "ОТПРАВИТЬ"). Driven through the window against the fake back
// office, the roads back to back in one process, each twice.

#include "DemoServer.h"
#include "ModalFrame.h"
#include "ReceiptRows.h"
#include "ReceiptSteps.h"
#include "connectServer.h"
#include "correctEmailFrame.h"
#include "mainFrame.h"
#include "optionsFrame.h"
#include "signatureFrame.h"

#include <QtTest>

using namespace ReceiptSteps;

class tst_SignatureOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void viewOnlyCloseSendsOnlyASentSignature_data();
    void viewOnlyCloseSendsOnlyASentSignature();
    void anotherBackOfficeGetsNoSentSignature_data();
    void anotherBackOfficeGetsNoSentSignature();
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

namespace {

// The settings screen through the home menu, when paired.
ToptionsFramePanel* ToSettings(TRoadTestBed& bed)
{
    TmainFramePanel* home = bed.Home();
    bed.Tap(home->btMenu);
    if (home->btOptionsMenu->Text() != QStringLiteral("Настройки"))
        return nullptr;
    bed.Tap(home->btOptionsMenu);
    auto* o = qobject_cast<ToptionsFramePanel*>(GetFramePanel(ScreenTag::Options, false));
    if (FrameManager()->ActiveTag() != ScreenTag::Options || !o ||
        !QTest::qWaitFor([o] { return o->btDelConnection->isVisible(); }))
        return nullptr;
    return o;
}

// Removes the pairing on the settings screen; true once home is unpaired.
bool RemovePairing(TRoadTestBed& bed, bool demo)
{
    ToptionsFramePanel* o = ToSettings(bed);
    const QString button =
        demo ? QStringLiteral("Отключиться от Демо сервера")
             : QStringLiteral("Отключиться от http://127.0.0.1:") + bed.Office.portText();
    if (!o || o->btDelConnection->Text() != button)
        return false;
    bed.Tap(o->btDelConnection);
    bed.Tap(o->btSave);
    return FrameManager()->ActiveTag() == ScreenTag::Home && !bed.Home()->QRReady();
}

// A view-only receipt's close: the delivery screen with no contacts offered.
TcorrectEmailFramePanel* CloseViewOnly(TRoadTestBed& bed, TFakeBackOffice& office,
                                       const QString& receipt)
{
    if (!office.pushCommand(WSCmd::ViewOnly, receipt))
        return nullptr;
    TacceptReceiptFramePanel* view = WaitShown(bed, receipt);
    if (!view || !view->btClose->isVisible())
        return nullptr;
    bed.Tap(view->btClose);
    return FrameManager()->ActiveTag() == ScreenTag::CorrectEmail
               ? Screen<TcorrectEmailFramePanel>()
               : nullptr;
}

QList<QJsonObject> Signs(const TFakeBackOffice& office)
{
    QList<QJsonObject> list;
    for (const TFakeFrame& f : office.terminalFrames()) {
        const QJsonObject o = QJsonDocument::fromJson(f.Payload).object();
        if (o.value(QStringLiteral("command_number")).toInt() == WSCmd::Receipt)
            list << o;
    }
    return list;
}

} // namespace

void tst_SignatureOwner::anotherBackOfficeGetsNoSentSignature_data()
{
    AddBothSizes();
}

// A customer's signature and contacts belong to the back office they were
// sent to. Each round: a shop's customer signs and sends; the pairing is
// removed and demonstration mode chosen; the demonstration server's
// view-only receipt offers no contacts and sends nothing of that customer.
// A customer of the demonstration then signs; demonstration mode is left
// and the shop paired again; the shop's view-only receipt sends none of the
// demonstration's strokes.
void tst_SignatureOwner::anotherBackOfficeGetsNoSentSignature()
{
    QFETCH(QSize, size);
    QCOMPARE(DemoServerAddr, QStringLiteral("127.0.0.2"));
    TFakeBackOffice demo;
    if (const QString skip = ListenAsDemoServer(demo); !skip.isEmpty())
        QSKIP(qPrintable(skip));
    AnswerAsDemoServer(demo);

    TRoadTestBed bed({}, size);
    QVERIFY(StartRoad(bed, size));
    TmainFramePanel* home = bed.Home();
    const QString receipt = TFakeBackOffice::SampleReceipt(0);
    const QString viewOnly = TFakeBackOffice::SampleReceipt(1);

    for (int round = 0; round < 2; ++round) {
        const QString phone = QStringLiteral("+7900123456%1").arg(round);
        // The shop's customer signs and sends.
        TcorrectEmailFramePanel* d =
            SignToDelivery(bed, receipt, Email(round), phone, Gestures(round));
        QVERIFY(d);
        QVERIFY(d->chPhone->IsChecked());
        const qsizetype shopSigns = bed.Sent(WSCmd::Receipt).size();
        bed.Tap(d->btSend);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), shopSigns + 1);
        QCOMPARE(bed.Sent(WSCmd::Receipt).last().value(QStringLiteral("phone")).toString(), phone);

        // The pairing removed, demonstration mode chosen.
        QVERIFY(RemovePairing(bed, false));
        bed.Tap(home->btMenu);
        QCOMPARE(home->btOptionsMenu->Text(), QStringLiteral("Демонстрационный режим"));
        bed.Tap(home->btOptionsMenu);
        QTRY_VERIFY_WITH_TIMEOUT(demo.webSocketOpen() && home->QRReady(), 10000);
        QVERIFY(IsDemoServer());

        d = CloseViewOnly(bed, demo, viewOnly);
        QVERIFY(d);
        NoContactsToSendTo(bed, d);
        if (QTest::currentTestFailed())
            return;
        bed.Tap(d->btCancel);
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        QVERIFY(Signs(demo).isEmpty());

        // A customer of the demonstration signs (sent at once, no contacts).
        QVERIFY(demo.pushCommand(WSCmd::Receipt, receipt));
        TacceptReceiptFramePanel* view = WaitShown(bed, receipt);
        QVERIFY(view);
        TsignatureFramePanel* pad = ToPad(bed, view);
        QVERIFY(pad);
        Sign(bed, pad, Gestures(round + 2));
        bed.Tap(pad->btOk);
        QTRY_COMPARE(Signs(demo).size(), 1);
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(Signs(demo).first())),
                 StrokesText(Expected(Gestures(round + 2))));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);

        // Demonstration mode left, the shop paired again.
        QVERIFY(RemovePairing(bed, true));
        QTRY_VERIFY(!demo.webSocketOpen());
        bed.Form->TrySendAndConnec(QStringLiteral("127.0.0.1"), bed.Office.portText(), QString(),
                                   true);
        QTRY_VERIFY_WITH_TIMEOUT(bed.Office.webSocketOpen() && home->QRReady(), 10000);
        QVERIFY(!IsDemoServer());

        d = CloseViewOnly(bed, bed.Office, viewOnly);
        QVERIFY(d);
        QCOMPARE(d->eEmail->Text(), QString());
        QCOMPARE(d->ePhone->Text(), QString());
        const qsizetype before = bed.Sent(WSCmd::Receipt).size();
        bed.Tap(d->btCancel);
        QTRY_COMPARE(bed.Sent(WSCmd::Receipt).size(), before + 1);
        const QJsonObject sent = bed.Sent(WSCmd::Receipt).last();
        QCOMPARE(StrokesText(TRoadTestBed::Strokes(sent)), QString());
        QCOMPARE(sent.value(QStringLiteral("email")).toString(), QString());
        QCOMPARE(sent.value(QStringLiteral("phone")).toString(), QString());
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        demo.clearRecords();
    }
}

QTEST_MAIN(tst_SignatureOwner)
#include "tst_signatureowner.moc"
