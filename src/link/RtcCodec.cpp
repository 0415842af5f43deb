/*
 * Encodes values into the server's text body format and decodes answers back, under limits on
 * nesting depth and value count. Every value is a type tag, "=" and a payload. Short payloads run
 * to the next ";", long ones carry a decimal length and quoted bytes, and records, arrays and
 * function calls write a member count followed by their members. TEncoder appends to a caller's
 * buffer and stops at the first error. TDecoder walks a view of the body with one position,
 * keeping only the first error and its byte offset. The public functions wrap both, and the
 * request and answer helpers add compression around them.
 */
#include "RtcCodec.h"

#include <cmath>
#include <limits>

namespace {

// Prefix of every decoding error that RtcDecode and RtcDecodeAll report.
const QString kBadFormat = QStringLiteral("Неверный формат данных сервера: ");

// Between an exception's message and its attached data.
constexpr char kExceptionDataMarker[] = "\r\n\r\n--=:eRr.dAtA:=--\r\n\r\n";

// A null error pointer means the caller does not want the text.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// ---------------------------------------------------------------- encoding

class TEncoder
{
public:
    // out is appended to and never cleared; maxDepth is compared against the depth passed to
    // value.
    TEncoder(QByteArray& out, int maxDepth) : m_out(out), m_maxDepth(maxDepth) {}

    bool value(const TRtcValue& v, int depth);
    // Set on failure only; the failing step writes it and every caller returns false at once.
    QString error;

private:
    // The payload is written as is up to ";", e.g. tag "I" with "42" gives I=42;. The text must
    // not contain ";", since the decoder ends it at the first one.
    void shortForm(const char* tag, const QByteArray& text)
    {
        m_out += tag;
        m_out += '=';
        m_out += text;
        m_out += ';';
    }
    void longForm(const char* tag, QByteArrayView data);
    void longForm(const char* tag, QByteArrayView head, QByteArrayView tail);
    void name(const QString& name);
    bool record(const TRtcRecord& r, int depth);

    QByteArray& m_out;
    int m_maxDepth;
};

void TEncoder::longForm(const char* tag, QByteArrayView data)
{
    longForm(tag, data, QByteArrayView());
}

// The payload in two pieces, so that an exception's data need not be copied.
void TEncoder::longForm(const char* tag, QByteArrayView head, QByteArrayView tail)
{
    // The combined length is written before the quoted bytes: "abc" under tag "S" gives S=3"abc";.
    // An empty payload gives just S=;, which the decoder reads as empty.
    m_out += tag;
    m_out += '=';
    const qsizetype len = head.size() + tail.size();
    if (len) {
        m_out += QByteArray::number(len);
        m_out += '"';
        m_out += head;
        m_out += tail;
        m_out += '"';
    }
    m_out += ';';
}

// Plain names end at ":". A name that itself contains ":" gets a length prefix so the decoder need
// not search for its end: "a:b" becomes :3"a:b":, and an empty name is written as "::".
void TEncoder::name(const QString& name)
{
    const QByteArray n = name.toUtf8();
    if (n.isEmpty()) {
        m_out += "::";
    } else if (n.contains(':')) {
        m_out += ':';
        m_out += QByteArray::number(n.size());
        m_out += '"';
        m_out += n;
        m_out += "\":";
    } else {
        m_out += n;
        m_out += ':';
    }
}

// The count comes first, then each field as a name followed by its value; field values are checked
// against the depth the record itself was given.
bool TEncoder::record(const TRtcRecord& r, int depth)
{
    shortForm("RE", QByteArray::number(r.count()));
    for (const auto& [n, v] : r.fields()) {
        name(n);
        if (!value(v, depth))
            return false;
    }
    return true;
}

// Zero, false and empty are written with an empty payload.
QByteArray numberText(const TRtcValue& v)
{
    return v.asString().toLatin1();
}

bool TEncoder::value(const TRtcValue& v, int depth)
{
    // depth counts the levels entered: a top-level value is 0, and each record, array, function
    // parameter list or exception data adds one.
    if (depth > m_maxDepth) {
        error = QStringLiteral("Слишком глубокая вложенность значений (более %1)").arg(m_maxDepth);
        return false;
    }
    const char* tag = RtcTypeTag(v.type());
    switch (v.type()) {
    case TRtcValueType::Null:
        shortForm(tag, QByteArray());
        return true;
    case TRtcValueType::Boolean:
        shortForm(tag, v.asBoolean() ? "T" : "");
        return true;
    case TRtcValueType::Integer:
    case TRtcValueType::Cardinal:
    case TRtcValueType::LargeInt:
    case TRtcValueType::Currency: {
        const QByteArray text = numberText(v);
        // The decoder reads an empty payload of these types back as zero.
        shortForm(tag, text == "0" ? QByteArray() : text);
        return true;
    }
    case TRtcValueType::Float:
        // Negative zero also compares equal to 0 and is written empty; the decoder reads empty
        // back as 0.
        shortForm(tag, v.asFloat() == 0 ? QByteArray() : numberText(v));
        return true;
    case TRtcValueType::DateTime: {
        const QDateTime dt = v.asDateTime();
        // The zero date built here and any invalid date are written as an empty payload, which
        // parseDateTime reads back as that same zero date.
        const bool zero = dt.date() == QDate(1899, 12, 30) && dt.time() == QTime(0, 0);
        shortForm(tag, zero || !dt.date().isValid() ? QByteArray() : numberText(v));
        return true;
    }
    case TRtcValueType::String:
        longForm(tag, RtcToWin1252(v.asString()));
        return true;
    case TRtcValueType::Text:
        longForm(tag, v.asString().toUtf8());
        return true;
    case TRtcValueType::WideString: {
        const QString s = v.asString();
        // Two bytes per UTF-16 unit, low byte first: U+0041 becomes 41 00.
        QByteArray b(s.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s.at(i).unicode();
            b[2 * i] = char(u & 0xFF);
            b[2 * i + 1] = char(u >> 8);
        }
        longForm(tag, b);
        return true;
    }
    case TRtcValueType::ByteStream:
    case TRtcValueType::ByteArray:
        longForm(tag, v.asBytes());
        return true;
    case TRtcValueType::Exception: {
        const QByteArray text = v.exceptionText().toUtf8();
        // Without attached data only the text is written, so it decodes back as a plain message.
        if (v.exceptionData().isNull()) {
            longForm(tag, text);
            return true;
        }
        QByteArray data;
        // The data is encoded separately one level deeper, then written after the text and the
        // marker inside the same long payload; the decoder splits at the first marker.
        TEncoder inner(data, m_maxDepth);
        if (!inner.value(v.exceptionData(), depth + 1)) {
            error = inner.error;
            return false;
        }
        longForm(tag, text + kExceptionDataMarker, data);
        return true;
    }
    case TRtcValueType::Record:
        return record(v.asRecord(), depth + 1);
    case TRtcValueType::Array: {
        const auto& a = v.asArray();
        // The element count comes first; the decoder needs it to know how many values follow.
        shortForm(tag, QByteArray::number(a.size()));
        for (const TRtcValue& item : a)
            if (!value(item, depth + 1))
                return false;
        return true;
    }
    case TRtcValueType::Function: {
        const QByteArray n = v.functionName().toUtf8();
        // A function name is a short payload ended by ";", so a ";" inside it could not be read
        // back.
        if (n.contains(';')) {
            error =
                QStringLiteral("Имя функции не может содержать \";\": %1").arg(v.functionName());
            return false;
        }
        shortForm(tag, n);
        // The parameter record follows the name directly; the decoder requires "RE=" right after
        // it.
        return record(v.functionParams(), depth + 1);
    }
    }
    return true;
}

// ---------------------------------------------------------------- decoding

QString fromUtf16Le(QByteArrayView data)
{
    // Bytes are paired low byte first. The string length is size/2, so the loop fills it exactly
    // for even input, and value refuses odd sizes before calling this.
    QString s(data.size() / 2, Qt::Uninitialized);
    QChar* out = s.data();
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        *out++ = QChar(char16_t(uchar(data[i]) | (uchar(data[i + 1]) << 8)));
    return s;
}

// One enumerator per tag text in readTag's table; value and scalar decide what each one yields.
enum class TTag
{
    X,
    B,
    I,
    K,
    L,
    F,
    C,
    D,
    S,
    T,
    W,
    E,
    BS,
    BA,
    RE,
    AR,
    FC
};

class TDecoder
{
public:
    // buf is only viewed, so the body must outlive the decoder; positions in errors are offsets
    // into it.
    TDecoder(QByteArrayView buf, const TRtcDecodeLimits& limits) : m_buf(buf), m_limits(limits) {}

    bool value(TRtcValue& out, int depth);
    bool atEnd() const { return m_pos >= m_buf.size(); }
    qsizetype pos() const { return m_pos; }
    QString error;

private:
    // Only the first failure is kept, so an outer step that fails after an inner one does not hide
    // the real cause.
    bool fail(const QString& what, qsizetype at)
    {
        if (error.isEmpty())
            error = QStringLiteral("%1 (байт %2)").arg(what).arg(at);
        return false;
    }
    bool fail(const QString& what) { return fail(what, m_pos); }
    bool readTag(TTag& tag);
    bool readShort(QByteArrayView& text);
    bool readLong(QByteArrayView& data);
    bool readName(QString& name);
    bool readCount(QByteArrayView text, qsizetype& count);
    bool readRecord(TRtcRecord& r, int depth);
    bool scalar(TTag tag, QByteArrayView text, TRtcValue& out, qsizetype at);
    bool exception(QByteArrayView payload, TRtcValue& out, int depth, qsizetype at);
    // Counts every value read, including a function's parameter record, against maxValues for the
    // whole body, so a body of many tiny members is refused early.
    bool countValue()
    {
        if (++m_values > m_limits.maxValues)
            return fail(
                QStringLiteral("слишком много значений (более %1)").arg(m_limits.maxValues));
        return true;
    }

    QByteArrayView m_buf;
    TRtcDecodeLimits m_limits;
    qsizetype m_pos = 0;
    qsizetype m_values = 0;
};

bool TDecoder::readTag(TTag& tag)
{
    const qsizetype start = m_pos;
    const qsizetype rest = m_buf.size() - m_pos;
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    qsizetype len = 0;
    // A tag is one or two capital letters followed by "="; e.g. "RE=2;" gives len 2, and the
    // position moves past the "=".
    if (rest >= 2 && upper(m_buf[m_pos]) && m_buf[m_pos + 1] == '=')
        len = 1;
    else if (rest >= 3 && upper(m_buf[m_pos]) && upper(m_buf[m_pos + 1]) && m_buf[m_pos + 2] == '=')
        len = 2;
    else if (rest < 3 && !m_buf.sliced(m_pos).contains('='))
        return fail(QStringLiteral("данные оборваны на метке типа"));
    else
        return fail(QStringLiteral("нет метки типа (заглавные буквы и \"=\")"));
    static const struct
    {
        const char* text;
        TTag tag;
    } kTags[] = {{"X", TTag::X},   {"B", TTag::B},   {"I", TTag::I},   {"K", TTag::K},
                 {"L", TTag::L},   {"F", TTag::F},   {"C", TTag::C},   {"D", TTag::D},
                 {"S", TTag::S},   {"T", TTag::T},   {"W", TTag::W},   {"E", TTag::E},
                 {"BS", TTag::BS}, {"BA", TTag::BA}, {"RE", TTag::RE}, {"AR", TTag::AR},
                 {"FC", TTag::FC}};
    const QByteArrayView text = m_buf.sliced(m_pos, len);
    for (const auto& t : kTags) {
        if (text == QByteArrayView(t.text)) {
            tag = t.tag;
            m_pos += len + 1;
            return true;
        }
    }
    return fail(QStringLiteral("неизвестный тип \"%1\"").arg(QString::fromLatin1(text)), start);
}

bool TDecoder::readShort(QByteArrayView& text)
{
    // Short payloads have no escaping: they end at the first ";" after the tag.
    const qsizetype end = m_buf.indexOf(';', m_pos);
    if (end < 0)
        return fail(QStringLiteral("нет \";\" в конце значения"));
    text = m_buf.sliced(m_pos, end - m_pos);
    m_pos = end + 1;
    return true;
}

// A decimal length, no sign; a length beyond what is left is refused before
// anything is allocated.
static bool parseLength(QByteArrayView digits, qsizetype limit, qsizetype& len)
{
    // At most 18 digits keeps v * 10 + 9 inside qint64. A negative limit, which arises when too
    // few bytes remain, refuses every length.
    if (digits.isEmpty() || digits.size() > 18)
        return false;
    qint64 v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > limit)
        return false;
    len = qsizetype(v);
    return true;
}

bool TDecoder::readLong(QByteArrayView& data)
{
    if (m_pos >= m_buf.size())
        return fail(QStringLiteral("данные оборваны"));
    // An immediate ";" is the empty form the encoder writes for a zero-length payload.
    if (m_buf[m_pos] == ';') {
        data = QByteArrayView();
        ++m_pos;
        return true;
    }
    const qsizetype start = m_pos;
    qsizetype q = m_pos;
    while (q < m_buf.size() && m_buf[q] >= '0' && m_buf[q] <= '9')
        ++q;
    if (q >= m_buf.size())
        return fail(QStringLiteral("данные оборваны на длине"), start);
    if (m_buf[q] != '"' || q == start)
        return fail(QStringLiteral("неверная длина"), start);
    const qsizetype afterQuote = q + 1;
    qsizetype len = 0;
    // The payload must be followed by '"' and ';' inside the body.
    if (!parseLength(m_buf.sliced(start, q - start), m_buf.size() - afterQuote - 2, len))
        return fail(QStringLiteral("длина больше оставшихся данных"), start);
    // The limit is the bytes after the quote minus 2, so both closing bytes lie inside the body.
    // Tracing S=3"abc"; (9 bytes): the digits start at 2 and the quote is at 3, so afterQuote is 4
    // and the limit is 9 - 4 - 2 = 3. Bytes 7 and 8 are the closing quote and ";", and the
    // position moves to 9.
    if (m_buf[afterQuote + len] != '"' || m_buf[afterQuote + len + 1] != ';')
        return fail(QStringLiteral("длина не совпадает с данными"), afterQuote + len);
    data = m_buf.sliced(afterQuote, len);
    m_pos = afterQuote + len + 2;
    return true;
}

bool TDecoder::readName(QString& name)
{
    const qsizetype rest = m_buf.size() - m_pos;
    // "::" is the encoder's empty name; it is tested before the long form because both start with
    // ":".
    if (rest >= 2 && m_buf[m_pos] == ':' && m_buf[m_pos + 1] == ':') {
        name.clear();
        m_pos += 2;
        return true;
    }
    if (rest >= 1 && m_buf[m_pos] == ':') {
        const qsizetype start = m_pos;
        // Only the first 20 bytes after the colon are searched for the quote, which bounds the
        // digits read as a length.
        const qsizetype scan = qMin<qsizetype>(rest - 1, 20);
        const qsizetype q = m_buf.sliced(m_pos + 1, scan).indexOf('"');
        if (q < 0)
            return fail(QStringLiteral("неверное длинное имя поля"), start);
        const qsizetype afterQuote = m_pos + 1 + q + 1;
        qsizetype len = 0;
        if (!parseLength(m_buf.sliced(m_pos + 1, q), m_buf.size() - afterQuote - 2, len))
            return fail(QStringLiteral("неверная длина имени поля"), start);
        if (m_buf[afterQuote + len] != '"' || m_buf[afterQuote + len + 1] != ':')
            return fail(QStringLiteral("длина имени поля не совпадает"), afterQuote + len);
        name = QString::fromUtf8(m_buf.sliced(afterQuote, len));
        m_pos = afterQuote + len + 2;
        return true;
    }
    // A plain name runs to the next ":"; the encoder never writes a plain name containing ":".
    const qsizetype end = m_buf.indexOf(':', m_pos);
    if (end < 0)
        return fail(QStringLiteral("нет \":\" после имени поля"));
    name = QString::fromUtf8(m_buf.sliced(m_pos, end - m_pos));
    m_pos = end + 1;
    return true;
}

// A member count; every member takes at least three bytes ("X=;"), so a count
// the rest of the body cannot hold is refused before anything is reserved.
bool TDecoder::readCount(QByteArrayView text, qsizetype& count)
{
    if (text.isEmpty()) {
        count = 0;
        return true;
    }
    // With 30 bytes left, at most 10 members are accepted.
    if (!parseLength(text, (m_buf.size() - m_pos) / 3, count))
        return fail(QStringLiteral("неверное число элементов \"%1\"")
                        .arg(QString::fromLatin1(text.first(qMin<qsizetype>(text.size(), 20)))));
    return true;
}

bool TDecoder::readRecord(TRtcRecord& r, int depth)
{
    QByteArrayView text;
    if (!readShort(text))
        return false;
    qsizetype n = 0;
    if (!readCount(text, n))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        QString name;
        TRtcValue v;
        if (!readName(name) || !value(v, depth + 1))
            return false;
        // A repeated name (in any case) replaces the earlier value.
        r.set(name, v);
    }
    return true;
}

static bool parseInt(QByteArrayView text, bool allowSign, qint64 min, qint64 max, qint64& out)
{
    // An empty payload is the encoder's zero.
    if (text.isEmpty()) {
        out = 0;
        return true;
    }
    bool neg = false;
    qsizetype i = 0;
    if (allowSign && text[0] == '-') {
        neg = true;
        i = 1;
    }
    // A lone "-" or more than 19 digits is refused; with 19 digits at most, the loop cannot
    // overflow quint64.
    if (i >= text.size() || text.size() - i > 19)
        return false;
    quint64 v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + quint64(c - '0');
        // Stopping just above 2^63 leaves room for the magnitude of the lowest qint64.
        if (v > quint64(std::numeric_limits<qint64>::max()) + 1)
            return false;
    }
    if (neg) {
        // The negative bound is the magnitude of min. For qint32, -(min + 1) + 1 = 2147483648, so
        // "-2147483648" passes and "-2147483649" fails.
        if (v > quint64(-(min + 1)) + 1)
            return false;
        // 2^63 cannot be negated as a qint64, so it maps straight to the minimum.
        out = v == quint64(std::numeric_limits<qint64>::max()) + 1
                  ? std::numeric_limits<qint64>::min()
                  : -qint64(v);
        return true;
    }
    if (v > quint64(max))
        return false;
    out = qint64(v);
    return true;
}

// Fixed point with four decimals; more decimals are rounded half away from zero.
static bool parseCurrency(QByteArrayView text, qint64& out)
{
    if (text.isEmpty()) {
        out = 0;
        return true;
    }
    const qsizetype dot = text.indexOf('.');
    const QByteArrayView whole = dot < 0 ? text : text.first(dot);
    const QByteArrayView frac = dot < 0 ? QByteArrayView() : text.sliced(dot + 1);
    const bool neg = whole.startsWith('-');
    qint64 w = 0;
    const QByteArrayView wholeDigits = neg ? whole.sliced(1) : whole;
    if (wholeDigits.isEmpty() && frac.isEmpty())
        return false;
    // The whole part is capped at max / 10000 so that scaling by 10000 below cannot overflow.
    if (!wholeDigits.isEmpty() &&
        !parseInt(wholeDigits, false, 0, std::numeric_limits<qint64>::max() / 10000, w))
        return false;
    // "5." is refused, while ".5" and "-.5" are accepted with a whole part of zero.
    if (dot >= 0 && frac.isEmpty())
        return false;
    qint64 f = 0;
    for (qsizetype i = 0; i < frac.size(); ++i) {
        const char c = frac[i];
        if (c < '0' || c > '9')
            return false;
        // Four digits are kept and only the fifth decides the rounding: "12.34567" gives f = 3456
        // + 1 = 3457, so the result is 123457.
        if (i < 4)
            f = f * 10 + (c - '0');
        else if (i == 4 && c >= '5')
            f += 1;
    }
    // Short fractions are scaled up: "1.5" gives f = 5000 and 15000 in all.
    for (qsizetype i = frac.size(); i < 4; ++i)
        f *= 10;
    // Rounding may carry past the largest value; the negative side has one more.
    const quint64 m = quint64(w) * 10000 + quint64(f);
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (neg ? 1 : 0);
    if (m > limit)
        return false;
    // Negating in unsigned arithmetic lets a magnitude of 2^63 become the lowest qint64.
    out = neg ? qint64(quint64(0) - m) : qint64(m);
    return true;
}

static bool parseFloat(QByteArrayView text, double& out)
{
    if (text.isEmpty()) {
        out = 0;
        return true;
    }
    // Upper-casing makes NaN, Inf and the exponent letter case-insensitive.
    const QByteArray upper = text.toByteArray().toUpper();
    if (upper == "NAN") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (upper == "INF" || upper == "+INF" || upper == "-INF") {
        out = upper.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
        return true;
    }
    // sign? digits [. digits] [E sign? digits]: nothing else (no spaces, no hex).
    qsizetype i = 0;
    const qsizetype n = upper.size();
    auto digits = [&]() {
        const qsizetype s = i;
        while (i < n && upper[i] >= '0' && upper[i] <= '9')
            ++i;
        return i - s;
    };
    if (i < n && (upper[i] == '-' || upper[i] == '+'))
        ++i;
    qsizetype mant = digits();
    if (i < n && upper[i] == '.') {
        ++i;
        mant += digits();
    }
    // At least one digit is needed on either side of the point: ".5" passes, while "." and "E5" do
    // not.
    if (mant == 0)
        return false;
    if (i < n && upper[i] == 'E') {
        ++i;
        if (i < n && (upper[i] == '-' || upper[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    out = upper.toDouble(&ok);
    // An exponent out of range is refused rather than read as infinity.
    return ok && !std::isinf(out);
}

// Y-M-D [H:M[:S[.ms]]], no zero padding required.
static bool parseDateTime(QByteArrayView text, QDateTime& out)
{
    if (text.isEmpty()) {
        // Empty is the encoder's zero date.
        out = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        return true;
    }
    const QString s = QString::fromLatin1(text);
    const QStringList parts = s.split(u' ');
    if (parts.size() > 2)
        return false;
    const QStringList ymd = parts[0].split(u'-');
    if (ymd.size() != 3)
        return false;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Year, month and day allow up to five characters and no "+". A leading "-" reaches toInt,
        // and values out of range then fail QDate::isValid.
        if (ymd[i].isEmpty() || ymd[i].size() > 5 || ymd[i].startsWith(u'+'))
            return false;
        v[i] = ymd[i].toInt(&ok);
        if (!ok)
            return false;
    }
    const QDate date(v[0], v[1], v[2]);
    if (!date.isValid())
        return false;
    QTime time(0, 0);
    if (parts.size() == 2) {
        const QStringList hms = parts[1].split(u':');
        if (hms.size() < 2 || hms.size() > 3)
            return false;
        int t[4] = {0, 0, 0, 0};
        for (int i = 0; i < hms.size(); ++i) {
            QString piece = hms[i];
            if (i == 2) {
                const qsizetype dot = piece.indexOf(u'.');
                if (dot >= 0) {
                    // The fraction is read as a whole number of milliseconds, so ".5" is 5 ms, not
                    // 500.
                    const QString ms = piece.mid(dot + 1);
                    bool ok = false;
                    if (ms.isEmpty() || ms.size() > 3 || ms.startsWith(u'+') || ms.startsWith(u'-'))
                        return false;
                    t[3] = ms.toInt(&ok);
                    if (!ok)
                        return false;
                    piece.truncate(dot);
                }
            }
            bool ok = false;
            // Hour, minute and second are one or two unsigned digits; QTime then refuses values
            // such as hour 24 or minute 60.
            if (piece.isEmpty() || piece.size() > 2 || piece.startsWith(u'+') ||
                piece.startsWith(u'-'))
                return false;
            t[i] = piece.toInt(&ok);
            if (!ok)
                return false;
        }
        time = QTime(t[0], t[1], t[2], t[3]);
        if (!time.isValid())
            return false;
    }
    out = QDateTime(date, time);
    return true;
}

bool TDecoder::scalar(TTag tag, QByteArrayView text, TRtcValue& out, qsizetype at)
{
    // Only the first 40 bytes are quoted in any error message.
    const QString shown = QString::fromLatin1(text.first(qMin<qsizetype>(text.size(), 40)));
    switch (tag) {
    case TTag::X:
        if (!text.isEmpty())
            return fail(QStringLiteral("пустое значение с данными"), at);
        out = TRtcValue();
        return true;
    case TTag::B: {
        // Compared after upper-casing, so "no" and "False" are false too; anything else, including
        // the encoder's "T", is true.
        const QByteArray u = text.toByteArray().toUpper();
        out = TRtcValue::fromBoolean(
            !(u.isEmpty() || u == "0" || u == "F" || u == "N" || u == "FALSE" || u == "NO"));
        return true;
    }
    case TTag::I: {
        qint64 v = 0;
        if (!parseInt(text, true, std::numeric_limits<qint32>::min(),
                      std::numeric_limits<qint32>::max(), v))
            return fail(QStringLiteral("неверное целое \"%1\"").arg(shown), at);
        out = TRtcValue::fromInteger(qint32(v));
        return true;
    }
    case TTag::K: {
        qint64 v = 0;
        // No sign is allowed, and the bound 4294967295 fits the qint64 result.
        if (!parseInt(text, false, 0, std::numeric_limits<quint32>::max(), v))
            return fail(QStringLiteral("неверное целое без знака \"%1\"").arg(shown), at);
        out = TRtcValue::fromCardinal(quint32(v));
        return true;
    }
    case TTag::L: {
        qint64 v = 0;
        if (!parseInt(text, true, std::numeric_limits<qint64>::min(),
                      std::numeric_limits<qint64>::max(), v))
            return fail(QStringLiteral("неверное длинное целое \"%1\"").arg(shown), at);
        out = TRtcValue::fromLargeInt(v);
        return true;
    }
    case TTag::F: {
        double v = 0;
        if (!parseFloat(text, v))
            return fail(QStringLiteral("неверное число \"%1\"").arg(shown), at);
        out = TRtcValue::fromFloat(v);
        return true;
    }
    case TTag::C: {
        qint64 v = 0;
        if (!parseCurrency(text, v))
            return fail(QStringLiteral("неверная денежная сумма \"%1\"").arg(shown), at);
        out = TRtcValue::fromCurrency(v);
        return true;
    }
    case TTag::D: {
        QDateTime v;
        if (!parseDateTime(text, v))
            return fail(QStringLiteral("неверная дата \"%1\"").arg(shown), at);
        out = TRtcValue::fromDateTime(v);
        return true;
    }
    // Tags that have their own branch in value never reach here.
    default:
        return fail(QStringLiteral("внутренняя ошибка разбора"), at);
    }
}

bool TDecoder::exception(QByteArrayView payload, TRtcValue& out, int depth, qsizetype at)
{
    // Only the first marker counts; without one, the whole payload is the message.
    const qsizetype marker = payload.indexOf(QByteArrayView(kExceptionDataMarker));
    if (marker < 0) {
        out = TRtcValue::fromExceptionText(QString::fromUtf8(payload));
        return true;
    }
    // The attached data sits one level deeper, like a record's members.
    if (depth + 1 > m_limits.maxDepth)
        return fail(
            QStringLiteral("слишком глубокая вложенность (более %1)").arg(m_limits.maxDepth), at);
    // The attached data is one whole value, read with the same bounds.
    const QByteArrayView dataBytes =
        payload.sliced(marker + qsizetype(sizeof(kExceptionDataMarker) - 1));
    TDecoder inner(dataBytes, m_limits);
    // The inner decoder starts from this count and hands it back, so maxValues covers the attached
    // data as well.
    inner.m_values = m_values;
    TRtcValue data;
    // The data must fill the rest of the payload exactly. Offsets in the inner decoder's error are
    // relative to the start of the data.
    if (!inner.value(data, depth + 1) || !inner.atEnd()) {
        if (inner.error.isEmpty())
            inner.fail(QStringLiteral("лишние байты после значения"));
        return fail(QStringLiteral("данные исключения: ") + inner.error, at);
    }
    m_values = inner.m_values;
    out = TRtcValue::fromExceptionText(QString::fromUtf8(payload.first(marker)), data);
    return true;
}

bool TDecoder::value(TRtcValue& out, int depth)
{
    if (depth > m_limits.maxDepth)
        return fail(
            QStringLiteral("слишком глубокая вложенность (более %1)").arg(m_limits.maxDepth));
    if (!countValue())
        return false;
    // Errors about the value as a whole point at its tag.
    const qsizetype at = m_pos;
    TTag tag;
    if (!readTag(tag))
        return false;
    switch (tag) {
    case TTag::S:
    case TTag::T:
    case TTag::W:
    case TTag::E:
    case TTag::BS:
    case TTag::BA: {
        QByteArrayView data;
        if (!readLong(data))
            return false;
        switch (tag) {
        case TTag::S:
            out = TRtcValue::fromString(RtcFromWin1252(data.toByteArray()));
            break;
        case TTag::T:
            out = TRtcValue::fromText(QString::fromUtf8(data));
            break;
        case TTag::W:
            if (data.size() % 2)
                return fail(QStringLiteral("нечётная длина строки UTF-16"), at);
            out = TRtcValue::fromWideString(fromUtf16Le(data));
            break;
        case TTag::E:
            return exception(data, out, depth, at);
        case TTag::BS:
            out = TRtcValue::fromByteStream(data.toByteArray());
            break;
        default:
            out = TRtcValue::fromByteArray(data.toByteArray());
            break;
        }
        return true;
    }
    case TTag::RE: {
        TRtcValue v;
        // readRecord gets this depth and reads the fields one level deeper.
        if (!readRecord(v.newRecord(), depth))
            return false;
        out = v;
        return true;
    }
    case TTag::AR: {
        QByteArrayView text;
        qsizetype n = 0;
        if (!readShort(text) || !readCount(text, n))
            return false;
        TRtcValue v;
        QList<TRtcValue>& items = v.newArray();
        // readCount has already bounded n by the bytes left, so this reservation stays
        // proportional to the body.
        items.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            TRtcValue item;
            if (!value(item, depth + 1))
                return false;
            items.append(item);
        }
        out = v;
        return true;
    }
    case TTag::FC: {
        QByteArrayView name;
        if (!readShort(name))
            return false;
        // The parameters must be a record written right after the name; its tag is skipped here,
        // and readRecord starts at the count.
        if (m_pos + 3 > m_buf.size() || m_buf.sliced(m_pos, 3) != QByteArrayView("RE="))
            return fail(QStringLiteral("после имени функции нет параметров"));
        // The parameter record does not pass through value, so its depth check and value count are
        // done here by hand.
        if (depth + 1 > m_limits.maxDepth)
            return fail(
                QStringLiteral("слишком глубокая вложенность (более %1)").arg(m_limits.maxDepth));
        if (!countValue())
            return false;
        m_pos += 3;
        TRtcValue v;
        if (!readRecord(v.newFunction(QString::fromUtf8(name)), depth + 1))
            return false;
        out = v;
        return true;
    }
    default: {
        QByteArrayView text;
        if (!readShort(text))
            return false;
        return scalar(tag, text, out, at);
    }
    }
}

} // namespace

// Returns an empty array on failure. A successful encoding always holds at least a tag, so empty
// means failure.
QByteArray RtcEncode(const TRtcValue& value, QString* error, int maxDepth)
{
    QByteArray out;
    TEncoder enc(out, maxDepth);
    if (!enc.value(value, 0)) {
        setError(error, enc.error);
        return QByteArray();
    }
    return out;
}

bool RtcDecode(QByteArrayView body, TRtcValue& value, QString* error,
               const TRtcDecodeLimits& limits)
{
    // An empty body is refused here with its own message instead of a truncation error.
    if (body.isEmpty()) {
        setError(error, QStringLiteral("Пустой ответ сервера"));
        return false;
    }
    TDecoder dec(body, limits);
    TRtcValue v;
    if (!dec.value(v, 0)) {
        setError(error, kBadFormat + dec.error);
        return false;
    }
    // Exactly one value must fill the body; trailing bytes are an error.
    if (!dec.atEnd()) {
        setError(error,
                 kBadFormat +
                     QStringLiteral("лишние данные после значения (байт %1)").arg(dec.pos()));
        return false;
    }
    value = v;
    return true;
}

bool RtcDecodeAll(QByteArrayView body, QList<TRtcValue>& values, QString* error,
                  const TRtcDecodeLimits& limits)
{
    // Reads consecutive top-level values until the body ends, so an empty body yields an empty
    // list and true. values is replaced only on success, and one decoder means the value count
    // limit spans all of the values.
    TDecoder dec(body, limits);
    QList<TRtcValue> result;
    while (!dec.atEnd()) {
        TRtcValue v;
        if (!dec.value(v, 0)) {
            setError(error, kBadFormat + dec.error);
            return false;
        }
        result.append(v);
    }
    values = result;
    return true;
}

QByteArray RtcBuildRequest(const TRtcValue& call, TRtcCompressLevel level, QString* error)
{
    const QByteArray plain = RtcEncode(call, error);
    // An encoding failure passes the empty array straight through, leaving the error that
    // RtcEncode set.
    return plain.isEmpty() ? plain : RtcCompressBody(plain, level);
}

bool RtcParseAnswer(const QByteArray& body, TRtcValue& result, QString* error,
                    const TRtcDecodeLimits& limits)
{
    QByteArray plain;
    // The body is uncompressed before decoding; if that fails, false is returned with the error
    // RtcUncompressBody gave.
    if (!RtcUncompressBody(body, plain, error))
        return false;
    return RtcDecode(plain, result, error, limits);
}
