/*
 * Implements the text conversions and the field-table walk declared in SimpleMarshal.h. One
 * process-wide TFormatSettings is built from the system locale at first use and drives every
 * conversion. ValueToString and StringToValue dispatch on TTypeKind. Marshal and UnMarshal iterate
 * a TRttiType's fields, own first and then inherited, with the accessors rebased through the
 * adjust function, and pass each field through those conversions. Dates parse through a cascade of
 * strict and one-digit-tolerant formats and fall back to 30.12.1899.
 */
#include "SimpleMarshal.h"

#include "Exceptions.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

// Drops the time-zone sections ("t") that Qt's long time formats carry.
QString WithoutTimeZone(const QString& format)
{
    QString result;
    bool quoted = false;
    // An apostrophe toggles quoted, so a 't' inside quoted literal text is kept; e.g. "HH:mm:ss t"
    // becomes "HH:mm:ss", trimmed.
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result.append(c);
    }
    return result.trimmed();
}

QChar SeparatorAfterHours(const QString& timeFormat)
{
    // Takes the character right after the first run of h/H when it is punctuation, e.g. "h.mm.ss"
    // gives '.'; a letter, a quote, a blank or no hour section gives ':'.
    const qsizetype h = timeFormat.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
    if (h < 0)
        return QLatin1Char(':');
    qsizetype i = h;
    while (i < timeFormat.size() && timeFormat.at(i).toLower() == QLatin1Char('h'))
        ++i;
    if (i < timeFormat.size() && !timeFormat.at(i).isLetter() &&
        timeFormat.at(i) != QLatin1Char('\'') && !timeFormat.at(i).isSpace())
        return timeFormat.at(i);
    return QLatin1Char(':');
}

TFormatSettings& Settings()
{
    // The function-local static is built once from the system locale, and SetMarshalFormatSettings
    // assigns into this same object.
    static TFormatSettings settings = TFormatSettings::FromLocale(QLocale::system());
    return settings;
}

const QDateTime& ZeroDateTime()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

// Day, month, hour, minute and second sections that also accept one digit.
QString Lenient(QString format)
{
    // The lookarounds match only runs of exactly two letters, so "ddd" and "MMMM" stay, while
    // "dd.MM.yyyy" becomes "d.M.yyyy" and accepts "5.3.2024".
    static const QRegularExpression twoDigits(
        QStringLiteral("(?<![dMHhms])(dd|MM|HH|hh|mm|ss)(?![dMHhms])"));
    QString result;
    qsizetype last = 0;
    auto it = twoDigits.globalMatch(format);
    while (it.hasNext()) {
        const auto m = it.next();
        result += format.mid(last, m.capturedStart() - last);
        result += m.captured().left(1);
        last = m.capturedEnd();
    }
    result += format.mid(last);
    return result;
}

std::optional<QDateTime> ParseDateTime(const QString& text, const TFormatSettings& fs)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The first valid result wins: the strict date with each time format, then that date alone,
    // then the same again with the lenient date. E.g. "05.03.2024 14:30" fails "HH:mm:ss" but
    // matches "HH:mm".
    for (const QString& date : {fs.ShortDateFormat, Lenient(fs.ShortDateFormat)}) {
        for (const QString& time : {fs.LongTimeFormat, fs.ShortTimeFormat,
                                    Lenient(fs.LongTimeFormat), Lenient(fs.ShortTimeFormat)}) {
            const QDateTime dt = fs.Locale.toDateTime(t, date + QLatin1Char(' ') + time);
            if (dt.isValid())
                return dt;
        }
        // A text with no time part gives midnight.
        const QDate d = fs.Locale.toDate(t, date);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return std::nullopt;
}

QString SetToText(const TValue& v)
{
    // A member is listed when all its bits are set: with A=1, B=2, C=4, mask 5 gives "A,C", and
    // mask 0 gives "".
    const qint64 mask = v.Data.value<qint64>();
    QStringList names;
    for (const auto& m : v.Type.Members) {
        if ((mask & m.Value) == m.Value)
            names << m.Name;
    }
    return names.join(QLatin1Char(','));
}

qint64 TextToSet(const QString& text, const TFieldType& type)
{
    QString t = text.trimmed();
    // Brackets are optional, so "[A, c]" gives 5. One unknown name makes the whole result 0, not a
    // partial mask.
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty())
        return 0;
    qint64 mask = 0;
    for (const QString& part : t.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        bool found = false;
        for (const auto& m : type.Members) {
            if (m.Name.compare(name, Qt::CaseInsensitive) == 0) {
                mask |= m.Value;
                found = true;
                break;
            }
        }
        if (!found)
            return 0;
    }
    return mask;
}

} // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale)
{
    TFormatSettings fs;
    fs.Locale = locale;
    const QString point = locale.decimalPoint();
    fs.DecimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    fs.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    fs.LongTimeFormat = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = WithoutTimeZone(locale.timeFormat(QLocale::ShortFormat));
    fs.TimeSeparator = SeparatorAfterHours(fs.LongTimeFormat);
    return fs;
}

const TFormatSettings& MarshalFormatSettings()
{
    return Settings();
}

void SetMarshalFormatSettings(const TFormatSettings& settings)
{
    Settings() = settings;
}

bool TryTextToInt64(const QString& text, qint64& value)
{
    // The pattern alone decides the form (no blanks, no separators). toLongLong then only rejects
    // values beyond qint64, e.g. "9223372036854775808".
    static const QRegularExpression re(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

bool TryTextToFloat(const QString& text, double& value, QChar decimalSeparator)
{
    const QString t = text.trimmed();
    // The separator is escaped because it goes into a pattern, where '.' would otherwise match any
    // character.
    const QString sep = QRegularExpression::escape(QString(decimalSeparator));
    const QRegularExpression re(
        QStringLiteral("\\A[+-]?([0-9]+(%1[0-9]*)?|%1[0-9]+)([eE][+-]?[0-9]+)?\\z").arg(sep));
    if (!re.match(t).hasMatch())
        return false;
    QString c = t;
    // The text is normalised to '.' and parsed in the C locale, e.g. "1,5" becomes 1.5. The
    // isfinite test keeps "1E400" from coming back as infinity.
    c.replace(decimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(c, &ok);
    if (ok && std::isfinite(v))
        value = v;
    return ok && std::isfinite(v);
}

bool TryTextToBool(const QString& text, bool& value)
{
    double number = 0;
    // Numbers are tried first, so "2" is true and "1"/"0" are settled here; only the words
    // True/False reach the checks below.
    if (TryTextToFloat(text, number, MarshalFormatSettings().DecimalSeparator)) {
        value = number != 0;
        return true;
    }
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
        text == QLatin1String("1")) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
        text == QLatin1String("0")) {
        value = false;
        return true;
    }
    return false;
}

QString FloatToText(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Up to 15 significant digits, e.g. 0.1 gives "0.1" and 1e20 gives "1e+20".
    QString s = QString::number(value, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // "1.5e-07" -> "1.5E-7"
        const QString mantissa = s.left(e);
        // toInt drops the '+' and the leading zeros: "+20" gives 20 and "-07" gives -7, so the
        // result is "1E20".
        const int exponent = s.mid(e + 1).toInt();
        s = mantissa + QLatin1Char('E') + QString::number(exponent);
    }
    s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

TRttiType::TRttiType(QString name, QVector<TRttiField> fields, const TRttiType* base,
                     TAdjust toBase)
    : FName(std::move(name)), FFields(std::move(fields)), FBase(base), FToBase(toBase)
{}

QVector<TRttiField> TRttiType::GetFields() const
{
    QVector<TRttiField> result = FFields;
    if (!FBase)
        return result;
    const TAdjust toBase = FToBase;
    // The fields are copied on every call. Each inherited accessor first turns the derived pointer
    // into its base subobject through toBase, and the recursion adds one such wrapper per level of
    // base.
    for (TRttiField f : FBase->GetFields()) {
        auto get = f.Get;
        auto set = f.Set;
        f.Get = [get, toBase](const void* obj) {
            return get(toBase ? toBase(const_cast<void*>(obj)) : obj);
        };
        f.Set = [set, toBase](void* obj, const QVariant& data) {
            set(toBase ? toBase(obj) : obj, data);
        };
        result.append(std::move(f));
    }
    return result;
}

QDateTime DateTimeZero()
{
    return ZeroDateTime();
}

QString ValueToString(const TValue& V)
{
    const TFormatSettings& fs = MarshalFormatSettings();
    switch (V.Type.Kind) {
    case TTypeKind::Integer:
    case TTypeKind::Int64:
        return QString::number(V.Data.value<qint64>());
    case TTypeKind::Char:
        // A null QChar gives an empty text, not a NUL character.
        return V.Data.value<QChar>().isNull() ? QString() : QString(V.Data.value<QChar>());
    case TTypeKind::String:
        return V.Data.toString();
    case TTypeKind::Boolean:
        // Booleans are written "1"/"0", not BoolToText's "True"/"False"; TryTextToBool reads both.
        return V.Data.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TTypeKind::Enumeration: {
        const qint64 v = V.Data.value<qint64>();
        for (const auto& m : V.Type.Members) {
            if (m.Value == v)
                return m.Name;
        }
        // A value naming no member gives an empty text.
        return {};
    }
    case TTypeKind::DateTime:
    case TTypeKind::Date: {
        // The time is left out at midnight: under the default formats 05.03.2024 00:00 gives
        // "05.03.2024", and 14:30 gives "05.03.2024 14:30:00".
        const QDateTime dt = V.Type.Kind == TTypeKind::Date
                                 ? QDateTime(V.Data.toDate(), QTime(0, 0))
                                 : V.Data.toDateTime();
        if (!dt.isValid())
            return {};
        QString s = fs.Locale.toString(dt.date(), fs.ShortDateFormat);
        if (dt.time() != QTime(0, 0))
            s += QLatin1Char(' ') + fs.Locale.toString(dt.time(), fs.LongTimeFormat);
        return s;
    }
    case TTypeKind::Float:
        return FloatToText(V.Data.toDouble(), fs.DecimalSeparator);
    case TTypeKind::Set:
        return SetToText(V);
    case TTypeKind::Variant:
        return V.Data.value<QVariant>().toString();
    default:
        return {};
    }
}

TValue StringToValue(const QString& Text, const TFieldType& Type)
{
    TValue v;
    v.Type = Type;
    const TFormatSettings& fs = MarshalFormatSettings();
    switch (Type.Kind) {
    case TTypeKind::Integer:
    case TTypeKind::Int64: {
        qint64 n = 0;
        if (!TryTextToInt64(Text, n) ||
            (Type.Kind == TTypeKind::Integer &&
             (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())))
            n = 0;
        v.Data = QVariant::fromValue(n);
        break;
    }
    case TTypeKind::Char:
        v.Data = QVariant::fromValue(Text.isEmpty() ? QChar() : Text.at(0));
        break;
    case TTypeKind::String:
        v.Data = Text;
        break;
    case TTypeKind::Boolean: {
        bool b = false;
        if (!TryTextToBool(Text, b))
            b = false;
        v.Data = b;
        break;
    }
    case TTypeKind::Enumeration:
        // When no name matches, Data stays invalid, and the enumeration branch of SetData then
        // leaves the field unchanged.
        for (const auto& m : Type.Members) {
            if (m.Name.compare(Text, Qt::CaseInsensitive) == 0) {
                v.Data = QVariant::fromValue(m.Value);
                break;
            }
        }
        break;
    case TTypeKind::DateTime:
        v.Data = StrToDateTimeEx(Text);
        break;
    case TTypeKind::Date:
        v.Data = StrToDateTimeEx(Text).date();
        break;
    case TTypeKind::Float: {
        // Both "," and "." read as the decimal separator.
        QString t = Text;
        // Both marks become the locale separator, e.g. with ',' the text "1.5" becomes "1,5".
        // "1.234,5" becomes "1,234,5", which fails and gives 0.
        if (fs.DecimalSeparator != QLatin1Char(','))
            t.replace(QLatin1Char(','), fs.DecimalSeparator);
        if (fs.DecimalSeparator != QLatin1Char('.'))
            t.replace(QLatin1Char('.'), fs.DecimalSeparator);
        double d = 0;
        if (!TryTextToFloat(t, d, fs.DecimalSeparator))
            d = 0;
        v.Data = d;
        break;
    }
    case TTypeKind::Set:
        v.Data = QVariant::fromValue(TextToSet(Text, Type));
        break;
    case TTypeKind::Variant:
        v.Data = QVariant::fromValue(QVariant(Text));
        break;
    default:
        break;
    }
    return v;
}

TValue StringToFieldValue(const QString& Text, const TRttiField& Field)
{
    return StringToValue(Text, Field.Type);
}

QDateTime StrToDateTimeEx(const QString& Text)
{
    // The fallback is DateTimeZero, so a caller cannot tell unparsable text from "30.12.1899".
    if (const auto dt = ParseDateTime(Text, MarshalFormatSettings()))
        return *dt;
    return ZeroDateTime();
}

void Marshal(const void* Obj, const TRttiType* TypeInfo, const OnFieldMarshalProc& Proc)
{
    ORVEL_ASSERT(Obj != nullptr, QStringLiteral("Not assigned Marshal.Obj"));
    ORVEL_ASSERT(TypeInfo != nullptr, QStringLiteral("Not assigned Marshal.TypeInfo"));
    ORVEL_ASSERT(bool(Proc), QStringLiteral("Not assigned Marshal.OnFieldMarshalProc"));
    for (const TRttiField& f : TypeInfo->GetFields()) {
        if (f.Visibility != TMemberVisibility::Public &&
            f.Visibility != TMemberVisibility::Published)
            continue;
        // Fields of the kinds Record, Class and DynArray are skipped. A field of kind Other is
        // still reported, with an empty text.
        if (f.Type.Kind == TTypeKind::Record || f.Type.Kind == TTypeKind::Class ||
            f.Type.Kind == TTypeKind::DynArray)
            continue;
        Proc(f.Name, ValueToString(TValue{f.Type, f.Get(Obj)}));
    }
}

void UnMarshal(void* Obj, const TRttiType* TypeInfo, const OnFieldUnMarshalProc& Proc)
{
    ORVEL_ASSERT(Obj != nullptr, QStringLiteral("Not assigned UnMarshal.Obj"));
    ORVEL_ASSERT(TypeInfo != nullptr, QStringLiteral("Not assigned UnMarshal.TypeInfo"));
    ORVEL_ASSERT(bool(Proc), QStringLiteral("Not assigned UnMarshal.OnFieldUnMarshalProc"));
    for (const TRttiField& f : TypeInfo->GetFields()) {
        // No visibility filter and no DynArray skip: a container field the callback answers for
        // gets invalid Data, and SetData then resets it to F{}.
        if (f.Type.Kind == TTypeKind::Record || f.Type.Kind == TTypeKind::Class)
            continue;
        QString text;
        // When Proc returns false the field is untouched. Otherwise the text is converted, so an
        // empty answer for an Integer field sets 0.
        if (Proc(f.Name, text))
            f.Set(Obj, StringToFieldValue(text, f).Data);
    }
}
