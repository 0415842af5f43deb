// A receipt screen's message box when the back office takes the screen away
// before the customer has answered it: withdrawn, or replaced by the next
// receipt. Driven through the window against the fake back office, each road
// twice in one process.

#include "FmxWebBrowser.h"
#include "ModalFrame.h"
#include "ReceiptRows.h"

#include <QtTest>

using namespace ReceiptSteps;

class tst_ReceiptBoxes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void receiptBoxGoesWithItsScreen_data();
    void receiptBoxGoesWithItsScreen();
    void receiptNotTakenLeavesOneBox_data();
    void receiptNotTakenLeavesOneBox();
};

void tst_ReceiptBoxes::receiptBoxGoesWithItsScreen_data()
{
    AddSizeColumn();
    // Where the box is opened, and how.
    QTest::addColumn<QString>("box");
    // What the back office sends then: a withdrawal, a new receipt, or an
    // employee's signature (which takes the pad over in place).
    QTest::addColumn<int>("command");

    const struct
    {
        const char* box;
        int command;
        bool fullScreen;
    } rows[] = {
        {"pad, nothing drawn", WSCmd::Refuse, true},
        {"pad, nothing drawn", WSCmd::Receipt, true},
        {"pad, nothing drawn", WSCmd::EmployeeSign, false},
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
        const char* command = row.command == WSCmd::Refuse    ? "withdrawn"
                              : row.command == WSCmd::Receipt ? "new receipt"
                                                              : "employee's signature";
        AddSizedRow(QByteArray(row.box) + "; " + command, row.fullScreen,
                    QString::fromUtf8(row.box), row.command);
    }
}

// A receipt screen shows a message box; before the customer answers it the
// back office withdraws the receipt or sends the next one. The box goes with
// the screen; a box that no receipt screen opened stays as it was.
void tst_ReceiptBoxes::receiptBoxGoesWithItsScreen()
{
    QFETCH(QSize, size);
    QFETCH(QString, box);
    QFETCH(int, command);

    TRoadTestBed bed({}, size);
    QVERIFY(StartRoad(bed, size));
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
            QVERIFY(LoseLink(bed));
            bed.Tap(view->btCancel);
            text = QStringLiteral("Не удалось отправить отказ от квитанции");
        } else {
            TsignatureFramePanel* pad = ToPad(bed, view);
            QVERIFY(pad);
            if (box.startsWith(QLatin1String("pad"))) {
                bed.Tap(pad->btOk);
                text = QStringLiteral("Подпишите, пожалуйста, квитанцию!");
            } else if (box.startsWith(QLatin1String("delivery"))) {
                Sign(bed, pad, Gestures(round));
                TcorrectEmailFramePanel* d = ToDelivery(bed, pad);
                QVERIFY(d);
                if (box.endsWith(QLatin1String("not sent"))) {
                    QVERIFY(LoseLink(bed));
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
        EVENTS_TRY_VERIFY(BoxOnScreen(bed, text));
        if (!bed.Office.webSocketOpen())
            QVERIFY(FindLink(bed));
        QCOMPARE(bed.TopMessage(), text);

        TacceptReceiptFramePanel* shown = nullptr;
        if (command == WSCmd::Refuse) {
            QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
            EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
        } else if (command == WSCmd::EmployeeSign) {
            QVERIFY(bed.Office.pushCommand(WSCmd::EmployeeSign));
            EVENTS_TRY_COMPARE(Screen<TsignatureFramePanel>()->SignType(),
                               qint64(SignType::Employee));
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
        EVENTS_TRY_VERIFY(!HasModalFrames());
        QVERIFY(!BoxOnScreen(bed, text));
        if (shown) {
            // The new receipt itself, not a picture standing in for the old one.
            QVERIFY(shown->wb->isVisible());
            QVERIFY(DarkReceiptPixels(bed, shown) > 200);
            QVERIFY(shown->btAccept->isVisible());
        } else if (command == WSCmd::EmployeeSign) {
            QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Signature);
            QCOMPARE(Screen<TsignatureFramePanel>()->lTop->Text(),
                     QStringLiteral("Подпись сотрудника"));
        } else {
            QVERIFY(bed.Home()->isVisible());
        }
    }
}

void tst_ReceiptBoxes::receiptNotTakenLeavesOneBox_data()
{
    AddBothSizes();
}

// Receipts that cannot be taken, one after another, each for another reason:
// the staff see the box of the last one only, since the one before it is gone
// too. A receipt taken closes it.
void tst_ReceiptBoxes::receiptNotTakenLeavesOneBox()
{
    QFETCH(QSize, size);
    TRoadTestBed bed({}, size);
    QVERIFY(StartRoad(bed, size));
    const QString missing = QStringLiteral("Не удалось принять квитанцию: в команде нет квитанции");
    const QString unreadable =
        QStringLiteral("Не удалось принять квитанцию: квитанция в команде не читается");
    const QByteArray noReceipt = "{\"command_number\":1}";
    const QByteArray badReceipt = "{\"command_number\":4,\"receipt\":\"a\\\"b\"}";
    const auto onlyBox = [&bed](const QString& text) {
        return GetModalFrames().size() == 1 && bed.TopMessage() == text && BoxOnScreen(bed, text);
    };
    for (int n = 1; n <= 2; ++n) {
        QVERIFY(bed.Office.sendText(noReceipt));
        QTRY_VERIFY(onlyBox(missing));
        QVERIFY(bed.Office.sendText(badReceipt));
        QTRY_VERIFY(BoxOnScreen(bed, unreadable));
        QVERIFY(onlyBox(unreadable));
        QVERIFY(bed.Office.sendText(noReceipt));
        QTRY_VERIFY(BoxOnScreen(bed, missing));
        QVERIFY(onlyBox(missing));
        QCOMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);

        TacceptReceiptFramePanel* view = PushNth(bed, n);
        QVERIFY(view);
        QVERIFY(!HasModalFrames());
        QVERIFY(bed.Office.pushCommand(WSCmd::Refuse));
        QTRY_COMPARE(FrameManager()->ActiveTag(), ScreenTag::Home);
    }
    QVERIFY(bed.Sent(WSCmd::Receipt).isEmpty());
    QVERIFY(bed.Sent(WSCmd::Refuse).isEmpty());
}

QTEST_MAIN(tst_ReceiptBoxes)
#include "tst_receiptboxes.moc"
