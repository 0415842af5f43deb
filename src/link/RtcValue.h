#pragma once

// The values that travel in the back office's remote calls: parameters,
// results, exceptions. Value semantics (implicitly shared, copy on write), so a
// value can be handed to another thread or stored by copy.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringView>

#include <utility>

class QDebug;

// One type per wire tag; the tag is given beside each.
enum class TRtcValueType
{
    Null,       // X
    Boolean,    // B
    Integer,    // I  (32-bit signed)
    Cardinal,   // K  (32-bit unsigned)
    LargeInt,   // L  (64-bit signed)
    Float,      // F
    Currency,   // C  (fixed point, four decimals)
    DateTime,   // D  (wall-clock time, no zone)
    String,     // S  (8-bit, Windows-1252 on the wire)
    Text,       // T  (UTF-8 on the wire)
    WideString, // W  (UTF-16LE on the wire)
    Exception,  // E
    ByteStream, // BS
    ByteArray,  // BA
    Record,     // RE
    Array,      // AR
    Function,   // FC
};

// The wire tag of a type ("X", "BS", ...).
const char* RtcTypeTag(TRtcValueType type);

class TRtcRecord;
class TRtcValueData;

class TRtcValue
{
public:
    // A null value (X).
    TRtcValue();
    TRtcValue(const TRtcValue&);
    TRtcValue(TRtcValue&&) noexcept;
    TRtcValue& operator=(const TRtcValue&);
    TRtcValue& operator=(TRtcValue&&) noexcept;
    ~TRtcValue();

    static TRtcValue fromBoolean(bool v);
    static TRtcValue fromInteger(qint32 v);
    static TRtcValue fromCardinal(quint32 v);
    static TRtcValue fromLargeInt(qint64 v);
    static TRtcValue fromFloat(double v);
    // Currency in ten-thousandths (12.5 is 125000), the wire's own precision.
    static TRtcValue fromCurrency(qint64 tenThousandths);
    static TRtcValue fromDateTime(const QDateTime& v);
    // S: meant for ASCII (versions, GUIDs). Characters the 8-bit set lacks
    // become "?" on the wire; use fromText for any other text.
    static TRtcValue fromString(const QString& v);
    static TRtcValue fromText(const QString& v);
    static TRtcValue fromWideString(const QString& v);
    static TRtcValue fromByteStream(const QByteArray& v);
    static TRtcValue fromByteArray(const QByteArray& v);
    // An exception; a nonzero code is written as the "#code:" prefix. Attached
    // data (if not null) travels after the message.
    static TRtcValue fromException(const QString& message, int code = 0,
                                   const TRtcValue& data = TRtcValue());
    // An exception from its whole text as on the wire ("#-32601:...").
    static TRtcValue fromExceptionText(const QString& text, const TRtcValue& data = TRtcValue());
    static TRtcValue fromRecord(const TRtcRecord& v);
    static TRtcValue fromArray(const QList<TRtcValue>& v);
    static TRtcValue fromFunction(const QString& name, const TRtcRecord& params);

    TRtcValueType type() const;
    bool isNull() const { return type() == TRtcValueType::Null; }
    bool isString() const; // S, T or W
    bool isBytes() const;  // BS or BA
    bool isNumber() const; // I, K, L, F or C
    bool isException() const { return type() == TRtcValueType::Exception; }
    bool isRecord() const { return type() == TRtcValueType::Record; }
    bool isArray() const { return type() == TRtcValueType::Array; }
    bool isFunction() const { return type() == TRtcValueType::Function; }

    // Conversions. They never throw; a value that does not convert gives the
    // empty result and *ok = false (ok may be null).
    //
    // asBoolean: B; numbers != 0; strings: empty, "0", "F", "N", "FALSE",
    //   "NO" (any case) are false, anything else true.
    bool asBoolean(bool* ok = nullptr) const;
    // asInteger: integers, Boolean, Float/Currency truncated (clamped),
    //   strings holding a decimal integer.
    qint64 asInteger(bool* ok = nullptr) const;
    double asFloat(bool* ok = nullptr) const;
    // Ten-thousandths, as fromCurrency.
    qint64 asCurrency(bool* ok = nullptr) const;
    QDateTime asDateTime(bool* ok = nullptr) const;
    // asString: S/T/W text; BS/BA decoded as UTF-8; numbers and dates as
    //   their wire text; Boolean "True"/"False"; an exception's whole text.
    QString asString(bool* ok = nullptr) const;
    // asBytes: BS/BA raw; S as its 8-bit bytes; T and W as UTF-8.
    QByteArray asBytes(bool* ok = nullptr) const;

    // Exceptions. Text is the whole message as on the wire; Code is the
    // number of a leading "#code:" (0 when none); Message is the text
    // without that prefix, for display.
    QString exceptionText() const;
    int exceptionCode() const;
    QString exceptionMessage() const;
    // Attached data, null when none.
    const TRtcValue& exceptionData() const;

    // Records: an empty record when this is not a record.
    const TRtcRecord& asRecord() const;
    // Makes this value an empty record and returns it for filling.
    TRtcRecord& newRecord();
    // Mutable record; a value that is not a record becomes an empty one.
    TRtcRecord& record();

    // Arrays: empty when this is not an array.
    const QList<TRtcValue>& asArray() const;
    QList<TRtcValue>& newArray();
    QList<TRtcValue>& array();

    // Function calls: empty name / record when this is not a call.
    QString functionName() const;
    const TRtcRecord& functionParams() const;
    // Makes this value a call of name with no parameters and returns them.
    TRtcRecord& newFunction(const QString& name);
    // Mutable parameters; a value that is not a call becomes a call named "".
    TRtcRecord& params();

    // Shortcut for records and calls: the field (parameter), null when absent.
    const TRtcValue& field(QStringView name) const;

    // Readable multi-line dump (type tags, names, byte counts, a preview of
    // long byte data); for logs and the simulator, not for parsing.
    QString dump(int indent = 0) const;

    // Deep comparison, including the type (an S "1" is not a T "1").
    friend bool operator==(const TRtcValue& a, const TRtcValue& b);
    friend bool operator!=(const TRtcValue& a, const TRtcValue& b) { return !(a == b); }

private:
    friend class TRtcValueData;
    explicit TRtcValue(TRtcValueData* d);
    QSharedDataPointer<TRtcValueData> d;
};

// Ordered fields, names matched case-insensitively and kept as written.
class TRtcRecord
{
public:
    using Field = std::pair<QString, TRtcValue>;

    int count() const { return int(m_fields.size()); }
    bool isEmpty() const { return m_fields.isEmpty(); }
    const QString& fieldName(int i) const { return m_fields.at(i).first; }
    const TRtcValue& fieldValue(int i) const { return m_fields.at(i).second; }
    TRtcValue& fieldValue(int i) { return m_fields[i].second; }
    const QList<Field>& fields() const { return m_fields; }

    // -1 when absent.
    int indexOf(QStringView name) const;
    bool contains(QStringView name) const { return indexOf(name) >= 0; }
    // The field's value, null when absent.
    const TRtcValue& value(QStringView name) const;
    // Replaces the field in place (keeping its first spelling) or appends it.
    TRtcRecord& set(const QString& name, const TRtcValue& value);
    // The field, appended as null when absent.
    TRtcValue& operator[](const QString& name);
    bool remove(QStringView name);
    void clear() { m_fields.clear(); }

    friend bool operator==(const TRtcRecord& a, const TRtcRecord& b);
    friend bool operator!=(const TRtcRecord& a, const TRtcRecord& b) { return !(a == b); }

private:
    QList<Field> m_fields;
};

QDebug operator<<(QDebug dbg, const TRtcValue& v);

// Windows-1252 text of the S form: bytes -> text (the five unassigned bytes
// keep their own code) and text -> bytes (U+0000..U+00FF as is, the table's
// other characters by the table, anything else "?").
QString RtcFromWin1252(const QByteArray& bytes);
QByteArray RtcToWin1252(QStringView text);

Q_DECLARE_METATYPE(TRtcValue)
Q_DECLARE_METATYPE(TRtcRecord)
