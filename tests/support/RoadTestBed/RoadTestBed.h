#pragma once

// The program (data module and main window) paired with a fake back office
// over a live websocket, plus what the signing screens' tests need: the
// commands the terminal sent, and presses, drags and touches that go through
// the window as the platform would deliver them.

#include "FakeBackOffice.h"
#include "HomeTestBed.h"
#include "Signatures.h"
#include "Struct.h"
#include "signatureFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>

#include <optional>

struct TRoadTestBed : THomeTestBed
{
    TFakeBackOffice Office;

    explicit TRoadTestBed(const QJsonObject& options = {}, const QSize& size = QSize(480, 760))
        : THomeTestBed(options, size)
    {}

    // Starts the program and pairs it with the office at address:port
    // (port 0: any), waiting for the websocket.
    bool StartPaired(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")),
                     quint16 port = 0)
    {
        if (!Office.isListening() && !Office.listen(address, port))
            return false;
        TFakeAnswer answer = TFakeAnswer::accepted(TFakeBackOffice::DefaultServerParams(),
                                                   TFakeBackOffice::DefaultClientGUID());
        if (port != 0)
            answer.ServerParamsForm = TFakeAnswer::Missing;
        Office.setAnswer(TFakeBackOffice::SignModule, answer);
        if (!Start())
            return false;
        Form->TrySendAndConnec(address.toString(), Office.portText(), QString(), true);
        return QTest::qWaitFor([this] { return Office.webSocketOpen() && IsConnected(); }, 10000);
    }

    static bool IsConnected() { return ClnDM && ClnDM->RtcHttpClient->isConnected(); }

    // The commands the terminal sent with the given number, in order.
    QList<QJsonObject> Sent(int number) const
    {
        QList<QJsonObject> list;
        for (const TFakeFrame& f : Office.terminalFrames()) {
            const QJsonObject o = QJsonDocument::fromJson(f.Payload).object();
            if (o.value(QStringLiteral("command_number")).toInt() == number)
                list << o;
        }
        return list;
    }

    // "sign" of a command as strokes.
    static TArrayOfArrayOfTPointF Strokes(const QJsonObject& command)
    {
        TArrayOfArrayOfTPointF strokes;
        for (const QJsonValue& s : command.value(QStringLiteral("sign")).toArray()) {
            TArrayOfTPointF stroke;
            for (const QJsonValue& p : s.toArray())
                stroke << TPointF{float(p.toArray().at(0).toDouble()),
                                  float(p.toArray().at(1).toDouble())};
            strokes << stroke;
        }
        return strokes;
    }

    QWindow* Window() const { return Form->windowHandle(); }
    // A point of a widget in the window.
    QPoint At(QWidget* w, const QPoint& p) const { return w->mapTo(Form.get(), p); }

    // Presses, moves and releases the left button along the points of a
    // widget; the moves carry the held button, and the press and release
    // are at the first and last point.
    void Drag(QWidget* w, const QList<QPoint>& points)
    {
        if (points.isEmpty())
            return;
        QTest::mousePress(Window(), Qt::LeftButton, {}, At(w, points.first()));
        for (qsizetype i = 1; i < points.size(); ++i)
            QTest::mouseMove(Window(), At(w, points[i]));
        QTest::mouseRelease(Window(), Qt::LeftButton, {}, At(w, points.last()));
    }
    void Tap(QWidget* w, const QPoint& p = QPoint(-1, -1))
    {
        const QPoint at = p == QPoint(-1, -1) ? w->rect().center() : p;
        QTest::mouseClick(Window(), Qt::LeftButton, {}, At(w, at));
    }

    // One finger along the points of a widget.
    void Touch(QWidget* w, const QList<QPoint>& points)
    {
        static QPointingDevice* device = QTest::createTouchDevice();
        if (points.isEmpty())
            return;
        QTest::touchEvent(Window(), device).press(0, At(w, points.first()));
        for (qsizetype i = 1; i < points.size(); ++i)
            QTest::touchEvent(Window(), device).move(0, At(w, points[i]));
        QTest::touchEvent(Window(), device).release(0, At(w, points.last()));
    }
};

// What the signature pad's area paints, without the hint over it.
inline QImage PadInk(TsignatureFramePanel* pad)
{
    QImage image(pad->im->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    pad->im->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

// Strokes as text, for comparisons that print well: "[(1,2),(3,4)][]".
inline QString StrokesText(const TArrayOfArrayOfTPointF& strokes)
{
    QString s;
    for (const TArrayOfTPointF& stroke : strokes) {
        s += QLatin1Char('[');
        for (qsizetype i = 0; i < stroke.size(); ++i)
            s += (i ? QStringLiteral(",") : QString()) +
                 QStringLiteral("(%1,%2)").arg(double(stroke[i].X)).arg(double(stroke[i].Y));
        s += QLatin1Char(']');
    }
    return s;
}
