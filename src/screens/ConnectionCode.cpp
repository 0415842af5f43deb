#include "ConnectionCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

QString ConnectionCodeJsonPart(const QString& Code)
{
    const qsizetype brace = Code.indexOf(QLatin1Char('{'));
    return brace < 0 ? QString() : Code.mid(brace);
}

std::optional<TConnectionCodeFields> ReadTextConnectionCode(const QString& Code)
{
    if (Code.isEmpty())
        return std::nullopt;
    // Left to right without overlap; empty parts count, a trailing one too.
    const QStringList parts = Code.split(ConnectionCodeSeparator, Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    TConnectionCodeFields f;
    f.ManualAddres = parts.at(0);
    f.Port = parts.at(1);
    if (parts.size() >= 4)
        f.Cookies = parts.at(3);
    return f;
}

QString JsonMemberText(const QJsonValue& Value)
{
    switch (Value.type()) {
    case QJsonValue::String:
        return Value.toString();
    case QJsonValue::Double: {
        const double d = Value.toDouble();
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return Value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

namespace {

// Two dotted addresses share a network when their first three parts are the
// same text; an address of fewer than three parts shares none.
bool SameNetwork(const QStringList& a, const QStringList& b)
{
    if (a.size() < 3 || b.size() < 3)
        return false;
    return a.at(0) == b.at(0) && a.at(1) == b.at(1) && a.at(2) == b.at(2);
}

} // namespace

TConnectionCodeReading ReadJsonConnectionCode(const QString& Json,
                                              const std::function<QStringList()>& LocalIps)
{
    TConnectionCodeReading reading;
    // A text the reader refuses, or a value that is no object, has no members.
    const QJsonObject o = QJsonDocument::fromJson(Json.toUtf8()).object();
    auto member = [&o](const char* name) { return JsonMemberText(o.value(QLatin1String(name))); };

    TConnectionCodeFields f;
    const QString realIp = member("RealIP");
    const QString realPort = member("RealPort");
    const QJsonValue list = o.value(QStringLiteral("IP_List"));
    // A direct address needs its port; without one the code is read as if it
    // gave none, so the list or the manual address decides.
    if (!realIp.isEmpty() && !realPort.isEmpty()) {
        f.ManualAddres = realIp;
        f.Port = realPort;
    } else if (list.isArray()) {
        const QStringList local = LocalIps ? LocalIps() : QStringList();
        reading.LocalIps = local;
        const QJsonArray entries = list.toArray();
        bool matched = false;
        for (const QString& ip : local) {
            const QStringList mine = ip.split(QLatin1Char('.'));
            for (const QJsonValue& entry : entries) {
                const QString text = JsonMemberText(entry);
                if (SameNetwork(mine, text.split(QLatin1Char('.')))) {
                    f.ManualAddres = text;
                    matched = true;
                    break;
                }
            }
            if (matched)
                break;
        }
        if (!matched)
            return reading;
        f.Port = member("ManualPort");
    } else {
        f.ManualAddres = member("ManualIP");
        f.Port = member("ManualPort");
    }
    f.HasDescription = true;
    f.Cookies = member("Cookies");
    f.LocalOptionNum = member("LocalOptions");
    f.ArmType = member("ArmType");
    f.UserName = member("UserName");
    f.TimeStart = member("TimeStart");
    reading.Fields = f;
    return reading;
}

TConnectionCodeReading ReadConnectionCode(const QString& Code,
                                          const std::function<QStringList()>& LocalIps)
{
    const QString json = ConnectionCodeJsonPart(Code);
    if (!json.isEmpty())
        return ReadJsonConnectionCode(json, LocalIps);
    TConnectionCodeReading reading;
    reading.Fields = ReadTextConnectionCode(Code);
    return reading;
}

namespace {

// A port as the user may type it: decimal digits only, 1 to 65535.
std::optional<quint16> ManualEntryPort(const QString& Text)
{
    if (Text.isEmpty() || Text.size() > 5)
        return std::nullopt;
    int value = 0;
    for (const QChar c : Text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

TManualEntry ManualEntryConnectionCode(const QString& Typed)
{
    if (Typed.trimmed().isEmpty())
        return {};
    const QString expected = QStringLiteral("Введите адрес и порт, например 192.168.1.20:8295.");
    // Whatever was pasted, the box shows a line of it.
    const auto shown = [](const QString& Text) {
        return Text.size() > 16 ? Text.left(16) + QChar(0x2026) : Text;
    };
    const QStringList parts = Typed.split(QLatin1Char(':'));
    const QString address = parts.at(0).trimmed();
    const QString typedPort = parts.size() > 1 ? parts.at(1).trimmed() : QString();
    if (address.isEmpty())
        return {QString(), QStringLiteral("Не указан адрес сервера. ") + expected};
    // An address copied as a link ("http://host:port") would otherwise be
    // refused for a port of "//host".
    if (parts.size() > 1 && parts.at(1).startsWith(QStringLiteral("//")))
        return {QString(), QStringLiteral("Адрес вводится без \"%1\". ")
                                   .arg(shown(address + QStringLiteral("://"))) +
                               expected};
    QString port = ManualEntryDefaultPort;
    if (!typedPort.isEmpty()) {
        const std::optional<quint16> number = ManualEntryPort(typedPort);
        if (!number)
            return {QString(), QStringLiteral("Неверный порт \"%1\": укажите число от 1 до 65535. ")
                                       .arg(shown(typedPort)) +
                                   expected};
        port = QString::number(*number);
    }
    QJsonObject o;
    o.insert(QStringLiteral("RealIP"), address);
    o.insert(QStringLiteral("RealPort"), port);
    return {QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), QString()};
}

QString AnalyticsEventText(const QString& ClientGuid, const QString& Value)
{
    QJsonObject o;
    o.insert(ClientGuid, Value);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
