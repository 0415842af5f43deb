/*
 * Unit tests for TRtcValue, TRtcRecord and the Windows-1252 helpers, with no network involved.
 * They check case-insensitive record fields, value semantics of copies, and the accessors and
 * conversions on every type, including the ok flags. They also check exception text parsing, the
 * two-way 1252 mapping and the layout of dump. Data-driven slots pair each value with its expected
 * outputs; toString lets QCOMPARE print TRtcValue through dump when a comparison fails.
 */
#include "RtcValue.h"

#include <QtTest>

// QTest uses this overload to print values in failure messages and frees the result with delete[],
// which matches qstrdup's allocation.
char* toString(const TRtcValue& v)
{
    return qstrdup(v.dump().toUtf8().constData());
}

// Tests run without a network and in any order; each slot builds its own values.
class tst_TRtcValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordNamesAreCaseInsensitive();
    void copiesDoNotShareChanges();
    void accessorsOnOtherTypes();
    void booleanConversion_data();
    void booleanConversion();
    void numberConversion_data();
    void numberConversion();
    void bytesAndStrings_data();
    void bytesAndStrings();
    void exceptionCode_data();
    void exceptionCode();
    void win1252_data();
    void win1252();
    void dumpIsReadable();
};

void tst_TRtcValue::recordNamesAreCaseInsensitive()
{
    TRtcRecord r;
    r.set("ClientGUID", TRtcValue::fromString("A"));
    r.set("ServerParamsNG", TRtcValue());
    // Same name in another case: replaces the value and keeps the original spelling and position,
    // so the count stays 2.
    r.set("clientguid", TRtcValue::fromString("B"));

    QCOMPARE(r.count(), 2);
    QCOMPARE(r.fieldName(0), QStringLiteral("ClientGUID")); // first spelling, first place
    QCOMPARE(r.value(u"CLIENTGUID").asString(), QStringLiteral("B"));
    QVERIFY(r.contains(u"serverparamsng"));
    QVERIFY(r.value(u"serverparamsng").isNull());
    QVERIFY(r.value(u"Missing").isNull());
    QCOMPARE(r.indexOf(u"Missing"), -1);

    // Another case of one name again, so after two writes only one field is added, giving
    // ClientGUID, ServerParamsNG and NEW.
    r["NEW"] = TRtcValue::fromInteger(3);
    r["new"] = TRtcValue::fromInteger(4);
    QCOMPARE(r.count(), 3);
    QCOMPARE(r.value(u"New").asInteger(), 4);

    // remove reports whether a field was there. Removing index 1 moves NEW from index 2 to index
    // 1.
    QVERIFY(r.remove(u"SERVERPARAMSNG"));
    QVERIFY(!r.remove(u"SERVERPARAMSNG"));
    QCOMPARE(r.fieldName(1), QStringLiteral("NEW"));

    // Field lookup through a value, for records and for call parameters.
    const TRtcValue rv = TRtcValue::fromRecord(r);
    QCOMPARE(rv.field(u"clientGuid").asString(), QStringLiteral("B"));
    // For a function value, field looks among the call parameters, also without regard to case.
    TRtcValue fn;
    fn.newFunction("F").set("Param", TRtcValue::fromBoolean(true));
    QVERIFY(fn.field(u"PARAM").asBoolean());
    QCOMPARE(fn.functionName(), QStringLiteral("F"));
}

// Checks that records, arrays and function parameters belong to each value, so changing a copy
// leaves the original alone.
void tst_TRtcValue::copiesDoNotShareChanges()
{
    TRtcValue a;
    a.newRecord().set("x", TRtcValue::fromInteger(1));
    TRtcValue b = a;
    b.record().set("x", TRtcValue::fromInteger(2));
    b.record()["y"] = TRtcValue::fromArray({TRtcValue()});
    QCOMPARE(a.field(u"x").asInteger(), 1);
    QVERIFY(!a.asRecord().contains(u"y"));
    QCOMPARE(b.field(u"x").asInteger(), 2);

    TRtcValue arr = TRtcValue::fromArray({TRtcValue::fromInteger(1)});
    TRtcValue arr2 = arr;
    arr2.array().append(TRtcValue::fromInteger(2));
    QCOMPARE(arr.asArray().size(), 1);
    QCOMPARE(arr2.asArray().size(), 2);

    TRtcValue fn = TRtcValue::fromFunction("F", TRtcRecord());
    TRtcValue fn2 = fn;
    fn2.params().set("p", TRtcValue::fromInteger(1));
    QVERIFY(fn.functionParams().isEmpty());
    // Equality compares the function name and its parameters, so the untouched copy still equals a
    // fresh empty function.
    QCOMPARE(fn, TRtcValue::fromFunction("F", TRtcRecord()));
    QVERIFY(fn != fn2);
}

// Read accessors on the wrong type give empty or null results and clear ok. They never convert.
void tst_TRtcValue::accessorsOnOtherTypes()
{
    const TRtcValue i = TRtcValue::fromInteger(5);
    QVERIFY(i.asRecord().isEmpty());
    QVERIFY(i.asArray().isEmpty());
    QVERIFY(i.functionName().isEmpty());
    QVERIFY(i.field(u"x").isNull());
    QVERIFY(i.exceptionText().isEmpty());
    QVERIFY(i.exceptionData().isNull());
    // ok starts true so that each call must actively set it to false.
    bool ok = true;
    QCOMPARE(TRtcValue::fromRecord(TRtcRecord()).asInteger(&ok), 0);
    QVERIFY(!ok);
    QVERIFY(TRtcValue::fromArray({}).asString(&ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(!TRtcValue::fromText("x").asDateTime(&ok).isValid());
    QVERIFY(!ok);

    // The mutable accessors turn another type into the container asked for.
    TRtcValue v = TRtcValue::fromInteger(5);
    // Unlike asRecord, record() replaces the integer with a record and returns it for writing.
    v.record().set("a", TRtcValue());
    QVERIFY(v.isRecord());
    QVERIFY(v.asRecord().contains(u"a"));

    // Types differ even where the text is the same.
    QVERIFY(TRtcValue::fromString("1") != TRtcValue::fromText("1"));
    // Equality also compares the type tag, so the same bytes under two tags are unequal.
    QVERIFY(TRtcValue::fromByteStream("1") != TRtcValue::fromByteArray("1"));
    QVERIFY(TRtcValue::fromInteger(1) != TRtcValue::fromLargeInt(1));
}

// Non-zero numbers such as -1 and 0.5 are true and zero is false. Text and strings are judged by
// content, as the rows show.
void tst_TRtcValue::booleanConversion_data()
{
    QTest::addColumn<TRtcValue>("value");
    QTest::addColumn<bool>("expected");

    QTest::newRow("null") << TRtcValue() << false;
    QTest::newRow("true") << TRtcValue::fromBoolean(true) << true;
    QTest::newRow("int 0") << TRtcValue::fromInteger(0) << false;
    // Any non-zero integer is true, not only 1.
    QTest::newRow("int -1") << TRtcValue::fromInteger(-1) << true;
    QTest::newRow("float 0.5") << TRtcValue::fromFloat(0.5) << true;
    QTest::newRow("text 'no'") << TRtcValue::fromText("no") << false;
    QTest::newRow("text 'False'") << TRtcValue::fromText("False") << false;
    QTest::newRow("string empty") << TRtcValue::fromString("") << false;
    QTest::newRow("string 'T'") << TRtcValue::fromString("T") << true;
    QTest::newRow("wide 'да'") << TRtcValue::fromWideString(QStringLiteral("да")) << true;
}

// Runs each row through asBoolean alone.
void tst_TRtcValue::booleanConversion()
{
    QFETCH(TRtcValue, value);
    QFETCH(bool, expected);
    QCOMPARE(value.asBoolean(), expected);
}

// Each row gives the expected integer, float and ok flag, which must match for both asInteger and
// asFloat.
void tst_TRtcValue::numberConversion_data()
{
    QTest::addColumn<TRtcValue>("value");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<double>("real");
    QTest::addColumn<bool>("ok");

    QTest::newRow("null") << TRtcValue() << qint64(0) << 0.0 << true;
    // 4294967295 is the largest 32-bit unsigned value and fits in qint64 unchanged.
    QTest::newRow("cardinal max") << TRtcValue::fromCardinal(4294967295u) << qint64(4294967295)
                                  << 4294967295.0 << true;
    // Currency is stored scaled by 10000: 125000 / 10000 = 12.5 as a float, truncated to 12 as an
    // integer.
    QTest::newRow("currency 12.5") << TRtcValue::fromCurrency(125000) << qint64(12) << 12.5 << true;
    QTest::newRow("float -2.7 truncates")
        << TRtcValue::fromFloat(-2.7) << qint64(-2) << -2.7 << true;
    // 1e300 exceeds qint64, so asInteger clamps to its maximum and still reports ok.
    QTest::newRow("float huge clamps")
        << TRtcValue::fromFloat(1e300) << std::numeric_limits<qint64>::max() << 1e300 << true;
    QTest::newRow("float NaN") << TRtcValue::fromFloat(std::numeric_limits<double>::quiet_NaN())
                               << qint64(0) << std::numeric_limits<double>::quiet_NaN() << true;
    QTest::newRow("text number") << TRtcValue::fromText(" 42 ") << qint64(42) << 42.0 << true;
    QTest::newRow("text not a number") << TRtcValue::fromText("abc") << qint64(0) << 0.0 << false;
    QTest::newRow("bytes") << TRtcValue::fromByteStream("5") << qint64(0) << 0.0 << false;
}

void tst_TRtcValue::numberConversion()
{
    QFETCH(TRtcValue, value);
    QFETCH(qint64, integer);
    QFETCH(double, real);
    QFETCH(bool, ok);

    // Starting good at the opposite of the expected flag makes the check fail unless the call
    // writes the flag.
    bool good = !ok;
    QCOMPARE(value.asInteger(&good), integer);
    QCOMPARE(good, ok);
    good = !ok;
    const double f = value.asFloat(&good);
    // NaN never compares equal to itself, so NaN rows are checked with isnan.
    if (std::isnan(real))
        QVERIFY(std::isnan(f));
    else
        QCOMPARE(f, real);
    QCOMPARE(good, ok);
}

// asString gives the text of every type, while asBytes returns data only for string and byte types
// and is empty for the others.
void tst_TRtcValue::bytesAndStrings_data()
{
    QTest::addColumn<TRtcValue>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");

    const QString ru = QStringLiteral("Чек №1");
    // An S value is 8-bit in Windows-1252: "€é" becomes the bytes 0x80 0xE9.
    QTest::newRow("S 8-bit") << TRtcValue::fromString(QStringLiteral("€é")) << QStringLiteral("€é")
                             << QByteArray("\x80\xE9");
    QTest::newRow("T as UTF-8") << TRtcValue::fromText(ru) << ru << ru.toUtf8();
    QTest::newRow("W as UTF-8") << TRtcValue::fromWideString(ru) << ru << ru.toUtf8();
    QTest::newRow("BS JSON as text")
        << TRtcValue::fromByteStream(QStringLiteral("{\"a\":\"щ\"}").toUtf8())
        << QStringLiteral("{\"a\":\"щ\"}") << QStringLiteral("{\"a\":\"щ\"}").toUtf8();
    QTest::newRow("BA") << TRtcValue::fromByteArray("xyz") << QStringLiteral("xyz")
                        << QByteArray("xyz");
    QTest::newRow("boolean") << TRtcValue::fromBoolean(true) << QStringLiteral("True")
                             << QByteArray();
    QTest::newRow("currency") << TRtcValue::fromCurrency(-15000) << QStringLiteral("-1.5")
                              << QByteArray();
    // The date text has no zero padding in any part, down to milliseconds: 6 ms shows as ".6".
    QTest::newRow("date") << TRtcValue::fromDateTime(
                                 QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)))
                          << QStringLiteral("2024-1-2 3:4:5.6") << QByteArray();
    QTest::newRow("exception") << TRtcValue::fromException("x", -1) << QStringLiteral("#-1:x")
                               << QByteArray();
}

void tst_TRtcValue::bytesAndStrings()
{
    QFETCH(TRtcValue, value);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);

    QCOMPARE(value.asString(), text);
    QCOMPARE(value.asBytes(), data);
}

// Text of the form #code:message gives an int code and the rest as the message. Anything else
// gives code 0 and keeps the whole text as the message.
void tst_TRtcValue::exceptionCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("none") << "denied" << 0 << "denied";
    QTest::newRow("negative") << "#-32601:Function 'X' not found." << -32601
                              << "Function 'X' not found.";
    // Only the first colon splits, so later colons stay in the message.
    QTest::newRow("colon in message") << "#3:a:b" << 3 << "a:b";
    QTest::newRow("empty message") << "#3:" << 3 << "";
    QTest::newRow("letters") << "#x1:m" << 0 << "#x1:m";
    QTest::newRow("no colon") << "#12" << 0 << "#12";
    // 99999999999 is out of int range, so parsing falls back to code 0 with the text kept whole.
    QTest::newRow("too big") << "#99999999999:m" << 0 << "#99999999999:m";
    QTest::newRow("hash only") << "#" << 0 << "#";
}

// exceptionText always returns the text unchanged, whether or not a code could be parsed.
void tst_TRtcValue::exceptionCode()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, message);

    const TRtcValue e = TRtcValue::fromExceptionText(text);
    QVERIFY(e.isException());
    QCOMPARE(e.exceptionText(), text);
    QCOMPARE(e.exceptionCode(), code);
    QCOMPARE(e.exceptionMessage(), message);
}

// Each row must map both ways, bytes to text and text back to the same bytes.
void tst_TRtcValue::win1252_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << QByteArray("GUID-1") << QStringLiteral("GUID-1");
    QTest::newRow("euro and quotes") << QByteArray("\x80\x93\x94") << QStringLiteral("€“”");
    QTest::newRow("Latin-1 upper half") << QByteArray("\xE9\xFF") << QStringLiteral("éÿ");
    // The five bytes that Windows-1252 leaves unassigned map to the code point of the same number,
    // so the round trip loses nothing.
    QTest::newRow("unassigned bytes keep their code")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
}

// Checks decoding and encoding in one slot.
void tst_TRtcValue::win1252()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(RtcFromWin1252(bytes), text);
    QCOMPARE(RtcToWin1252(text), bytes);
}

// Fixes the dump layout: one line per value, two spaces more indent per nesting level, the type
// tag and then the value.
void tst_TRtcValue::dumpIsReadable()
{
    TRtcRecord p;
    p.set("VersionApp", TRtcValue::fromString("0"));
    p.set("file", TRtcValue::fromByteStream(QByteArray(100, '\x01')));
    p.set("list", TRtcValue::fromArray({TRtcValue::fromInteger(5), TRtcValue()}));
    const QString d = TRtcValue::fromFunction("OrvelConnectSign", p).dump();
    const QStringList lines = d.split(u'\n');
    // The number in parentheses is the parameter count, 3 here. Arrays show their element count
    // the same way.
    QCOMPARE(lines.value(0), QStringLiteral("FC OrvelConnectSign(3)"));
    QCOMPARE(lines.value(1), QStringLiteral("  VersionApp: S \"0\""));
    // Byte streams show their length and escaped bytes, shortened with "..." when long, here at
    // 100 bytes.
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("  file: BS[100 bytes] \"\\x01")),
             qPrintable(d));
    QVERIFY(lines.value(2).endsWith(QStringLiteral("...\"")));
    QCOMPARE(lines.value(3), QStringLiteral("  list: AR(2)"));
    QCOMPARE(lines.value(4), QStringLiteral("    [0] I 5"));
    QCOMPARE(lines.value(5), QStringLiteral("    [1] null"));

    // The exception's data is shown on an indented line, and the newline inside it is escaped so
    // the dump keeps one line per value.
    const QString e =
        TRtcValue::fromException(QStringLiteral("Нет"), 7, TRtcValue::fromText("a\nb")).dump();
    QCOMPARE(e, QStringLiteral("E \"#7:Нет\"\n  data: T \"a\\nb\""));
}

QTEST_GUILESS_MAIN(tst_TRtcValue)
#include "tst_trtcvalue.moc"
