#include "RtcValue.h"

#include <QDebug>

#include <cmath>
#include <limits>
#include <variant>

namespace {

// Payload of an E value.
struct TExceptionInfo
{
    // The whole text, including any "#code:" prefix; the code is parsed back out on demand by
    // splitExceptionCode.
    QString text;
    // Null when nothing is attached; dump prints it only when it is not null.
    TRtcValue data;
};

// Payload of an FC value: the call name and its parameters as a record.
struct TFunctionInfo
{
    QString name;
    TRtcRecord params;
};

// Wall clock of a D value: the date and the time of day, no zone.
struct TWallClock
{
    // Date and time are kept apart, so no zone of the source QDateTime is stored; operator==
    // compares the two fields directly.
    QDate date;
    QTime time;
};

// Shared empty objects that the const accessors return by reference when the value has another
// type, so they never allocate; each is built once, on first use.
const TRtcRecord& emptyRecord()
{
    static const TRtcRecord r;
    return r;
}

const QList<TRtcValue>& emptyArray()
{
    static const QList<TRtcValue> a;
    return a;
}

const TRtcValue& nullValue()
{
    static const TRtcValue v;
    return v;
}

// Windows-1252 at 0x80..0x9F; 0 where the code page assigns nothing.
constexpr char16_t kWin1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool isFalseWord(QStringView s)
{
    // Trims and upper-cases first, so " no " and "False" both count as false words; empty or
    // all-blank text does too, which makes asBoolean of "" false.
    const QString t = s.trimmed().toString().toUpper();
    return t.isEmpty() || t == u"0" || t == u"F" || t == u"N" || t == u"FALSE" || t == u"NO";
}

// The range checks come before the cast because converting an out-of-range double to an integer is
// undefined behaviour. NaN gives 0.
qint64 clampToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    // 9223372036854775807.0 is not exactly representable and becomes 2^63 as a double, so this
    // test catches 2^63 and above; for example, 1e19 gives the maximum.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(v);
}

// Currency text: integer part, then up to four decimals without trailing zeros.
QString currencyText(qint64 v)
{
    const bool neg = v < 0;
    // Work on the magnitude as unsigned so the smallest value does not overflow.
    const quint64 m = neg ? quint64(0) - quint64(v) : quint64(v);
    QString s = QString::number(m / 10000);
    quint64 frac = m % 10000;
    if (frac) {
        // rightJustified restores the leading zeros of the fraction before the trailing ones are
        // chopped: frac 5 becomes "0005", giving "0.0005", while frac 5000 becomes "5000" and then
        // "5". So -125000 prints as "-12.5".
        QString f = QString::number(frac).rightJustified(4, u'0');
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return neg ? u'-' + s : s;
}

// NaN and the infinities get words; any other value uses the shortest form that reads back to the
// same double, in 'G' style with an uppercase exponent when exponential form is chosen.
QString floatText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString::number(v, 'G', QLocale::FloatingPointShortest);
}

QString dateTimeText(const TWallClock& w)
{
    const QDate d = w.date;
    // Fields are not zero-padded, so the fifth of March appears as "-3-5" at the end of the date.
    QString s = QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
    const QTime t = w.time;
    // The time is appended only when it is valid and not exactly midnight, so a midnight value
    // prints the same as a bare date; 9:05:03.007 prints as "9:5:3.7".
    if (t.isValid() && t != QTime(0, 0))
        s += QStringLiteral(" %1:%2:%3.%4")
                 .arg(t.hour())
                 .arg(t.minute())
                 .arg(t.second())
                 .arg(t.msec());
    return s;
}

} // namespace

using TRtcPayload =
    std::variant<std::monostate, bool, qint64, double, TWallClock, QString, QByteArray,
                 TExceptionInfo, TRtcRecord, QList<TRtcValue>, TFunctionInfo>;

// Shared body behind TRtcValue's QSharedDataPointer. Non-const access through that pointer
// detaches a shared body first, so a write never reaches other copies. The tag and the variant
// alternative must agree, because every reader uses std::get for the alternative its tag implies.
class TRtcValueData : public QSharedData
{
public:
    TRtcValueData(TRtcValueType t, TRtcPayload p) : type(t), payload(std::move(p)) {}

    TRtcValueType type;
    TRtcPayload payload;

    // Lets the factory functions reach TRtcValue's private pointer constructor, which this class
    // may use as a friend.
    static TRtcValue make(TRtcValueType t, TRtcPayload p)
    {
        return TRtcValue(new TRtcValueData(t, std::move(p)));
    }
};

const char* RtcTypeTag(TRtcValueType type)
{
    switch (type) {
    case TRtcValueType::Null:
        return "X";
    case TRtcValueType::Boolean:
        return "B";
    case TRtcValueType::Integer:
        return "I";
    case TRtcValueType::Cardinal:
        return "K";
    case TRtcValueType::LargeInt:
        return "L";
    case TRtcValueType::Float:
        return "F";
    case TRtcValueType::Currency:
        return "C";
    case TRtcValueType::DateTime:
        return "D";
    case TRtcValueType::String:
        return "S";
    case TRtcValueType::Text:
        return "T";
    case TRtcValueType::WideString:
        return "W";
    case TRtcValueType::Exception:
        return "E";
    case TRtcValueType::ByteStream:
        return "BS";
    case TRtcValueType::ByteArray:
        return "BA";
    case TRtcValueType::Record:
        return "RE";
    case TRtcValueType::Array:
        return "AR";
    case TRtcValueType::Function:
        return "FC";
    }
    // Reached only for a value outside the enumerators.
    return "X";
}

// The special members are defaulted here, where TRtcValueData is complete, because copying and
// destroying a QSharedDataPointer need the full type.
TRtcValue::TRtcValue() = default;
TRtcValue::TRtcValue(const TRtcValue&) = default;
TRtcValue::TRtcValue(TRtcValue&&) noexcept = default;
TRtcValue& TRtcValue::operator=(const TRtcValue&) = default;
TRtcValue& TRtcValue::operator=(TRtcValue&&) noexcept = default;
TRtcValue::~TRtcValue() = default;
TRtcValue::TRtcValue(TRtcValueData* data) : d(data) {}

TRtcValue TRtcValue::fromBoolean(bool v)
{
    return TRtcValueData::make(TRtcValueType::Boolean, v);
}

TRtcValue TRtcValue::fromInteger(qint32 v)
{
    // Integer and Cardinal are widened to qint64 so all integer tags share one alternative; any
    // quint32 fits without a sign change.
    return TRtcValueData::make(TRtcValueType::Integer, qint64(v));
}

TRtcValue TRtcValue::fromCardinal(quint32 v)
{
    return TRtcValueData::make(TRtcValueType::Cardinal, qint64(v));
}

TRtcValue TRtcValue::fromLargeInt(qint64 v)
{
    return TRtcValueData::make(TRtcValueType::LargeInt, v);
}

TRtcValue TRtcValue::fromFloat(double v)
{
    return TRtcValueData::make(TRtcValueType::Float, v);
}

// Stored raw in ten-thousandths; only the readers scale it.
TRtcValue TRtcValue::fromCurrency(qint64 tenThousandths)
{
    return TRtcValueData::make(TRtcValueType::Currency, tenThousandths);
}

TRtcValue TRtcValue::fromDateTime(const QDateTime& v)
{
    // Keeps only the date and the time of day; any zone or offset of v is dropped.
    return TRtcValueData::make(TRtcValueType::DateTime, TWallClock{v.date(), v.time()});
}

TRtcValue TRtcValue::fromString(const QString& v)
{
    return TRtcValueData::make(TRtcValueType::String, v);
}

TRtcValue TRtcValue::fromText(const QString& v)
{
    return TRtcValueData::make(TRtcValueType::Text, v);
}

TRtcValue TRtcValue::fromWideString(const QString& v)
{
    return TRtcValueData::make(TRtcValueType::WideString, v);
}

TRtcValue TRtcValue::fromByteStream(const QByteArray& v)
{
    return TRtcValueData::make(TRtcValueType::ByteStream, v);
}

TRtcValue TRtcValue::fromByteArray(const QByteArray& v)
{
    return TRtcValueData::make(TRtcValueType::ByteArray, v);
}

TRtcValue TRtcValue::fromException(const QString& message, int code, const TRtcValue& data)
{
    // A zero code adds no prefix. Code -32601 with message "Denied" gives "#-32601:Denied".
    const QString text = code ? QStringLiteral("#%1:").arg(code) + message : message;
    return fromExceptionText(text, data);
}

TRtcValue TRtcValue::fromExceptionText(const QString& text, const TRtcValue& data)
{
    return TRtcValueData::make(TRtcValueType::Exception, TExceptionInfo{text, data});
}

TRtcValue TRtcValue::fromRecord(const TRtcRecord& v)
{
    return TRtcValueData::make(TRtcValueType::Record, v);
}

TRtcValue TRtcValue::fromArray(const QList<TRtcValue>& v)
{
    return TRtcValueData::make(TRtcValueType::Array, v);
}

TRtcValue TRtcValue::fromFunction(const QString& name, const TRtcRecord& params)
{
    return TRtcValueData::make(TRtcValueType::Function, TFunctionInfo{name, params});
}

TRtcValueType TRtcValue::type() const
{
    // No data means Null, so the switches below read d->payload only for tags other than Null.
    return d ? d->type : TRtcValueType::Null;
}

bool TRtcValue::isString() const
{
    const auto t = type();
    return t == TRtcValueType::String || t == TRtcValueType::Text || t == TRtcValueType::WideString;
}

bool TRtcValue::isBytes() const
{
    const auto t = type();
    return t == TRtcValueType::ByteStream || t == TRtcValueType::ByteArray;
}

bool TRtcValue::isNumber() const
{
    switch (type()) {
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
    case TRtcValueType::Float:
    case TRtcValueType::Currency:
        return true;
    default:
        return false;
    }
}

// Writes the flag only when the caller passed one.
static void setOk(bool* ok, bool v)
{
    if (ok)
        *ok = v;
}

bool TRtcValue::asBoolean(bool* ok) const
{
    // ok starts true and is cleared only for types with no boolean reading: D, E, BS, BA, RE, AR
    // and FC.
    setOk(ok, true);
    switch (type()) {
    case TRtcValueType::Null:
        return false;
    case TRtcValueType::Boolean:
        return std::get<bool>(d->payload);
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
    case TRtcValueType::Currency:
        return std::get<qint64>(d->payload) != 0;
    case TRtcValueType::Float:
        return std::get<double>(d->payload) != 0;
    case TRtcValueType::String:
    case TRtcValueType::Text:
    case TRtcValueType::WideString:
        return !isFalseWord(std::get<QString>(d->payload));
    default:
        setOk(ok, false);
        return false;
    }
}

qint64 TRtcValue::asInteger(bool* ok) const
{
    setOk(ok, true);
    switch (type()) {
    case TRtcValueType::Null:
        return 0;
    case TRtcValueType::Boolean:
        return std::get<bool>(d->payload) ? 1 : 0;
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
        return std::get<qint64>(d->payload);
    case TRtcValueType::Currency:
        // Integer division truncates toward zero: 125000 gives 12, -125000 gives -12 and 5000
        // gives 0.
        return std::get<qint64>(d->payload) / 10000;
    case TRtcValueType::Float:
        return clampToInt64(std::get<double>(d->payload));
    case TRtcValueType::String:
    case TRtcValueType::Text:
    case TRtcValueType::WideString: {
        bool good = false;
        // Only a whole decimal number after trimming parses, so "12.5" fails: ok becomes false and
        // the result is 0.
        const qint64 v = std::get<QString>(d->payload).trimmed().toLongLong(&good);
        setOk(ok, good);
        return good ? v : 0;
    }
    default:
        setOk(ok, false);
        return 0;
    }
}

double TRtcValue::asFloat(bool* ok) const
{
    setOk(ok, true);
    switch (type()) {
    case TRtcValueType::Null:
        return 0;
    case TRtcValueType::Boolean:
        return std::get<bool>(d->payload) ? 1 : 0;
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
        return double(std::get<qint64>(d->payload));
    case TRtcValueType::Currency:
        // 125000 ten-thousandths give 12.5.
        return double(std::get<qint64>(d->payload)) / 10000.0;
    case TRtcValueType::Float:
        return std::get<double>(d->payload);
    case TRtcValueType::String:
    case TRtcValueType::Text:
    case TRtcValueType::WideString: {
        bool good = false;
        const double v = std::get<QString>(d->payload).trimmed().toDouble(&good);
        setOk(ok, good);
        return good ? v : 0;
    }
    default:
        setOk(ok, false);
        return 0;
    }
}

qint64 TRtcValue::asCurrency(bool* ok) const
{
    if (type() == TRtcValueType::Currency) {
        setOk(ok, true);
        return std::get<qint64>(d->payload);
    }
    // Float and text go through asFloat and are rounded half away from zero: 12.34567 becomes
    // 123456.7, then 123457.
    if (type() == TRtcValueType::Float || isString()) {
        bool good = false;
        const double v = asFloat(&good);
        setOk(ok, good);
        return good ? clampToInt64(std::round(v * 10000.0)) : 0;
    }
    // Everything else goes through asInteger and is scaled: Integer 12 gives 120000, true gives
    // 10000 and Null gives 0 with ok true. Types asInteger rejects leave ok false.
    bool good = false;
    const qint64 v = asInteger(&good);
    setOk(ok, good);
    // The bound is 922337203685477 in magnitude; any larger value would overflow the
    // multiplication by 10000.
    if (v > std::numeric_limits<qint64>::max() / 10000 ||
        v < std::numeric_limits<qint64>::min() / 10000) {
        setOk(ok, false);
        return 0;
    }
    return v * 10000;
}

QDateTime TRtcValue::asDateTime(bool* ok) const
{
    if (type() == TRtcValueType::DateTime) {
        setOk(ok, true);
        const auto& w = std::get<TWallClock>(d->payload);
        return QDateTime(w.date, w.time);
    }
    // Null converts to an invalid QDateTime with ok true; every other type gives the same result
    // with ok false.
    setOk(ok, isNull());
    return QDateTime();
}

QString TRtcValue::asString(bool* ok) const
{
    setOk(ok, true);
    switch (type()) {
    case TRtcValueType::Null:
        // Null gives an empty string with ok true; records, arrays and calls fall to the default
        // and fail.
        return QString();
    case TRtcValueType::Boolean:
        return std::get<bool>(d->payload) ? QStringLiteral("True") : QStringLiteral("False");
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
        return QString::number(std::get<qint64>(d->payload));
    case TRtcValueType::Currency:
        return currencyText(std::get<qint64>(d->payload));
    case TRtcValueType::Float:
        return floatText(std::get<double>(d->payload));
    case TRtcValueType::DateTime:
        return dateTimeText(std::get<TWallClock>(d->payload));
    case TRtcValueType::String:
    case TRtcValueType::Text:
    case TRtcValueType::WideString:
        return std::get<QString>(d->payload);
    case TRtcValueType::ByteStream:
    case TRtcValueType::ByteArray:
        // Both byte forms are decoded as UTF-8, whatever the bytes hold.
        return QString::fromUtf8(std::get<QByteArray>(d->payload));
    case TRtcValueType::Exception:
        return std::get<TExceptionInfo>(d->payload).text;
    default:
        setOk(ok, false);
        return QString();
    }
}

QByteArray TRtcValue::asBytes(bool* ok) const
{
    setOk(ok, true);
    switch (type()) {
    case TRtcValueType::Null:
        return QByteArray();
    case TRtcValueType::ByteStream:
    case TRtcValueType::ByteArray:
        return std::get<QByteArray>(d->payload);
    case TRtcValueType::String:
        // S goes through the 8-bit table, so characters it lacks become '?', whereas T and W
        // produce UTF-8 here.
        return RtcToWin1252(std::get<QString>(d->payload));
    case TRtcValueType::Text:
    case TRtcValueType::WideString:
        return std::get<QString>(d->payload).toUtf8();
    default:
        setOk(ok, false);
        return QByteArray();
    }
}

QString TRtcValue::exceptionText() const
{
    return isException() ? std::get<TExceptionInfo>(d->payload).text : QString();
}

// The number of a leading "#code:", and where the message after it starts.
static int splitExceptionCode(const QString& text, qsizetype* messageStart)
{
    *messageStart = 0;
    // Without a leading '#' there is no code, and messageStart stays 0, so exceptionMessage
    // returns the whole text.
    if (!text.startsWith(u'#'))
        return 0;
    const qsizetype colon = text.indexOf(u':', 1);
    // -1 (no colon) and 1 ("#:" with no digits between) are both rejected.
    if (colon < 2)
        return 0;
    bool good = false;
    // toInt accepts a sign, so "#-32601:Denied" gives -32601 with the message starting at index 8.
    // Text such as "#abc:x" fails and yields 0.
    const int code = QStringView(text).mid(1, colon - 1).toInt(&good);
    if (!good)
        return 0;
    *messageStart = colon + 1;
    return code;
}

int TRtcValue::exceptionCode() const
{
    qsizetype start = 0;
    // A value that is not an exception has empty text and so gives code 0.
    return splitExceptionCode(exceptionText(), &start);
}

QString TRtcValue::exceptionMessage() const
{
    const QString text = exceptionText();
    qsizetype start = 0;
    splitExceptionCode(text, &start);
    return text.mid(start);
}

const TRtcValue& TRtcValue::exceptionData() const
{
    // The reference points into this value's data and stays valid only while this value is neither
    // changed nor destroyed.
    return isException() ? std::get<TExceptionInfo>(d->payload).data : nullValue();
}

const TRtcRecord& TRtcValue::asRecord() const
{
    return isRecord() ? std::get<TRtcRecord>(d->payload) : emptyRecord();
}

TRtcRecord& TRtcValue::newRecord()
{
    // Replaces the data unconditionally, dropping any earlier content even if this was already a
    // record. The returned reference points into that data, so filling should finish before the
    // value is copied.
    d = new TRtcValueData(TRtcValueType::Record, TRtcRecord());
    return std::get<TRtcRecord>(d->payload);
}

TRtcRecord& TRtcValue::record()
{
    // A record shared with copies is detached by the non-const access below, so edits stay in this
    // value; any other type, Null included, becomes an empty record.
    if (!isRecord())
        return newRecord();
    return std::get<TRtcRecord>(d->payload);
}

const QList<TRtcValue>& TRtcValue::asArray() const
{
    return isArray() ? std::get<QList<TRtcValue>>(d->payload) : emptyArray();
}

QList<TRtcValue>& TRtcValue::newArray()
{
    d = new TRtcValueData(TRtcValueType::Array, QList<TRtcValue>());
    return std::get<QList<TRtcValue>>(d->payload);
}

QList<TRtcValue>& TRtcValue::array()
{
    // Same rule as record(): a non-array becomes an empty array, and a shared array is detached
    // before it is returned.
    if (!isArray())
        return newArray();
    return std::get<QList<TRtcValue>>(d->payload);
}

QString TRtcValue::functionName() const
{
    return isFunction() ? std::get<TFunctionInfo>(d->payload).name : QString();
}

const TRtcRecord& TRtcValue::functionParams() const
{
    return isFunction() ? std::get<TFunctionInfo>(d->payload).params : emptyRecord();
}

TRtcRecord& TRtcValue::newFunction(const QString& name)
{
    d = new TRtcValueData(TRtcValueType::Function, TFunctionInfo{name, TRtcRecord()});
    return std::get<TFunctionInfo>(d->payload).params;
}

TRtcRecord& TRtcValue::params()
{
    // A value that is not a call becomes a call with an empty name, and any earlier content is
    // lost.
    if (!isFunction())
        return newFunction(QString());
    return std::get<TFunctionInfo>(d->payload).params;
}

// Looks in a record's fields, then in a call's parameters, matching names without regard to case;
// any other type gives the shared null value.
const TRtcValue& TRtcValue::field(QStringView name) const
{
    if (isRecord())
        return asRecord().value(name);
    if (isFunction())
        return functionParams().value(name);
    return nullValue();
}

// A short printable preview of byte data: ASCII as is, other bytes as \xNN.
static QString bytesPreview(const QByteArray& b, qsizetype max = 64)
{
    QString s;
    const qsizetype n = qMin(b.size(), max);
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(b.at(i));
        // Backslash is escaped too, so a literal "\x" in the data cannot be mistaken for an
        // escape; byte 0x0A prints as "\x0a", in lowercase hex.
        if (c >= 0x20 && c < 0x7F && c != '\\')
            s += QChar(c);
        else
            s += QStringLiteral("\\x%1").arg(c, 2, 16, QChar(u'0'));
    }
    if (b.size() > max)
        s += QStringLiteral("...");
    return s;
}

static QString quoted(const QString& s, qsizetype max = 200)
{
    // The text is cut before escaping, so the limit counts original characters.
    QString t = s.left(max);
    // Backslashes are doubled first, so the backslashes added by the later replacements are not
    // doubled again.
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'"', QStringLiteral("\\\""));
    t.replace(u'\r', QStringLiteral("\\r"));
    t.replace(u'\n', QStringLiteral("\\n"));
    // When text was cut, the "..." goes outside the closing quote.
    return u'"' + t + (s.size() > max ? QStringLiteral("\"...") : QStringLiteral("\""));
}

static QString dumpRecordBody(const TRtcRecord& r, int indent)
{
    QString s;
    const QString pad(indent + 2, u' ');
    // Each field goes on its own line, two spaces deeper than its parent, and nested values are
    // dumped at that depth, so they indent further still.
    for (const auto& [name, value] : r.fields())
        s += u'\n' + pad + name + QStringLiteral(": ") + value.dump(indent + 2);
    return s;
}

// A record holding field "a" = Integer 5 dumps as "RE(1)", then a new line reading "  a: I 5".
QString TRtcValue::dump(int indent) const
{
    const QString tag = QString::fromLatin1(RtcTypeTag(type()));
    switch (type()) {
    case TRtcValueType::Null:
        return QStringLiteral("null");
    case TRtcValueType::Boolean:
        return std::get<bool>(d->payload) ? QStringLiteral("true") : QStringLiteral("false");
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
    case TRtcValueType::Float:
    case TRtcValueType::Currency:
    case TRtcValueType::DateTime:
        return tag + u' ' + asString();
    case TRtcValueType::String:
    case TRtcValueType::Text:
    case TRtcValueType::WideString:
        return tag + u' ' + quoted(std::get<QString>(d->payload));
    case TRtcValueType::ByteStream:
    case TRtcValueType::ByteArray: {
        const QByteArray& b = std::get<QByteArray>(d->payload);
        return QStringLiteral("%1[%2 bytes] \"%3\"").arg(tag).arg(b.size()).arg(bytesPreview(b));
    }
    case TRtcValueType::Exception: {
        const auto& e = std::get<TExceptionInfo>(d->payload);
        QString s = QStringLiteral("E ") + quoted(e.text);
        // Attached data is shown on its own line, indented, only when present.
        if (!e.data.isNull())
            s += u'\n' + QString(indent + 2, u' ') + QStringLiteral("data: ") +
                 e.data.dump(indent + 2);
        return s;
    }
    case TRtcValueType::Record: {
        const auto& r = std::get<TRtcRecord>(d->payload);
        return QStringLiteral("RE(%1)").arg(r.count()) + dumpRecordBody(r, indent);
    }
    case TRtcValueType::Array: {
        const auto& a = std::get<QList<TRtcValue>>(d->payload);
        QString s = QStringLiteral("AR(%1)").arg(a.size());
        const QString pad(indent + 2, u' ');
        for (qsizetype i = 0; i < a.size(); ++i)
            s += u'\n' + pad + QStringLiteral("[%1] ").arg(i) + a.at(i).dump(indent + 2);
        return s;
    }
    case TRtcValueType::Function: {
        const auto& f = std::get<TFunctionInfo>(d->payload);
        return QStringLiteral("FC %1(%2)").arg(f.name).arg(f.params.count()) +
               dumpRecordBody(f.params, indent);
    }
    }
    return QString();
}

bool operator==(const TRtcValue& a, const TRtcValue& b)
{
    // Equal pointers, including both empty, mean equal values without looking at the payload.
    if (a.d == b.d)
        return true;
    if (a.type() != b.type())
        return false;
    const TRtcPayload& pa = a.d->payload;
    const TRtcPayload& pb = b.d->payload;
    switch (a.type()) {
    case TRtcValueType::Null:
        return true;
    case TRtcValueType::Boolean:
        return std::get<bool>(pa) == std::get<bool>(pb);
    case TRtcValueType::Float: {
        const double x = std::get<double>(pa), y = std::get<double>(pb);
        // Unlike plain ==, two NaNs compare equal here; 0.0 and -0.0 are still equal.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case TRtcValueType::DateTime: {
        const auto& x = std::get<TWallClock>(pa);
        const auto& y = std::get<TWallClock>(pb);
        return x.date == y.date && x.time == y.time;
    }
    case TRtcValueType::Exception: {
        const auto& x = std::get<TExceptionInfo>(pa);
        const auto& y = std::get<TExceptionInfo>(pb);
        return x.text == y.text && x.data == y.data;
    }
    case TRtcValueType::Function: {
        const auto& x = std::get<TFunctionInfo>(pa);
        const auto& y = std::get<TFunctionInfo>(pb);
        return x.name == y.name && x.params == y.params;
    }
    case TRtcValueType::Record:
        return std::get<TRtcRecord>(pa) == std::get<TRtcRecord>(pb);
    case TRtcValueType::Array:
        return std::get<QList<TRtcValue>>(pa) == std::get<QList<TRtcValue>>(pb);
    case TRtcValueType::String:
    case TRtcValueType::Text:
    case TRtcValueType::WideString:
        return std::get<QString>(pa) == std::get<QString>(pb);
    case TRtcValueType::ByteStream:
    case TRtcValueType::ByteArray:
        return std::get<QByteArray>(pa) == std::get<QByteArray>(pb);
    // Covers I, K, L and C, which all compare their raw qint64.
    default:
        return std::get<qint64>(pa) == std::get<qint64>(pb);
    }
}

int TRtcRecord::indexOf(QStringView name) const
{
    // Linear search, case-insensitive; the first match wins.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (QStringView(m_fields.at(i).first).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const TRtcValue& TRtcRecord::value(QStringView name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullValue() : m_fields.at(i).second;
}

// An existing field keeps its first spelling: set("ID", v) on a field "id" updates "id" in place,
// while an absent name is appended at the end.
TRtcRecord& TRtcRecord::set(const QString& name, const TRtcValue& value)
{
    const int i = indexOf(name);
    if (i < 0)
        m_fields.append({name, value});
    else
        m_fields[i].second = value;
    return *this;
}

// The returned reference points into the field list and may be invalidated by a later append or
// removal.
TRtcValue& TRtcRecord::operator[](const QString& name)
{
    int i = indexOf(name);
    if (i < 0) {
        m_fields.append({name, TRtcValue()});
        i = int(m_fields.size() - 1);
    }
    return m_fields[i].second;
}

bool TRtcRecord::remove(QStringView name)
{
    const int i = indexOf(name);
    if (i < 0)
        return false;
    m_fields.removeAt(i);
    return true;
}

// Compares the pairs in order with case-sensitive names, unlike lookup: fields a, b against b, a
// are unequal, as are "id" and "ID".
bool operator==(const TRtcRecord& a, const TRtcRecord& b)
{
    return a.m_fields == b.m_fields;
}

QDebug operator<<(QDebug dbg, const TRtcValue& v)
{
    // The saver restores the stream's quoting mode after noquote when this function returns.
    QDebugStateSaver saver(dbg);
    dbg.noquote() << v.dump();
    return dbg;
}

QString RtcFromWin1252(const QByteArray& bytes)
{
    // Output has exactly one character per byte.
    QString s(bytes.size(), Qt::Uninitialized);
    QChar* out = s.data();
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        char16_t u = c;
        // Bytes outside 0x80..0x9F, and the table's zero entries, keep their own code point.
        if (c >= 0x80 && c < 0xA0 && kWin1252High[c - 0x80])
            u = kWin1252High[c - 0x80];
        *out++ = QChar(u);
    }
    return s;
}

QByteArray RtcToWin1252(QStringView text)
{
    QByteArray b(text.size(), Qt::Uninitialized);
    char* out = b.data();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        char c = '?';
        // Every code up to U+00FF is copied as its low byte, including U+0080..U+009F.
        if (u <= 0xFF) {
            c = char(u);
        } else {
            // Only codes above U+00FF reach the table, so its zero entries can never match; a
            // character not in the table, and each half of a surrogate pair, becomes '?'.
            for (int i = 0; i < 32; ++i) {
                if (kWin1252High[i] == u) {
                    c = char(0x80 + i);
                    break;
                }
            }
        }
        *out++ = c;
    }
    return b;
}
