/*
 * Integration tests for pairing a terminal with the back office through TrySendAndConnec on the
 * link test bed. Each test starts a TFakeBackOffice on a local port and sets its sign-module
 * answer, then drives bed.Form. It waits with QTRY for panels, messages, log lines, server-side
 * calls or websocket state. Then it checks the address book (bed.Book()), the global ClientGUID,
 * the option store and file, and the analytics probe. Settle and Stop quiet the bed before checks
 * that need no further activity. TOptionsSaveFault and UnwritableOptionsFile refuse saves for a
 * scope, which lets the tests check what is kept, said and later written.
 */
#include "DemoServer.h"
#include "FakeBackOffice.h"
#include "LinkTestBed.h"
#include "OptionsFaults.h"
#include "RtcCodec.h"

#include <QThread>
#include <QtTest>

Q_DECLARE_METATYPE(TFakeAnswer::FieldForm)
Q_DECLARE_METATYPE(TOptionsFault)

namespace {

// Message texts are compared exactly, so any change in wording must be made here as well.
const QString CriticalText = QStringLiteral("Произошла критическая ошибка при подключении к "
                                            "химчистке. Попробуйте перезапустить приложение");
const QString UpdateText = QStringLiteral("Рекомендуем обновить программу Орвел Химчистка");
const QString Host = QStringLiteral("127.0.0.1");

QByteArray Params(const QString& localOptions)
{
    // Builds the ServerParams answer with only LocalOptions varying; for example Params("3") sends
    // LocalOptions "3", and the fixed "orvel=fake" is the cookie the book saves from the answer.
    return QStringLiteral(R"({"LocalOptions":"%1","ArmType":"Приёмщик","Cookies":"orvel=fake",)"
                          R"("UserName":"Администратор","TimeStart":"09:00"})")
        .arg(localOptions)
        .toUtf8();
}

// The book's binding, field by field.
QStringList BookFields(const TConnectServerIP& book)
{
    // The order matches the expected list in pairingThatCannotBeSaved: manual, real, port,
    // cookies, option number, arm type, user, start time.
    return {book.ManualAddres(),   book.RealAddres(), book.Port(),     book.Cookies(),
            book.LocalOptionNum(), book.ArmType(),    book.UserName(), book.TimeStart()};
}

QString EventJson(const QString& guid)
{
    // The analytics payload is a one-entry JSON object keyed by the client GUID; with an empty
    // GUID the key is empty.
    return QStringLiteral("{\"") + guid + QStringLiteral("\":\"Подключение к химчистке\"}");
}

} // namespace

class tst_TClnDMConnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Analytics is started once for all tests so that each pairing's events reach the probe.
        InitYandexMetrica(QStringLiteral("test"));
        QVERIFY(StartYandexMetricaOk());
    }

    void accepted_data();
    void accepted();
    void refusedBySettingsSet();
    void exceptionAnswer();
    void missingServerParams_data();
    void missingServerParams();
    void demoServer_data();
    void demoServer();
    void saveConnectionOption_data();
    void saveConnectionOption();
    void clearMainConnection();
    void pairingThatCannotBeSaved_data();
    void pairingThatCannotBeSaved();
    void recoveryAnswerNotSaved();
    void clearingThatCannotBeSaved();
    void failedDialTriesNextCandidate();
    void websocketRequestedAfterFailure();
    void failuresCoalesce_data();
    void failuresCoalesce();
    void overtakenCall_data();
    void overtakenCall();
    void silentServerFails();
    void answerInflatingPastBoundFails();
    void failingBackOfficeDialledWithPauses();
    void acceptedPairingOpensOnlyWhatItUses();
    void demoServerTestReadsMainClient_data();
    void demoServerTestReadsMainClient();

private:
    static bool StartYandexMetricaOk() { return YandexMetricaSource.StartYandexMetrica; }
};

void tst_TClnDMConnect::accepted_data()
{
    // Rows vary the form of the settings field, whether the answer has a GUID, the version sent,
    // the cookie, and whether the GUI is refreshed.
    QTest::addColumn<TFakeAnswer::FieldForm>("form");
    QTest::addColumn<bool>("withGuid");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("cookie");
    QTest::addColumn<bool>("refreshGui");

    QTest::newRow("byte stream") << TFakeAnswer::ByteStream << true << qint64(0)
                                 << QStringLiteral("sid=42") << true;
    QTest::newRow("byte array, version 7")
        << TFakeAnswer::ByteArray << true << qint64(7) << QStringLiteral("a=1; b=2") << false;
    QTest::newRow("no client GUID, no cookie")
        << TFakeAnswer::ByteStream << false << qint64(250301) << QString() << true;
}

void tst_TClnDMConnect::accepted()
{
    QFETCH(TFakeAnswer::FieldForm, form);
    QFETCH(bool, withGuid);
    QFETCH(qint64, version);
    QFETCH(QString, cookie);
    QFETCH(bool, refreshGui);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    TFakeAnswer answer = TFakeAnswer::accepted(Params(QStringLiteral("3")), QStringLiteral("G-1"));
    answer.ServerParamsForm = form;
    answer.WithClientGUID = withGuid;
    server.setAnswer(TFakeBackOffice::SignModule, answer);

    TLinkTestBed bed;
    ClientGUID = QStringLiteral("old");
    // The stored version is sent in the call; the check below expects it as text, so 7 arrives as
    // "7".
    AppLocalOptions()->SetOptionValue(QStringLiteral("VersionApp"), version);
    bed.Form->TrySendAndConnec(Host, server.portText(), cookie, refreshGui);
    // One panel placement is the sign that the answer was accepted.
    QTRY_COMPARE(bed.PanelsInPlace.size(), 1);
    QVERIFY(bed.Settle());

    // The call as it arrived.
    QCOMPARE(server.signCalls().size(), 1);
    const TFakeRequest request = server.signCalls().first();
    QCOMPARE(request.Path, QByteArray("/$ORVEL_SIGN"));
    // With an empty cookie the call carries no Cookie header at all, not an empty one.
    QCOMPARE(request.hasHeader("Cookie"), !cookie.isEmpty());
    QCOMPARE(request.header("Cookie"), cookie.toUtf8());
    QCOMPARE(request.Calls.size(), 1);
    QCOMPARE(request.Calls[0].functionName(), QStringLiteral("OrvelConnectSign"));
    QCOMPARE(request.Calls[0].field(QStringLiteral("VersionApp")),
             TRtcValue::fromString(QString::number(version)));

    // The home screen takes its paired look without being switched to.
    QCOMPARE(bed.PanelsInPlace[0].first, 100);
    QCOMPARE(bed.PanelsInPlace[0].second, QVariant(true));
    // The panel is placed in either case; only with refreshGui is the screen also switched to tag
    // 100.
    QCOMPARE(bed.Switches.size(), refreshGui ? 1 : 0);
    if (refreshGui) {
        QCOMPARE(bed.Switches[0].Tag, 100);
        QCOMPARE(bed.Switches[0].ReturnTag, -1);
    }
    QVERIFY(bed.Messages.isEmpty());

    // Binding, client GUID and options.
    const QString guid = withGuid ? QStringLiteral("G-1") : QString();
    // An answer without a GUID clears the old one; the value is not kept.
    QCOMPARE(ClientGUID, guid);
    QCOMPARE(bed.Book().RealAddres(), Host);
    QCOMPARE(bed.Book().LocalOptionNum(), QStringLiteral("3"));
    QCOMPARE(bed.Book().ArmType(), QStringLiteral("Приёмщик"));
    QCOMPARE(bed.Book().UserName(), QStringLiteral("Администратор"));
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ClientGUID")), guid);
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ServerAddr")), Host);
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ServerPort")), server.portText());
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("Cookies")), cookie);
    // A fresh TLocalOptions reads the file back, which proves the values were written, not only
    // held in memory.
    TLocalOptions reread(0);
    QCOMPARE(reread.GetOptionValue(QStringLiteral("ServerAddr"), QString()), Host);
    QCOMPARE(reread.GetOptionValue(QStringLiteral("ClientGUID"), QString()), guid);
    QCOMPARE(reread.GetOptionValue(QStringLiteral("LocalOptions"), QString()), QStringLiteral("3"));

    // Analytics, log and websocket.
    const QVector<YandexMetricaProbe::TEvent> events{
        {QStringLiteral("Приложение"), EventJson(guid)},
        {QStringLiteral("Подключение к химчистке"), EventJson(guid)}};
    QCOMPARE(YandexMetricaProbe::Events(), events);
    const QStringList log = TLinkTestBed::Log();
    QVERIFY(log.contains(QStringLiteral("Пробуем подключиться к 127.0.0.1")));
    // The attempt is logged before the success line for the same address.
    QVERIFY(log.indexOf(QStringLiteral("Пробуем подключиться к 127.0.0.1")) <
            log.indexOf(QStringLiteral("Подключились к 127.0.0.1")));
    QTRY_VERIFY(server.webSocketOpen());
    // A successful pairing leaves the reconnect timer stopped.
    QVERIFY(!bed.Dm->tWSReconect->isActive());
}

void tst_TClnDMConnect::refusedBySettingsSet()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule,
                     TFakeAnswer::accepted(Params(QStringLiteral("7")), QStringLiteral("G-7")));

    TLinkTestBed bed;
    // The book is bound to settings set "5" while the server answers "7", which makes the answer a
    // refusal.
    bed.Book().SetLocalOptionNum(QStringLiteral("5"));
    bed.Book().SetManualAddres(Host);
    bed.Book().SetPort(server.portText());
    ClientGUID = QStringLiteral("old");
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);

    // Refused: the next candidate (the address itself comes first) is dialled.
    QTRY_VERIFY(server.signCalls().size() >= 2);
    QVERIFY(bed.Stop());
    QVERIFY(bed.PanelsInPlace.isEmpty());
    QVERIFY(bed.Messages.isEmpty());
    // Nothing from the refused answer is applied: GUID, events, websocket and panels stay
    // untouched.
    QCOMPARE(ClientGUID, QStringLiteral("old"));
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ClientGUID")), QString());
    QVERIFY(YandexMetricaProbe::Events().isEmpty());
    QCOMPARE(server.webSocketConnects(), 0);
    QVERIFY(TLinkTestBed::Log().contains(
        QStringLiteral("Подключились к Приёмщик, адрес 127.0.0.1:%1. Старые локальные опции "
                       "\"5\", новые опции \"7\"")
            .arg(server.portText())));
}

void tst_TClnDMConnect::exceptionAnswer()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule,
                     TFakeAnswer::exception(QStringLiteral("Доступ запрещён")));

    TLinkTestBed bed;
    bed.Book().SetManualAddres(Host);
    bed.Book().SetPort(server.portText());
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
    // An exception answer shows the critical text once and stops.
    QTRY_COMPARE(bed.Messages, QStringList{CriticalText});
    QVERIFY(bed.Settle());

    // No retry, no websocket, nothing saved.
    QCOMPARE(server.signCalls().size(), 1);
    QVERIFY(!bed.Dm->tWSReconect->isActive());
    QCOMPARE(server.webSocketConnects(), 0);
    QVERIFY(bed.PanelsInPlace.isEmpty());
    QCOMPARE(bed.Book().RealAddres(), QString());
    QVERIFY(!TLinkTestBed::Log().contains(QStringLiteral("Подключились к 127.0.0.1")));
}

void tst_TClnDMConnect::missingServerParams_data()
{
    QTest::addColumn<TFakeAnswer::FieldForm>("form");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("accepted");

    // Rows: null or missing settings on an unbound terminal are accepted with defaults; missing
    // settings on a terminal bound to "5" are refused.
    QTest::newRow("null, unbound") << TFakeAnswer::Null << QString() << true;
    QTest::newRow("missing, unbound") << TFakeAnswer::Missing << QString() << true;
    QTest::newRow("missing, bound") << TFakeAnswer::Missing << QStringLiteral("5") << false;
}

void tst_TClnDMConnect::missingServerParams()
{
    QFETCH(TFakeAnswer::FieldForm, form);
    QFETCH(QString, stored);
    QFETCH(bool, accepted);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    TFakeAnswer answer = TFakeAnswer::accepted(Params(QStringLiteral("5")), QStringLiteral("G"));
    answer.ServerParamsForm = form;
    server.setAnswer(TFakeBackOffice::SignModule, answer);

    TLinkTestBed bed;
    bed.Book().SetLocalOptionNum(stored);
    bed.Book().SetManualAddres(Host);
    bed.Book().SetPort(server.portText());
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
    QTRY_VERIFY(!bed.Messages.isEmpty());
    // In every row the first message recommends an update, whatever happens next.
    QCOMPARE(bed.Messages.first(), UpdateText);
    if (accepted) {
        QTRY_COMPARE(bed.PanelsInPlace.size(), 1);
        QVERIFY(bed.Settle());
        // The empty answer reads with the defaults.
        QCOMPARE(bed.Book().LocalOptionNum(), QString());
        QCOMPARE(bed.Book().ArmType(), QStringLiteral("Неопределено"));
        QCOMPARE(ClientGUID, QStringLiteral("G"));
    } else {
        // Refused: the same address is dialled again.
        QTRY_VERIFY(server.signCalls().size() >= 2);
        QVERIFY(bed.PanelsInPlace.isEmpty());
    }
    QVERIFY(bed.Stop());
}

void tst_TClnDMConnect::demoServer_data()
{
    QTest::addColumn<bool>("demoPort");
    QTest::addColumn<TFakeAnswer::FieldForm>("form");

    QTest::newRow("demo port, settings sent") << true << TFakeAnswer::ByteStream;
    QTest::newRow("demo port, no settings") << true << TFakeAnswer::Missing;
    QTest::newRow("other port") << false << TFakeAnswer::ByteStream;
}

void tst_TClnDMConnect::demoServer()
{
    QFETCH(bool, demoPort);
    QFETCH(TFakeAnswer::FieldForm, form);
    // The test depends on this fixed demo address.
    QCOMPARE(DemoServerAddr, QStringLiteral("127.0.0.2"));

    TFakeBackOffice server;
    // A non-empty result is the reason the demo address cannot be listened on, and the test is
    // skipped; port 0 takes any free port for the other row.
    if (const QString skip = ListenAsDemoServer(server, demoPort ? DemoServerPort.toUShort() : 0);
        !skip.isEmpty())
        QSKIP(qPrintable(skip));
    TFakeAnswer answer = TFakeAnswer::accepted(Params(QStringLiteral("9")), QStringLiteral("D"));
    answer.ServerParamsForm = form;
    server.setAnswer(TFakeBackOffice::SignModule, answer);

    TLinkTestBed bed;
    const QByteArray before = TLinkTestBed::SavedOptions();
    bed.Form->TrySendAndConnec(DemoServerAddr, server.portText(), QStringLiteral("demo"), false);
    QTRY_COMPARE(bed.PanelsInPlace.size(), 1);
    QVERIFY(bed.Settle());

    QVERIFY(bed.Messages.isEmpty());
    // On the demo port the settings are not read; elsewhere they are.
    QCOMPARE(bed.Book().LocalOptionNum(), demoPort ? QString() : QStringLiteral("9"));
    QCOMPARE(bed.Book().ArmType(),
             demoPort ? QStringLiteral("Неопределено") : QStringLiteral("Приёмщик"));
    // Set in the store, never written while on the demo server.
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ServerAddr")), DemoServerAddr);
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ClientGUID")), QStringLiteral("D"));
    // The saved file is byte-for-byte as before, though the store in memory has the new values.
    QCOMPARE(TLinkTestBed::SavedOptions(), before);
}

void tst_TClnDMConnect::saveConnectionOption_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void tst_TClnDMConnect::saveConnectionOption()
{
    QFETCH(bool, save);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    // The option is set before the call, because it decides what the pairing writes.
    AppLocalOptions()->SetOptionValue(QStringLiteral("Options_SaveConnection"), save);
    bed.Form->TrySendAndConnec(Host, server.portText(), QStringLiteral("sid=1"), false);
    QTRY_COMPARE(bed.PanelsInPlace.size(), 1);
    QVERIFY(bed.Settle());

    // The address book saves its own keys either way ("Cookies" from the
    // answer); the call's own values follow only with the option on.
    TLocalOptions reread(0);
    const auto saved = [&reread](const char* name) {
        return reread.GetOptionValue(QString::fromLatin1(name), QString());
    };
    QCOMPARE(saved("RealServerAddr"), Host);
    QCOMPARE(saved("ClientGUID"), save ? TFakeBackOffice::DefaultClientGUID() : QString());
    QCOMPARE(saved("ServerAddr"), save ? Host : QString());
    // With saving on, the call's own cookie is kept; with it off, the book's save writes the
    // answer's cookie from Params.
    QCOMPARE(saved("Cookies"), save ? QStringLiteral("sid=1") : QStringLiteral("orvel=fake"));
    // The global GUID is set from the answer either way; only its saving depends on the option.
    QCOMPARE(ClientGUID, TFakeBackOffice::DefaultClientGUID());
}

void tst_TClnDMConnect::clearMainConnection()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    bed.Form->TrySendAndConnec(Host, server.portText(), QStringLiteral("sid=1"), false);
    QTRY_VERIFY(server.webSocketOpen());
    // The timer is started by hand so that the clear visibly stops it.
    bed.Dm->tWSReconect->start();

    QVERIFY(bed.Form->ClearmainConnection());
    QCOMPARE(bed.Dm->RtcHttpClient->ServerAddr, QString());
    QCOMPARE(bed.Dm->RtcHttpClient->ServerPort, QString());
    QVERIFY(!bed.Dm->tWSReconect->isActive());
    QCOMPARE(bed.Book().RealAddres(), QString());
    QCOMPARE(bed.Book().LocalOptionNum(), QString());
    TLocalOptions reread(0);
    for (const char* key :
         {"ServerAddr", "RealServerAddr", "ServerPort", "Cookies", "LocalOptions", "ClientGUID"})
        QCOMPARE(reread.GetOptionValue(QString::fromLatin1(key), QStringLiteral("?")), QString());
    // Clearing also closes the open websocket.
    QTRY_VERIFY(!server.webSocketOpen());
}

void tst_TClnDMConnect::pairingThatCannotBeSaved_data()
{
    QTest::addColumn<TOptionsFault>("fault");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("atExit");

    // Rows pick the fault, the save-connection option, and whether the pending pairing is written
    // at exit or by the next save.
    QTest::newRow("full disk, next save") << TOptionsFault::FullDisk << true << false;
    QTest::newRow("read-only folder, at exit") << TOptionsFault::ReadOnlyFolder << true << true;
    QTest::newRow("folder in the file's place, connection not kept")
        << TOptionsFault::FileInPlace << false << false;
}

// An accepted answer whose save is refused is the back office's word, not a
// request: the terminal works on it (paired look, events, websocket), the
// book holds it, the box says once why it was not saved, and the next save
// of anything, or the one at exit, writes it. A staff change refused in
// between leaves it waiting.
void tst_TClnDMConnect::pairingThatCannotBeSaved()
{
    QFETCH(TOptionsFault, fault);
    QFETCH(bool, save);
    QFETCH(bool, atExit);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    AppLocalOptions()->SetOptionValue(QStringLiteral("Options_SaveConnection"), save);
    // Bound before, to the same settings set elsewhere.
    bed.Book().SetManualAddres(QStringLiteral("127.0.0.3"));
    bed.Book().SetRealAddres(QStringLiteral("127.0.0.3"));
    bed.Book().SetPort(QStringLiteral("1"));
    bed.Book().SetCookies(QStringLiteral("old"));
    bed.Book().SetLocalOptionNum(QStringLiteral("1"));
    // The file is written with the old binding first; the bytes taken below are the baseline that
    // refused saves must not change.
    QVERIFY(bed.Book().SaveToLocalOptions());
    const QByteArray saved = TLinkTestBed::SavedOptions();
    ClientGUID = QStringLiteral("old");
    const QString guid = TFakeBackOffice::DefaultClientGUID();
    const QString port = server.portText();
    QString told;
    {
        // The save fault lasts only for this block; every save inside it is refused.
        TOptionsSaveFault refused(fault);
        QVERIFY(refused.Active());
        // Twice, as the link pairs again after a loss: said once.
        for (int call = 1; call <= 2; ++call) {
            bed.Form->TrySendAndConnec(Host, port, QStringLiteral("sid=1"), false);
            QTRY_COMPARE(bed.PanelsInPlace.size(), call);
            QVERIFY(bed.Settle());
            QTRY_VERIFY(server.webSocketOpen());
            // Two pairings but one message: the refusal is shown once, while the log has it once
            // per call.
            QCOMPARE(bed.Messages.size(), 1);
            told = bed.Messages.first();
            QCOMPARE(TLinkTestBed::Log().filter(told).size(), call);
        }
        // The message names the working folder in native form and the fault's reason.
        QVERIFY2(told.contains(
                     QStringLiteral("«%1»").arg(QDir::toNativeSeparators(QDir::currentPath()))),
                 qPrintable(told));
        QVERIFY2(told.contains(refused.Reason()), qPrintable(told));
        QCOMPARE(server.signCalls().size(), 2);
        QCOMPARE(bed.PanelsInPlace.last(), qMakePair(100, QVariant(true)));
        QCOMPARE(ClientGUID, guid);
        // Two events per accepted pairing, so four for the two rounds.
        QCOMPARE(YandexMetricaProbe::Events().size(), 4);
        QCOMPARE(YandexMetricaProbe::Events().first(),
                 (YandexMetricaProbe::TEvent{QStringLiteral("Приложение"), EventJson(guid)}));
        QVERIFY(bed.Dm->RtcHttpClient->isConnected());
        // The book and the store hold the answer, unsaved.
        QCOMPARE(BookFields(bed.Book()),
                 (QStringList{"127.0.0.3", Host, port, "orvel=fake", "1", "Приёмщик",
                              "Администратор", "12.12.2026 09:00:00"}));
        // The store is marked changed, so a later save still has the pairing to write.
        QVERIFY(AppLocalOptions()->Changed());
        QCOMPARE(TLinkTestBed::Option(QStringLiteral("ClientGUID")), save ? guid : QString());
        // A staff change refused now changes nothing, and loses nothing.
        TOptionsEdit staff;
        staff.SetOptionValue(QStringLiteral("Options_SendEmail"), false);
        // A staff edit is refused while the fault lasts, and it is not kept for later either (see
        // the check after the block).
        QVERIFY(!AppLocalOptions()->Commit(staff));
        if (fault != TOptionsFault::FileInPlace)
            QCOMPARE(TLinkTestBed::SavedOptions(), saved);
        if (atExit) {
            // Still refused at exit: only the log says so.
            const int logged = TLinkTestBed::Log().size();
            // Releasing the book at exit tries to save; the refusal adds to the log but shows no
            // new message.
            bed.Form->FreeServerIP();
            QVERIFY(TLinkTestBed::Log().size() > logged);
            QCOMPARE(bed.Messages.size(), 1);
            // The book is created again so the test can go on with the same store.
            bed.Form->CreateServerIP(AppLocalOptions());
        }
    }
    QCOMPARE(bed.Messages.size(), 1);

    // Writable again: the next save of anything, or the book's at exit,
    // writes the pairing without a word.
    if (atExit) {
        bed.Form->FreeServerIP();
    } else {
        // Any successful save now also writes the pairing that was waiting.
        AppLocalOptions()->SetOptionValue(QStringLiteral("CameraFocus"), true);
        QVERIFY(AppLocalOptions()->Save());
    }
    QCOMPARE(bed.Messages.size(), 1);
    TLocalOptions reread(0);
    const auto written = [&reread](const char* name) {
        return reread.GetOptionValue(QString::fromLatin1(name), QStringLiteral("<none>"));
    };
    QCOMPARE(written("RealServerAddr"), Host);
    QCOMPARE(written("ServerPort"), port);
    // Without saving on, ServerAddr keeps the book's earlier manual address.
    QCOMPARE(written("ServerAddr"), save ? Host : QStringLiteral("127.0.0.3"));
    QCOMPARE(written("Cookies"), save ? QStringLiteral("sid=1") : QStringLiteral("orvel=fake"));
    QCOMPARE(written("LocalOptions"), QStringLiteral("1"));
    QCOMPARE(written("ClientGUID"), save ? guid : QStringLiteral("<none>"));
    // The refused staff edit never reaches the file.
    QCOMPARE(written("Options_SendEmail"), QStringLiteral("<none>"));
    QVERIFY(!AppLocalOptions()->Changed());
    QVERIFY(server.webSocketOpen());
}

// The recovery dials a candidate while the reconnect timer already runs:
// an answer whose save is refused is still the binding the link works on,
// so the book, the next candidates and the websocket agree on it.
void tst_TClnDMConnect::recoveryAnswerNotSaved()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    bed.Book().SetRealAddres(QStringLiteral("127.0.0.3"));
    // A closed port makes the old binding fail, so the recovery must rely on the new answer.
    bed.Book().SetPort(TLinkTestBed::ClosedPort());
    bed.Book().SetLocalOptionNum(QStringLiteral("1"));
    QVERIFY(bed.Book().SaveToLocalOptions());
    {
        TOptionsSaveFault refused(TOptionsFault::FullDisk);
        QVERIFY(refused.Active());
        // The timer runs before the call, as it would during a recovery.
        bed.Dm->tWSReconect->start();
        bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
        // The single message is the refusal to save; the pairing itself goes ahead.
        QTRY_COMPARE(bed.Messages.size(), 1);
        QVERIFY(bed.Settle());
        QTRY_VERIFY(server.webSocketOpen());
    }
    // The book holds the answered binding, matching the main client's address and port.
    QCOMPARE(bed.Book().RealAddres(), bed.Dm->RtcHttpClient->ServerAddr);
    QCOMPARE(bed.Book().Port(), bed.Dm->RtcHttpClient->ServerPort);
    QCOMPARE(bed.Book().Cookies(), QStringLiteral("orvel=fake"));
    // After a later loss the answered address is dialled first.
    QVERIFY(bed.Book().SetNextServer());
    QCOMPARE(bed.Book().CurrentAddres(), Host);
    QCOMPARE(bed.Book().Port(), server.portText());
}

// Forgetting a pairing that the file would keep: said and logged, and the
// terminal stays paired.
void tst_TClnDMConnect::clearingThatCannotBeSaved()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    bed.Form->TrySendAndConnec(Host, server.portText(), QStringLiteral("sid=1"), false);
    QTRY_VERIFY(server.webSocketOpen());
    const QByteArray saved = TLinkTestBed::SavedOptions();
    // The binding is in the file before the clear is attempted.
    QVERIFY(saved.contains(R"("RealServerAddr":"127.0.0.1")"));
    {
        const auto restore = UnwritableOptionsFile();
        // The file cannot be written, so the clear reports failure and changes nothing.
        QVERIFY(!bed.Form->ClearmainConnection());
    }
    // The refusal is shown once and logged once.
    QCOMPARE(bed.Messages, QStringList{OptionsNotSavedText()});
    QCOMPARE(TLinkTestBed::Log().filter(OptionsNotSavedText()).size(), 1);
    QCOMPARE(bed.Dm->RtcHttpClient->ServerAddr, Host);
    QCOMPARE(bed.Book().RealAddres(), Host);
    QCOMPARE(bed.Book().LocalOptionNum(), QStringLiteral("1"));
    // The refused forgetting is nowhere: a save of anything else writes the
    // binding as it was.
    QCOMPARE(bed.Option(QStringLiteral("ClientGUID")), ClientGUID);
    AppLocalOptions()->SetOptionValue(QStringLiteral("CameraFocus"), true);
    QVERIFY(AppLocalOptions()->Save());
    QCOMPARE(TLinkTestBed::SavedOptions(),
             saved.chopped(1) + QByteArray(R"(,"CameraFocus":"True"})"));
    // The wait gives a wrongly closed websocket time to show.
    QTest::qWait(100);
    QVERIFY(server.webSocketOpen());
    // Writable again: forgetting works.
    QVERIFY(bed.Form->ClearmainConnection());
    // Once the file is writable, the same clear succeeds and closes the websocket.
    QTRY_VERIFY(!server.webSocketOpen());
}

void tst_TClnDMConnect::failedDialTriesNextCandidate()
{
    TLinkTestBed bed;
    const QString port = TLinkTestBed::ClosedPort();
    bed.Book().SetRealAddres(Host);
    bed.Book().SetPort(port);
    bed.Form->TrySendAndConnec(Host, port, QString(), false);

    // The address itself comes back first, then its neighbours.
    const QStringList expected{
        QStringLiteral("Пробуем подключиться к 127.0.0.1"),
        QStringLiteral("Отключились от 127.0.0.1"),
        QStringLiteral("Пробуем подключиться к 127.0.0.1"),
        QStringLiteral("Отключились от 127.0.0.1"),
        QStringLiteral("Пробуем подключиться к 127.0.0.2"),
    };
    // Only the dial lines: the websocket's own lines may come in between.
    const auto dials = [] {
        QStringList lines;
        for (const QString& line : TLinkTestBed::Log())
            if (line.startsWith(QStringLiteral("Пробуем")) ||
                line.startsWith(QStringLiteral("Отключились")))
                lines << line;
        return lines;
    };
    // The log is polled until it has at least as many dial lines as expected; later lines are not
    // checked.
    QTRY_VERIFY(dials().size() >= expected.size());
    QCOMPARE(dials().mid(0, expected.size()), expected);
    QVERIFY(bed.Dm->tWSReconect->isActive());
    QCOMPARE(bed.Dm->tWSReconect->interval(), 1000);
    // After the failures the main client still holds the port that was dialled.
    QCOMPARE(bed.Dm->RtcHttpClient->ServerPort, port);
    QVERIFY(bed.Stop());
    // Failed dials show no message and switch no screen.
    QVERIFY(bed.Messages.isEmpty());
    QVERIFY(bed.Switches.isEmpty());
}

void tst_TClnDMConnect::websocketRequestedAfterFailure()
{
    // The call fails (the server answers with an error status) while the
    // websocket would be granted; with no candidate to dial, only the
    // reconnect timer requests it.
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule,
                     TFakeAnswer::status(500, QByteArrayLiteral("Internal error")));
    TLinkTestBed bed;
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
    // The error status counts as a failed call and logs a disconnect.
    QTRY_VERIFY(TLinkTestBed::Log().contains(QStringLiteral("Отключились от 127.0.0.1")));
    QVERIFY(bed.Dm->tWSReconect->isActive());
    // No websocket is asked for right after the failure; only the running timer opens it later.
    QCOMPARE(server.webSocketConnects(), 0);
    QTRY_VERIFY(server.webSocketOpen());
    // No second call: the timer opens the websocket without dialling again.
    QCOMPARE(server.signCalls().size(), 1);
}

void tst_TClnDMConnect::failuresCoalesce_data()
{
    // Rows: two error reports on the UI thread, two from worker threads, or three direct restart
    // requests.
    QTest::addColumn<QString>("how");
    QTest::newRow("two failures on the UI thread") << QStringLiteral("ui");
    QTest::newRow("two failures on call threads") << QStringLiteral("threads");
    QTest::newRow("three direct requests") << QStringLiteral("direct");
}

void tst_TClnDMConnect::failuresCoalesce()
{
    QFETCH(QString, how);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    bed.Book().SetRealAddres(Host);
    bed.Book().SetPort(server.portText());
    bed.Dm->RtcHttpClient->ServerAddr = Host;

    // Nothing queued runs until the test returns to the event loop.
    if (how == QLatin1String("ui")) {
        // Both reports are made before the event loop runs, so both are pending at once.
        bed.Dm->OrvelConnectError();
        bed.Dm->OrvelConnectError();
    } else if (how == QLatin1String("threads")) {
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<QThread> thread(
                QThread::create([dm = bed.Dm.get()] { dm->OrvelConnectError(); }));
            thread->start();
            QVERIFY(thread->wait(10000));
        }
    } else {
        for (int i = 0; i < 3; ++i)
            bed.Dm->StartConnectAfterError();
    }
    QTRY_COMPARE(bed.PanelsInPlace.size(), 1);
    QVERIFY(bed.Settle());
    // However many requests come in, they lead to a single dial and one call.
    QCOMPARE(server.signCalls().size(), 1);
    QCOMPARE(TLinkTestBed::Log().count(QStringLiteral("Пробуем подключиться к 127.0.0.1")), 1);
    // Each error report logs its own disconnect; direct restarts log none.
    QCOMPARE(TLinkTestBed::Log().count(QStringLiteral("Отключились от 127.0.0.1")),
             how == QLatin1String("direct") ? 0 : 2);
}

void tst_TClnDMConnect::overtakenCall_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("redial");
    QTest::newRow("answer, pairing forgotten") << true << false;
    QTest::newRow("answer, dialled elsewhere") << true << true;
    QTest::newRow("failure, pairing forgotten") << false << false;
    QTest::newRow("failure, dialled elsewhere") << false << true;
}

void tst_TClnDMConnect::overtakenCall()
{
    QFETCH(bool, reachable);
    QFETCH(bool, redial);
    TFakeBackOffice first;
    QVERIFY(first.listen());
    first.setAnswer(TFakeBackOffice::SignModule,
                    TFakeAnswer::accepted(Params(QStringLiteral("1")), QStringLiteral("G-1")));
    TFakeBackOffice second;
    QVERIFY(second.listen());
    second.setAnswer(TFakeBackOffice::SignModule,
                     TFakeAnswer::accepted(Params(QStringLiteral("2")), QStringLiteral("G-2")));
    // The failure rows use a closed port, so the first call fails instead of being answered.
    const QString firstPort = reachable ? first.portText() : TLinkTestBed::ClosedPort();

    TLinkTestBed bed;
    ClientGUID = QStringLiteral("old");
    bed.Form->TrySendAndConnec(Host, firstPort, QString(), false);
    // Both happen before the first call's outcome can reach the UI thread.
    QVERIFY(bed.Form->ClearmainConnection());
    if (redial)
        bed.Form->TrySendAndConnec(Host, second.portText(), QString(), false);
    // The first outcome is dropped because the address changed, and the log says which address was
    // skipped.
    QTRY_VERIFY(TLinkTestBed::Log().contains(
        QStringLiteral("Ответ 127.0.0.1:%1 пропущен: адрес подключения сменился").arg(firstPort)));
    QVERIFY(bed.Settle());

    // A dropped failure is not logged as a disconnect either.
    QVERIFY(!TLinkTestBed::Log().contains(QStringLiteral("Отключились от 127.0.0.1")));
    if (redial) {
        QCOMPARE(bed.PanelsInPlace.size(), 1);
        QCOMPARE(bed.Book().LocalOptionNum(), QStringLiteral("2"));
        QCOMPARE(bed.Book().Port(), second.portText());
        QCOMPARE(ClientGUID, QStringLiteral("G-2"));
    } else {
        // With the pairing forgotten, the late answer applies nothing: no panel, no option number,
        // no GUID, no timer.
        QVERIFY(bed.PanelsInPlace.isEmpty());
        QCOMPARE(bed.Book().LocalOptionNum(), QString());
        QCOMPARE(ClientGUID, QStringLiteral("old"));
        QVERIFY(!bed.Dm->tWSReconect->isActive());
        QCOMPARE(TLinkTestBed::Option(QStringLiteral("RealServerAddr")), QString());
    }
}

void tst_TClnDMConnect::silentServerFails()
{
    // A server that reads the call and never answers: the call's own
    // time-out ends it as a failure.
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::noAnswer());
    TLinkTestBed bed;
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
    QTRY_COMPARE(server.signCalls().size(), 1);
    // The call is counted as in flight while the server stays silent.
    QCOMPARE(bed.Dm->CallsInFlight(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        TLinkTestBed::Log().contains(QStringLiteral("Отключились от 127.0.0.1")), 20000);
    QVERIFY(bed.Settle());
    QVERIFY(bed.PanelsInPlace.isEmpty());
    QVERIFY(bed.Messages.isEmpty());
}

void tst_TClnDMConnect::answerInflatingPastBoundFails()
{
    // A few kilobytes that would inflate past 16 MB: refused like any
    // unreadable answer, so the call counts as failed.
    TRtcRecord record;
    record.set(QStringLiteral("ServerParamsNG"),
               TRtcValue::fromByteStream(QByteArray(RTC_MAX_INFLATED_SIZE, ' ')));
    record.set(QStringLiteral("ClientGUID"), TRtcValue::fromString(QStringLiteral("G")));
    const QByteArray bomb = RtcBuildRequest(TRtcValue::fromRecord(record), cMax);
    // The built answer ends in a NUL byte, as the codec builds it.
    QVERIFY(bomb.endsWith('\0'));
    // Under 64 KiB on the wire, so only the inflated size can cause the failure.
    QVERIFY(bomb.size() < 64 * 1024);

    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::raw(bomb));
    TLinkTestBed bed;
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
    QTRY_VERIFY(TLinkTestBed::Log().contains(QStringLiteral("Отключились от 127.0.0.1")));
    QVERIFY(bed.Dm->tWSReconect->isActive());
    QVERIFY(bed.Stop());
    QVERIFY(bed.PanelsInPlace.isEmpty());
    QVERIFY(bed.Messages.isEmpty());
    // A refused answer stores no GUID.
    QCOMPARE(TLinkTestBed::Option(QStringLiteral("ClientGUID")), QString());
}

void tst_TClnDMConnect::failingBackOfficeDialledWithPauses()
{
    // Errors, then resets, then a back office that behaves: the dials keep
    // the address book's order, pause between failures, and the link is back
    // soon after the back office is.
    TFakeBackOffice server;
    QVERIFY(server.listen());
    server.setAnswer(TFakeBackOffice::SignModule,
                     TFakeAnswer::status(500, QByteArrayLiteral("Internal error")));
    TLinkTestBed bed;
    bed.Book().SetRealAddres(Host);
    bed.Book().SetPort(server.portText());
    const auto dials = [] {
        QStringList addresses;
        const QString prefix = QStringLiteral("Пробуем подключиться к ");
        for (const QString& line : TLinkTestBed::Log())
            if (line.startsWith(prefix))
                addresses << line.mid(prefix.size());
        return addresses;
    };
    bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
    // Five seconds of error answers must give at least two calls, which shows the link retries.
    QTest::qWait(5000);
    QVERIFY(server.signCalls().size() >= 2);
    const qsizetype calls = server.signCalls().size();
    // Resets replace the error status for the next five seconds, and calls must go on.
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::reset());
    QTest::qWait(5000);
    QVERIFY(server.signCalls().size() > calls);
    QVERIFY(bed.PanelsInPlace.isEmpty());

    const QStringList failing = dials();
    // At most 100 dials in ten seconds of failures shows the link pauses between them.
    QVERIFY2(failing.size() <= 100, qPrintable(QString::number(failing.size())));
    // The first dial, then the book's candidates as it hands them out.
    QStringList expected{Host};
    {
        TLocalOptions scratch(0);
        TConnectServerIP book(&scratch);
        book.SetRealAddres(Host);
        // The expected order comes from a fresh book given the same real address; ten extra
        // entries cover dials made after the log was read.
        while (expected.size() < failing.size() + 10 && book.SetNextServer())
            expected << book.CurrentAddres();
    }
    QCOMPARE(failing, expected.mid(0, failing.size()));

    server.acceptSigning();
    // After acceptance the pairing completes within three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!bed.PanelsInPlace.isEmpty(), 3000);
    // The dials made up to success still follow the book's order.
    QCOMPARE(dials(), expected.mid(0, dials().size()));
    QVERIFY(bed.Stop());
}

void tst_TClnDMConnect::acceptedPairingOpensOnlyWhatItUses()
{
    // Each pairing makes one call and opens one websocket; the back office
    // sees no connection that ends without a word.
    TFakeBackOffice server;
    QVERIFY(server.listen());
    TLinkTestBed bed;
    for (int round = 1; round <= 2; ++round) {
        bed.Form->TrySendAndConnec(Host, server.portText(), QString(), false);
        QTRY_COMPARE(bed.PanelsInPlace.size(), round);
        QTRY_COMPARE(server.webSocketConnects(), round);
        QTRY_VERIFY(server.webSocketOpen());
        // Time for a connection opened for nothing to arrive and go.
        QTest::qWait(300);
        QCOMPARE(server.signCalls().size(), round);
        // No connection was opened and closed without a request.
        QCOMPARE(server.silentConnections(), 0);
        // Two connections per pairing: one for the call and one for the websocket.
        QCOMPARE(server.connections(), 2 * round);
    }
    QVERIFY(bed.Dm->RtcHttpClient->isConnected());
    QVERIFY(bed.Stop());
}

void tst_TClnDMConnect::demoServerTestReadsMainClient_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("demo");
    QTest::newRow("demo address") << DemoServerAddr << true;
    QTest::newRow("other address") << Host << false;
    // A trailing blank makes the address differ, so it is not taken as the demo server.
    QTest::newRow("demo address with a blank") << DemoServerAddr + QLatin1Char(' ') << false;
}

void tst_TClnDMConnect::demoServerTestReadsMainClient()
{
    QFETCH(QString, address);
    QFETCH(bool, demo);
    TLinkTestBed bed;
    bed.Book().SetRealAddres(Host);
    bed.Dm->RtcHttpClient->ServerAddr = address;
    // IsDemoServer reads the main client's address, not the book's real address.
    QCOMPARE(IsDemoServer(), demo);
    bed.Dm.reset();
    // Without the module there is no main client, and the check answers false.
    QVERIFY(!IsDemoServer());
}

QTEST_GUILESS_MAIN(tst_TClnDMConnect)
#include "tst_tclndmconnect.moc"
