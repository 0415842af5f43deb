/*
 * Checks the text helpers behind the websocket channel through data-driven slot pairs. They cover
 * number spelling, JSON string escaping, building an outgoing command, parsing an incoming one,
 * reading a member as text and unwrapping an escaped receipt. Outgoing text is pinned character
 * for character, so member order, number spelling and escape case all count. One extra slot feeds
 * a built command back through QJsonDocument to show it still decodes.
 */
#include "WSCommand.h"

#include <QJsonDocument>
#include <QtTest>

#include <limits>

class tst_WSCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numberText_data();
    void numberText();
    void jsonString_data();
    void jsonString();
    void commandText_data();
    void commandText();
    void commandTextIsAsciiAndRoundTrips();
    void parseCommand_data();
    void parseCommand();
    void memberText_data();
    void memberText();
    void unwrapReceipt_data();
    void unwrapReceipt();
};

// Whole values gain ".0" and others keep up to 15 significant digits. Large values switch to an
// exponent without ".0", and NaN or infinity become "0.0" because JSON has no literal for them.
void tst_WSCommand::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer gets .0") << 10.0 << "10.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative integer") << -7.0 << "-7.0";
    QTest::newRow("half") << 20.5 << "20.5";
    // A float widened to double keeps its binary error: 123.4f is 123.40000152587890625, which
    // reads 123.400001525879 at 15 significant digits.
    QTest::newRow("single 123.4 widened") << double(123.4f) << "123.400001525879";
    QTest::newRow("single 0.1 widened") << double(0.1f) << "0.100000001490116";
    QTest::newRow("15 digits kept") << 123456789012345.0 << "123456789012345.0";
    // 1e20f widens to 100000002004087734272, which at 15 digits is 1.00000002004088e+20; the
    // exponent form takes no ".0".
    QTest::newRow("large: exponent, no .0") << double(1e20f) << "1.00000002004088e+20";
    QTest::newRow("NaN stays valid JSON") << std::numeric_limits<double>::quiet_NaN() << "0.0";
    QTest::newRow("infinity stays valid JSON") << std::numeric_limits<double>::infinity() << "0.0";
}

void tst_WSCommand::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(WSNumberText(value), text);
}

void tst_WSCommand::jsonString_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("json");
    QTest::newRow("empty") << ""
                           << R"("")";
    QTest::newRow("plain ASCII unchanged") << "a@b.ru /+7(999)"
                                           << R"x("a@b.ru /+7(999)")x";
    QTest::newRow("quote and backslash") << "a\"b\\c"
                                         << R"("a\"b\\c")";
    QTest::newRow("the five control escapes") << "\b\t\n\f\r"
                                              << R"("\b\t\n\f\r")";
    QTest::newRow("other control characters")
        << QString(QChar(1)) + QChar(0x1F) << R"("\u0001\u001F")";
    QTest::newRow("DEL") << QString(QChar(0x7F)) << R"("\u007F")";
    QTest::newRow("Cyrillic e-mail")
        << QStringLiteral("ив@я.рф") << R"("\u0438\u0432@\u044F.\u0440\u0444")";
    QTest::newRow("Latin-1 and euro") << QStringLiteral("é€") << R"("\u00E9\u20AC")";
    // U+1F600 is held as two UTF-16 units, so it is written as its surrogate pair, one escape per
    // unit.
    QTest::newRow("beyond the BMP: surrogate pair")
        << QString::fromUcs4(U"\U0001F600") << R"("\uD83D\uDE00")";
}

void tst_WSCommand::jsonString()
{
    QFETCH(QString, value);
    QFETCH(QString, json);
    QCOMPARE(WSJsonString(value), json);
}

// The expected text puts "command_number" first, then the named members in list order, pairing
// names with values by position.
void tst_WSCommand::commandText_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("number");
    QTest::addColumn<QList<TWSJsonValue>>("values");
    QTest::addColumn<QString>("text");

    const TArrayOfArrayOfTPointF oneStroke{{{10, 20.5f}, {11, 21}}};
    QTest::newRow("signature, empty e-mail")
        << QStringList{"sign", "email", "phone"} << 1
        << QList<TWSJsonValue>{TWSJsonValue::Sign(oneStroke), TWSJsonValue::String(""),
                               TWSJsonValue::String("123")}
        << R"({"command_number":1,"sign":[[[10.0,20.5],[11.0,21.0]]],"email":"","phone":"123"})";
    // An empty signature still writes its member, as an empty array.
    QTest::newRow("no strokes") << QStringList{"sign", "email", "phone"} << 1
                                << QList<TWSJsonValue>{TWSJsonValue::Sign({}),
                                                       TWSJsonValue::String("a@b.c"),
                                                       TWSJsonValue::String("")}
                                << R"({"command_number":1,"sign":[],"email":"a@b.c","phone":""})";
    // The first stroke has no points and is written as an empty inner array, keeping its place
    // before the second stroke.
    QTest::newRow("a tap and a stroke")
        << QStringList{"sign"} << 4 << QList<TWSJsonValue>{TWSJsonValue::Sign({{}, {{123.4f, 0}}})}
        << R"({"command_number":4,"sign":[[],[[123.400001525879,0.0]]]})";
    QTest::newRow("refusal") << QStringList() << 2 << QList<TWSJsonValue>()
                             << R"({"command_number":2})";
    QTest::newRow("hide modal") << QStringList() << 3 << QList<TWSJsonValue>()
                                << R"({"command_number":3})";
    QTest::newRow("demo restart") << QStringList() << 5 << QList<TWSJsonValue>()
                                  << R"({"command_number":5})";
}

void tst_WSCommand::commandText()
{
    QFETCH(QStringList, names);
    QFETCH(int, number);
    QFETCH(QList<TWSJsonValue>, values);
    QFETCH(QString, text);
    QCOMPARE(WSCommandText(names, number, values), text);
}

// The e-mail mixes Cyrillic, a quote, a backslash, a tab and a character beyond the BMP, and every
// output character must fall in printable ASCII, 0x20 to 0x7E.
void tst_WSCommand::commandTextIsAsciiAndRoundTrips()
{
    const QString email =
        QStringLiteral("Пётр \"Ё\"\\@почта.рф\t") + QString::fromUcs4(U"\U0001F600");
    const QString text = WSCommandText({"email"}, 1, {TWSJsonValue::String(email)});
    for (const QChar ch : text)
        QVERIFY2(ch.unicode() >= 0x20 && ch.unicode() <= 0x7E, qPrintable(text));
    // Any JSON reader restores the characters, whatever byte decoding it applies.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toLatin1());
    // Converting to Latin-1 loses nothing because every character was checked to be ASCII, so
    // parsing must give back the exact e-mail.
    QVERIFY(doc.isObject());
    QCOMPARE(doc.object().value("email").toString(), email);
    QCOMPARE(doc.object().value("command_number").toInt(), 1);
}

// 0 marks every rejected payload, including a literal zero, while negative values pass through.
void tst_WSCommand::parseCommand_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("number");
    QTest::newRow("not JSON") << QByteArray("hello") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("array") << QByteArray(R"([{"command_number":1}])") << 0;
    QTest::newRow("no command_number") << QByteArray(R"({"receipt":"x"})") << 0;
    QTest::newRow("null number") << QByteArray(R"({"command_number":null})") << 0;
    QTest::newRow("number as string") << QByteArray(R"({"command_number":"1"})") << 0;
    QTest::newRow("fraction") << QByteArray(R"({"command_number":1.5})") << 0;
    // 4294967297 is 2^32 + 1, past a 32-bit integer, so it is refused rather than truncated.
    QTest::newRow("beyond Integer") << QByteArray(R"({"command_number":4294967297})") << 0;
    QTest::newRow("two values") << QByteArray(R"({"command_number":1}{"command_number":2})") << 0;
    QTest::newRow("zero") << QByteArray(R"({"command_number":0})") << 0;
    QTest::newRow("negative") << QByteArray(R"({"command_number":-1})") << -1;
    QTest::newRow("seven") << QByteArray(R"({"command_number":7})") << 7;
    QTest::newRow("one") << QByteArray(R"({"command_number":1,"receipt":""})") << 1;
    // 2.0 is accepted because its value is whole; 1.5 above is not.
    QTest::newRow("written as 2.0") << QByteArray(R"({"command_number":2.0})") << 2;
    QTest::newRow("spaces around") << QByteArray(" { \"command_number\" : 6 } \n") << 6;
}

void tst_WSCommand::parseCommand()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, number);
    QJsonObject command;
    QCOMPARE(WSParseCommand(payload, command), number);
}

// Missing and null members read as empty. A JSON string is decoded once only, so an escaped
// backslash before n stays two characters. Numbers and Booleans come back in their JSON spelling.
void tst_WSCommand::memberText_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing") << QByteArray(R"({})") << "";
    QTest::newRow("null") << QByteArray(R"({"m":null})") << "";
    QTest::newRow("string decoded once")
        << QByteArray(R"({"m":"a\"b\\n\u0416"})") << QStringLiteral("a\"b\\nЖ");
    QTest::newRow("number") << QByteArray(R"({"m":12})") << "12";
    QTest::newRow("Boolean") << QByteArray(R"({"m":true})") << "true";
}

void tst_WSCommand::memberText()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    const QJsonObject command = QJsonDocument::fromJson(payload).object();
    QCOMPARE(WSMemberText(command, "m"), text);
}

// The input is the inside of a JSON string literal without its quotes. A bare quote, which would
// close the literal early, or a trailing lone backslash makes the call return false.
void tst_WSCommand::unwrapReceipt_data()
{
    QTest::addColumn<QString>("wrapped");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("receipt");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("plain text") << "<svg/>" << true << "<svg/>";
    QTest::newRow("quotes escaped twice")
        << R"(<svg a=\"1\">\n</svg>)" << true << "<svg a=\"1\">\n</svg>";
    QTest::newRow("unicode escape") << R"(\u0416)" << true << QStringLiteral("Ж");
    QTest::newRow("quotes escaped once") << R"(<svg a="1"/>)" << false << "";
    QTest::newRow("closes early") << R"(a","b)" << false << "";
    QTest::newRow("lone backslash") << R"(a\)" << false << "";
}

void tst_WSCommand::unwrapReceipt()
{
    QFETCH(QString, wrapped);
    QFETCH(bool, ok);
    QFETCH(QString, receipt);
    // The sentinel shows that a failed unwrap leaves the output argument as it was.
    QString result = QStringLiteral("untouched");
    QCOMPARE(WSUnwrapReceipt(wrapped, result), ok);
    QCOMPARE(result, ok ? receipt : QStringLiteral("untouched"));
}

QTEST_GUILESS_MAIN(tst_WSCommand)
#include "tst_wscommand.moc"
