#pragma once

// The connection code: the text a back office shows (as a QR code) to tell a
// terminal where to pair. Two forms: a JSON object (from the code's first
// "{") or fields separated by ten vertical bars. Reading is pure; applying
// writes the address book, saves it and starts the connect call.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QJsonValue;
class QObject;

inline const QString ConnectionCodeSeparator = QStringLiteral("||||||||||");

// What a code sets in the address book.
struct TConnectionCodeFields
{
    QString ManualAddres;
    QString Port;
    QString Cookies;
    // The JSON form also sets the descriptive fields; the text form leaves them.
    bool HasDescription = false;
    QString LocalOptionNum;
    QString ArmType;
    QString UserName;
    QString TimeStart;

    bool operator==(const TConnectionCodeFields&) const = default;
};

// The outcome of reading: the fields, or none when the code stops. LocalIps
// holds the terminal's addresses when an "IP_List" made the reading ask for
// them (the caller logs them).
struct TConnectionCodeReading
{
    std::optional<TConnectionCodeFields> Fields;
    std::optional<QStringList> LocalIps;
};

// The code without the characters before its first "{"; empty when it has none.
QString ConnectionCodeJsonPart(const QString& Code);

// Text form: parts split at the separator; fewer than two parts stop.
std::optional<TConnectionCodeFields> ReadTextConnectionCode(const QString& Code);

// JSON form, Json being the text from the first "{". A text that does not
// parse reads as an object without members. LocalIps is asked only for an
// "IP_List" (it may throw; the exception reaches the caller).
TConnectionCodeReading ReadJsonConnectionCode(const QString& Json,
                                              const std::function<QStringList()>& LocalIps);

// Either form, chosen by the presence of "{".
TConnectionCodeReading ReadConnectionCode(const QString& Code,
                                          const std::function<QStringList()>& LocalIps);

// A JSON member read as text: a string its value, a number its shortest
// text, true/false their names; anything else (missing, null, array,
// object) empty.
QString JsonMemberText(const QJsonValue& Value);

// Port of a manual entry typed without one (or with an empty one).
inline const QString ManualEntryDefaultPort = QStringLiteral("8295");

// What the manual entry makes of what was typed: the code to apply, or why
// there is none, in words for the user. Both empty for a blank entry.
struct TManualEntry
{
    QString Code;
    QString Error;
};

// The code the manual entry builds from "address:port[:...]": a JSON object
// with "RealIP" and "RealPort". Without a port ("address" or "address:") the
// port is the default one. An empty address, a port that is not a whole
// number from 1 to 65535, or a link ("http://host:port"), gives no code but
// an error naming the form expected: saved, it would be dialled again and
// again.
TManualEntry ManualEntryConnectionCode(const QString& Typed);

// The analytics text {"<guid>":"<value>"}.
QString AnalyticsEventText(const QString& ClientGuid, const QString& Value);

// Logs and announces the code (Sender as the message's sender), reads it and,
// unless it stops, reports the two events, stores the fields in the address
// book, saves it and connects with the home screen shown. True when it got
// as far as connecting.
bool ApplyConnectionCode(QObject* Sender, const QString& Code);
