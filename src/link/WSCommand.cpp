/*
 * Writes the compact JSON text of outgoing websocket commands by hand, and reads incoming frames
 * through Qt's JSON parser. String members are written by WSJsonString and sign strokes by
 * WSSignText and WSNumberText, each wrapped in a TWSJsonValue. WSCommandText then joins them after
 * command_number. An incoming frame goes through WSParseCommand first, then WSMemberText for each
 * member, and WSUnwrapReceipt for receipts that were escaped twice. ReportLinkEvent sends one
 * event text to the analytics source under two event names.
 */
#include "WSCommand.h"

#include "YandexMetrica.h"
#include "main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

const char HexDigits[] = "0123456789ABCDEF";

void AppendUnicodeEscape(QString& out, char16_t unit)
{
    out += QLatin1String("\\u");
    out += QLatin1Char(HexDigits[(unit >> 12) & 0xF]);
    out += QLatin1Char(HexDigits[(unit >> 8) & 0xF]);
    out += QLatin1Char(HexDigits[(unit >> 4) & 0xF]);
    out += QLatin1Char(HexDigits[unit & 0xF]);
}

} // namespace

TWSJsonValue TWSJsonValue::String(const QString& value)
{
    return TWSJsonValue(WSJsonString(value));
}

TWSJsonValue TWSJsonValue::Sign(const TArrayOfArrayOfTPointF& strokes)
{
    return TWSJsonValue(WSSignText(strokes));
}

QString WSNumberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0.0");
    // At 15 significant digits a whole value has no point (3.0 gives "3", which then becomes
    // "3.0"), while 1e20 gives "1e+20" and is left as it is.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('E')))
        text += QLatin1String(".0");
    return text;
}

QString WSJsonString(const QString& value)
{
    QString out;
    // Covers only the two quotes; each escape makes the text grow past this.
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : value) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (unit < 0x20 || unit > 0x7E)
                AppendUnicodeEscape(out, unit);
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString WSSignText(const TArrayOfArrayOfTPointF& strokes)
{
    QString out;
    out += QLatin1Char('[');
    // No strokes give "[]". One stroke holding the point (1, 2.5) gives "[[[1.0,2.5]]]", and an
    // empty stroke adds "[]".
    for (qsizetype s = 0; s < strokes.size(); ++s) {
        if (s > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('[');
        const TArrayOfTPointF& stroke = strokes.at(s);
        for (qsizetype p = 0; p < stroke.size(); ++p) {
            if (p > 0)
                out += QLatin1Char(',');
            out += QLatin1Char('[');
            out += WSNumberText(double(stroke.at(p).X));
            out += QLatin1Char(',');
            out += WSNumberText(double(stroke.at(p).Y));
            out += QLatin1Char(']');
        }
        out += QLatin1Char(']');
    }
    out += QLatin1Char(']');
    return out;
}

QString WSCommandText(const QStringList& names, qint64 number, const QList<TWSJsonValue>& values)
{
    QString out = QStringLiteral("{\"command_number\":") + QString::number(number);
    // Names or values past the shorter list are dropped without notice. Names are escaped here,
    // while values are already JSON text.
    const qsizetype count = qMin(names.size(), values.size());
    for (qsizetype i = 0; i < count; ++i) {
        out += QLatin1Char(',');
        out += WSJsonString(names.at(i));
        out += QLatin1Char(':');
        out += values.at(i).Text();
    }
    out += QLatin1Char('}');
    return out;
}

int WSParseCommand(const QByteArray& payload, QJsonObject& command)
{
    // Cleared first so that a frame that fails to parse leaves an empty object. When only
    // command_number is bad, the parsed object stays in command even though 0 is returned.
    command = QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    command = document.object();
    const QJsonValue number = command.value(QLatin1String("command_number"));
    if (!number.isDouble())
        return 0;
    const double value = number.toDouble();
    // Refuses fractions such as 2.5 and values outside the int range. A valid command_number of 0
    // cannot be told apart from a failure.
    if (value != std::floor(value) || value < double(std::numeric_limits<int>::min()) ||
        value > double(std::numeric_limits<int>::max()))
        return 0;
    return int(value);
}

QString WSMemberText(const QJsonObject& command, const QString& name)
{
    const QJsonValue value = command.value(name);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Seventeen significant digits let a double read back exactly: 0.1 gives
        // "0.10000000000000001".
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

bool WSUnwrapReceipt(const QString& wrapped, QString& receipt)
{
    // Read as the one element of an array, so a value that closes the string
    // early (quotes escaped only once) is refused instead of cut short.
    const QString text = QStringLiteral("[\"") + wrapped + QStringLiteral("\"]");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray array = document.array();
    // A wrapped value such as a","b reads as two elements and is refused.
    if (array.size() != 1 || !array.at(0).isString())
        return false;
    receipt = array.at(0).toString();
    return true;
}

void ReportLinkEvent(const QString& text)
{
    const QString json =
        QStringLiteral("{\"") + ClientGUID + QStringLiteral("\":\"") + text + QStringLiteral("\"}");
    YandexMetricaSource.reportEvent(QStringLiteral("Приложение"), json);
    YandexMetricaSource.reportEvent(text, json);
}
