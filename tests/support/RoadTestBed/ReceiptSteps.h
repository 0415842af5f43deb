#pragma once

// Steps of a receipt's road shared by the tests that drive it through the
// window: a receipt pushed and waited for until it shows, signatures drawn,
// the link lost and found again, message boxes looked for on the window.

#include "RoadTestBed.h"
#include "ScreenContract.h"
#include "WaitOnEvents.h"
#include "acceptReceiptFrame.h"
#include "guiUnit.h"

#include <QTest>

namespace ReceiptSteps {

using TGesture = QList<QPoint>;
using TGestures = QList<TGesture>;

template <class T> T* Screen()
{
    return qobject_cast<T*>(GetFramePanel(T::PanelTag, false));
}

// The points a gesture leaves in the pad: every position after the press.
inline TArrayOfArrayOfTPointF Expected(const TGestures& gestures)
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

// A signature of two strokes that differs from round to round.
inline TGestures Gestures(int round)
{
    return {{{40 + 10 * round, 100}, {80, 140 + 10 * round}, {120, 130}},
            {{200, 200}, {220 + 5 * round, 260}}};
}

// Draws the gestures on the pad; a gesture of one point is a tap.
inline void Sign(TRoadTestBed& bed, TsignatureFramePanel* pad, const TGestures& gestures)
{
    for (const TGesture& g : gestures) {
        if (g.size() == 1)
            bed.Tap(pad->im, g.first());
        else
            bed.Drag(pad->im, g);
    }
}

// Dark pixels of the receipt area as the customer sees it.
inline int DarkReceiptPixels(TRoadTestBed& bed, TacceptReceiptFramePanel* view)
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

// Waits until the view shows the receipt, loaded and painted; null when it
// does not.
inline TacceptReceiptFramePanel* WaitShown(TRoadTestBed& bed, const QString& receipt)
{
    constexpr int LoadTimeoutMs = 30000;
    if (!WaitOnEvents(
            [&] {
                auto* view = Screen<TacceptReceiptFramePanel>();
                return FrameManager()->ActiveTag() == ScreenTag::AcceptReceipt && view &&
                       view->ReceiptSVG() == receipt && !view->Loading();
            },
            LoadTimeoutMs))
        return nullptr;
    TacceptReceiptFramePanel* view = Screen<TacceptReceiptFramePanel>();
    if (!WaitOnEvents([&] { return DarkReceiptPixels(bed, view) > 200; }, LoadTimeoutMs))
        return nullptr;
    return view;
}

// Pushes a receipt and waits until the view shows it, loaded and painted;
// null when it does not.
inline TacceptReceiptFramePanel* PushAndShow(TRoadTestBed& bed, int command, const QString& receipt,
                                             const QString& email = QString())
{
    if (!bed.Office.pushCommand(command, receipt, email))
        return nullptr;
    return WaitShown(bed, receipt);
}

// A message box with this text is drawn on the window.
inline bool BoxOnScreen(TRoadTestBed& bed, const QString& text)
{
    for (TText* t : bed.Form->findChildren<TText*>(QStringLiteral("MessageBoxTextStyle")))
        if (t->isVisible() && t->Text() == text)
            return true;
    return false;
}

// The back office goes away and refuses the terminal's returns; true once
// the terminal has noticed.
inline bool LoseLink(TRoadTestBed& bed)
{
    bed.Office.setWebSocketAccepted(false);
    bed.Office.dropWebSocket();
    return WaitOnEvents([&] { return !bed.Home()->QRReady(); }, 5000);
}

// The back office takes the terminal back; true once the websocket is open.
inline bool FindLink(TRoadTestBed& bed)
{
    bed.Office.setWebSocketAccepted(true);
    return WaitOnEvents([&] { return bed.Office.webSocketOpen() && TRoadTestBed::IsConnected(); },
                        10000);
}

// Pushes a receipt to sign with both contacts and waits until the view
// shows it; null when it does not.
inline TacceptReceiptFramePanel* PushWithContactsAndShow(TRoadTestBed& bed, int command,
                                                         const QString& receipt,
                                                         const QString& email, const QString& phone)
{
    constexpr int LoadTimeoutMs = 30000;
    if (!bed.Office.pushCommand(command, receipt, email, phone))
        return nullptr;
    TacceptReceiptFramePanel* view = nullptr;
    const auto shown = [&] {
        view = Screen<TacceptReceiptFramePanel>();
        return FrameManager()->ActiveTag() == ScreenTag::AcceptReceipt && view &&
               view->ReceiptSVG() == receipt && !view->Loading() &&
               DarkReceiptPixels(bed, view) > 200;
    };
    return QTest::qWaitFor(shown, LoadTimeoutMs) ? view : nullptr;
}

} // namespace ReceiptSteps
