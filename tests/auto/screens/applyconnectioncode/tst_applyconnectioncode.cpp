// Applying connection codes that point at a fake back office on loopback:
// the address book, the saved options and whether a connect call starts.

#include "ConnectionCode.h"
#include "FakeBackOffice.h"
#include "IpScan.h"
#include "LinkTestBed.h"
#include "MessageManager.h"
#include "Struct.h"

#include <QtTest>

namespace {

const QString Bars = ConnectionCodeSeparator;

// Compact one-member object, the form each analytics event text is compared against.
QString EventJson(const QString& guid, const QString& value)
{
    return QJsonDocument(QJsonObject{{guid, value}}).toJson(QJsonDocument::Compact);
}

// An address on none of this machine's networks (documentation ranges; never
// dialled, only listed).
QString ForeignAddress()
{
    const QStringList local = TIpScan::LocalIp();
    for (const char* candidate : {"198.51.100.1", "203.0.113.1", "192.0.2.1"}) {
        const QString net = QString::fromLatin1(candidate).section(QLatin1Char('.'), 0, 2) + '.';
        if (std::none_of(local.begin(), local.end(),
                         [&](const QString& ip) { return ip.startsWith(net); }))
            return QString::fromLatin1(candidate);
    }
    // Reached only when all three ranges hold a local address.
    return QStringLiteral("0.0.0.1");
}

} // namespace

class tst_ApplyConnectionCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { InitYandexMetrica(QStringLiteral("test")); }

    void applies_data();
    void applies();
    void bindingThatCannotBeSaved();
};

void tst_ApplyConnectionCode::applies_data()
{
    QTest::addColumn<QString>("code"); // %1: the office's port, %2 a foreign address
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("cookies");
    QTest::addColumn<QString>("settingsSet");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<bool>("listLogged");

    // The book holds "5"/"Прежний" before every row.
    QTest::newRow("json direct") << R"({"RealIP":"127.0.0.1","RealPort":%1,"LocalOptions":3})"
                                 << true << "127.0.0.1"
                                 << ""
                                 << "3"
                                 << "" << false;
    QTest::newRow("json direct, every member")
        << R"(ORVEL:{"RealIP":"127.0.0.1","RealPort":"%1","Cookies":"sid=1","LocalOptions":"4",)"
           R"("ArmType":"Касса","UserName":"Петрова","TimeStart":"09:00"})"
        << true << "127.0.0.1"
        << "sid=1"
        << "4" << QStringLiteral("Петрова") << false;
    QTest::newRow("json list, loopback entry")
        << R"({"IP_List":["%2","127.0.0.1"],"ManualPort":"%1","Cookies":"c=1"})" << true
        << "127.0.0.1"
        << "c=1"
        << ""
        << "" << true;
    QTest::newRow("json manual address")
        << R"({"ManualIP":"127.0.0.1","ManualPort":"%1"})" << true << "127.0.0.1"
        << ""
        << ""
        << "" << false;
    // With no list entry on a local network, nothing is written and the earlier "5" and user name
    // survive. The address list is still logged.
    QTest::newRow("json list without a match")
        << R"({"IP_List":["%2"],"ManualPort":"%1"})" << false << ""
        << ""
        << "5" << QStringLiteral("Прежний") << true;
    // The text form leaves the settings set and user name alone. Its third part is dropped and the
    // fourth becomes the cookies.
    QTest::newRow("text four parts keeps the description")
        << "127.0.0.1" + Bars + "%1" + Bars + "x" + Bars + "c=2" << true << "127.0.0.1"
        << "c=2"
        << "5" << QStringLiteral("Прежний") << false;
    // A colon is not the text separator, so this is a single part and is refused.
    QTest::newRow("text one part") << "127.0.0.1:%1" << false << ""
                                   << ""
                                   << "5" << QStringLiteral("Прежний") << false;
}

void tst_ApplyConnectionCode::applies()
{
    QFETCH(QString, code);
    QFETCH(bool, connects);
    QFETCH(QString, address);
    QFETCH(QString, cookies);
    QFETCH(QString, settingsSet);
    QFETCH(QString, userName);
    QFETCH(bool, listLogged);

    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    // The office accepts the settings set the book will hold.
    office.acceptSigning(settingsSet.isEmpty() ? QStringLiteral("1") : settingsSet);
    // %1 becomes the office's real port and %2 an address on no local network.
    code.replace(QStringLiteral("%1"), office.portText())
        .replace(QStringLiteral("%2"), ForeignAddress());

    TLinkTestBed bed;
    // A quote in the client GUID checks that the event text escapes it as JSON.
    ClientGUID = QStringLiteral("G\"1");
    bed.Book().SetLocalOptionNum(QStringLiteral("5"));
    bed.Book().SetUserName(QStringLiteral("Прежний"));
    QVERIFY(bed.Book().SaveToLocalOptions());
    // Snapshot of the options file, compared byte for byte when the code is refused.
    const QByteArray before = TLinkTestBed::SavedOptions();

    QStringList announced;
    QObject sender;
    // Every scanned code is announced once as a raw barcode message from the given sender, whether
    // or not it connects.
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TRawBarcodeMessage>(
        [&](QObject* from, const TRawBarcodeMessage& m) {
            QCOMPARE(from, &sender);
            announced << m.Value;
        });
    const bool applied = ApplyConnectionCode(&sender, code);
    TMessageManager::DefaultManager().Unsubscribe(id);

    QCOMPARE(applied, connects);
    QCOMPARE(announced, QStringList{code});
    const QStringList log = TLinkTestBed::Log();
    QCOMPARE(log.value(0), QStringLiteral("Отсканировали \"%1\"").arg(code));
    // The second log line lists local addresses only for codes carrying an address list.
    QCOMPARE(log.value(1).startsWith(QStringLiteral("Список IP адресов \"127.0.0.1")), listLogged);

    // What the code wrote, before the back office's answer changes it.
    QCOMPARE(bed.Book().ManualAddres(), address);
    QCOMPARE(bed.Book().Port(), connects ? office.portText() : QString());
    QCOMPARE(bed.Book().Cookies(), cookies);
    QCOMPARE(bed.Book().LocalOptionNum(), settingsSet);
    QCOMPARE(bed.Book().UserName(), userName);

    // A refused code leaves the saved file, the analytics, the screen switches and the office
    // untouched. The short wait gives a stray call time to arrive.
    if (!connects) {
        QCOMPARE(TLinkTestBed::SavedOptions(), before);
        QVERIFY(YandexMetricaProbe::Events().isEmpty());
        QVERIFY(bed.Switches.isEmpty());
        QTest::qWait(50);
        QCOMPARE(office.signCalls().size(), 0);
        return;
    }
    // Reads the options back from storage, so the binding must have been saved and not only held
    // in the book.
    TLocalOptions saved(0);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("ServerAddr"), QString()), address);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("ServerPort"), QString()), office.portText());
    QCOMPARE(saved.GetOptionValue(QStringLiteral("Cookies"), QString()), cookies);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("LocalOptions"), QString()), settingsSet);

    const QVector<YandexMetricaProbe::TEvent> events{
        {QStringLiteral("Приложение"), EventJson(ClientGUID, QStringLiteral("Использовать HTTP"))},
        {QStringLiteral("Подключение HTTP"), EventJson(ClientGUID, QStringLiteral("False"))}};
    QCOMPARE(YandexMetricaProbe::Events().mid(0, 2), events);
    // The home screen is asked for, and the call reaches the office with the cookie.
    QCOMPARE(bed.Switches.size(), 1);
    QCOMPARE(bed.Switches[0].Tag, 100);
    // The sign call arrives asynchronously, hence the retrying compare.
    QTRY_COMPARE(office.signCalls().size(), 1);
    QCOMPARE(office.signCalls().first().header("Cookie"), cookies.toUtf8());
    QVERIFY(bed.Settle());
}

// A code whose binding cannot be saved is not dialled as if applied, nor
// taken: the book keeps the binding the file holds, and a later save of
// anything else does not write the code's.
void tst_ApplyConnectionCode::bindingThatCannotBeSaved()
{
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    office.acceptSigning(QStringLiteral("3"));
    TLinkTestBed bed;
    bed.Book().SetManualAddres(QStringLiteral("127.0.0.3"));
    bed.Book().SetPort(QStringLiteral("1"));
    bed.Book().SetCookies(QStringLiteral("old"));
    bed.Book().SetLocalOptionNum(QStringLiteral("7"));
    bed.Book().SetUserName(QStringLiteral("Иван"));
    QVERIFY(bed.Book().SaveToLocalOptions());
    const QByteArray saved = TLinkTestBed::SavedOptions();
    // Two rounds show that each refused attempt raises its own message and log line, counted as
    // round + 1.
    for (int round = 0; round < 2; ++round) {
        // The returned object lives only until the end of this round.
        const auto restore = UnwritableOptionsFile();
        const QString code =
            QStringLiteral(R"({"RealIP":"127.0.0.1","RealPort":%1,"LocalOptions":3})")
                .arg(office.portText());
        QObject sender;
        YandexMetricaProbe::Start();
        QVERIFY(!ApplyConnectionCode(&sender, code));
        QVERIFY(YandexMetricaProbe::Events().isEmpty());
        QCOMPARE(bed.Messages, QStringList(round + 1, OptionsNotSavedText()));
        QCOMPARE(TLinkTestBed::Log().filter(OptionsNotSavedText()).size(), round + 1);
        QVERIFY(bed.Switches.isEmpty());
        QTest::qWait(50);
        QCOMPARE(office.signCalls().size(), 0);
        // The data module is never pointed at the code's server.
        QVERIFY(bed.Dm->RtcHttpClient->ServerAddr.isEmpty());
    }
    QCOMPARE(bed.Book().ManualAddres(), QStringLiteral("127.0.0.3"));
    QCOMPARE(bed.Book().Port(), QStringLiteral("1"));
    QCOMPARE(bed.Book().Cookies(), QStringLiteral("old"));
    QCOMPARE(bed.Book().LocalOptionNum(), QStringLiteral("7"));
    QCOMPARE(bed.Book().UserName(), QStringLiteral("Иван"));
    // Saving another option rewrites the old binding. The expected bytes are the earlier file with
    // its closing brace replaced by the new member.
    QCOMPARE(bed.SaveSomethingElse(), saved.chopped(1) + QByteArray(R"(,"CameraFocus":"True"})"));
    // Recovery dials the old binding.
    QVERIFY(bed.Book().SetNextServer());
    QCOMPARE(bed.Book().CurrentAddres(), QStringLiteral("127.0.0.3"));
    QVERIFY(bed.Settle());
}

QTEST_GUILESS_MAIN(tst_ApplyConnectionCode)
#include "tst_applyconnectioncode.moc"
