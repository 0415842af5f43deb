// Reading connection codes: both forms, no connection made. The addresses
// are made-up private ones; nothing here dials them.

#include "ConnectionCode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

Q_DECLARE_METATYPE(TConnectionCodeFields)

namespace {

const QString Bars = ConnectionCodeSeparator;

// Fields as text, so a failing row prints what differs.
QString Describe(const std::optional<TConnectionCodeFields>& f)
{
    // An empty optional prints as "<stop>", the reader's refusal. The description members print
    // only for fields marked as read from JSON.
    if (!f)
        return QStringLiteral("<stop>");
    QString s =
        QStringLiteral("addr=%1 port=%2 cookies=%3").arg(f->ManualAddres, f->Port, f->Cookies);
    if (f->HasDescription)
        s += QStringLiteral(" set=%1 arm=%2 user=%3 start=%4")
                 .arg(f->LocalOptionNum, f->ArmType, f->UserName, f->TimeStart);
    return s;
}

// Fields as the text form yields them, without a description.
TConnectionCodeFields Text(const QString& addr, const QString& port, const QString& cookies = {})
{
    TConnectionCodeFields f;
    f.ManualAddres = addr;
    f.Port = port;
    f.Cookies = cookies;
    return f;
}

// Fields as the JSON form yields them, with HasDescription set even when every description member
// is empty.
TConnectionCodeFields Json(const QString& addr, const QString& port, const QString& cookies = {},
                           const QString& set = {}, const QString& arm = {},
                           const QString& user = {}, const QString& start = {})
{
    TConnectionCodeFields f = Text(addr, port, cookies);
    f.HasDescription = true;
    f.LocalOptionNum = set;
    f.ArmType = arm;
    f.UserName = user;
    f.TimeStart = start;
    return f;
}

} // namespace

class tst_ConnectionCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsBothForms_data();
    void readsBothForms();
    void localAddressesAreAskedOnlyForAList();
    void manualEntryBuildsValidJson_data();
    void manualEntryBuildsValidJson();
    void manualEntryRefusesWhatCannotBeDialled_data();
    void manualEntryRefusesWhatCannotBeDialled();
    void analyticsTextIsValidJson();
};

void tst_ConnectionCode::readsBothForms_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("localIps");
    QTest::addColumn<QString>("expected");

    const QStringList local{"10.8.0.4", "192.168.1.23"};
    // Rows use the two local addresses unless they give their own. A list holding one empty string
    // stands for no local address at all, because an empty list already means the default.
    auto row = [&](const char* name, const QString& code,
                   const std::optional<TConnectionCodeFields>& f, const QStringList& ips = {}) {
        QTest::newRow(name) << code << (ips.isEmpty() ? local : ips) << Describe(f);
    };
    const std::nullopt_t stop = std::nullopt;

    row("json direct", R"({"RealIP":"192.168.10.5","RealPort":8295,"LocalOptions":3})",
        Json("192.168.10.5", "8295", {}, "3"));
    row("json every member",
        R"({"RealIP":"192.168.10.5","RealPort":"8295","Cookies":"c=1","LocalOptions":"7",)"
        R"("ArmType":"Приёмщик","UserName":"Иванова","TimeStart":"2026-01-02 10:00"})",
        Json("192.168.10.5", "8295", "c=1", "7", QStringLiteral("Приёмщик"),
             QStringLiteral("Иванова"), "2026-01-02 10:00"));
    row("json list, first local address decides",
        R"({"IP_List":["172.16.5.10","192.168.1.50","10.8.0.99"],"ManualPort":"8295"})",
        Json("10.8.0.99", "8295"));
    row("json list, second local address",
        R"({"IP_List":["172.16.5.10","192.168.1.50"],"ManualPort":"8295"})",
        Json("192.168.1.50", "8295"));
    row("json list without a match", R"({"IP_List":["172.16.5.10"],"ManualPort":"8295"})", stop);
    row("json empty list", R"({"IP_List":[],"ManualPort":"8295"})", stop);
    row("json list, no local address", R"({"IP_List":["10.8.0.99"],"ManualPort":"1"})", stop,
        QStringList{QString()});
    row("json list entry of two parts", R"({"IP_List":["10.8"],"ManualPort":"8295"})", stop);
    row("json list entry compared as text", R"({"IP_List":["192.168.001.5"],"ManualPort":"1"})",
        stop);
    row("json label before the object", R"(ORVEL:{"ManualIP":"192.168.1.7","ManualPort":"80"})",
        Json("192.168.1.7", "80"));
    // An empty RealIP is passed over in favour of ManualIP.
    row("json empty RealIP",
        R"({"RealIP":"","RealPort":"1","ManualIP":"192.168.1.7","ManualPort":"80"})",
        Json("192.168.1.7", "80"));
    // RealIP counts only together with RealPort; without it the list is tried.
    row("json RealIP without RealPort falls through",
        R"({"RealIP":"192.168.10.5","IP_List":["10.8.0.99"],"ManualPort":"8295"})",
        Json("10.8.0.99", "8295"));
    // With no usable address the reading still succeeds, with an empty address and the manual
    // port.
    row("json RealIP without any other address", R"({"RealIP":"192.168.10.5","ManualPort":"8295"})",
        Json("", "8295"));
    row("json IP_List as text",
        R"({"IP_List":"10.8.0.99","ManualIP":"192.168.1.7","ManualPort":"80"})",
        Json("192.168.1.7", "80"));
    // Unreadable JSON and a non-object give empty JSON-form fields, not a refusal.
    row("json unparsable", R"({"RealIP":"192.168.10.5",)", Json("", ""));
    row("json not an object", "{", Json("", ""));
    // null and objects read as empty and a Boolean as its spelling. A fraction below keeps its
    // digits.
    row("json null and objects read empty",
        R"({"ManualIP":null,"ManualPort":{"a":1},"Cookies":true})", Json("", "", "true"));
    row("json fractional number", R"({"ManualIP":"a","ManualPort":1.5})", Json("a", "1.5"));
    row("json quote in a value", R"({"ManualIP":"a\"b","ManualPort":"1"})", Json("a\"b", "1"));

    // Text codes split at the separator: first part address, second port, fourth cookies. The
    // third and any fifth part are dropped, and fewer than two parts is a refusal.
    row("text empty", "", stop);
    row("text one part", "192.168.1.50", stop);
    row("text two parts", "192.168.1.50" + Bars + "8295", Text("192.168.1.50", "8295"));
    row("text three parts", "192.168.1.50" + Bars + "8295" + Bars + "x",
        Text("192.168.1.50", "8295"));
    row("text four parts", "192.168.1.50" + Bars + "8295" + Bars + "x" + Bars + "c=1",
        Text("192.168.1.50", "8295", "c=1"));
    row("text five parts", "a" + Bars + "1" + Bars + "x" + Bars + "c" + Bars + "y",
        Text("a", "1", "c"));
    row("text address and nothing", "192.168.1.50" + Bars, Text("192.168.1.50", ""));
    // This is the separator plus one bar. The split takes the separator first and the extra bar
    // stays at the start of the port, while the nine bars below are too few to form a separator.
    row("text eleven bars", "192.168.1.50" + Bars + "|8295", Text("192.168.1.50", "|8295"));
    row("text nine bars is no separator", "192.168.1.50|||||||||8295", stop);
}

void tst_ConnectionCode::readsBothForms()
{
    QFETCH(QString, code);
    QFETCH(QStringList, localIps);
    QFETCH(QString, expected);
    // Turns the one-empty-string marker back into an empty local list.
    const QStringList ips = localIps == QStringList{QString()} ? QStringList() : localIps;
    const TConnectionCodeReading reading = ReadConnectionCode(code, [&] { return ips; });
    QCOMPARE(Describe(reading.Fields), expected);
}

// The local-address callback runs only for a code with IP_List, and only then does the reading
// keep the list it got. Here that list matches nothing, so there are no fields.
void tst_ConnectionCode::localAddressesAreAskedOnlyForAList()
{
    int asked = 0;
    auto ips = [&] {
        ++asked;
        return QStringList{"10.8.0.4", "192.168.1.23"};
    };
    TConnectionCodeReading r = ReadConnectionCode(R"({"ManualIP":"a","ManualPort":"1"})", ips);
    QCOMPARE(asked, 0);
    QVERIFY(!r.LocalIps);
    r = ReadConnectionCode(R"({"IP_List":["172.16.0.1"]})", ips);
    QCOMPARE(asked, 1);
    QVERIFY(r.LocalIps);
    // The log line joins them with single blanks.
    QCOMPARE(r.LocalIps->join(QLatin1Char(' ')), QStringLiteral("10.8.0.4 192.168.1.23"));
    QVERIFY(!r.Fields);
}

// Typed "address:port" becomes a JSON code with exactly RealIP and RealPort, both as strings.
// Blanks are trimmed, parts after the second colon are dropped and leading zeros are removed. A
// missing or blank port becomes 8295.
void tst_ConnectionCode::manualEntryBuildsValidJson_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");

    QTest::newRow("default") << "127.0.0.1:8295"
                             << "127.0.0.1"
                             << "8295";
    QTest::newRow("private") << "192.168.1.20:8295"
                             << "192.168.1.20"
                             << "8295";
    QTest::newRow("extra parts ignored") << "10.0.0.7:8080:x"
                                         << "10.0.0.7"
                                         << "8080";
    QTest::newRow("no port takes the default") << "10.0.0.7"
                                               << "10.0.0.7"
                                               << "8295";
    QTest::newRow("empty port takes the default") << "10.0.0.7:"
                                                  << "10.0.0.7"
                                                  << "8295";
    QTest::newRow("blank port takes the default") << "10.0.0.7: :x"
                                                  << "10.0.0.7"
                                                  << "8295";
    QTest::newRow("lowest port") << "10.0.0.7:1"
                                 << "10.0.0.7"
                                 << "1";
    QTest::newRow("highest port") << "10.0.0.7:65535"
                                  << "10.0.0.7"
                                  << "65535";
    QTest::newRow("leading zeros dropped") << "10.0.0.7:08080"
                                           << "10.0.0.7"
                                           << "8080";
    QTest::newRow("blanks around") << " 10.0.0.7 : 81 "
                                   << "10.0.0.7"
                                   << "81";
    // Quotes and backslashes in the address must still give parseable JSON.
    QTest::newRow("quote stays valid json") << "a\"b:12"
                                            << "a\"b"
                                            << "12";
    QTest::newRow("backslash") << "a\\b:1"
                               << "a\\b"
                               << "1";
}

void tst_ConnectionCode::manualEntryBuildsValidJson()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(QString, port);
    const TManualEntry entry = ManualEntryConnectionCode(typed);
    QVERIFY2(entry.Error.isEmpty(), qPrintable(entry.Error));
    const QString code = entry.Code;
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(code.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.keys(), (QStringList{"RealIP", "RealPort"}));
    QCOMPARE(o.value("RealIP").toString(), address);
    QCOMPARE(o.value("RealPort").toString(), port);
    // And the reader takes it as a direct address.
    const TConnectionCodeReading r = ReadConnectionCode(code, [] { return QStringList(); });
    QVERIFY(r.Fields);
    QCOMPARE(r.Fields->ManualAddres, address);
    QCOMPARE(r.Fields->Port, port);
}

// The port must be plain ASCII digits with a value from 1 to 65535. Signs, blanks, fractions,
// other scripts' digits and trailing characters are all refused, quoting the port as typed.
void tst_ConnectionCode::manualEntryRefusesWhatCannotBeDialled_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    // Each refusal names the form expected.
    const QString expected = QStringLiteral("Введите адрес и порт, например 192.168.1.20:8295.");
    const QString port =
        QStringLiteral("Неверный порт \"%1\": укажите число от 1 до 65535. ") + expected;
    QTest::newRow("letters") << "10.0.0.7:abc" << port.arg("abc");
    QTest::newRow("zero") << "10.0.0.7:0" << port.arg("0");
    QTest::newRow("one past the highest") << "10.0.0.7:65536" << port.arg("65536");
    QTest::newRow("negative") << "10.0.0.7:-1" << port.arg("-1");
    QTest::newRow("sign") << "10.0.0.7:+80" << port.arg("+80");
    QTest::newRow("blank inside") << "10.0.0.7:80 80" << port.arg("80 80");
    QTest::newRow("fraction") << "10.0.0.7:80.5" << port.arg("80.5");
    // 4294975591 is 2^32 + 8295, so a 32-bit wrap would yield the default port; the row requires a
    // refusal instead.
    QTest::newRow("past 32 bits") << "10.0.0.7:4294975591" << port.arg("4294975591");
    QTest::newRow("other digits") << "10.0.0.7:\u0668\u0660" << port.arg("\u0668\u0660");
    // Quoted text longer than 16 characters is cut to its first 16 plus an ellipsis, U+2026; here
    // 500 letters become 16.
    QTest::newRow("long text cut short") << "10.0.0.7:" + QString(500, QLatin1Char('x'))
                                         << port.arg(QString(16, QLatin1Char('x')) + QChar(0x2026));
    QTest::newRow("trailing slash") << "127.0.0.1:8080/" << port.arg("8080/");
    // As the settings screen shows the server: the link's scheme is named,
    // not taken for a port.
    const QString scheme = QStringLiteral("Адрес вводится без \"%1\". ") + expected;
    QTest::newRow("link") << "http://127.0.0.1:8080" << scheme.arg("http://");
    QTest::newRow("secure link without port") << "https://10.0.0.7" << scheme.arg("https://");
    // The scheme is quoted in the case typed, after leading blanks are trimmed.
    QTest::newRow("link with path") << " HTTP://127.0.0.1:8080/" << scheme.arg("HTTP://");
    QTest::newRow("long scheme cut short")
        << QString(20, QLatin1Char('s')) + "://h:1"
        << scheme.arg(QString(16, QLatin1Char('s')) + QChar(0x2026));
    // An empty or blank address before the colon is refused, whatever the port.
    const QString address = QStringLiteral("Не указан адрес сервера. ") + expected;
    QTest::newRow("no address") << ":8295" << address;
    QTest::newRow("blank address") << "  : 8295" << address;
    QTest::newRow("colon only") << ":" << address;
}

void tst_ConnectionCode::manualEntryRefusesWhatCannotBeDialled()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    const TManualEntry entry = ManualEntryConnectionCode(typed);
    QCOMPARE(entry.Error, error);
    QVERIFY(entry.Code.isEmpty());
}

// The event text must stay valid JSON when the GUID holds a quote and a backslash, parsing back to
// the same key and value.
void tst_ConnectionCode::analyticsTextIsValidJson()
{
    QCOMPARE(AnalyticsEventText("1234", "False"), QStringLiteral(R"({"1234":"False"})"));
    const QString guid = QStringLiteral("a\"b\\c");
    const QJsonObject o =
        QJsonDocument::fromJson(
            AnalyticsEventText(guid, QStringLiteral("Использовать HTTP")).toUtf8())
            .object();
    QCOMPARE(o.keys(), QStringList{guid});
    QCOMPARE(o.value(guid).toString(), QStringLiteral("Использовать HTTP"));
    // Blank input is neither a code nor a refusal, so both Code and Error stay empty.
    const TManualEntry blank = ManualEntryConnectionCode("   ");
    QVERIFY(blank.Code.isEmpty() && blank.Error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ConnectionCode)
#include "tst_connectioncode.moc"
