#pragma once

// Records and messages shared by the server link and the screens.

#include "MessageManager.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// A point of a signature stroke, in the pad's own coordinates (single precision).
struct TPointF
{
    float X = 0;
    float Y = 0;

    bool operator==(const TPointF&) const = default;
};

// One stroke, points in drawing order. QVector shares on copy and copies on
// write, so handing a signature around never changes the sender's strokes.
using TArrayOfTPointF = QVector<TPointF>;
// A signature: its strokes in drawing order.
using TArrayOfArrayOfTPointF = QVector<TArrayOfTPointF>;

// A signature with the contacts the receipt goes to.
struct TOrvelSign
{
    TArrayOfArrayOfTPointF points;
    QString Email;
    QString Phone;
};

// The websocket went up (true) or down (false).
class TWebSocetConnectMessage : public TMessage<bool>
{
public:
    using TMessage<bool>::TMessage;
};

// A speed-test result: "Type", "FileSize", "Time". Carried by value.
class TSpeedTestMessage : public TMessage<QJsonObject>
{
public:
    using TMessage<QJsonObject>::TMessage;
};

// A connection code being applied.
class TRawBarcodeMessage : public TMessage<QString>
{
public:
    using TMessage<QString>::TMessage;
};

// The receipt file: the program's own folder followed by "sign.svg".
extern const QString SignSvgFileName;

// Sends a customer's signature with the delivery contacts (command 1); true
// when the frame went to the websocket. The caller's strokes stay as they are.
// Screens send through Signatures(), which decides what may go.
bool DoSendSign(const TArrayOfArrayOfTPointF& points, const QString& email, const QString& phone);
// Sends an employee's signature (command 4); true when the frame went out.
bool DoSendUserSign(const TArrayOfArrayOfTPointF& points);
