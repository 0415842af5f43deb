/*
 * Tests TConnectServerIP, a book of server binding fields that reads from and writes to a
 * TLocalOptions store, with each test run in a fresh temporary directory. A test builds a
 * TLocalOptions and a book over it, sets fields through SetFields, then checks Fields, the options
 * file through ReadOptionsFile, the single log line through OnlyLogText, or the candidates that
 * SetNextServer steps through. Queue and Range rebuild the expected candidate order: neighbours of
 * the fourth address part, with the address itself put back at every fifth position. Demo-server
 * rows steer the client address through SetCurrentServerAddrProvider, which init and cleanup reset
 * so no test sees another's provider.
 */
#include "FileSizeLimit.h"
#include "OptionsTestBed.h"
#include "connectServer.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "mainFormLink.h"

#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Every text field of the book, in one comparable list.
QStringList Fields(const TConnectServerIP& book)
{
    // The order here (manual, real, port, cookies, local options, arm type, user, start time,
    // current) is the index order every expected list in this file uses, and SetFields relies on
    // it too.
    return {book.ManualAddres(), book.RealAddres(),     book.Port(),
            book.Cookies(),      book.LocalOptionNum(), book.ArmType(),
            book.UserName(),     book.TimeStart(),      book.CurrentAddres()};
}

// Takes f in the same nine-slot order as Fields, so f must hold at least nine entries; index 8
// sets CurrentAddres.
void SetFields(TConnectServerIP& book, const QStringList& f)
{
    book.SetManualAddres(f[0]);
    book.SetRealAddres(f[1]);
    book.SetPort(f[2]);
    book.SetCookies(f[3]);
    book.SetLocalOptionNum(f[4]);
    book.SetArmType(f[5]);
    book.SetUserName(f[6]);
    book.SetTimeStart(f[7]);
    book.SetCurrentAddres(f[8]);
}

// The candidates of one built queue: the answered address at every fifth
// position from the first (while it is kept), the hosts in between, and one
// more copy when the hosts end just before such a position.
QStringList Queue(const QString& address, const QString& prefix, const QList<int>& hosts)
{
    // Worked example: address A with hosts 1..4 gives A,1,2,3,4, and since the size is then 5 a
    // closing A follows; with hosts 1..5 it gives A,1,2,3,4,A,5 and no closing copy, because 7 is
    // not a multiple of 5.
    QStringList queue;
    for (int host : hosts) {
        if (!address.isEmpty() && queue.size() % 5 == 0)
            queue << address;
        queue << prefix + QString::number(host);
    }
    // An empty address means no copies at all, which is the expected shape for malformed or
    // five-part addresses.
    if (!address.isEmpty() && queue.size() % 5 == 0)
        queue << address;
    return queue;
}

// Inclusive in both directions: Range(1, 3) is 1,2,3 and Range(255, 1) counts down from 255 to 1,
// so one helper covers upward and downward host runs.
QList<int> Range(int from, int to)
{
    QList<int> r;
    // The direction is fixed by comparing from and to once per test of the condition; when from
    // equals to, the single value is produced and the loop stops.
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
        r << i;
    return r;
}

// Text of the only log line, without its time stamp.
QString OnlyLogText()
{
    // Snapshot is taken once so the count check and the returned text come from the same list of
    // lines.
    const QStringList lines = LogLines().Snapshot();
    // Any count other than one comes back as a marker like "<2 lines>", which can never equal an
    // expected log text, so a missing or extra line fails the comparison.
    if (lines.size() != 1)
        return QStringLiteral("<%1 lines>").arg(lines.size());
    // The time stamp is cut by the width of its pattern, so this assumes each log line starts with
    // a stamp of exactly that many characters plus one space.
    return lines.first().mid(QStringLiteral("dd.mm.yyyy hh:nn:ss:zzz ").size());
}

} // namespace

// Each slot is run by QtTest between init and cleanup; the _data slots feed rows to the slot of
// the same name through QFETCH.
class tst_TConnectServerIP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void createReadsOptions_data();
    void createReadsOptions();
    void saveWritesBindingKeys();
    void saveSkippedOnDemoServer_data();
    void saveSkippedOnDemoServer();
    void destructorSaves();
    void clearConnection_data();
    void clearConnection();
    void clearConnectionSavesAlsoSaveWithIt_data();
    void clearConnectionSavesAlsoSaveWithIt();
    void checkAndSaveAnswer_data();
    void checkAndSaveAnswer();
    void acceptedAnswerOnDemoServerNotWritten();
    void acceptedAnswerKeepsQueue();
    void acceptedAnswerWhoseSaveIsRefused();
    void connectionInfo_data();
    void connectionInfo();
    void workedExampleQueue();
    void setNextServer_data();
    void setNextServer();
    void isDemoServer_data();
    void isDemoServer();

private:
    // Owns the temporary working directory of the running test; it is reset in cleanup, after the
    // current directory has been moved away from it.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FOldDir;
};

// Runs once before all tests: it stores the starting directory that cleanup goes back to, and
// checks the demo constants that several rows depend on.
void tst_TConnectServerIP::initTestCase()
{
    FOldDir = QDir::currentPath();
    // A non-empty demo address is needed so the demo rows differ from the rows built on empty
    // addresses.
    QVERIFY(!DemoServerAddr.isEmpty());
    QCOMPARE(DemoServerPort, QStringLiteral("59083"));
}

// Every test starts in its own empty temporary directory, so any file written relative to the
// current directory cannot leak from one test into the next.
void tst_TConnectServerIP::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    QVERIFY(QDir::setCurrent(FDir->path()));
    // Cleared here so OnlyLogText sees only the lines written by the current test.
    LogLines().Clear();
    // An empty provider means no client address is supplied, unless a test installs its own.
    SetCurrentServerAddrProvider({});
}

// Resets the provider before anything else, so a lambda set by a demo-server row does not outlive
// its test.
void tst_TConnectServerIP::cleanup()
{
    SetCurrentServerAddrProvider({});
    // The previous directory is restored before FDir is reset, so the temporary directory is not
    // the current directory when it is removed.
    QDir::setCurrent(FOldDir);
    FDir.reset();
}

void tst_TConnectServerIP::createReadsOptions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("fields");

    // With no file every field, including CurrentAddres, reads as empty.
    QTest::newRow("nothing saved") << QByteArray() << QStringList(9, QString());
    QTest::newRow("everything saved")
        << QByteArray(R"({"ServerAddr":"m","RealServerAddr":"r","ServerPort":"80",)"
                      R"("RealServerPort":"443","Cookies":"c","LocalOptions":"5",)"
                      R"("ArmType":"a","UserName":"\u0418\u0432\u0430\u043D","TimeStart":"t"})")
        << QStringList{"m", "r", "80", "c", "5", "a", QString::fromUtf8("Иван"), "t", ""};
    // An empty ServerPort makes the book take its port from RealServerPort.
    QTest::newRow("port from RealServerPort")
        << QByteArray(R"({"ServerPort":"","RealServerPort":"443"})")
        << QStringList{"", "", "443", "", "", "", "", "", ""};
    // A ServerPort stored as a JSON number is not taken as text: the port again falls back to
    // RealServerPort.
    QTest::newRow("hand-edited number port falls back")
        << QByteArray(R"({"ServerPort":8080,"RealServerPort":"443"})")
        << QStringList{"", "", "443", "", "", "", "", "", ""};
}

// Reads options straight from the file written by the row, then checks the fields the constructor
// filled.
void tst_TConnectServerIP::createReadsOptions()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, fields);
    // An empty row leaves no file at all, which is a different case from an empty JSON object.
    if (!file.isEmpty())
        WriteOptionsFile(file);

    TLocalOptions options(0);
    TConnectServerIP book(&options);
    QCOMPARE(Fields(book), fields);
    // With neither a manual nor a real address there is nothing to build candidates from, so
    // SetNextServer must fail and leave CurrentAddres empty.
    if (fields[0].isEmpty() && fields[1].isEmpty()) {
        QVERIFY(!book.SetNextServer());
        QCOMPARE(book.CurrentAddres(), QString());
    }
}

// The save adds ServerAddr, ServerPort, RealServerAddr, Cookies and LocalOptions after the keys
// already in the file, in that order. ArmType keeps "old" although the book holds "a", and the
// current address "x" is not written at all.
void tst_TConnectServerIP::saveWritesBindingKeys()
{
    // The three descriptive texts and "RealServerPort" are never written.
    WriteOptionsFile(R"({"RealServerPort":"1","ArmType":"old"})");
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    SetFields(book, {"m", "r", "p", "c", "l", "a", "u", "t", "x"});
    QVERIFY(book.SaveToLocalOptions());
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"RealServerPort":"1","ArmType":"old","ServerAddr":"m",)"
                        R"("ServerPort":"p","RealServerAddr":"r","Cookies":"c",)"
                        R"("LocalOptions":"l"})"));
    // After a successful save the store holds no unsaved changes.
    QVERIFY(!options.Changed());
}

// One row for each address that can mark the demo server: the client's current address, the
// entered (manual) one and the answered (real) one.
void tst_TConnectServerIP::saveSkippedOnDemoServer_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<QString>("real");

    QTest::newRow("client on demo") << DemoServerAddr << "127.0.0.9"
                                    << "127.0.0.9";
    QTest::newRow("entered demo") << "127.0.0.9" << DemoServerAddr << "127.0.0.9";
    QTest::newRow("answered demo") << "127.0.0.9"
                                   << "127.0.0.9" << DemoServerAddr;
}

// When any address is the demo server, SaveToLocalOptions still reports success but leaves the
// file untouched; the values stay in the store, unsaved.
void tst_TConnectServerIP::saveSkippedOnDemoServer()
{
    QFETCH(QString, current);
    QFETCH(QString, manual);
    QFETCH(QString, real);
    // The row value is captured by copy, because the provider is called later, from inside the
    // book.
    SetCurrentServerAddrProvider([current] { return current; });

    TLocalOptions options(0);
    TConnectServerIP book(&options);
    book.SetManualAddres(manual);
    book.SetRealAddres(real);
    book.SetPort(QStringLiteral("59083"));
    QVERIFY(book.SaveToLocalOptions());

    // ReadOptionsFile reports "<missing>" here, so no file was written at all.
    QCOMPARE(ReadOptionsFile(), QByteArray("<missing>"));
    // Kept in memory for the next save by anyone.
    QVERIFY(options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("RealServerAddr"), ""), real);
    // A later plain Save on the store writes the values held back, ServerPort "59083" among them.
    QVERIFY(options.Save());
    QVERIFY(ReadOptionsFile().contains("\"ServerPort\":\"59083\""));
}

// Checks that the book saves itself when it is destroyed: once through the form that owns it, and
// once, on the demo server, where nothing is written.
void tst_TConnectServerIP::destructorSaves()
{
    TLocalOptions options(0);
    {
        // The owner creates the book that ServerIP() returns, so the fields below are set on that
        // book.
        TmainFormLink owner;
        owner.CreateServerIP(&options);
        SetFields(*ServerIP(), {"m", "r", "p", "c", "l", "", "", "", ""});
    }
    // Destroying the owner destroys the book and clears ServerIP(); the file then holds the five
    // binding keys in the order the save writes them, since no file existed before.
    QCOMPARE(ServerIP(), nullptr);
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"ServerAddr":"m","ServerPort":"p","RealServerAddr":"r",)"
                        R"("Cookies":"c","LocalOptions":"l"})"));

    // Gone from the book on the demo server: nothing written.
    WriteOptionsFile("{}");
    // A fresh store reads the "{}" written above, so any write by the destructor would show up as
    // a changed file.
    TLocalOptions again(0);
    {
        TConnectServerIP book(&again);
        book.SetRealAddres(DemoServerAddr);
    }
    QCOMPARE(ReadOptionsFile(), QByteArray("{}"));
}

// Both rows expect the same result, so an entered demo address does not stop ClearConnection from
// writing.
void tst_TConnectServerIP::clearConnection_data()
{
    QTest::addColumn<QString>("manual");
    QTest::newRow("ordinary server") << "10.0.0.1";
    QTest::newRow("demo server") << DemoServerAddr;
}

// ClearConnection empties all nine fields, writes empty strings for the binding keys and
// ClientGUID, and leaves RealServerPort, ArmType, UserName, TimeStart and Options_SendEmail as
// they were in the file.
void tst_TConnectServerIP::clearConnection()
{
    QFETCH(QString, manual);
    WriteOptionsFile(R"({"ServerAddr":"x","ClientGUID":"g","RealServerPort":"443","ArmType":"a",)"
                     R"("UserName":"u","TimeStart":"t","Options_SendEmail":"False"})");
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    SetFields(book, {manual, "10.0.0.7", "80", "c", "5", "a", "u", "t", "z"});
    // The build of candidates is started first, so the checks after the clear can show the old
    // queue was dropped and not just exhausted.
    QVERIFY(book.SetNextServer()); // a queue to be dropped

    QVERIFY(book.ClearConnection());

    QCOMPARE(Fields(book), QStringList(9, QString()));
    // Keys already in the file keep their places; ServerPort, RealServerAddr, Cookies and
    // LocalOptions were not in it and are appended in that order.
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"ServerAddr":"","ClientGUID":"","RealServerPort":"443","ArmType":"a",)"
                        R"("UserName":"u","TimeStart":"t","Options_SendEmail":"False",)"
                        R"("ServerPort":"","RealServerAddr":"","Cookies":"","LocalOptions":""})"));

    // The old queue is gone: a new address starts a new one.
    book.SetRealAddres(QStringLiteral("172.16.0.20"));
    QVERIFY(book.SetNextServer());
    QCOMPARE(book.CurrentAddres(), QStringLiteral("172.16.0.20"));
    QVERIFY(book.SetNextServer());
    QCOMPARE(book.CurrentAddres(), QStringLiteral("172.16.0.21"));
}

// Rows for the acceptance rule: an answer is accepted when the stored local-options value is empty
// or equals the answer's LocalOptions as text. Fields the answer lacks, or gives in a form with no
// text, fall back to defaults.
void tst_TConnectServerIP::checkAndSaveAnswer_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    // RealAddres, Port, Cookies, LocalOptionNum, ArmType, UserName, TimeStart when accepted.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("log");

    // These two texts are the defaults expected for a missing arm type and a missing user name.
    const QString unknownArm = QString::fromUtf8("Неопределено");
    const QString unknownUser = QString::fromUtf8("Неизвестен");
    const QString full = QStringLiteral(
        R"({"LocalOptions":"7","ArmType":"Kassa","Cookies":"sid=1","UserName":"Ivan",)"
        R"("TimeStart":"12:00"})");
    const QString log7 = QString::fromUtf8(
        "Подключились к Kassa, адрес 10.1.2.3:8080. Старые локальные опции \"%1\", новые опции "
        "\"7\"");
    const QString logEmpty = QString::fromUtf8(
        "Подключились к Неопределено, адрес 10.1.2.3:8080. Старые локальные опции \"%1\", новые "
        "опции \"\"");

    // A stored "5" against an answer of "7" is refused, yet the log line is still written, showing
    // the old and new values.
    QTest::newRow("other settings set refused")
        << "5" << full << false << QStringList() << log7.arg("5");
    QTest::newRow("same settings set")
        << "7" << full << true
        << QStringList{"10.1.2.3", "8080", "sid=1", "7", "Kassa", "Ivan", "12:00"} << log7.arg("7");
    QTest::newRow("nothing stored")
        << "" << full << true
        << QStringList{"10.1.2.3", "8080", "sid=1", "7", "Kassa", "Ivan", "12:00"} << log7.arg("");
    // The number 7 is compared as its text "7", so it still differs from a stored "5".
    QTest::newRow("number 7 while 5 stored")
        << "5"
        << R"({"LocalOptions":7,"ArmType":"Kassa"})" << false << QStringList() << log7.arg("5");
    // Only LocalOptions and ArmType are given, so cookies and start time become empty and the user
    // name takes its default.
    QTest::newRow("number 7 matches text 7")
        << "7"
        << R"({"LocalOptions":7,"ArmType":"Kassa"})" << true
        << QStringList{"10.1.2.3", "8080", "", "7", "Kassa", unknownUser, ""} << log7.arg("7");
    // "abc" and "ABC" differ, so the answer is refused.
    QTest::newRow("comparison is case-sensitive")
        << "abc"
        << R"({"LocalOptions":"ABC"})" << false << QStringList()
        << QString::fromUtf8("Подключились к Неопределено, адрес 10.1.2.3:8080. Старые локальные "
                             "опции \"abc\", новые опции \"ABC\"");
    // An empty answer gives an empty LocalOptions value, and that does not match a bound "5".
    QTest::newRow("empty answer while bound") << "5"
                                              << "" << false << QStringList() << logEmpty.arg("5");
    QTest::newRow("empty answer unbound")
        << ""
        << "" << true << QStringList{"10.1.2.3", "8080", "", "", unknownArm, unknownUser, ""}
        << logEmpty.arg("");
    // Text that is not JSON, and a JSON array below, are both treated like an empty answer:
    // accepted when nothing is stored, with all defaults.
    QTest::newRow("not JSON") << ""
                              << "<html>502</html>" << true
                              << QStringList{"10.1.2.3", "8080",      "", "",
                                             unknownArm, unknownUser, ""}
                              << logEmpty.arg("");
    QTest::newRow("array") << ""
                           << R"([{"LocalOptions":"7"}])" << true
                           << QStringList{"10.1.2.3", "8080", "", "", unknownArm, unknownUser, ""}
                           << logEmpty.arg("");
    // null, objects and arrays have no text form, so each falls back to its default: "" for local
    // options, cookies and start time, and the default texts for arm type and user.
    QTest::newRow("no text form gives defaults")
        << ""
        << R"({"LocalOptions":null,"ArmType":{"a":1},"UserName":[1],"Cookies":null,)"
           R"("TimeStart":{}})"
        << true << QStringList{"10.1.2.3", "8080", "", "", unknownArm, unknownUser, ""}
        << logEmpty.arg("");
    // An empty string is a value and not a missing field: ArmType and UserName stay empty, so the
    // log line names an empty application.
    QTest::newRow("empty strings are values")
        << ""
        << R"({"ArmType":"","UserName":""})" << true
        << QStringList{"10.1.2.3", "8080", "", "", "", "", ""}
        << QString::fromUtf8("Подключились к , адрес 10.1.2.3:8080. Старые локальные опции \"\", "
                             "новые опции \"\"");
    // Scalars become text: 12.5 stays "12.5", -3 becomes "-3", and booleans become "True" and
    // "False".
    QTest::newRow("other scalars as text")
        << ""
        << R"({"LocalOptions":12.5,"UserName":true,"TimeStart":false,"Cookies":-3})" << true
        << QStringList{"10.1.2.3", "8080", "-3", "12.5", unknownArm, "True", "False"}
        << QString::fromUtf8("Подключились к Неопределено, адрес 10.1.2.3:8080. Старые локальные "
                             "опции \"\", новые опции \"12.5\"");
    QTest::newRow("escaped cyrillic")
        << ""
        << R"({"ArmType":"\u041a\u0430\u0441\u0441\u0430"})" << true
        << QStringList{"10.1.2.3", "8080", "", "", QString::fromUtf8("Касса"), unknownUser, ""}
        << QString::fromUtf8("Подключились к Касса, адрес 10.1.2.3:8080. Старые локальные опции "
                             "\"\", новые опции \"\"");
}

// Each row starts from a bound book and an empty JSON file; a refused answer must leave both
// exactly as they were.
void tst_TConnectServerIP::checkAndSaveAnswer()
{
    QFETCH(QString, stored);
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    QFETCH(QStringList, after);
    QFETCH(QString, log);

    WriteOptionsFile("{}");
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    const QStringList before = {"10.9.9.9", "10.9.9.1", "81", "old", stored, "A0", "U0", "T0", ""};
    SetFields(book, before);

    // The address and port passed here become RealAddres and Port when the answer is accepted, and
    // they appear in the log line either way.
    QCOMPARE(book.CheckAndSaveAnswer(answer, QStringLiteral("10.1.2.3"), QStringLiteral("8080"))
                 .Accepted,
             accepted);
    QCOMPARE(OnlyLogText(), log);

    if (!accepted) {
        QCOMPARE(Fields(book), before);
        QCOMPARE(ReadOptionsFile(), QByteArray("{}"));
        return;
    }
    // The accepted layout is the untouched manual address, the seven values of the row, then an
    // empty current address.
    QStringList expected = QStringList{"10.9.9.9"} + after + QStringList{""};
    QCOMPARE(Fields(book), expected);
    // A second store reads the file back, proving the save reached disk; the "-" default would
    // show up for any key that was not written.
    TLocalOptions saved(0);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("ServerAddr"), "-"), QStringLiteral("10.9.9.9"));
    QCOMPARE(saved.GetOptionValue(QStringLiteral("RealServerAddr"), "-"), after[0]);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("ServerPort"), "-"), after[1]);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("Cookies"), "-"), after[2]);
    QCOMPARE(saved.GetOptionValue(QStringLiteral("LocalOptions"), "-"), after[3]);
}

// Drives ClearConnection with extra options, once with the file write allowed and once refused.
void tst_TConnectServerIP::clearConnectionSavesAlsoSaveWithIt_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("written") << false;
    QTest::newRow("refused") << true;
}

// The caller's options and the forgotten binding reach the file in one save,
// or neither does: a refused one leaves the book, the store and the file as
// they were.
void tst_TConnectServerIP::clearConnectionSavesAlsoSaveWithIt()
{
    // ClientGUID in the file is not part of the book, yet the clear empties it too.
    QFETCH(bool, refused);
    const QByteArray bound = R"({"ServerAddr":"10.0.0.1","ServerPort":"80","RealServerAddr":)"
                             R"("10.0.0.7","Cookies":"c","LocalOptions":"5","ClientGUID":"g"})";
    WriteOptionsFile(bound);
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    const QStringList fields = Fields(book);
    // ServerAddr is set in the edit as well: on success the file still gets "", so the cleared
    // binding wins over the caller's value.
    TOptionsEdit also;
    also.SetOptionValue(QStringLiteral("Options_SendEmail"), false);
    also.SetOptionValue(QStringLiteral("ServerAddr"), QStringLiteral("10.0.0.1"));
    {
        // The limit exists only inside this block; when it is destroyed, later file writes are no
        // longer refused.
        std::optional<TFileSizeLimit> full;
        if (refused) {
            full.emplace(8);
            QVERIFY(full->Set());
        }
        // ClearConnection reports whether the file was written: false under the limit, true
        // otherwise.
        QCOMPARE(book.ClearConnection(also), !refused);
    }
    // On refusal the book fields, the file and the store's own JSON all match the state before the
    // call, and the store shows no unsaved changes.
    if (refused) {
        QCOMPARE(Fields(book), fields);
        QCOMPARE(ReadOptionsFile(), bound);
        QCOMPARE(options.ToJSONString().toUtf8(), bound);
        QVERIFY(!options.Changed());
        return;
    }
    // The false option is written as the text "False", after the cleared keys and ClientGUID.
    QCOMPARE(Fields(book), QStringList(9, QString()));
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"ServerAddr":"","ServerPort":"","RealServerAddr":"","Cookies":"",)"
                        R"("LocalOptions":"","ClientGUID":"","Options_SendEmail":"False"})"));
}

// The answer is the back office's word: when the file refuses it, the book
// and the store hold it all the same, unsaved, and the next save writes it.
// An answer of another settings set is refused as ever, changing nothing.
void tst_TConnectServerIP::acceptedAnswerWhoseSaveIsRefused()
{
    // The file binds the book to local options "5", so the first answer below, with "6", must be
    // refused.
    WriteOptionsFile(R"({"ServerAddr":"10.0.0.1","RealServerAddr":"10.0.0.1","ServerPort":"80",)"
                     R"("Cookies":"c","LocalOptions":"5"})");
    const QByteArray bound = ReadOptionsFile();
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    const QStringList before = Fields(book);
    // The edit carries ClientGUID "G", which should end up in the store once the answer is
    // accepted.
    TOptionsEdit also;
    also.SetOptionValue(QStringLiteral("ClientGUID"), QStringLiteral("G"));
    const QString answer = QStringLiteral(
        R"({"LocalOptions":"5","ArmType":"A","Cookies":"n","UserName":"U","TimeStart":"T"})");
    {
        TFileSizeLimit full(8);
        QVERIFY(full.Set());
        // A refused answer changes nothing, even with the file limit in place and an edit passed
        // along.
        const TAnswerCheck other = book.CheckAndSaveAnswer(
            QStringLiteral(R"({"LocalOptions":"6"})"), QStringLiteral("10.0.0.9"), "81", also);
        QVERIFY(!other.Accepted);
        QCOMPARE(Fields(book), before);
        QVERIFY(!options.Changed());

        // An accepted answer that cannot be written reports Accepted true and Saved false.
        const TAnswerCheck taken =
            book.CheckAndSaveAnswer(answer, QStringLiteral("10.0.0.9"), "81", also);
        QVERIFY(taken.Accepted);
        QVERIFY(!taken.Saved);
    }
    // The answer's values are taken in memory: RealAddres and Port come from the call, the rest
    // from the answer, and the manual address stays.
    const QStringList now{"10.0.0.1", "10.0.0.9", "81", "n", "5", "A", "U", "T", ""};
    QCOMPARE(Fields(book), now);
    QCOMPARE(ReadOptionsFile(), bound);
    // The store holds the new values as unsaved changes, while the file on disk still reads as
    // before.
    QVERIFY(options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ClientGUID"), ""), QStringLiteral("G"));

    // With the limit gone a plain Save writes everything held back: the existing keys keep their
    // order, and ClientGUID is appended at the end.
    QVERIFY(options.Save());
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"ServerAddr":"10.0.0.1","RealServerAddr":"10.0.0.9","ServerPort":"81",)"
                        R"("Cookies":"n","LocalOptions":"5","ClientGUID":"G"})"));
}

// On the demo server, Saved is true although nothing reaches the file: the save is skipped, not
// refused, and the store still holds the demo address.
void tst_TConnectServerIP::acceptedAnswerOnDemoServerNotWritten()
{
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    // An empty answer with nothing stored is accepted, so the call gets as far as the save step.
    QVERIFY(book.CheckAndSaveAnswer(QString(), DemoServerAddr, DemoServerPort).Saved);
    QCOMPARE(book.RealAddres(), DemoServerAddr);
    QCOMPARE(ReadOptionsFile(), QByteArray("<missing>"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("RealServerAddr"), ""), DemoServerAddr);
}

// An accepted answer changes RealAddres but not the queue already being walked; only a rebuild
// uses the new address.
void tst_TConnectServerIP::acceptedAnswerKeepsQueue()
{
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    book.SetRealAddres(QStringLiteral("192.168.1.10"));
    QVERIFY(book.SetNextServer());
    QVERIFY(book.CheckAndSaveAnswer(QString(), QStringLiteral("192.168.5.50"), "80").Saved);
    QCOMPARE(book.CurrentAddres(), QStringLiteral("192.168.1.10"));

    // The old candidates go on until used up; then the new address leads.
    QStringList rest;
    // The loop ends either when SetNextServer fails or when the first candidate of the next build,
    // the new address itself, is reached.
    while (book.SetNextServer() && book.CurrentAddres() != QLatin1String("192.168.5.50"))
        rest << book.CurrentAddres();
    QCOMPARE(rest.size(), 317);
    QCOMPARE(rest.first(), QStringLiteral("192.168.1.11"));
    QCOMPARE(rest.last(), QStringLiteral("192.168.1.255"));
    // After the new address leads the rebuilt queue, its first neighbour .51 follows.
    QVERIFY(book.SetNextServer());
    QCOMPARE(book.CurrentAddres(), QStringLiteral("192.168.5.51"));
}

// ConnectionInfo joins lines with CRLF and leaves out the lines whose values are empty; the
// address line is always there unless the book is on the demo server.
void tst_TConnectServerIP::connectionInfo_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("info");

    // Even with everything empty the address line appears, as an empty address, a colon, an empty
    // port and a trailing blank.
    QTest::newRow("all empty") << QStringList(9, QString())
                               << QString::fromUtf8("Адрес подключения:=: \r\n");
    // The address shown is RealAddres with the port, not the manual address "m", and the current
    // address "z" does not appear.
    QTest::newRow("all set") << QStringList{"m",    "10.0.0.5",         "8080", "c", "7", "Kassa",
                                            "Ivan", "01.02.2026 10:00", "z"}
                             << QString::fromUtf8("Приложение:=Kassa\r\n"
                                                  "Пользователь:=Ivan\r\n"
                                                  "Локальные настройки:=7\r\n"
                                                  "Адрес подключения:=10.0.0.5:8080 \r\n"
                                                  "Время старта приложения:=01.02.2026 10:00");
    // On the demo server the address line is dropped, so with no other values the result is an
    // empty string.
    QTest::newRow("demo server, empty")
        << QStringList{DemoServerAddr, "", "", "", "", "", "", "", ""} << QString();
    // Only the non-empty lines remain here: the application and the start time.
    QTest::newRow("demo server, described")
        << QStringList{"", DemoServerAddr, "59083", "", "", "Demo", "", "t", ""}
        << QString::fromUtf8("Приложение:=Demo\r\nВремя старта приложения:=t");
}

// Only the fields set through SetFields feed ConnectionInfo here, since no provider is installed.
void tst_TConnectServerIP::connectionInfo()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, info);
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    SetFields(book, fields);
    QCOMPARE(book.ConnectionInfo(), info);
}

void tst_TConnectServerIP::workedExampleQueue()
{
    TLocalOptions options(0);
    TConnectServerIP book(&options);
    book.SetRealAddres(QStringLiteral("192.168.1.10"));

    QStringList got;
    // 318 steps make one full build: 254 other hosts (1 to 255 without 10) plus 64 copies of the
    // address.
    for (int i = 0; i < 318; ++i) {
        QVERIFY(book.SetNextServer());
        // Cutting the length of "192.168.1" leaves the last part with its dot, for example ".10".
        got << book.CurrentAddres().mid(QStringLiteral("192.168.1").size());
    }
    // The head shows the switch point: after .1 is used at position 22, only upward hosts remain,
    // .20 and .21 first.
    const QStringList head = {".10", ".11", ".9",  ".12", ".8",  ".10", ".13", ".7",
                              ".14", ".6",  ".10", ".15", ".5",  ".16", ".4",  ".10",
                              ".17", ".3",  ".18", ".2",  ".10", ".19", ".1",  ".20",
                              ".21", ".10", ".22", ".23", ".24", ".25", ".10", ".26"};
    const QStringList tail = {".248", ".249", ".10", ".250", ".251",
                              ".252", ".253", ".10", ".254", ".255"};
    QCOMPARE(got.mid(0, head.size()), head);
    QCOMPARE(got.mid(got.size() - tail.size()), tail);
    // 64 copies come from one copy in each group of five; 318 entries make 63 full groups plus one
    // group of three, and that group starts with a copy.
    QCOMPARE(got.count(QStringLiteral(".10")), 64);
    QStringList others = got;
    others.removeAll(QStringLiteral(".10"));
    QCOMPARE(others.size(), 254);
    QCOMPARE(QSet<QString>(others.begin(), others.end()).size(), 254);
    for (const QString& host : others) {
        const int n = host.mid(1).toInt();
        QVERIFY2(n >= 1 && n <= 255 && n != 10, qPrintable(host));
    }
    // Positions 0, 5, 10 … 315 must all hold the address itself.
    for (int i = 0; i < got.size(); i += 5)
        QCOMPARE(got[i], QStringLiteral(".10"));

    // Used up: built again, starting with the address itself.
    QVERIFY(book.SetNextServer());
    // A used-up queue is built again from RealAddres, which the walk does not change.
    QCOMPARE(book.CurrentAddres(), QStringLiteral("192.168.1.10"));
    QVERIFY(book.SetNextServer());
    QCOMPARE(book.CurrentAddres(), QStringLiteral("192.168.1.11"));
    QCOMPARE(book.RealAddres(), QStringLiteral("192.168.1.10"));
}

// Each row names the address set, a whole expected queue, the RealAddres after the first build,
// and the first candidates of the following build.
void tst_TConnectServerIP::setNextServer_data()
{
    QTest::addColumn<QString>("real");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<QStringList>("queue");     // one whole built queue
    QTest::addColumn<QString>("realAfter");     // RealAddres after the build
    QTest::addColumn<QStringList>("nextQueue"); // the start of the next build

    // A fourth part of 0 has no hosts below it, so the hosts run upward from 1 to 255; 255 hosts
    // and 64 copies give 319 entries.
    QTest::newRow("10.0.0.0: 319 entries") << "10.0.0.0"
                                           << "" << Queue("10.0.0.0", "10.0.0.", Range(1, 255))
                                           << "10.0.0.0" << QStringList{"10.0.0.0", "10.0.0.1"};
    // An empty fourth part still gives hosts 1..255, but without copies of the address, and
    // RealAddres becomes empty, so no second build follows.
    QTest::newRow("empty fourth part")
        << "1.2.3."
        << "" << Queue("", "1.2.3.", Range(1, 255)) << "" << QStringList();
    // An address without four dotted parts gives no candidates at all, and the first SetNextServer
    // already fails.
    QTest::newRow("host name without dots") << "server"
                                            << "" << QStringList() << "" << QStringList();
    QTest::newRow("three parts") << "10.0.1"
                                 << "" << QStringList() << "" << QStringList();
    QTest::newRow("256: all hosts downwards")
        << "10.0.0.256"
        << "" << Queue("10.0.0.256", "10.0.0.", Range(255, 1)) << "10.0.0.256"
        << QStringList{"10.0.0.256", "10.0.0.255"};
    QTest::newRow("255 is a candidate, 0 is not")
        << "10.0.0.254"
        << "" << Queue("10.0.0.254", "10.0.0.", QList<int>{255, 253} + Range(252, 1))
        << "10.0.0.254" << QStringList{"10.0.0.254", "10.0.0.255"};
    // A fourth part above 256 gives a queue of just the address, built again on every call.
    QTest::newRow("300: the address alone") << "10.0.0.300"
                                            << "" << QStringList{"10.0.0.300"} << "10.0.0.300"
                                            << QStringList{"10.0.0.300", "10.0.0.300"};
    // Negative, very large and non-numeric fourth parts each yield a single-entry queue of the
    // address.
    QTest::newRow("negative: the address alone")
        << "10.0.0.-1"
        << "" << QStringList{"10.0.0.-1"} << "10.0.0.-1" << QStringList{"10.0.0.-1"};
    QTest::newRow("int limit: the address alone")
        << "10.0.0.2147483647"
        << "" << QStringList{"10.0.0.2147483647"} << "10.0.0.2147483647"
        << QStringList{"10.0.0.2147483647"};
    QTest::newRow("beyond 64 bits: the address alone")
        << "10.0.0.-99999999999999999999"
        << "" << QStringList{"10.0.0.-99999999999999999999"} << "10.0.0.-99999999999999999999"
        << QStringList{"10.0.0.-99999999999999999999"};
    // A plus sign and leading zeros still read as 254.
    QTest::newRow("leading zeros and sign")
        << "10.0.0.+0254"
        << "" << Queue("10.0.0.+0254", "10.0.0.", QList<int>{255, 253} + Range(252, 1))
        << "10.0.0.+0254" << QStringList{"10.0.0.+0254"};
    // A fourth part that is not a number is handled like 0: hosts 1..255 upward, with copies of
    // the address.
    QTest::newRow("fourth part not a number") << "10.0.0.x"
                                              << "" << Queue("10.0.0.x", "10.0.0.", Range(1, 255))
                                              << "10.0.0.x" << QStringList{"10.0.0.x", "10.0.0.1"};
    // With five parts the fourth part, 4, is the centre and the first three form the prefix;
    // RealAddres is emptied and no copies are put back.
    QTest::newRow("five parts: neighbours, no re-insertion")
        << "10.0.0.4.5"
        << "" << Queue("", "10.0.0.", QList<int>{5, 3, 6, 2, 7, 1} + Range(8, 255)) << ""
        << QStringList();
    // With no answered address the entered one is used and copied into RealAddres; around 128 the
    // hosts alternate up and down until 255 and 1 close the run.
    QTest::newRow("only the entered address")
        << ""
        << "10.0.0.128"
        << Queue("10.0.0.128", "10.0.0.",
                 [] {
                     QList<int> h;
                     for (int d = 1; d <= 127; ++d)
                         h << 128 + d << 128 - d;
                     return h;
                 }())
        << "10.0.0.128" << QStringList{"10.0.0.128", "10.0.0.129"};
    // A malformed entered address leaves RealAddres empty but stays in ManualAddres, so the next
    // build starts again from 1.2.3.1.
    QTest::newRow("malformed entered address stays entered")
        << ""
        << "1.2.3." << Queue("", "1.2.3.", Range(1, 255)) << "" << Queue("", "1.2.3.", Range(1, 2));
}

// Steps through one whole build, then checks the start of the next build or, when there is none,
// that SetNextServer fails.
void tst_TConnectServerIP::setNextServer()
{
    QFETCH(QString, real);
    QFETCH(QString, manual);
    QFETCH(QStringList, queue);
    QFETCH(QString, realAfter);
    QFETCH(QStringList, nextQueue);

    TLocalOptions options(0);
    TConnectServerIP book(&options);
    book.SetRealAddres(real);
    book.SetManualAddres(manual);

    QStringList got;
    // One SetNextServer call per expected entry; an extra or missing candidate shows up in the
    // list comparison.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        QVERIFY(book.SetNextServer());
        got << book.CurrentAddres();
        // RealAddres is checked right after the first call, the one that builds the queue.
        if (i == 0)
            QCOMPARE(book.RealAddres(), realAfter);
    }
    QCOMPARE(got, queue);
    QCOMPARE(book.ManualAddres(), manual);

    // The queue is used up: what the next build gives.
    for (const QString& next : nextQueue) {
        QVERIFY(book.SetNextServer());
        QCOMPARE(book.CurrentAddres(), next);
    }
    // A row with no next build must fail on the next call, keep the last candidate and leave
    // RealAddres empty.
    if (nextQueue.isEmpty()) {
        // Nothing to build from: the last candidate stays where it was.
        QVERIFY(!book.SetNextServer());
        QCOMPARE(book.CurrentAddres(), queue.isEmpty() ? QString() : queue.last());
        QCOMPARE(book.RealAddres(), QString());
    }
}

// The demo check compares exactly: any of the three addresses equal to DemoServerAddr is enough,
// and anything else counts as a different address.
void tst_TConnectServerIP::isDemoServer_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<QString>("real");
    QTest::addColumn<bool>("demo");

    const QString other = QStringLiteral("10.0.0.1");
    // Neither the same non-demo address everywhere nor empty addresses count as the demo server.
    QTest::newRow("nowhere") << other << other << other << false;
    QTest::newRow("nothing known") << QString() << QString() << QString() << false;
    QTest::newRow("only the client") << DemoServerAddr << other << other << true;
    QTest::newRow("only the entered address") << other << DemoServerAddr << other << true;
    QTest::newRow("only the answered address, client elsewhere")
        << other << other << DemoServerAddr << true;
    // Blanks around the address, before or after it, make it a different address.
    QTest::newRow("trailing blank")
        << DemoServerAddr + " " << DemoServerAddr + " " << DemoServerAddr + " " << false;
    QTest::newRow("leading blank")
        << " " + DemoServerAddr << " " + DemoServerAddr << " " + DemoServerAddr << false;
    // A port appended to the client address also makes it differ.
    QTest::newRow("with a port") << DemoServerAddr + ":59083" << other << other << false;
    // Letter case only matters for an address with letters.
    const QString upper = DemoServerAddr.toUpper();
    const QString lower = DemoServerAddr.toLower();
    // Whichever case change actually alters the address is used; an address without letters gives
    // no row.
    const QString otherCase = upper != DemoServerAddr ? upper : lower;
    if (otherCase != DemoServerAddr)
        QTest::newRow("letter case") << otherCase << otherCase << otherCase << false;
}

// Checks both the book's own IsDemoServer and the free IsDemoServer(), before and after a book is
// registered through ServerIP().
void tst_TConnectServerIP::isDemoServer()
{
    QFETCH(QString, current);
    QFETCH(QString, manual);
    QFETCH(QString, real);
    QFETCH(bool, demo);

    TLocalOptions options(0);
    TConnectServerIP book(&options);
    book.SetManualAddres(manual);
    book.SetRealAddres(real);
    // The provider is set after the book is filled; the book's IsDemoServer reads it when it is
    // called.
    SetCurrentServerAddrProvider([current] { return current; });

    QCOMPARE(book.IsDemoServer(), demo);
    // Without a book in use only the client's address counts.
    QCOMPARE(IsDemoServer(), current == DemoServerAddr);
    // Once the owner has created a book, the free IsDemoServer() also takes the book's manual and
    // real addresses into account.
    TmainFormLink owner;
    owner.CreateServerIP(&options);
    ServerIP()->SetManualAddres(manual);
    ServerIP()->SetRealAddres(real);
    QCOMPARE(IsDemoServer(), demo);
}

// QTEST_GUILESS_MAIN runs the tests with a core application and no GUI; the moc include provides
// the meta-object code for the slots above.
QTEST_GUILESS_MAIN(tst_TConnectServerIP)
#include "tst_tconnectserverip.moc"
