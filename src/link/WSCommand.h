#pragma once

// Texts of the websocket commands: the compact JSON the terminal sends and
// the reading of what the back office pushes.

#include "Struct.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One member value of an outgoing command, already written as JSON text.
class TWSJsonValue
{
public:
    static TWSJsonValue String(const QString& value);
    static TWSJsonValue Sign(const TArrayOfArrayOfTPointF& strokes);

    const QString& Text() const { return FText; }

private:
    explicit TWSJsonValue(QString text) : FText(std::move(text)) {}
    QString FText;
};

// A coordinate widened to double: general format, at most 15 significant
// digits, "." as separator, ".0" appended when there is neither a "." nor an
// exponent. Non-finite values (never a real touch) are written as 0.0 so the
// command stays valid JSON.
QString WSNumberText(double value);

// A JSON string literal in pure ASCII: the writer's minimal escapes (\b \t \n
// \f \r \" \\), other control characters and everything above U+007E as
// \uXXXX (UTF-16 code units, so surrogate pairs beyond the BMP). Peers that
// decode the frame as UTF-8, Latin-1 or Windows-1252 all read the same text,
// and a Cyrillic e-mail survives.
QString WSJsonString(const QString& value);

// The "sign" member: strokes of [X,Y] points; [] for no strokes.
QString WSSignText(const TArrayOfArrayOfTPointF& strokes);

// {"command_number":N,<names[i]>:<values[i]>...} with no spaces.
QString WSCommandText(const QStringList& names, qint64 number, const QList<TWSJsonValue>& values);

// The object of an incoming text frame and its "command_number"; 0 when the
// payload is not one JSON object or the member is missing, null or not an
// integer.
int WSParseCommand(const QByteArray& payload, QJsonObject& command);

// A member as text: missing or null give an empty text, strings as they are,
// other values as their JSON text.
QString WSMemberText(const QJsonObject& command, const QString& name);

// The back office escapes receipts of commands 4 and 6 twice: the decoded
// member is the inside of a JSON string literal. False when it is not one.
bool WSUnwrapReceipt(const QString& wrapped, QString& receipt);

// The analytics pair for an event text: reportEvent("Приложение", J) then
// reportEvent(text, J), J = {"<ClientGUID>":"<text>"} put together as is.
void ReportLinkEvent(const QString& text);
