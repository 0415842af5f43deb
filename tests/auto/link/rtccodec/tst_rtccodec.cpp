/*
 * Tests the RTC wire codec: RtcEncode and RtcDecode for single values, RtcDecodeAll for
 * back-to-back values, RtcParseAnswer for server answers and RtcBuildRequest for requests. Each
 * value is an upper-case tag and '=', followed either by short text up to ';' or by a byte length,
 * a quoted payload of exactly that many bytes and '";'. Records list name:value pairs after
 * RE=count;, arrays list values after AR=count;, and a call is FC=name; followed by its parameter
 * record. The helpers build values and wire bytes, and the data-driven tests pin exact encodings,
 * accepted variants, rejected input with its error texts, and the depth and count limits.
 */
#include "RtcCodec.h"

#include <QtTest>

// Lets QCOMPARE print values.
char* toString(const TRtcValue& v)
{
    // QTest frees the returned string with delete[], so it must come from qstrdup.
    return qstrdup(v.dump().toUtf8().constData());
}

namespace {

// Bytes of a literal, embedded zero bytes included.
template <qsizetype N> QByteArray bytes(const char (&s)[N])
{
    // N - 1 drops the literal's terminating zero while keeping any zeros inside it, which the
    // binary payloads need.
    return QByteArray(s, N - 1);
}

// Fields are set in list order, which is also the order the encoder writes them, as the worked
// examples show.
TRtcRecord rec(std::initializer_list<std::pair<QString, TRtcValue>> fields)
{
    TRtcRecord r;
    for (const auto& [n, v] : fields)
        r.set(n, v);
    return r;
}

TRtcValue call(const QString& name, std::initializer_list<std::pair<QString, TRtcValue>> fields)
{
    return TRtcValue::fromFunction(name, rec(fields));
}

TRtcValue record(std::initializer_list<std::pair<QString, TRtcValue>> fields)
{
    return TRtcValue::fromRecord(rec(fields));
}

TRtcValue str(const char* s)
{
    return TRtcValue::fromString(QString::fromUtf8(s));
}

const QByteArray kJson = bytes(R"({"LocalOptions":"3"})");

// A long payload as the encoder must write it.
QByteArray longForm(const QByteArray& tag, const QByteArray& payload)
{
    // For tag "E" and payload "denied" this gives E=6"denied";, where the length is the payload's
    // byte count.
    return tag + '=' + QByteArray::number(payload.size()) + '"' + payload + "\";";
}

QString decodeError(const QByteArray& body)
{
    // Starts from a known value, so a decoder that fails but still writes into its output is
    // caught.
    TRtcValue v = str("untouched");
    QString error;
    // Returns the error text only for a clean failure; otherwise it returns one of two marker
    // texts that the callers check for.
    if (RtcDecode(body, v, &error))
        return QStringLiteral("accepted as ") + v.dump();
    if (v != str("untouched"))
        return QStringLiteral("value changed on failure");
    return error;
}

} // namespace

class tst_RtcCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExamples_data();
    void workedExamples();
    void answerVariants_data();
    void answerVariants();
    void emptyAndZeroForms_data();
    void emptyAndZeroForms();
    void canonicalEncoding_data();
    void canonicalEncoding();
    void fieldNames_data();
    void fieldNames();
    void exceptions_data();
    void exceptions();
    void booleanWords_data();
    void booleanWords();
    void roundTrip_data();
    void roundTrip();
    void batches();
    void malformed_data();
    void malformed();
    void errorTexts_data();
    void errorTexts();
    void everyTruncationRejected();
    void limits();
    void encoderRefusals();
};

void tst_RtcCodec::workedExamples_data()
{
    QTest::addColumn<TRtcValue>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("size");

    // 43 bytes: FC=OrvelConnectSign; is 20, RE=1; adds 5, and VersionApp:S=1"0"; adds 18.
    QTest::newRow("(a) OrvelConnectSign")
        << call("OrvelConnectSign", {{"VersionApp", str("0")}})
        << bytes("FC=OrvelConnectSign;RE=1;VersionApp:S=1\"0\";") << 43;
    // 68 bytes. The 20-byte JSON is sent as a byte stream with its quotes unescaped, since the
    // length, not a quote, marks where the payload ends.
    QTest::newRow("(b) accepted record")
        << record(
               {{"ServerParamsNG", TRtcValue::fromByteStream(kJson)}, {"ClientGUID", str("ABC")}})
        << bytes("RE=2;ServerParamsNG:BS=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:S=3\"ABC\";")
        << 68;
    // E=, the length 6, the quoted "denied" and ';' make 12 bytes.
    QTest::newRow("(c) exception")
        << TRtcValue::fromException(QStringLiteral("denied")) << bytes("E=6\"denied\";") << 12;
    QTest::newRow("(d) OrvelFile BA")
        << call("OrvelFile", {{"IsTest", TRtcValue::fromBoolean(true)},
                              {"file", TRtcValue::fromByteArray(bytes("\x01\x02\x03"))}})
        << bytes("FC=OrvelFile;RE=2;IsTest:B=T;file:BA=3\"\x01\x02\x03\";") << 44;
    QTest::newRow("(d) OrvelFile BS")
        << call("OrvelFile", {{"IsTest", TRtcValue::fromBoolean(true)},
                              {"file", TRtcValue::fromByteStream(bytes("\x01\x02\x03"))}})
        << bytes("FC=OrvelFile;RE=2;IsTest:B=T;file:BS=3\"\x01\x02\x03\";") << 44;
    // False is written as an empty short form, one byte shorter than B=T;, giving 43 instead of
    // 44.
    QTest::newRow("(d) IsTest false")
        << call("OrvelFile", {{"IsTest", TRtcValue::fromBoolean(false)},
                              {"file", TRtcValue::fromByteStream(bytes("\x01\x02\x03"))}})
        << bytes("FC=OrvelFile;RE=2;IsTest:B=;file:BS=3\"\x01\x02\x03\";") << 43;
}

void tst_RtcCodec::workedExamples()
{
    QFETCH(TRtcValue, value);
    QFETCH(QByteArray, wire);
    QFETCH(int, size);

    QString error;
    const QByteArray encoded = RtcEncode(value, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(encoded, wire);
    QCOMPARE(encoded.size(), size);

    TRtcValue decoded;
    QVERIFY2(RtcDecode(wire, decoded, &error), qPrintable(error));
    // Each worked example must also decode back to an equal value.
    QCOMPARE(decoded, value);
}

void tst_RtcCodec::answerVariants_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("serverParams");

    QTest::newRow("as sent")
        << bytes("RE=2;ServerParamsNG:BS=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:S=3\"ABC\";")
        << kJson;
    QTest::newRow("byte array")
        << bytes("RE=2;ServerParamsNG:BA=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:S=3\"ABC\";")
        << kJson;
    QTest::newRow("guid as text")
        << bytes("RE=2;ServerParamsNG:BS=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:T=3\"ABC\";")
        << kJson;
    // W uses two bytes per character, low byte first, so "ABC" takes 6 bytes.
    QTest::newRow("guid as wide string")
        << bytes(
               "RE=2;ServerParamsNG:BS=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:W=6\"A\0B\0C\0\";")
        << kJson;
    QTest::newRow("params as string")
        << bytes("RE=2;ServerParamsNG:S=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:S=3\"ABC\";")
        << kJson;
    QTest::newRow("params as text")
        << bytes("RE=2;ServerParamsNG:T=20\"{\"LocalOptions\":\"3\"}\";ClientGUID:S=3\"ABC\";")
        << kJson;
    QTest::newRow("params null") << bytes("RE=2;ServerParamsNG:X=;ClientGUID:S=3\"ABC\";")
                                 << QByteArray();
    QTest::newRow("params missing") << bytes("RE=1;ClientGUID:S=3\"ABC\";") << QByteArray();
    QTest::newRow("other order")
        << bytes("RE=2;ClientGUID:S=3\"ABC\";ServerParamsNG:BS=20\"{\"LocalOptions\":\"3\"}\";")
        << kJson;
    QTest::newRow("other case")
        << bytes("RE=2;SERVERPARAMSNG:BS=20\"{\"LocalOptions\":\"3\"}\";clientguid:S=3\"ABC\";")
        << kJson;
}

void tst_RtcCodec::answerVariants()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, serverParams);

    TRtcValue v;
    QString error;
    // RtcParseAnswer accepts the parameters as BS, BA, S or T and the id as S, T or W. It accepts
    // fields in any order and names in any letter case, and a null or missing ServerParamsNG gives
    // empty bytes.
    QVERIFY2(RtcParseAnswer(wire, v, &error), qPrintable(error));
    QVERIFY(v.isRecord());
    QCOMPARE(v.field(u"ServerParamsNG").asBytes(), serverParams);
    QCOMPARE(v.field(u"ClientGUID").asString(), QStringLiteral("ABC"));
    QVERIFY(!v.isException());
}

void tst_RtcCodec::emptyAndZeroForms_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<TRtcValue>("value");

    // The short empty form and an explicit zero length decode to the same empty value.
    QTest::newRow("S=;") << bytes("S=;") << TRtcValue::fromString(QString());
    QTest::newRow("S=0\"\";") << bytes("S=0\"\";") << TRtcValue::fromString(QString());
    QTest::newRow("T=;") << bytes("T=;") << TRtcValue::fromText(QString());
    QTest::newRow("W=;") << bytes("W=;") << TRtcValue::fromWideString(QString());
    QTest::newRow("E=;") << bytes("E=;") << TRtcValue::fromException(QString());
    QTest::newRow("BS=;") << bytes("BS=;") << TRtcValue::fromByteStream(QByteArray());
    QTest::newRow("BS=0\"\";") << bytes("BS=0\"\";") << TRtcValue::fromByteStream(QByteArray());
    QTest::newRow("BA=;") << bytes("BA=;") << TRtcValue::fromByteArray(QByteArray());
    QTest::newRow("RE=0;") << bytes("RE=0;") << TRtcValue::fromRecord(TRtcRecord());
    // An empty count reads as zero entries, just like RE=0;.
    QTest::newRow("RE=;") << bytes("RE=;") << TRtcValue::fromRecord(TRtcRecord());
    QTest::newRow("AR=0;") << bytes("AR=0;") << TRtcValue::fromArray({});
    QTest::newRow("AR=;") << bytes("AR=;") << TRtcValue::fromArray({});
    QTest::newRow("FC=Ping;RE=0;")
        << bytes("FC=Ping;RE=0;") << TRtcValue::fromFunction("Ping", TRtcRecord());
    QTest::newRow("FC=Ping;RE=;") << bytes("FC=Ping;RE=;")
                                  << TRtcValue::fromFunction("Ping", TRtcRecord());
    QTest::newRow("X=;") << bytes("X=;") << TRtcValue();
    QTest::newRow("B=;") << bytes("B=;") << TRtcValue::fromBoolean(false);
    QTest::newRow("I=;") << bytes("I=;") << TRtcValue::fromInteger(0);
    QTest::newRow("I=0;") << bytes("I=0;") << TRtcValue::fromInteger(0);
    QTest::newRow("K=;") << bytes("K=;") << TRtcValue::fromCardinal(0);
    QTest::newRow("L=;") << bytes("L=;") << TRtcValue::fromLargeInt(0);
    QTest::newRow("F=;") << bytes("F=;") << TRtcValue::fromFloat(0);
    QTest::newRow("F=0.0;") << bytes("F=0.0;") << TRtcValue::fromFloat(0);
    QTest::newRow("C=;") << bytes("C=;") << TRtcValue::fromCurrency(0);
    // The empty date form decodes to midnight on 30 December 1899.
    QTest::newRow("D=;") << bytes("D=;")
                         << TRtcValue::fromDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // Inside an array, short forms with empty text still count as elements: the three entries are
    // 5, 0 and null.
    QTest::newRow("AR=3;I=5;I=;X=;")
        << bytes("AR=3;I=5;I=;X=;")
        << TRtcValue::fromArray({TRtcValue::fromInteger(5), TRtcValue::fromInteger(0), {}});
}

void tst_RtcCodec::emptyAndZeroForms()
{
    QFETCH(QByteArray, wire);
    QFETCH(TRtcValue, value);

    // Preset to another value so the test shows that decoding overwrites the target.
    TRtcValue v = str("before");
    QString error;
    QVERIFY2(RtcDecode(wire, v, &error), qPrintable(error));
    QCOMPARE(v, value);
}

void tst_RtcCodec::canonicalEncoding_data()
{
    QTest::addColumn<TRtcValue>("value");
    QTest::addColumn<QByteArray>("wire");

    // The encoder writes the shortest form: empty strings and zero numbers become tag=;, but empty
    // records and arrays keep an explicit 0 count.
    QTest::newRow("empty S") << TRtcValue::fromString(QString()) << bytes("S=;");
    QTest::newRow("empty BS") << TRtcValue::fromByteStream(QByteArray()) << bytes("BS=;");
    QTest::newRow("empty E") << TRtcValue::fromException(QString()) << bytes("E=;");
    QTest::newRow("empty record") << TRtcValue::fromRecord(TRtcRecord()) << bytes("RE=0;");
    QTest::newRow("empty array") << TRtcValue::fromArray({}) << bytes("AR=0;");
    QTest::newRow("Ping") << TRtcValue::fromFunction("Ping", TRtcRecord())
                          << bytes("FC=Ping;RE=0;");
    QTest::newRow("null") << TRtcValue() << bytes("X=;");
    QTest::newRow("false") << TRtcValue::fromBoolean(false) << bytes("B=;");
    QTest::newRow("true") << TRtcValue::fromBoolean(true) << bytes("B=T;");
    QTest::newRow("I zero") << TRtcValue::fromInteger(0) << bytes("I=;");
    QTest::newRow("I min") << TRtcValue::fromInteger(std::numeric_limits<qint32>::min())
                           << bytes("I=-2147483648;");
    // K covers the full unsigned 32-bit range, up to 4294967295.
    QTest::newRow("K max") << TRtcValue::fromCardinal(4294967295u) << bytes("K=4294967295;");
    QTest::newRow("L min") << TRtcValue::fromLargeInt(std::numeric_limits<qint64>::min())
                           << bytes("L=-9223372036854775808;");
    QTest::newRow("F zero") << TRtcValue::fromFloat(0) << bytes("F=;");
    // Negative zero is written like zero, so its sign cannot come back.
    QTest::newRow("F negative zero") << TRtcValue::fromFloat(-0.0) << bytes("F=;");
    QTest::newRow("F 2.5") << TRtcValue::fromFloat(2.5) << bytes("F=2.5;");
    // Large floats use an upper-case E and a signed exponent.
    QTest::newRow("F 1e300") << TRtcValue::fromFloat(1e300) << bytes("F=1E+300;");
    QTest::newRow("C zero") << TRtcValue::fromCurrency(0) << bytes("C=;");
    // Currency is counted in ten-thousandths: 125000 is 12.5 and -1 is -0.0001, with trailing
    // zeros dropped.
    QTest::newRow("C 12.5") << TRtcValue::fromCurrency(125000) << bytes("C=12.5;");
    QTest::newRow("C -0.0001") << TRtcValue::fromCurrency(-1) << bytes("C=-0.0001;");
    // The qint64 minimum, -9223372036854775808 ten-thousandths, prints as -922337203685477.5808.
    QTest::newRow("C min") << TRtcValue::fromCurrency(std::numeric_limits<qint64>::min())
                           << bytes("C=-922337203685477.5808;");
    // Date parts are not zero-padded, and a midnight time is left out.
    QTest::newRow("D date only") << TRtcValue::fromDateTime(
                                        QDateTime(QDate(2024, 1, 2), QTime(0, 0)))
                                 << bytes("D=2024-1-2;");
    // With a time, the hours, minutes and seconds follow unpadded, with milliseconds after a dot:
    // 6 ms gives .6.
    QTest::newRow("D date and time")
        << TRtcValue::fromDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)))
        << bytes("D=2024-1-2 3:4:5.6;");
    // Lengths count bytes, not characters.
    QTest::newRow("T length 11") << TRtcValue::fromText(QStringLiteral("Zürich €"))
                                 << bytes("T=11\"Z\xC3\xBCrich \xE2\x82\xAC\";");
    // UTF-16 is written low byte first: 8 characters give 16 bytes, with € becoming AC 20. In the
    // T row above, UTF-8 makes the same text 1+2+4+1+3 = 11 bytes.
    QTest::newRow("W length 16") << TRtcValue::fromWideString(QStringLiteral("Zürich €"))
                                 << bytes("W=16\"Z\0\xFC\0r\0i\0"
                                          "c\0h\0 \0\xAC\x20\";");
    // S is encoded in Windows-1252 with one byte per character: é is E9 and € is 80.
    QTest::newRow("S is Windows-1252")
        << TRtcValue::fromString(QStringLiteral("é€")) << bytes("S=2\"\xE9\x80\";");
    // A character outside that code page becomes '?', so this row cannot decode back to the
    // original text.
    QTest::newRow("S outside the code page")
        << TRtcValue::fromString(QStringLiteral("Щ1")) << bytes("S=2\"?1\";");
    // Quotes, semicolons, line breaks and zero bytes inside a payload are copied as they are; only
    // the length says where the payload ends.
    QTest::newRow("payload needs no escaping")
        << TRtcValue::fromByteStream(bytes("a\";\"b\r\n\0")) << bytes("BS=8\"a\";\"b\r\n\0\";");
    // Call and field names are written as UTF-8 bytes.
    QTest::newRow("non-ASCII call and field names")
        << call(QStringLiteral("Проба"), {{QStringLiteral("Поле"), TRtcValue::fromInteger(1)}})
        << QByteArray("FC=" + QStringLiteral("Проба").toUtf8() + ";RE=1;" +
                      QStringLiteral("Поле").toUtf8() + ":I=1;");
}

void tst_RtcCodec::canonicalEncoding()
{
    QFETCH(TRtcValue, value);
    QFETCH(QByteArray, wire);

    QCOMPARE(RtcEncode(value), wire);
    TRtcValue back;
    QString error;
    QVERIFY2(RtcDecode(wire, back, &error), qPrintable(error));
    // Only the unmapped-letter row and the zero-float rows are compared with a changed value;
    // every other row must decode to exactly what was encoded.
    if (value.type() == TRtcValueType::String && value.asString() == QStringLiteral("Щ1"))
        QCOMPARE(back, TRtcValue::fromString(QStringLiteral("?1")));
    else if (value.type() == TRtcValueType::Float && value.asFloat() == 0)
        QCOMPARE(back, TRtcValue::fromFloat(0)); // the sign of zero is not kept
    else
        QCOMPARE(back, value);
}

void tst_RtcCodec::fieldNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("plain") << QStringLiteral("VersionApp") << bytes("RE=1;VersionApp:I=5;");
    // A name containing a colon switches to the long form: ':', then the byte length and the
    // quoted name, then the usual ':'.
    QTest::newRow("with colon") << QStringLiteral("n:m") << bytes("RE=1;:3\"n:m\":I=5;");
    QTest::newRow("leading colon") << QStringLiteral(":a") << bytes("RE=1;:2\":a\":I=5;");
    QTest::newRow("only colons") << QStringLiteral("::") << bytes("RE=1;:2\"::\":I=5;");
    // A quote, '=' or ';' without a colon leaves the name in the plain form.
    QTest::newRow("quote and semicolon") << QStringLiteral("a\";=b") << bytes("RE=1;a\";=b:I=5;");
    // An empty name is written as two colons.
    QTest::newRow("empty") << QString() << bytes("RE=1;::I=5;");
    // 15 bytes: three two-byte letters, the one-byte colon, then four two-byte letters.
    QTest::newRow("Cyrillic with colon")
        << QStringLiteral("имя:поле")
        << QByteArray("RE=1;:15\"" + QStringLiteral("имя:поле").toUtf8() + "\":I=5;");
}

void tst_RtcCodec::fieldNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, wire);

    const TRtcValue value = record({{name, TRtcValue::fromInteger(5)}});
    QCOMPARE(RtcEncode(value), wire);
    TRtcValue back;
    QString error;
    QVERIFY2(RtcDecode(wire, back, &error), qPrintable(error));
    // The decoded name must match exactly, not just through the case-insensitive field lookup.
    QCOMPARE(back.asRecord().fieldName(0), name);
    QCOMPARE(back, value);

    // The same name inside a call's parameters.
    const TRtcValue fn = TRtcValue::fromFunction("F", value.asRecord());
    QVERIFY2(RtcDecode(RtcEncode(fn), back, &error), qPrintable(error));
    QCOMPARE(back.field(name).asInteger(), 5);
}

void tst_RtcCodec::exceptions_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<TRtcValue>("data");

    // A plain message carries code 0 and a null data value.
    QTest::newRow("plain") << bytes("E=6\"denied\";") << 0 << "denied" << TRtcValue();
    // A leading #number: prefix is split off as the code, here -32601.
    QTest::newRow("unknown function") << longForm("E", "#-32601:Function 'X' not found.") << -32601
                                      << "Function 'X' not found." << TRtcValue();
    QTest::newRow("parse error") << longForm("E", "#-32700:Object type specifier not found.")
                                 << -32700 << "Object type specifier not found." << TRtcValue();
    QTest::newRow("positive code") << longForm("E", "#42:x") << 42 << "x" << TRtcValue();
    // Without digits after '#', nothing is split off: the whole text stays the message and the
    // code is 0.
    QTest::newRow("not a code") << longForm("E", "#abc:x") << 0 << "#abc:x" << TRtcValue();
    QTest::newRow("no number") << longForm("E", "#:x") << 0 << "#:x" << TRtcValue();
    QTest::newRow("UTF-8 message")
        << longForm("E", QStringLiteral("#5:Отказано").toUtf8()) << 5 << "Отказано" << TRtcValue();
    // The data value follows a fixed separator with blank lines around it, and is itself encoded
    // with the same codec.
    QTest::newRow("attached record")
        << longForm("E", "#7:busy\r\n\r\n--=:eRr.dAtA:=--\r\n\r\nRE=1;Retry:I=30;") << 7 << "busy"
        << record({{"Retry", TRtcValue::fromInteger(30)}});
    // The attached data keeps its own length form, so quotes, ';', zero bytes and FF bytes inside
    // it need no escaping.
    QTest::newRow("attached bytes")
        << longForm("E", bytes("oops\r\n\r\n--=:eRr.dAtA:=--\r\n\r\nBS=5\"\";\0\xFF\"\";")) << 0
        << "oops" << TRtcValue::fromByteStream(bytes("\";\0\xFF\""));
    QTest::newRow("attached exception")
        << longForm("E", "outer\r\n\r\n--=:eRr.dAtA:=--\r\n\r\nE=5\"inner\";") << 0 << "outer"
        << TRtcValue::fromException("inner");
}

void tst_RtcCodec::exceptions()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(TRtcValue, data);

    TRtcValue v;
    QString error;
    QVERIFY2(RtcParseAnswer(wire, v, &error), qPrintable(error));
    QVERIFY(v.isException());
    QCOMPARE(v.exceptionCode(), code);
    QCOMPARE(v.exceptionMessage(), message);
    QCOMPARE(v.exceptionData(), data);
    // Re-encoding the parsed value must give back the original bytes.
    QCOMPARE(RtcEncode(v), wire);
    // For the two rows whose message starts with '#' and whose code is 0, only that re-encoding is
    // checked, not a rebuild from message and code.
    if (code != 0 || !message.startsWith(u'#'))
        QCOMPARE(RtcEncode(TRtcValue::fromException(message, code, data)), wire);
}

void tst_RtcCodec::booleanWords_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("value");

    QTest::newRow("T") << bytes("B=T;") << true;
    QTest::newRow("empty") << bytes("B=;") << false;
    // These spellings, in the letter cases shown, decode as false.
    for (const char* w : {"0", "F", "f", "N", "n", "FALSE", "False", "NO", "no"})
        QTest::addRow("false %s", w) << QByteArray("B=") + w + ';' << false;
    // Any text outside the false list decodes as true, "x" included.
    for (const char* w : {"1", "Y", "TRUE", "yes", "x"})
        QTest::addRow("true %s", w) << QByteArray("B=") + w + ';' << true;
}

void tst_RtcCodec::booleanWords()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, value);

    TRtcValue v;
    QVERIFY(RtcDecode(wire, v));
    QCOMPARE(v, TRtcValue::fromBoolean(value));
}

void tst_RtcCodec::roundTrip_data()
{
    QTest::addColumn<TRtcValue>("value");

    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    // Skips 0x80 to 0x9F, which Windows-1252 maps to other characters; three of those characters
    // are appended in the row below.
    QString latin;
    for (int i = 0; i < 256; ++i)
        if (i < 0x80 || i >= 0xA0)
            latin += QChar(i);

    QTest::newRow("null") << TRtcValue();
    QTest::newRow("true") << TRtcValue::fromBoolean(true);
    QTest::newRow("I max") << TRtcValue::fromInteger(std::numeric_limits<qint32>::max());
    QTest::newRow("I -1") << TRtcValue::fromInteger(-1);
    QTest::newRow("K") << TRtcValue::fromCardinal(3000000000u);
    QTest::newRow("L max") << TRtcValue::fromLargeInt(std::numeric_limits<qint64>::max());
    QTest::newRow("F pi") << TRtcValue::fromFloat(3.141592653589793);
    QTest::newRow("F tiny") << TRtcValue::fromFloat(-4.9e-324);
    QTest::newRow("F third") << TRtcValue::fromFloat(1.0 / 3);
    // NaN and negative infinity are included; each must come back as a value that compares equal.
    QTest::newRow("F NaN") << TRtcValue::fromFloat(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("F -inf") << TRtcValue::fromFloat(-std::numeric_limits<double>::infinity());
    QTest::newRow("C") << TRtcValue::fromCurrency(-1234567890123);
    QTest::newRow("C max") << TRtcValue::fromCurrency(std::numeric_limits<qint64>::max());
    QTest::newRow("D") << TRtcValue::fromDateTime(
        QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)));
    QTest::newRow("D old") << TRtcValue::fromDateTime(QDateTime(QDate(1, 1, 1), QTime(0, 0, 1)));
    QTest::newRow("S Latin-1 and 1252") << TRtcValue::fromString(latin + QStringLiteral("€‰Ÿ"));
    // The string is whatever RtcFromWin1252 makes of all 256 byte values, and it must encode and
    // decode unchanged.
    QTest::newRow("S all bytes") << TRtcValue::fromString(RtcFromWin1252(all));
    QTest::newRow("T") << TRtcValue::fromText(QStringLiteral("Химчистка \"Орвел\"; 😀 \r\n"));
    QTest::newRow("W") << TRtcValue::fromWideString(QStringLiteral("Подпись ✍ 😀"));
    QTest::newRow("BS all bytes") << TRtcValue::fromByteStream(all);
    QTest::newRow("BA all bytes") << TRtcValue::fromByteArray(all);
    QTest::newRow("E with code and data") << TRtcValue::fromException(
        QStringLiteral("Ошибка"), -1, TRtcValue::fromArray({TRtcValue::fromInteger(1), {}}));
    // Mixes arrays, records, a call used as a field value, an empty field name and a name
    // containing a colon.
    QTest::newRow("nested") << record(
        {{"a", TRtcValue::fromArray({record({{"x:y", TRtcValue::fromText("1")}}),
                                     TRtcValue::fromArray({}), TRtcValue()})},
         {"", TRtcValue::fromFunction("Inner", rec({{"p", TRtcValue::fromBoolean(true)}}))},
         {"empty", TRtcValue::fromRecord(TRtcRecord())}});
    QTest::newRow("call with every type") << call(
        "Everything", {{"n", TRtcValue()},
                       {"b", TRtcValue::fromBoolean(true)},
                       {"i", TRtcValue::fromInteger(-7)},
                       {"k", TRtcValue::fromCardinal(7)},
                       {"l", TRtcValue::fromLargeInt(1LL << 40)},
                       {"f", TRtcValue::fromFloat(0.1)},
                       {"c", TRtcValue::fromCurrency(99)},
                       {"d", TRtcValue::fromDateTime(QDateTime(QDate(2020, 2, 29), QTime(12, 0)))},
                       {"s", str("ascii")},
                       {"t", TRtcValue::fromText(QStringLiteral("текст"))},
                       {"w", TRtcValue::fromWideString(QStringLiteral("широкий"))},
                       {"e", TRtcValue::fromException("x", 3)},
                       {"bs", TRtcValue::fromByteStream(bytes("\0;\""))},
                       {"ba", TRtcValue::fromByteArray(bytes("\xFF"))},
                       {"re", record({{"z", TRtcValue::fromInteger(1)}})},
                       {"ar", TRtcValue::fromArray({str("q")})}});
}

void tst_RtcCodec::roundTrip()
{
    QFETCH(TRtcValue, value);

    QString error;
    // Encoding must succeed, and re-encoding the decoded value must reproduce the same bytes, so
    // each value has one encoding.
    const QByteArray wire = RtcEncode(value, &error);
    QVERIFY2(!wire.isEmpty(), qPrintable(error));
    QVERIFY(wire.endsWith(';'));
    TRtcValue back;
    QVERIFY2(RtcDecode(wire, back, &error), qPrintable(error));
    QCOMPARE(back, value);
    QCOMPARE(RtcEncode(back), wire);
}

void tst_RtcCodec::batches()
{
    // Two calls back to back: 13 bytes of Ping, then the OrvelFile call.
    const QByteArray two = bytes("FC=Ping;RE=0;FC=OrvelFile;RE=1;IsTest:B=T;");
    QList<TRtcValue> values;
    QString error;
    QVERIFY2(RtcDecodeAll(two, values, &error), qPrintable(error));
    QCOMPARE(values.size(), 2);
    QCOMPARE(values[0].functionName(), QStringLiteral("Ping"));
    // Field lookup ignores letter case, so "istest" finds IsTest.
    QCOMPARE(values[1].field(u"istest").asBoolean(), true);

    // Unlike RtcDecode, RtcDecodeAll takes empty input as a valid empty batch and leaves the list
    // empty.
    QVERIFY(RtcDecodeAll(QByteArray(), values));
    QVERIFY(values.isEmpty());

    // One value is expected where one call was made.
    TRtcValue one;
    // RtcDecode needs exactly one value and rejects the second as extra data.
    QVERIFY(!RtcDecode(two, one, &error));
    QVERIFY(error.contains(QStringLiteral("лишние данные")));
    // A trailing line break is a further (broken) value, not padding.
    QVERIFY(!RtcDecodeAll(bytes("B=T;\r\n"), values, &error));
    QVERIFY(!RtcDecode(bytes("B=T;\n"), one, &error));
}

void tst_RtcCodec::malformed_data()
{
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("truncated long form") << bytes("S=5\"ab");
    QTest::newRow("truncated before length") << bytes("BS=");
    QTest::newRow("truncated in length") << bytes("BS=12");
    // The payload is complete, but its closing ';' is missing.
    QTest::newRow("truncated after payload") << bytes("S=2\"ab\"");
    // Length 2 ends the payload at 'b', so 'c' stands where the closing quote should be.
    QTest::newRow("length too short") << bytes("S=2\"abc\";");
    QTest::newRow("length too long") << bytes("S=4\"abc\";");
    QTest::newRow("length not a number") << bytes("S=x\"a\";");
    QTest::newRow("negative length") << bytes("S=-1\"a\";");
    // A '+' sign is not allowed in a length either.
    QTest::newRow("signed length") << bytes("S=+1\"a\";");
    QTest::newRow("missing ; after long") << bytes("S=3\"abc\"");
    QTest::newRow("missing ; after short") << bytes("I=5");
    QTest::newRow("missing ; after null") << bytes("X=");
    QTest::newRow("unknown tag") << bytes("Q=;");
    QTest::newRow("three-letter tag") << bytes("ABC=;");
    QTest::newRow("dataset") << bytes("DS=;");
    QTest::newRow("object id") << bytes("O=1;");
    // Tags must be upper case, both the call's tag and its record's tag.
    QTest::newRow("lower-case call") << bytes("fc=Ping;re=0;");
    QTest::newRow("lower-case record") << bytes("FC=Ping;re=0;");
    QTest::newRow("lower-case string") << bytes("s=1\"a\";");
    QTest::newRow("mixed-case tag") << bytes("Bs=1\"a\";");
    QTest::newRow("no tag") << bytes("=;");
    // Nothing may come before the tag, not even a space or a UTF-8 byte order mark.
    QTest::newRow("space before tag") << bytes(" X=;");
    QTest::newRow("byte order mark") << bytes("\xEF\xBB\xBFX=;");
    // A declared length far beyond the remaining input fails.
    QTest::newRow("huge declared length") << bytes("BS=99999999999999999\"x\";");
    QTest::newRow("length beyond 64 bits") << bytes("BS=99999999999999999999999\"x\";");
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, which matches the one-byte payload, so
    // only a full-width check rejects it.
    QTest::newRow("length beyond 32 bits") << bytes("BS=4294967297\"x\";");
    // A count of a billion elements with only one present must fail.
    QTest::newRow("huge array count") << bytes("AR=1000000000;X=;");
    QTest::newRow("huge record count") << bytes("RE=99999999999999999999;");
    // A count of 2 with only one field present.
    QTest::newRow("record shorter than count") << bytes("RE=2;a:I=1;");
    QTest::newRow("array shorter than count") << bytes("AR=2;I=1;");
    QTest::newRow("negative count") << bytes("AR=-1;");
    QTest::newRow("name without colon") << bytes("RE=1;abc");
    QTest::newRow("long name truncated") << bytes("RE=1;:5\"ab");
    QTest::newRow("long name wrong length") << bytes("RE=1;:2\"abc\":I=1;");
    QTest::newRow("long name without colon") << bytes("RE=1;:3\"abc\"I=1;");
    QTest::newRow("call without record") << bytes("FC=Ping;AR=0;");
    QTest::newRow("call without anything") << bytes("FC=Ping;");
    QTest::newRow("null with text") << bytes("X=1;");
    // One past the qint32 maximum; the next row is one below the minimum.
    QTest::newRow("int overflow") << bytes("I=2147483648;");
    QTest::newRow("int underflow") << bytes("I=-2147483649;");
    QTest::newRow("int with spaces") << bytes("I= 5;");
    QTest::newRow("int hex") << bytes("I=$FF;");
    QTest::newRow("int lone minus") << bytes("I=-;");
    QTest::newRow("cardinal negative") << bytes("K=-1;");
    QTest::newRow("cardinal overflow") << bytes("K=4294967296;");
    QTest::newRow("largeint overflow") << bytes("L=9223372036854775808;");
    // 2^64, which fits neither a signed nor an unsigned 64-bit value.
    QTest::newRow("largeint 20 digits") << bytes("L=18446744073709551616;");
    // The decimal separator is always a dot, never a comma.
    QTest::newRow("float with comma") << bytes("F=1,5;");
    QTest::newRow("float garbage") << bytes("F=1.5abc;");
    QTest::newRow("float overflow") << bytes("F=1E999;");
    QTest::newRow("float bare exponent") << bytes("F=E5;");
    QTest::newRow("currency with comma") << bytes("C=1,5;");
    // One more than the largest whole part a qint64 of ten-thousandths can hold, which is
    // 922337203685477.
    QTest::newRow("currency overflow") << bytes("C=922337203685478;");
    // Rounded to four places this becomes .5808, one ten-thousandth above the maximum
    // 922337203685477.5807.
    QTest::newRow("currency rounding overflow") << bytes("C=922337203685477.58079;");
    // 30 February does not exist.
    QTest::newRow("date invalid") << bytes("D=2024-2-30;");
    QTest::newRow("date garbage") << bytes("D=yesterday;");
    QTest::newRow("time invalid") << bytes("D=2024-1-2 25:0:0.0;");
    // Three bytes cannot form whole two-byte characters.
    QTest::newRow("wide string odd length") << bytes("W=3\"abc\";");
    // The attached data declares two fields and carries none.
    QTest::newRow("exception data broken")
        << longForm("E", "x\r\n\r\n--=:eRr.dAtA:=--\r\n\r\nRE=2;");
    // The attached data must be exactly one value, not two.
    QTest::newRow("exception data with extra bytes")
        << longForm("E", "x\r\n\r\n--=:eRr.dAtA:=--\r\n\r\nX=;X=;");
    // A separator with nothing after it is rejected as well.
    QTest::newRow("exception data empty") << longForm("E", "x\r\n\r\n--=:eRr.dAtA:=--\r\n\r\n");
    // These rows nest 100 levels deep, or 50 calls deep, and must be refused. The exception row
    // nests through attached data instead of containers.
    QTest::newRow("deep arrays") << QByteArray("AR=1;").repeated(100) + "X=;";
    QTest::newRow("deep records") << QByteArray("RE=1;a:").repeated(100) + "X=;";
    QTest::newRow("deep calls") << QByteArray("FC=f;RE=1;a:").repeated(50) + "X=;";
    QByteArray deepException = "X=;";
    for (int i = 0; i < 100; ++i)
        deepException = longForm("E", "e\r\n\r\n--=:eRr.dAtA:=--\r\n\r\n" + deepException);
    QTest::newRow("deep exception data") << deepException;
    // A zero byte after a complete value counts as extra data.
    QTest::newRow("compressed marker left in") << bytes("X=;\0");
}

void tst_RtcCodec::malformed()
{
    QFETCH(QByteArray, wire);

    const QString error = decodeError(wire);
    QVERIFY2(!error.isEmpty(), "no error text");
    QVERIFY2(!error.startsWith(QStringLiteral("accepted")), qPrintable(error));
    QVERIFY2(error != QStringLiteral("value changed on failure"), qPrintable(error));

    // The batch decoder must also fail on the same body and leave the caller's list as it was.
    QList<TRtcValue> values{str("kept")};
    QString batchError;
    // Skipped for an empty body, because RtcDecodeAll accepts empty input.
    if (!wire.isEmpty()) {
        QVERIFY(!RtcDecodeAll(wire, values, &batchError));
        QVERIFY(!batchError.isEmpty());
        QCOMPARE(values, QList<TRtcValue>{str("kept")});
    }
}

void tst_RtcCodec::errorTexts_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("error");

    const QString prefix = QStringLiteral("Неверный формат данных сервера: ");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Пустой ответ сервера");
    // Offsets count from the start of the body. R is byte 0, so the 'c' standing where the closing
    // quote belongs is byte 13.
    QTest::newRow("wrong length") << bytes("RE=1;a:S=2\"abc\";")
                                  << prefix +
                                         QStringLiteral("длина не совпадает с данными (байт 13)");
    QTest::newRow("lower-case tag")
        << bytes("fc=Ping;")
        << prefix + QStringLiteral("нет метки типа (заглавные буквы и \"=\") (байт 0)");
    // Byte 5 is where DS starts, right after AR=1;.
    QTest::newRow("unknown tag") << bytes("AR=1;DS=;")
                                 << prefix + QStringLiteral("неизвестный тип \"DS\" (байт 5)");
    // The value ends at byte 3, where the CR LF begins.
    QTest::newRow("trailing newline")
        << bytes("X=;\r\n") << prefix + QStringLiteral("лишние данные после значения (байт 3)");
    // The message carries two offsets: one counted inside the attached data, then one for the
    // outer exception.
    QTest::newRow("exception data")
        << longForm("E", "x\r\n\r\n--=:eRr.dAtA:=--\r\n\r\nI=z;")
        << prefix + QStringLiteral("данные исключения: неверное целое \"z\" (байт 0) (байт 0)");
}

void tst_RtcCodec::errorTexts()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, error);
    QCOMPARE(decodeError(wire), error);
}

void tst_RtcCodec::everyTruncationRejected()
{
    // The value mixes long payloads, a long field name, a nested array, exception data and an
    // empty name, so the cuts land inside every kind of field.
    const TRtcValue value = call(
        "Everything",
        {{"params", TRtcValue::fromByteStream(kJson)},
         {"n:m", TRtcValue::fromArray({TRtcValue::fromInteger(12), TRtcValue()})},
         {"e", TRtcValue::fromException("busy", 5, record({{"r", TRtcValue::fromFloat(1.5)}}))},
         {"", TRtcValue::fromText(QStringLiteral("текст"))}});
    const QByteArray wire = RtcEncode(value);
    // Every proper prefix, from empty up to one byte short, must be rejected; only the full body
    // decodes.
    for (qsizetype n = 0; n < wire.size(); ++n) {
        TRtcValue v;
        QVERIFY2(!RtcDecode(wire.first(n), v), qPrintable(QString::number(n)));
    }
    TRtcValue v;
    QVERIFY(RtcDecode(wire, v));
    QCOMPARE(v, value);
}

void tst_RtcCodec::limits()
{
    TRtcDecodeLimits lim;
    // maxDepth counts the containers around a value.
    lim.maxDepth = 5;
    TRtcValue v;
    QString error;
    // A value inside five containers is allowed; inside six it is not.
    QVERIFY2(RtcDecode(QByteArray("AR=1;").repeated(5) + "X=;", v, &error, lim), qPrintable(error));
    QVERIFY(!RtcDecode(QByteArray("AR=1;").repeated(6) + "X=;", v, &error, lim));
    QVERIFY(error.contains(QStringLiteral("вложенность")));

    lim = TRtcDecodeLimits();
    lim.maxValues = 4;
    // The array and its three elements make 4 values, which is at the limit; the next body has 5.
    QVERIFY(RtcDecode(bytes("AR=3;X=;X=;X=;"), v, &error, lim));
    QVERIFY(!RtcDecode(bytes("AR=4;X=;X=;X=;X=;"), v, &error, lim));
    QList<TRtcValue> values;
    // The limit covers the whole batch, so five top-level values exceed 4.
    QVERIFY(!RtcDecodeAll(bytes("X=;X=;X=;X=;X=;"), values, &error, lim));

    // The default depth is enough for the encoder's default and refuses far deeper input.
    TRtcValue deep;
    // Builds a value nested exactly as deep as the default decode depth. The encoder, at its
    // default depth, must write it, and the decoder must read it back.
    for (int i = 0; i < TRtcDecodeLimits().maxDepth; ++i)
        deep = TRtcValue::fromArray({deep});
    const QByteArray wire = RtcEncode(deep, &error);
    QVERIFY2(!wire.isEmpty(), qPrintable(error));
    QVERIFY(RtcDecode(wire, v, &error));
    // 100000 levels of nesting must be refused.
    QVERIFY(!RtcDecode(QByteArray("AR=1;").repeated(100000) + "X=;", v, &error));
}

void tst_RtcCodec::encoderRefusals()
{
    QString error;
    // A call name containing ';' cannot be written. The result is empty, and the error names the
    // call.
    QCOMPARE(RtcEncode(TRtcValue::fromFunction("a;b", TRtcRecord()), &error), QByteArray());
    QVERIFY(error.contains(QStringLiteral("a;b")));

    TRtcValue deep;
    for (int i = 0; i < 10; ++i)
        deep = TRtcValue::fromArray({deep});
    error.clear();
    // The third argument caps the encoding depth, so ten levels under a cap of 5 are refused.
    QCOMPARE(RtcEncode(deep, &error, 5), QByteArray());
    QVERIFY(!error.isEmpty());
    // A refused value nested in a record refuses the whole body.
    QCOMPARE(RtcBuildRequest(call("Ok", {{"p", TRtcValue::fromFunction(";", TRtcRecord())}}), cMax,
                             &error),
             QByteArray());
}

QTEST_GUILESS_MAIN(tst_RtcCodec)
#include "tst_rtccodec.moc"
