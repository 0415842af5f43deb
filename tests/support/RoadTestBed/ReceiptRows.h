#pragma once

// What the tests of a receipt's roads set up alike: the window sizes a road
// is driven at and their rows, the bed paired at a size, and the customer's
// way from the receipt to the pad and the delivery screen.

#include "FmxControls.h"
#include "ModalFrame.h"
#include "ReceiptSteps.h"
#include "WaitOnEvents.h"
#include "correctEmailFrame.h"
#include "signatureFrame.h"

#include <QTest>

namespace ReceiptSteps {

inline const QSize DesignSize(480, 760);
inline const QSize FullScreen(1080, 1920);

// The first column of the rows below.
inline void AddSizeColumn()
{
    QTest::addColumn<QSize>("size");
}

// A row at the design size and, with fullScreen, the same row at full screen
// ("<name>, full screen"); values fill the columns after the size.
template <class... T> void AddSizedRow(const QByteArray& name, bool fullScreen, const T&... values)
{
    ((QTest::newRow(name.constData()) << DesignSize) << ... << values);
    if (fullScreen)
        ((QTest::newRow((name + ", full screen").constData()) << FullScreen) << ... << values);
}

// The size column and a row at each size, for a test without other columns.
inline void AddBothSizes()
{
    AddSizeColumn();
    QTest::newRow("design size") << DesignSize;
    QTest::newRow("full screen") << FullScreen;
}

// Starts the bed (made at size) paired with its office; false when it did not
// pair or the window is not at size.
[[nodiscard]] inline bool StartRoad(TRoadTestBed& bed, const QSize& size)
{
    return bed.StartPaired() && bed.Form->size() == size;
}

// Contacts of the n-th receipt a test pushes.
inline QString Email(int n)
{
    return QStringLiteral("c%1@mail.ru").arg(n);
}
inline QString Phone(int n)
{
    return QStringLiteral("+7 900 000-00-0%1").arg(n);
}

// Pushes the n-th receipt for signing, with its contacts, taking the samples
// in turn; the view once it shows it, or null.
inline TacceptReceiptFramePanel* PushNth(TRoadTestBed& bed, int n)
{
    const QString receipt =
        TFakeBackOffice::SampleReceipt(n % TFakeBackOffice::SampleReceiptCount());
    if (!bed.Office.pushCommand(WSCmd::Receipt, receipt, Email(n), Phone(n)))
        return nullptr;
    return WaitShown(bed, receipt);
}

// "ПОДПИСАТЬ" on the view: the pad, or null when it did not come up.
inline TsignatureFramePanel* ToPad(TRoadTestBed& bed, TacceptReceiptFramePanel* view)
{
    bed.Tap(view->btAccept);
    return FrameManager()->ActiveTag() == ScreenTag::Signature ? Screen<TsignatureFramePanel>()
                                                               : nullptr;
}

// The n-th receipt pushed and shown, and "ПОДПИСАТЬ" on it: the pad, or null.
inline TsignatureFramePanel* PushNthToPad(TRoadTestBed& bed, int n)
{
    TacceptReceiptFramePanel* view = PushNth(bed, n);
    return view ? ToPad(bed, view) : nullptr;
}

// "ОК" on the pad: the delivery screen, or null when it did not come up.
inline TcorrectEmailFramePanel* ToDelivery(TRoadTestBed& bed, TsignatureFramePanel* pad)
{
    bed.Tap(pad->btOk);
    return FrameManager()->ActiveTag() == ScreenTag::CorrectEmail
               ? Screen<TcorrectEmailFramePanel>()
               : nullptr;
}

// A customer signs a receipt pushed with both contacts: the delivery
// screen, or null when a step on the way did not come up.
inline TcorrectEmailFramePanel* SignToDelivery(TRoadTestBed& bed, const QString& receipt,
                                               const QString& email, const QString& phone,
                                               const TGestures& gestures)
{
    TacceptReceiptFramePanel* view =
        PushWithContactsAndShow(bed, WSCmd::Receipt, receipt, email, phone);
    TsignatureFramePanel* pad = view ? ToPad(bed, view) : nullptr;
    if (!pad)
        return nullptr;
    Sign(bed, pad, gestures);
    return ToDelivery(bed, pad);
}

// The delivery screen offers no contacts: "ОТПРАВИТЬ" only asks for a way to
// send, a box the customer closes with its "OK". The caller checks
// QTest::currentTestFailed().
inline void NoContactsToSendTo(TRoadTestBed& bed, TcorrectEmailFramePanel* d)
{
    QCOMPARE(d->eEmail->Text(), QString());
    QCOMPARE(d->ePhone->Text(), QString());
    QVERIFY(!d->chEmail->IsChecked());
    QVERIFY(!d->chPhone->IsChecked());
    bed.Tap(d->btSend);
    QVERIFY(BoxOnScreen(bed, QStringLiteral("Выберите способ отправки квитанции")));
    bed.Tap(qobject_cast<QWidget*>(
        FindFmxChild(GetModalFrames().last()->Control(), QStringLiteral("btOk"))));
    QTRY_VERIFY(!HasModalFrames());
}

} // namespace ReceiptSteps
