#include "OptionsTestBed.h"
#include "localOptionsUnit.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Options read into and written from fields.
struct TConnection
{
    QString ServerAddr;
    int Port = 0;
    bool Secure = false;
    QString Note = QStringLiteral("untouched");

    static const TRttiType& TypeInfo()
    {
        static const TRttiType type =
            TRttiTypeBuilder<TConnection>(QStringLiteral("TConnection"))
                .Field(QStringLiteral("ServerAddr"), &TConnection::ServerAddr)
                .Field(QStringLiteral("Port"), &TConnection::Port)
                .Field(QStringLiteral("Secure"), &TConnection::Secure)
                .Field(QStringLiteral("Note"), &TConnection::Note)
                .Build();
        return type;
    }
    const TRttiType* ClassTypeInfo() const { return &TypeInfo(); }
};

} // namespace

class tst_TLocalOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void noFileSavesEmptyObject();
    void unusableFileCountsAsNoFile_data();
    void unusableFileCountsAsNoFile();
    void signatureSkippedAndNotWrittenBack();
    void writesEscapedAsciiAndReadsBack_data();
    void writesEscapedAsciiAndReadsBack();
    void keepsOrderDuplicatesAndOtherValues();
    void unchangedValueWritesNothing();
    void handEditedNumberReadsAsDefault();
    void booleanReading_data();
    void booleanReading();
    void integerReading_data();
    void integerReading();
    void typedSettersStoreText();
    void keyBoardType();
    void keyBoardTypeReplacesNonObject();
    void forcedSaveRewrites();
    void newVersion_data();
    void newVersion();
    void sentinelCountsAsAbsent();
    void setOptionValuesDoesNotSave();
    void failedSaveKeepsPreviousFile();
    void saveOverDirectoryFails();
    void reserveHostValuesHandedOver();
    void splitBlankSeparated_data();
    void splitBlankSeparated();
    void toJsonStringKeepsNonAscii();
    void deepNestingLoadsAndSavesUnchanged_data();
    void deepNestingLoadsAndSavesUnchanged();
    void nestedValuesKeepTheirText();
    void unreadableFileKeptBeforeFirstSave_data();
    void unreadableFileKeptBeforeFirstSave();
    void readableFileKeepsNothingBeside();
    void specialFileReadAsNoFile_data();
    void specialFileReadAsNoFile();
    void leftoverTemporaryFileRemoved();
    void refusedCommitChangesNothing_data();
    void refusedCommitChangesNothing();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FOldDir;
};

void tst_TLocalOptions::initTestCase()
{
    SetMarshalFormatSettings(TFormatSettings());
    FOldDir = QDir::currentPath();
}

void tst_TLocalOptions::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    QVERIFY(QDir::setCurrent(FDir->path()));
}

void tst_TLocalOptions::cleanup()
{
    QDir::setCurrent(FOldDir);
    FDir.reset();
    SetMarshalFormatSettings(TFormatSettings());
}

void tst_TLocalOptions::noFileSavesEmptyObject()
{
    TLocalOptions options(0);
    QVERIFY(options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), "def"), QStringLiteral("def"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("VersionApp"), qint64(17)), qint64(17));
    QCOMPARE(options.GetOptionValue(QStringLiteral("Options_SendEmail"), true), true);
    QCOMPARE(options.GetOptionValue(QStringLiteral("Ratio"), 2.5), 2.5);
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 3), qint64(3));
    QVERIFY(!QFile::exists(OptionsFileName));

    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray("{}"));
    QVERIFY(!options.Changed());
}

void tst_TLocalOptions::unusableFileCountsAsNoFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("array") << QByteArray(R"(["a","b"])");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \r\n\t");
    QTest::newRow("text after object") << QByteArray(R"({"a":"b"} x)");
    QTest::newRow("second object") << QByteArray(R"({"a":"b"}{})");
    QTest::newRow("string") << QByteArray(R"("a")");
    QTest::newRow("cut short") << QByteArray(R"({"a":"b")");
    QTest::newRow("single quotes") << QByteArray("{'a':'b'}");
    QTest::newRow("invalid utf-8") << QByteArray("{\"a\":\"\xff\"}");
    QTest::newRow("comment") << QByteArray("{\"a\":\"b\"} // note");
    QTest::newRow("directory") << QByteArray("<dir>");
}

void tst_TLocalOptions::unusableFileCountsAsNoFile()
{
    QFETCH(QByteArray, content);
    if (content == "<dir>")
        QVERIFY(QDir().mkdir(OptionsFileName));
    else
        WriteOptionsFile(content);

    TLocalOptions options(0);
    QVERIFY(options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("a"), "def"), QStringLiteral("def"));
    QCOMPARE(options.ToJSONString(), QStringLiteral("{}"));
    if (content != "<dir>") {
        QVERIFY(options.Save(false));
        QCOMPARE(ReadOptionsFile(), QByteArray("{}"));
    }
}

void tst_TLocalOptions::signatureSkippedAndNotWrittenBack()
{
    WriteOptionsFile("\xEF\xBB\xBF \r\n{ \"ServerAddr\" :\t\"10.0.0.1\" }\r\n");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), ""), QStringLiteral("10.0.0.1"));

    options.SetOptionValue(QStringLiteral("ServerPort"), "8080");
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"ServerAddr":"10.0.0.1","ServerPort":"8080"})"));
}

void tst_TLocalOptions::writesEscapedAsciiAndReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("cyrillic") << QStringLiteral("UserName") << QString::fromUtf8("Орвел Химчистка")
                              << QByteArray(
                                     R"({"UserName":"\u041E\u0440\u0432\u0435\u043B )"
                                     R"(\u0425\u0438\u043C\u0447\u0438\u0441\u0442\u043A\u0430"})");
    QTest::newRow("short escapes") << QStringLiteral("a") << QStringLiteral("\b\t\n\f\r")
                                   << QByteArray(R"({"a":"\b\t\n\f\r"})");
    QTest::newRow("other control characters")
        << QStringLiteral("a") << QString(QChar(1)) + QChar(0x1F) + QChar(0)
        << QByteArray(R"({"a":"\u0001\u001F\u0000"})");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b") << QStringLiteral("C:\\x \"y\"")
                                         << QByteArray("{\"a\\\"b\":\"C:\\\\x \\\"y\\\"\"}");
    QTest::newRow("solidus and DEL as they are")
        << QStringLiteral("a") << QStringLiteral("http://h/p") + QChar(0x7F)
        << QByteArray("{\"a\":\"http://h/p\x7F\"}");
    QTest::newRow("latin-1 and upper-case hex")
        << QStringLiteral("a") << QString::fromUtf8("é\u00AD\u00FF")
        << QByteArray(R"({"a":"\u00E9\u00AD\u00FF"})");
    QTest::newRow("outside the basic plane")
        << QStringLiteral("a") << QString::fromUtf8("\xF0\x9F\x98\x80")
        << QByteArray(R"({"a":"\uD83D\uDE00"})");
    QTest::newRow("cyrillic name") << QString::fromUtf8("Ключ") << QStringLiteral("v")
                                   << QByteArray(R"({"\u041A\u043B\u044E\u0447":"v"})");
    QTest::newRow("empty value") << QStringLiteral("Cookies") << QString()
                                 << QByteArray(R"({"Cookies":""})");
}

void tst_TLocalOptions::writesEscapedAsciiAndReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    {
        TLocalOptions options(0);
        options.SetOptionValue(name, value);
        QVERIFY(options.Save(false));
    }
    QCOMPARE(ReadOptionsFile(), expected);
    TLocalOptions again(0);
    QVERIFY(!again.Changed());
    QCOMPARE(again.GetOptionValue(name, "<absent>"), value);
}

void tst_TLocalOptions::keepsOrderDuplicatesAndOtherValues()
{
    WriteOptionsFile("{ \"b\" : \"1\", \"a\":\"2\", \"b\":\"3\", \"n\": 1.50E+3, \"neg\": -12,\n"
                     "  \"o\":{\"x\":[1,true,null,false,{}], \"y\":\"\\u0416\"},"
                     " \"big\": 12345678901234567890123 }");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("b"), ""), QStringLiteral("1"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("n"), "def"), QStringLiteral("def"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("o"), "def"), QStringLiteral("def"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("B"), "def"), QStringLiteral("def"));

    options.SetOptionValue(QStringLiteral("b"), "new");
    options.SetOptionValue(QStringLiteral("c"), "4");
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"b":"new","a":"2","b":"3","n":1.50E+3,"neg":-12,)"
                                           R"("o":{"x":[1,true,null,false,{}],"y":"\u0416"},)"
                                           R"("big":12345678901234567890123,"c":"4"})"));
}

void tst_TLocalOptions::unchangedValueWritesNothing()
{
    WriteOptionsFile(R"({"ServerAddr":"10.0.0.1"})");
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("ServerAddr"), "10.0.0.1");
    QVERIFY(!options.Changed());

    // Whatever is on disk now stays: nothing to write.
    WriteOptionsFile("marker");
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray("marker"));

    options.SetOptionValue(QStringLiteral("ServerAddr"), "10.0.0.2");
    QVERIFY(options.Changed());
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"ServerAddr":"10.0.0.2"})"));
}

void tst_TLocalOptions::handEditedNumberReadsAsDefault()
{
    WriteOptionsFile(R"({"ServerAddr":"h","ServerPort":8080})");
    TLocalOptions options(0);
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerPort"), ""), QString());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerPort"), qint64(5)), qint64(5));

    options.SetOptionValue(QStringLiteral("ServerPort"), "8080");
    QVERIFY(options.Changed());
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"ServerAddr":"h","ServerPort":"8080"})"));
}

void tst_TLocalOptions::booleanReading_data()
{
    QTest::addColumn<QByteArray>("stored"); // JSON value, empty for an absent option
    QTest::addColumn<bool>("whenDefaultFalse");
    QTest::addColumn<bool>("whenDefaultTrue");

    QTest::newRow("TRUE") << QByteArray(R"("TRUE")") << true << true;
    QTest::newRow("True") << QByteArray(R"("True")") << true << true;
    QTest::newRow("2") << QByteArray(R"("2")") << true << true;
    QTest::newRow("1") << QByteArray(R"("1")") << true << true;
    QTest::newRow("-0.5") << QByteArray(R"("-0.5")") << true << true;
    QTest::newRow("false") << QByteArray(R"("false")") << false << false;
    QTest::newRow("0") << QByteArray(R"("0")") << false << false;
    QTest::newRow("0.0") << QByteArray(R"("0.0")") << false << false;
    QTest::newRow("yes") << QByteArray(R"("yes")") << false << true;
    QTest::newRow("empty") << QByteArray(R"("")") << false << true;
    QTest::newRow("absent") << QByteArray() << false << true;
    QTest::newRow("JSON true") << QByteArray("true") << false << true;
}

void tst_TLocalOptions::booleanReading()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, whenDefaultFalse);
    QFETCH(bool, whenDefaultTrue);
    WriteOptionsFile(stored.isEmpty() ? QByteArray("{}") : "{\"v\":" + stored + "}");
    TLocalOptions options(0);
    QCOMPARE(options.GetOptionValue(QStringLiteral("v"), false), whenDefaultFalse);
    QCOMPARE(options.GetOptionValue(QStringLiteral("v"), true), whenDefaultTrue);
}

void tst_TLocalOptions::integerReading_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("expected"); // -99 is the default

    QTest::newRow("empty") << QString() << qint64(-99);
    QTest::newRow("12a") << QStringLiteral("12a") << qint64(-99);
    QTest::newRow("1.5") << QStringLiteral("1.5") << qint64(-99);
    QTest::newRow("leading blank") << QStringLiteral(" 12") << qint64(-99);
    QTest::newRow("hex") << QStringLiteral("0x10") << qint64(-99);
    QTest::newRow("sign only") << QStringLiteral("-") << qint64(-99);
    QTest::newRow("too big") << QStringLiteral("9223372036854775808") << qint64(-99);
    QTest::newRow("42") << QStringLiteral("42") << qint64(42);
    QTest::newRow("-7") << QStringLiteral("-7") << qint64(-7);
    QTest::newRow("+7") << QStringLiteral("+7") << qint64(7);
    QTest::newRow("leading zeros") << QStringLiteral("007") << qint64(7);
    QTest::newRow("largest") << QStringLiteral("9223372036854775807")
                             << std::numeric_limits<qint64>::max();
}

void tst_TLocalOptions::integerReading()
{
    QFETCH(QString, stored);
    QFETCH(qint64, expected);
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("v"), stored);
    QCOMPARE(options.GetOptionValue(QStringLiteral("v"), qint64(-99)), expected);
}

void tst_TLocalOptions::typedSettersStoreText()
{
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("i"), qint64(-9000000000));
    options.SetOptionValue(QStringLiteral("t"), true);
    options.SetOptionValue(QStringLiteral("f"), false);
    options.SetOptionValue(QStringLiteral("d"), 1.5);
    options.SetOptionValue(QStringLiteral("e"), 1e20);
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"i":"-9000000000","t":"True","f":"False","d":"1.5","e":"1E20"})"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("d"), 0.0), 1.5);
    QCOMPARE(options.GetOptionValue(QStringLiteral("t"), false), true);

    // With a decimal comma the number is written and read with a comma only.
    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    SetMarshalFormatSettings(comma);
    options.SetOptionValue(QStringLiteral("d"), 2.25);
    QCOMPARE(options.GetOptionValue(QStringLiteral("d"), ""), QStringLiteral("2,25"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("d"), 0.0), 2.25);
    options.SetOptionValue(QStringLiteral("d"), "2.25");
    QCOMPARE(options.GetOptionValue(QStringLiteral("d"), -1.0), -1.0);
}

void tst_TLocalOptions::keyBoardType()
{
    WriteOptionsFile(R"({"a":"b"})");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 7), qint64(7));

    // A new value is written at once, although nothing else changed.
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 2));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"b","KeyBoardsType":{"eCode":2}})"));
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 7), qint64(2));

    // The same value again writes nothing.
    QVERIFY(QFile::remove(OptionsFileName));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 2));
    QVERIFY(!QFile::exists(OptionsFileName));

    QVERIFY(options.SetKeyBoardType(QStringLiteral("ePhone"), -1));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 4));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"b","KeyBoardsType":{"eCode":4,"ePhone":-1}})"));

    // A value that is not a number reads as the default.
    WriteOptionsFile(R"({"KeyBoardsType":{"eCode":"2","eMail":1.5}})");
    TLocalOptions hand(0);
    QCOMPARE(hand.GetKeyBoardType(QStringLiteral("eCode"), 7), qint64(7));
    QCOMPARE(hand.GetKeyBoardType(QStringLiteral("eMail"), 7), qint64(7));
}

void tst_TLocalOptions::keyBoardTypeReplacesNonObject()
{
    WriteOptionsFile(R"({"KeyBoardsType":"x","a":"b"})");
    TLocalOptions options(0);
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 7), qint64(7));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 1));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"b","KeyBoardsType":{"eCode":1}})"));
}

void tst_TLocalOptions::forcedSaveRewrites()
{
    WriteOptionsFile(R"({ "a" : "b" })");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({ "a" : "b" })"));
    QVERIFY(options.Save(true));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"b"})"));
}

void tst_TLocalOptions::newVersion_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<int>("running");
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<int>("clearCacheCalls");

    QTest::newRow("first run") << QByteArray() << 2521 << true << 0;
    QTest::newRow("first run, version 0") << QByteArray() << 0 << false << 0;
    QTest::newRow("same version") << QByteArray(R"({"VersionApp":"2521"})") << 2521 << false << 0;
    QTest::newRow("older stored") << QByteArray(R"({"VersionApp":"2400"})") << 2521 << true << 1;
    QTest::newRow("unreadable stored")
        << QByteArray(R"({"VersionApp":"25.2"})") << 2521 << true << 0;
    QTest::newRow("stored as number") << QByteArray(R"({"VersionApp":2400})") << 2521 << true << 0;
}

void tst_TLocalOptions::newVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(int, running);
    QFETCH(bool, newVersion);
    QFETCH(int, clearCacheCalls);
    if (!content.isEmpty())
        WriteOptionsFile(content);

    int calls = 0;
    TLocalOptions options(running, [&calls] { ++calls; });
    QCOMPARE(options.NewVersion(), newVersion);
    QCOMPARE(calls, clearCacheCalls);

    TLocalOptions withoutProc(running);
    QCOMPARE(withoutProc.NewVersion(), newVersion);
}

void tst_TLocalOptions::sentinelCountsAsAbsent()
{
    WriteOptionsFile(R"({"ServerAddr":"{47D1A3C7-0A5D-46B2-AEAF-7BFFD3386DC5}","Port":"443",)"
                     R"("Secure":"True"})");
    TLocalOptions options(0);
    TConnection c;
    c.ServerAddr = QStringLiteral("keep");
    options.GetOptionValues(&c);
    QCOMPARE(c.ServerAddr, QStringLiteral("keep"));
    QCOMPARE(c.Port, 443);
    QCOMPARE(c.Secure, true);
    QCOMPARE(c.Note, QStringLiteral("untouched"));
    QCOMPARE(TLocalOptions::AbsentSentinel,
             QStringLiteral("{47D1A3C7-0A5D-46B2-AEAF-7BFFD3386DC5}"));
}

void tst_TLocalOptions::setOptionValuesDoesNotSave()
{
    WriteOptionsFile(R"({"Note":"n"})");
    TLocalOptions options(0);
    TConnection c;
    c.ServerAddr = QString::fromUtf8("сервер");
    c.Port = 8080;
    c.Secure = true;
    c.Note = QStringLiteral("n");
    options.SetOptionValues(&c);
    QVERIFY(options.Changed());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"Note":"n"})"));
    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"Note":"n","ServerAddr":"\u0441\u0435\u0440\u0432\u0435\u0440",)"
                        R"("Port":"8080","Secure":"1"})"));
}

void tst_TLocalOptions::failedSaveKeepsPreviousFile()
{
    const QByteArray previous = R"({"ServerAddr":"10.0.0.1"})";
    WriteOptionsFile(previous);
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("Cookies"), QString(4096, QLatin1Char('c')));

    // The file system refuses more than 64 bytes per file: the write fails
    // part-way through.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = options.Save(false);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QVERIFY(options.Changed());
    QCOMPARE(ReadOptionsFile(), previous);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{OptionsFileName});

    QVERIFY(options.Save(false));
    QVERIFY(!options.Changed());
    QVERIFY(ReadOptionsFile().startsWith(R"({"ServerAddr":"10.0.0.1","Cookies":"cccc)"));
}

// A directory where the file should be: the save says so, names the file
// and keeps the change for the next try.
void tst_TLocalOptions::saveOverDirectoryFails()
{
    WriteOptionsFile(R"({"a":"1"})");
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("a"), QStringLiteral("2"));
    {
        const auto restore = UnwritableOptionsFile();
        QVERIFY(!options.Save(false));
        QVERIFY(options.Changed());
        QVERIFY(!options.SaveError().isEmpty());
        QVERIFY(!options.Save(true));
        QVERIFY(QFileInfo(OptionsFileName).isDir());
    }
    QCOMPARE(options.SaveFailureText(), OptionsNotSavedText());
    QVERIFY(options.SaveFailureText().contains(QDir::currentPath()));
    QVERIFY(options.Save(false));
    QVERIFY(options.SaveError().isEmpty());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"2"})"));
}

void tst_TLocalOptions::reserveHostValuesHandedOver()
{
    QVector<QStringList> calls;
    RegisterReserveServers(
        {QStringLiteral("relay-hub"), QStringLiteral("sync-node"), QStringLiteral("short_url")},
        [&calls](const QStringList& items) {
            calls << items;
            return QStringList();
        });
    WriteOptionsFile(
        "{\"short_url\":\" a  b\\t\\\"c d\\\"\\r\\n\",\"sync-node\":\"\",\"relay-hub\":\"x\"}");
    {
        TLocalOptions options(0);
    }
    RegisterReserveServers({}, {});
    QCOMPARE(calls, (QVector<QStringList>{
                        {QStringLiteral("x")},
                        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c d")}}));
}

void tst_TLocalOptions::splitBlankSeparated_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("one") << QStringLiteral("h1") << QStringList{"h1"};
    QTest::newRow("runs of blanks")
        << QStringLiteral("  h1 \t\r\n h2  ") << QStringList{"h1", "h2"};
    QTest::newRow("quoted") << QStringLiteral("\"a b\" c") << QStringList{"a b", "c"};
    QTest::newRow("doubled quote") << QStringLiteral("\"a\"\"b\"") << QStringList{"a\"b"};
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << QStringList{};
    QTest::newRow("comma stays") << QStringLiteral("a,b c") << QStringList{"a,b", "c"};
}

void tst_TLocalOptions::splitBlankSeparated()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(SplitBlankSeparated(text), items);
}

void tst_TLocalOptions::toJsonStringKeepsNonAscii()
{
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("a"), QString::fromUtf8("Орвел\n\"/"));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("k"), 3));
    QCOMPARE(options.ToJSONString(),
             QString::fromUtf8("{\"a\":\"Орвел\\n\\\"/\",\"KeyBoardsType\":{\"k\":3}}"));
}

namespace {

// A value nested depth containers deep, built without recursion.
QByteArray Nested(int depth, const QByteArray& open, const QByteArray& close,
                  const QByteArray& inner)
{
    QByteArray text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

const QString KeptFileName = QStringLiteral("LocalOptions.json.unreadable");

QByteArray ReadKeptFile()
{
    QFile f(KeptFileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace

void tst_TLocalOptions::deepNestingLoadsAndSavesUnchanged_data()
{
    constexpr int depth = 100000;
    QTest::addColumn<QByteArray>("nested");
    QTest::newRow("arrays") << Nested(depth, "[", "]", "");
    QTest::newRow("objects") << Nested(depth, "{\"k\":", "}", "1");
    QTest::newRow("arrays and objects") << Nested(depth / 2, "[{\"a\":", "}]", "\"\\u0416\"");
}

void tst_TLocalOptions::deepNestingLoadsAndSavesUnchanged()
{
    QFETCH(QByteArray, nested);
    const QByteArray content =
        R"({"ServerAddr":"127.0.0.1","deep":)" + nested + R"(,"ServerPort":"8080"})";
    WriteOptionsFile(content);
    {
        TLocalOptions options(0);
        QVERIFY(!options.Changed());
        QCOMPARE(options.GetOptionValue(QStringLiteral("ServerPort"), ""), QStringLiteral("8080"));
        QCOMPARE(options.GetOptionValue(QStringLiteral("deep"), "def"), QStringLiteral("def"));
        QVERIFY(options.Save(true));
        QCOMPARE(ReadOptionsFile(), content);
        QCOMPARE(options.ToJSONString().size(), content.size() - (nested.count("\\u0416") * 5));

        // A change elsewhere leaves the nested value as it was.
        options.SetOptionValue(QStringLiteral("ServerAddr"), "127.0.0.2");
        QVERIFY(options.Save(false));
    }
    QByteArray expected = content;
    expected.replace("127.0.0.1", "127.0.0.2");
    QCOMPARE(ReadOptionsFile(), expected);
    TLocalOptions again(0);
    QVERIFY(!again.Changed());
    QCOMPARE(again.GetOptionValue(QStringLiteral("ServerAddr"), ""), QStringLiteral("127.0.0.2"));
}

void tst_TLocalOptions::nestedValuesKeepTheirText()
{
    // Below the root's members the text is compacted, its strings escaped
    // as any string of the file is.
    WriteOptionsFile("{\"o\":{\"x\":[ 1.50E+3 , {\"\xD0\x96\\u0001\" : [\"\\u00e9\\/\\n\"] },"
                     " [], {}, null, true ]}, \"KeyBoardsType\":{\"eCode\":2,\"l\":[[3]]}}");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 7), qint64(2));
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("l"), 7), qint64(7));
    QCOMPARE(
        options.ToJSONString(),
        QString::fromUtf8("{\"o\":{\"x\":[1.50E+3,{\"Ж\\u0001\":[\"é/\\n\"]},[],{},null,true]},"
                          "\"KeyBoardsType\":{\"eCode\":2,\"l\":[[3]]}}"));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 4));
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"o":{"x":[1.50E+3,{"\u0416\u0001":["\u00E9/\n"]},[],{},null,true]},)"
                        R"("KeyBoardsType":{"eCode":4,"l":[[3]]}})"));
}

void tst_TLocalOptions::unreadableFileKeptBeforeFirstSave_data()
{
    QTest::addColumn<QByteArray>("content");
    // "Сервер" and "Орвел" in Windows-1251, as a hand edit in that code page writes them.
    QTest::newRow("windows-1251") << QByteArray(
        "{\"ServerAddr\":\"127.0.0.1\",\"UserName\":\"\xD1\xE5\xF0\xE2\xE5\xF0 "
        "\xCE\xF0\xE2\xE5\xEB\"}");
    QTest::newRow("malformed") << QByteArray(R"({"ServerAddr":"127.0.0.1",})");
}

void tst_TLocalOptions::unreadableFileKeptBeforeFirstSave()
{
    QFETCH(QByteArray, content);
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    WriteOptionsFile(content);
    {
        QFile older(KeptFileName);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    }

    {
        // Starts with defaults, the file untouched until a save.
        TLocalOptions options(0);
        QVERIFY(options.Changed());
        QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), "def"),
                 QStringLiteral("def"));
        QCOMPARE(ReadOptionsFile(), content);
        QCOMPARE(ReadKeptFile(), QByteArray("an older copy"));
        QVERIFY(log.isEmpty());

        options.SetOptionValue(QStringLiteral("ServerAddr"), "127.0.0.2");
        QVERIFY(options.Save(false));
        QCOMPARE(ReadOptionsFile(), QByteArray(R"({"ServerAddr":"127.0.0.2"})"));
        QCOMPARE(ReadKeptFile(), content);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(KeptFileName), qPrintable(log.first()));

        // Only the first save keeps the file: later ones leave the copy alone.
        QVERIFY(QFile::remove(KeptFileName));
        QVERIFY(options.Save(true));
        QVERIFY(!QFile::exists(KeptFileName));
        QCOMPARE(log.size(), 1);
    }
    // The next start reads the new file and keeps nothing.
    TLocalOptions again(0);
    QVERIFY(!again.Changed());
    QVERIFY(again.Save(true));
    QVERIFY(!QFile::exists(KeptFileName));
    SetLocalOptionsLog({});
}

void tst_TLocalOptions::readableFileKeepsNothingBeside()
{
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    // No file and an empty file lose nothing when replaced.
    for (const bool empty : {false, true}) {
        if (empty)
            WriteOptionsFile(QByteArray());
        TLocalOptions options(0);
        QVERIFY(options.Changed());
        QVERIFY(options.Save(false));
        QCOMPARE(ReadOptionsFile(), QByteArray("{}"));
    }
    WriteOptionsFile(R"({"a":"b"})");
    TLocalOptions options(0);
    QVERIFY(options.Save(true));
    QVERIFY(!QFile::exists(KeptFileName));
    QVERIFY(log.isEmpty());
    SetLocalOptionsLog({});
}

void tst_TLocalOptions::specialFileReadAsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("это не обычный файл");
    QTest::newRow("link to /dev/zero")
        << QStringLiteral("zero") << QStringLiteral("это не обычный файл");
    QTest::newRow("too big") << QStringLiteral("big")
                             << QStringLiteral("больше %1 байт").arg(TLocalOptions::MaxFileSize);
}

// What is no small regular file is read as no file, at once, and said in
// the log; the next save puts a file in its place.
void tst_TLocalOptions::specialFileReadAsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(OptionsFileName).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), OptionsFileName));
    } else {
        // Valid JSON, one byte over the bound.
        QByteArray big = "{\"a\":\"\"";
        big.insert(6, QByteArray(TLocalOptions::MaxFileSize + 1 - big.size() - 1, 'x'));
        big += '}';
        QCOMPARE(big.size(), TLocalOptions::MaxFileSize + 1);
        WriteOptionsFile(big);
    }
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] { SetLocalOptionsLog({}); });
    for (int round = 0; round < 2; ++round) {
        log.clear();
        TLocalOptions options(0);
        QVERIFY(options.Changed());
        QCOMPARE(options.GetOptionValue(QStringLiteral("a"), "def"), QStringLiteral("def"));
        QCOMPARE(log, QStringList{QStringLiteral("Файл настроек LocalOptions.json не прочитан: ") +
                                  reason});
    }
    TLocalOptions options(0);
    options.SetOptionValue(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY(options.Save());
    QVERIFY(QFileInfo(OptionsFileName).isFile());
    QVERIFY(!QFileInfo(OptionsFileName).isSymLink());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"1"})"));
}

// A save killed between writing and renaming leaves its temporary file
// beside the whole old one; the next start removes it and says so.
void tst_TLocalOptions::leftoverTemporaryFileRemoved()
{
    const QString temp = OptionsFileName + QStringLiteral(".tmp");
    WriteOptionsFile(R"({"a":"old"})");
    {
        QFile f(temp);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("{\"a\":\"ne"), 8);
    }
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] { SetLocalOptionsLog({}); });
    TLocalOptions options(0);
    QVERIFY(!QFileInfo::exists(temp));
    QCOMPARE(options.GetOptionValue(QStringLiteral("a"), "def"), QStringLiteral("old"));
    QCOMPARE(log, QStringList{QStringLiteral("Удалён недописанный временный файл ") + temp});
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{OptionsFileName});
    // Saves leave nothing beside either.
    options.SetOptionValue(QStringLiteral("a"), QStringLiteral("new"));
    QVERIFY(options.Save());
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{OptionsFileName});
}

void tst_TLocalOptions::refusedCommitChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("commit") << QStringLiteral("commit");
    QTest::newRow("forced commit") << QStringLiteral("forced");
    QTest::newRow("keyboard type") << QStringLiteral("keyboard");
}

// A change whose save is refused is nowhere: not read back, not written by
// the next save of something else. A change kept in memory on purpose (no
// write) stays and goes with that next save.
void tst_TLocalOptions::refusedCommitChangesNothing()
{
    QFETCH(QString, how);
    WriteOptionsFile(R"({"a":"1","b":"2"})");
    TLocalOptions options(0);
    TOptionsEdit waiting;
    waiting.SetOptionValue(QStringLiteral("w"), QStringLiteral("later"));
    QVERIFY(options.Commit(waiting, false));
    QVERIFY(options.Changed());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"1","b":"2"})"));
    {
        const auto restore = UnwritableOptionsFile();
        TOptionsEdit edit;
        edit.SetOptionValue(QStringLiteral("a"), QStringLiteral("X"));
        edit.SetOptionValue(QStringLiteral("n"), true);
        if (how == QLatin1String("keyboard"))
            QVERIFY(!options.SetKeyBoardType(QStringLiteral("eCode"), 5));
        else
            QVERIFY(!options.Commit(edit, true, how == QLatin1String("forced")));
        QVERIFY(!options.SaveError().isEmpty());
    }
    QVERIFY(options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("a"), "-"), QStringLiteral("1"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("n"), "-"), QStringLiteral("-"));
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 0), qint64(0));
    QCOMPARE(options.ToJSONString(), QStringLiteral(R"({"a":"1","b":"2","w":"later"})"));

    TOptionsEdit other;
    other.SetOptionValue(QStringLiteral("b"), QStringLiteral("3"));
    QVERIFY(options.Commit(other));
    QVERIFY(!options.Changed());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"1","b":"3","w":"later"})"));
}

QTEST_GUILESS_MAIN(tst_TLocalOptions)
#include "tst_tlocaloptions.moc"
