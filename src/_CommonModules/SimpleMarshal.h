#pragma once

// Turns the fields of an object into name/text pairs and back.
//
// C++ has no run-time field information, so a type that wants marshalling
// describes its fields once in a field table (TRttiType, built with
// TRttiTypeBuilder<T>): name, visibility, kind and accessors. Marshal reports
// public and published fields; UnMarshal offers every field, private ones too.

#include <QDate>
#include <QDateTime>
#include <QFlags>
#include <QLocale>
#include <QMetaEnum>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <limits>
#include <stdexcept>
#include <type_traits>

// Number and date formats of the user's locale. Format strings use
// QDateTime's notation.
struct TFormatSettings
{
    QLocale Locale = QLocale::c();
    QChar DecimalSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    QString ShortTimeFormat = QStringLiteral("HH:mm");

    static TFormatSettings FromLocale(const QLocale& locale);
};

// The unit's settings: a copy of the system locale taken at first use.
const TFormatSettings& MarshalFormatSettings();
// Replaces the unit's settings (tests pin a locale with it). Not thread-safe.
void SetMarshalFormatSettings(const TFormatSettings& settings);

// Text conversions shared with the options store.
// Optional sign and decimal digits only.
bool TryTextToInt64(const QString& text, qint64& value);
// A number with the given decimal separator: blanks around it, optional sign,
// digits with one separator, optional exponent; no thousands separators.
bool TryTextToFloat(const QString& text, double& value, QChar decimalSeparator);
// A number that is not 0 is True; else "True"/"1" and "False"/"0", any case.
bool TryTextToBool(const QString& text, bool& value);
// The shortest general form with at most 15 significant digits ("1,5", "1E20").
QString FloatToText(double value, QChar decimalSeparator);
// Stored Boolean texts.
inline QString BoolToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

enum class TTypeKind
{
    Other,
    Integer,
    Int64,
    Char,
    String,
    Boolean,
    Enumeration,
    Float,
    DateTime,
    Date,
    Set,
    Variant,
    Record,
    Class,
    DynArray
};

enum class TMemberVisibility
{
    Private,
    Protected,
    Public,
    Published
};

// A field's type as the conversions need it.
struct TFieldType
{
    struct TMember
    {
        QString Name;
        qint64 Value;
    };

    TTypeKind Kind = TTypeKind::Other;
    // Enumeration: its values; set: its single-bit members, in declared order.
    QVector<TMember> Members;
};

// A typed value. Data holds: int or qint64 (Integer, Int64), QChar, QString,
// bool, qint64 (Enumeration value, Set mask), double, QDateTime, QDate, QVariant.
// An invalid Data is the empty value.
struct TValue
{
    TFieldType Type;
    QVariant Data;

    bool IsEmpty() const { return !Data.isValid(); }
};

struct TRttiField
{
    QString Name;
    TMemberVisibility Visibility = TMemberVisibility::Public;
    TFieldType Type;
    std::function<QVariant(const void* obj)> Get;
    // The empty value sets the type's zero value; an enumeration keeps its
    // value when the text named none of its values.
    std::function<void(void* obj, const QVariant& data)> Set;
};

// A type's field table. Fields are listed own fields first, then inherited.
class TRttiType
{
public:
    using TAdjust = void* (*)(void*);

    TRttiType(QString name, QVector<TRttiField> fields, const TRttiType* base = nullptr,
              TAdjust toBase = nullptr);

    const QString& Name() const { return FName; }
    const TRttiType* BaseType() const { return FBase; }
    QVector<TRttiField> GetFields() const;

private:
    QString FName;
    QVector<TRttiField> FFields;
    const TRttiType* FBase;
    TAdjust FToBase;
};

// 30.12.1899 00:00, the date-time zero.
QDateTime DateTimeZero();

QString ValueToString(const TValue& V);
TValue StringToValue(const QString& Text, const TFieldType& Type);
TValue StringToFieldValue(const QString& Text, const TRttiField& Field);
// The unit's settings first; a text nothing parses gives DateTimeZero().
QDateTime StrToDateTimeEx(const QString& Text);

using OnFieldMarshalProc = std::function<void(const QString& Name, const QString& Value)>;
using OnFieldUnMarshalProc = std::function<bool(const QString& Name, QString& Value)>;

// Missing arguments are programming errors and fail an assertion
// (EAssertionFailed "Not assigned Marshal.Obj (SimpleMarshal.cpp, line n)",
// ...) before any field is touched.
void Marshal(const void* Obj, const TRttiType* TypeInfo, const OnFieldMarshalProc& Proc);
void UnMarshal(void* Obj, const TRttiType* TypeInfo, const OnFieldUnMarshalProc& Proc);

namespace SimpleMarshalDetail {
template <class T> const void* MostDerived(const T* obj)
{
    if constexpr (std::is_polymorphic_v<T>)
        return dynamic_cast<const void*>(obj);
    else
        return obj;
}
} // namespace SimpleMarshalDetail

// Object forms: the type information is the object's own, from its
// ClassTypeInfo() (virtual in a class hierarchy).
template <class T> void Marshal(const T* Obj, const OnFieldMarshalProc& Proc)
{
    Marshal(Obj ? SimpleMarshalDetail::MostDerived(Obj) : nullptr,
            Obj ? Obj->ClassTypeInfo() : nullptr, Proc);
}

template <class T> void UnMarshal(T* Obj, const OnFieldUnMarshalProc& Proc)
{
    UnMarshal(Obj ? const_cast<void*>(SimpleMarshalDetail::MostDerived(Obj)) : nullptr,
              Obj ? Obj->ClassTypeInfo() : nullptr, Proc);
}

namespace SimpleMarshalDetail {

template <class T> struct IsQFlags : std::false_type
{};
template <class E> struct IsQFlags<QFlags<E>> : std::true_type
{
    using Enum = E;
};

template <class T, class = void> struct IsContainer : std::false_type
{};
template <class T>
struct IsContainer<T, std::void_t<typename T::value_type, decltype(std::declval<T&>().begin()),
                                  decltype(std::declval<T&>().end())>> : std::true_type
{};

template <class E> QVector<TFieldType::TMember> EnumMembers(bool singleBitsOnly)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    QVector<TFieldType::TMember> members;
    for (int i = 0; i < meta.keyCount(); ++i) {
        const qint64 v = meta.value(i);
        if (singleBitsOnly && (v == 0 || (v & (v - 1)) != 0))
            continue;
        members.append({QString::fromLatin1(meta.key(i)), v});
    }
    return members;
}

template <class F> TFieldType FieldTypeOf()
{
    TFieldType t;
    if constexpr (std::is_same_v<F, bool>) {
        t.Kind = TTypeKind::Boolean;
    } else if constexpr (std::is_same_v<F, QChar>) {
        t.Kind = TTypeKind::Char;
    } else if constexpr (std::is_same_v<F, QString>) {
        t.Kind = TTypeKind::String;
    } else if constexpr (std::is_integral_v<F>) {
        t.Kind = sizeof(F) > 4 || (std::is_unsigned_v<F> && sizeof(F) == 4) ? TTypeKind::Int64
                                                                            : TTypeKind::Integer;
    } else if constexpr (std::is_floating_point_v<F>) {
        t.Kind = TTypeKind::Float;
    } else if constexpr (std::is_same_v<F, QDateTime>) {
        t.Kind = TTypeKind::DateTime;
    } else if constexpr (std::is_same_v<F, QDate>) {
        t.Kind = TTypeKind::Date;
    } else if constexpr (std::is_enum_v<F>) {
        t.Kind = TTypeKind::Enumeration;
        t.Members = EnumMembers<F>(false);
    } else if constexpr (IsQFlags<F>::value) {
        t.Kind = TTypeKind::Set;
        t.Members = EnumMembers<F>(true);
    } else if constexpr (std::is_same_v<F, QVariant>) {
        t.Kind = TTypeKind::Variant;
    } else if constexpr (std::is_pointer_v<F>) {
        t.Kind = std::is_class_v<std::remove_pointer_t<F>> ? TTypeKind::Class : TTypeKind::Other;
    } else if constexpr (IsContainer<F>::value) {
        t.Kind = TTypeKind::DynArray;
    } else if constexpr (std::is_class_v<F>) {
        t.Kind = TTypeKind::Record;
    }
    return t;
}

template <class F> QVariant GetData(const F& v)
{
    if constexpr (std::is_same_v<F, bool> || std::is_same_v<F, QChar> ||
                  std::is_same_v<F, QString> || std::is_same_v<F, QDateTime> ||
                  std::is_same_v<F, QDate> || std::is_same_v<F, QVariant>) {
        return QVariant::fromValue(v);
    } else if constexpr (std::is_integral_v<F>) {
        return QVariant::fromValue(static_cast<qint64>(v));
    } else if constexpr (std::is_floating_point_v<F>) {
        return QVariant::fromValue(static_cast<double>(v));
    } else if constexpr (std::is_enum_v<F>) {
        return QVariant::fromValue(static_cast<qint64>(v));
    } else if constexpr (IsQFlags<F>::value) {
        return QVariant::fromValue(static_cast<qint64>(v.toInt()));
    } else {
        return {};
    }
}

template <class F> void SetData(F& field, const QVariant& data)
{
    if constexpr (std::is_same_v<F, bool> || std::is_same_v<F, QChar> ||
                  std::is_same_v<F, QString> || std::is_same_v<F, QDateTime> ||
                  std::is_same_v<F, QDate>) {
        field = data.isValid() ? data.value<F>() : F{};
    } else if constexpr (std::is_same_v<F, QVariant>) {
        field = data;
    } else if constexpr (std::is_integral_v<F>) {
        const qint64 v = data.isValid() ? data.value<qint64>() : 0;
        const bool fits = std::is_unsigned_v<F>
                              ? v >= 0 && static_cast<quint64>(v) <= std::numeric_limits<F>::max()
                              : v >= static_cast<qint64>(std::numeric_limits<F>::min()) &&
                                    v <= static_cast<qint64>(std::numeric_limits<F>::max());
        field = fits ? static_cast<F>(v) : F{};
    } else if constexpr (std::is_floating_point_v<F>) {
        field = data.isValid() ? static_cast<F>(data.toDouble()) : F{};
    } else if constexpr (std::is_enum_v<F>) {
        if (data.isValid())
            field = static_cast<F>(data.value<qint64>());
    } else if constexpr (IsQFlags<F>::value) {
        field = F::fromInt(data.isValid() ? static_cast<int>(data.value<qint64>()) : 0);
    } else if constexpr (std::is_default_constructible_v<F> && std::is_copy_assignable_v<F>) {
        field = F{};
    }
}

} // namespace SimpleMarshalDetail

// Builds the field table of C:
//   static const TRttiType type = TRttiTypeBuilder<TSettings>("TSettings")
//       .Field("Count", &TSettings::Count)
//       .Field("FSecret", &TSettings::FSecret, TMemberVisibility::Private)
//       .Build();
template <class C> class TRttiTypeBuilder
{
public:
    explicit TRttiTypeBuilder(QString name) : FName(std::move(name)) {}

    template <class B> TRttiTypeBuilder& Inherits(const TRttiType& baseType)
    {
        static_assert(std::is_base_of_v<B, C>);
        FBase = &baseType;
        FToBase = [](void* p) -> void* { return static_cast<B*>(static_cast<C*>(p)); };
        return *this;
    }

    template <class F>
    TRttiTypeBuilder& Field(const QString& name, F C::*member,
                            TMemberVisibility visibility = TMemberVisibility::Public)
    {
        TRttiField f;
        f.Name = name;
        f.Visibility = visibility;
        f.Type = SimpleMarshalDetail::FieldTypeOf<F>();
        f.Get = [member](const void* obj) {
            return SimpleMarshalDetail::GetData<F>(static_cast<const C*>(obj)->*member);
        };
        f.Set = [member](void* obj, const QVariant& data) {
            SimpleMarshalDetail::SetData<F>(static_cast<C*>(obj)->*member, data);
        };
        FFields.append(std::move(f));
        return *this;
    }

    TRttiType Build() const { return TRttiType(FName, FFields, FBase, FToBase); }

private:
    QString FName;
    QVector<TRttiField> FFields;
    const TRttiType* FBase = nullptr;
    TRttiType::TAdjust FToBase = nullptr;
};
