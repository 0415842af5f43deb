#include "FileFaults.h"
#include "OptionsTestBed.h"
#include "RegularFile.h"
#include "localOptionsUnit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// When set, a folder's fsync fails with this errno, as some file systems
// answer.
int FolderSyncError = 0;

} // namespace

// Stands in for the C library's fsync within this program.
extern "C" int fsync(int fd)
{
    // Only folders are affected, so syncs of regular files always reach the kernel.
    struct stat st = {};
    if (FolderSyncError != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = FolderSyncError;
        return -1;
    }
    // Goes to the system call directly, since calling fsync here would call this function again.
    return int(::syscall(SYS_fsync, fd));
}

namespace {

// Options read into and written from fields.
struct TConnection
{
    QString ServerAddr;
    int Port = 0;
    bool Secure = false;
    // A default that no option sets, so a test sees which fields a read left alone.
    QString Note = QStringLiteral("untouched");

    // Built once on first use, naming each field; the option names used by the tests below are
    // these names.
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
    // Returns the same static description for every object.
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
    void fileThatCannotBeReadIsKept_data();
    void fileThatCannotBeReadIsKept();
    void unusableFileRenamedAside_data();
    void unusableFileRenamedAside();
    void bigFileOnSmallDiskRenamedAside();
    void folderFaults_data();
    void folderFaults();
    void twoWritersAndAReader();

private:
    // A fresh temporary folder per test, removed in cleanup.
    std::unique_ptr<QTemporaryDir> FDir;
    // The folder that was current before the run, restored in cleanup.
    QString FOldDir;
};

void tst_TLocalOptions::initTestCase()
{
    // Default number formats, so the decimal separator is a dot unless a test changes it.
    SetMarshalFormatSettings(TFormatSettings());
    FOldDir = QDir::currentPath();
}

void tst_TLocalOptions::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Relative names, OptionsFileName included, now resolve inside this test's own folder.
    QVERIFY(QDir::setCurrent(FDir->path()));
}

void tst_TLocalOptions::cleanup()
{
    // Leaves the folder before deleting it, then undoes any format change such as the decimal
    // comma.
    QDir::setCurrent(FOldDir);
    FDir.reset();
    SetMarshalFormatSettings(TFormatSettings());
}

void tst_TLocalOptions::noFileSavesEmptyObject()
{
    // With no file the object starts out changed, so the first Save writes even though no option
    // was set.
    TLocalOptions options(0);
    QVERIFY(options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), "def"), QStringLiteral("def"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("VersionApp"), qint64(17)), qint64(17));
    QCOMPARE(options.GetOptionValue(QStringLiteral("Options_SendEmail"), true), true);
    QCOMPARE(options.GetOptionValue(QStringLiteral("Ratio"), 2.5), 2.5);
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 3), qint64(3));
    // Neither constructing nor reading creates the file.
    QVERIFY(!QFile::exists(OptionsFileName));

    QVERIFY(options.Save(false));
    QCOMPARE(ReadOptionsFile(), QByteArray("{}"));
    QVERIFY(!options.Changed());
}

void tst_TLocalOptions::unusableFileCountsAsNoFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // Anything other than exactly one JSON object in valid UTF-8 counts as no file: the object
    // starts changed and empty.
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
    // The directory row checks reading only; no save is tried over the folder.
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
    // The leading signature bytes, blanks and CR LF around the object are accepted, and the read
    // counts as unchanged.
    WriteOptionsFile("\xEF\xBB\xBF \r\n{ \"ServerAddr\" :\t\"10.0.0.1\" }\r\n");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), ""), QStringLiteral("10.0.0.1"));

    options.SetOptionValue(QStringLiteral("ServerPort"), "8080");
    QVERIFY(options.Save(false));
    // The save is compact, without the signature or the blanks, and appends the new option after
    // the existing one.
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
    // Reading back gives the exact value and counts as unchanged.
    QVERIFY(!again.Changed());
    QCOMPARE(again.GetOptionValue(name, "<absent>"), value);
}

void tst_TLocalOptions::keepsOrderDuplicatesAndOtherValues()
{
    // Duplicate keys, numbers written in two styles, a nested value and an integer beyond 64 bits.
    WriteOptionsFile("{ \"b\" : \"1\", \"a\":\"2\", \"b\":\"3\", \"n\": 1.50E+3, \"neg\": -12,\n"
                     "  \"o\":{\"x\":[1,true,null,false,{}], \"y\":\"\\u0416\"},"
                     " \"big\": 12345678901234567890123 }");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    // Lookup takes the first of duplicate keys, matches names case-sensitively and reads any
    // non-string value as the default.
    QCOMPARE(options.GetOptionValue(QStringLiteral("b"), ""), QStringLiteral("1"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("n"), "def"), QStringLiteral("def"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("o"), "def"), QStringLiteral("def"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("B"), "def"), QStringLiteral("def"));

    options.SetOptionValue(QStringLiteral("b"), "new");
    options.SetOptionValue(QStringLiteral("c"), "4");
    QVERIFY(options.Save(false));
    // Only the first "b" is replaced. The second "b", the number texts as written and the nested
    // value all survive, and "c" goes last.
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"b":"new","a":"2","b":"3","n":1.50E+3,"neg":-12,)"
                                           R"("o":{"x":[1,true,null,false,{}],"y":"\u0416"},)"
                                           R"("big":12345678901234567890123,"c":"4"})"));
}

void tst_TLocalOptions::unchangedValueWritesNothing()
{
    WriteOptionsFile(R"({"ServerAddr":"10.0.0.1"})");
    TLocalOptions options(0);
    // Setting the value already stored is no change.
    options.SetOptionValue(QStringLiteral("ServerAddr"), "10.0.0.1");
    QVERIFY(!options.Changed());

    // Whatever is on disk now stays: nothing to write.
    WriteOptionsFile("marker");
    // An unforced save with nothing changed returns true and writes nothing, as the marker staying
    // shows.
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
    // A JSON number is not a string value, so both getters return their defaults.
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerPort"), ""), QString());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerPort"), qint64(5)), qint64(5));

    // Replacing the number by the same digits as a string is a change, written back as a string.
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

    // TRUE or True gives true, a number gives true unless it is zero, and "false" gives false.
    // Anything else, including an empty string, an absent option and a JSON true, gives the
    // caller's default, as the two columns differ.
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
    // An empty column means no "v" at all.
    WriteOptionsFile(stored.isEmpty() ? QByteArray("{}") : "{\"v\":" + stored + "}");
    TLocalOptions options(0);
    QCOMPARE(options.GetOptionValue(QStringLiteral("v"), false), whenDefaultFalse);
    QCOMPARE(options.GetOptionValue(QStringLiteral("v"), true), whenDefaultTrue);
}

void tst_TLocalOptions::integerReading_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("expected"); // -99 is the default

    // Only a whole decimal integer within qint64 is read: an optional sign and leading zeros are
    // allowed. Blanks, a fraction, hex, trailing text, a lone sign or one past the maximum give
    // -99.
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
    // Typed values are stored as strings: the integer in decimal, booleans as True and False, and
    // 1e20 as 1E20.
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
    // From here the marshal settings use a comma, for writing and for reading.
    SetMarshalFormatSettings(comma);
    options.SetOptionValue(QStringLiteral("d"), 2.25);
    QCOMPARE(options.GetOptionValue(QStringLiteral("d"), ""), QStringLiteral("2,25"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("d"), 0.0), 2.25);
    // Text with a dot no longer parses as a number, so the default comes back.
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
    // The immediate write leaves nothing pending.
    QVERIFY(!options.Changed());
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 7), qint64(2));

    // The same value again writes nothing.
    QVERIFY(QFile::remove(OptionsFileName));
    // The file was removed first, so its absence proves no write took place.
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 2));
    QVERIFY(!QFile::exists(OptionsFileName));

    QVERIFY(options.SetKeyBoardType(QStringLiteral("ePhone"), -1));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 4));
    // Keys are kept in the order first set; eCode keeps its place when its value changes.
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
    // The string member is dropped and a new object is appended at the end, after "a".
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"b","KeyBoardsType":{"eCode":1}})"));
}

void tst_TLocalOptions::forcedSaveRewrites()
{
    WriteOptionsFile(R"({ "a" : "b" })");
    TLocalOptions options(0);
    QVERIFY(!options.Changed());
    QVERIFY(options.Save(false));
    // An unforced save with nothing changed keeps the hand formatting.
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({ "a" : "b" })"));
    QVERIFY(options.Save(true));
    // A forced save writes even when nothing changed, in compact form.
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"b"})"));
}

void tst_TLocalOptions::newVersion_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<int>("running");
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<int>("clearCacheCalls");

    // Version 0 is never new. Only the older stored number calls the clear-cache procedure, once;
    // the first run, an unreadable value and a JSON number report a new version without calling
    // it.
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
    // The callback counts clear-cache calls.
    TLocalOptions options(running, [&calls] { ++calls; });
    QCOMPARE(options.NewVersion(), newVersion);
    QCOMPARE(calls, clearCacheCalls);

    // Without a callback the answer is the same.
    TLocalOptions withoutProc(running);
    QCOMPARE(withoutProc.NewVersion(), newVersion);
}

void tst_TLocalOptions::sentinelCountsAsAbsent()
{
    // The ServerAddr value equals AbsentSentinel, as the last check confirms.
    WriteOptionsFile(R"({"ServerAddr":"{47D1A3C7-0A5D-46B2-AEAF-7BFFD3386DC5}","Port":"443",)"
                     R"("Secure":"True"})");
    TLocalOptions options(0);
    TConnection c;
    c.ServerAddr = QStringLiteral("keep");
    // The sentinel counts as absent, so ServerAddr keeps "keep"; Port and Secure are converted
    // from text, and Note has no option and stays at its default.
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
    // Writes the fields into memory only; the file stays as it was until Save.
    options.SetOptionValues(&c);
    QVERIFY(options.Changed());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"Note":"n"})"));
    QVERIFY(options.Save(false));
    // Note had the same value and keeps its place, and the rest follow in field order. The bool is
    // written as "1", not the "True" of the typed setter.
    QCOMPARE(ReadOptionsFile(),
             QByteArray(R"({"Note":"n","ServerAddr":"\u0441\u0435\u0440\u0432\u0435\u0440",)"
                        R"("Port":"8080","Secure":"1"})"));
}

void tst_TLocalOptions::failedSaveKeepsPreviousFile()
{
    const QByteArray previous = R"({"ServerAddr":"10.0.0.1"})";
    WriteOptionsFile(previous);
    TLocalOptions options(0);
    // 4096 bytes of value, far past the 64-byte limit set below.
    options.SetOptionValue(QStringLiteral("Cookies"), QString(4096, QLatin1Char('c')));

    // The file system refuses more than 64 bytes per file: the write fails
    // part-way through.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, whose default action ends the process; with the signal
    // ignored, the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = options.Save(false);
    // Restored before any check, because a failing QVERIFY returns at once and would leave the
    // limit in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QVERIFY(options.Changed());
    QCOMPARE(ReadOptionsFile(), previous);
    // No temporary file is left beside the old one.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{OptionsFileName});

    // With the limit gone, the change that is still pending is saved.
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
        // A guard that keeps the file unwritable until this block ends.
        const auto restore = UnwritableOptionsFile();
        QVERIFY(!options.Save(false));
        QVERIFY(options.Changed());
        QVERIFY(!options.SaveError().isEmpty());
        // Forcing does not get past it either.
        QVERIFY(!options.Save(true));
        QVERIFY(QFileInfo(OptionsFileName).isDir());
    }
    QCOMPARE(options.SaveFailureText(), OptionsNotSavedText());
    QVERIFY(options.SaveFailureText().contains(QDir::currentPath()));
    // Once the guard is gone the kept change is written and the error is cleared.
    QVERIFY(options.Save(false));
    QVERIFY(options.SaveError().isEmpty());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"2"})"));
}

void tst_TLocalOptions::reserveHostValuesHandedOver()
{
    QVector<QStringList> calls;
    // Names whose values are split into items and handed to the callback while the options load.
    RegisterReserveServers(
        {QStringLiteral("relay-hub"), QStringLiteral("sync-node"), QStringLiteral("short_url")},
        [&calls](const QStringList& items) {
            calls << items;
            return QStringList();
        });
    WriteOptionsFile(
        "{\"short_url\":\" a  b\\t\\\"c d\\\"\\r\\n\",\"sync-node\":\"\",\"relay-hub\":\"x\"}");
    {
        // Construction alone triggers the calls.
        TLocalOptions options(0);
    }
    RegisterReserveServers({}, {});
    // Calls follow the registered order, not the file's, and the empty sync-node value makes no
    // call. Quoting keeps "c d" together, and the blanks, tab and CR LF around it separate items.
    QCOMPARE(calls, (QVector<QStringList>{
                        {QStringLiteral("x")},
                        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c d")}}));
}

void tst_TLocalOptions::splitBlankSeparated_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    // Runs of blanks, tabs, CR and LF separate items; double quotes group, a doubled quote inside
    // them is one quote, a comma is plain text, and blank text gives no items.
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
    // Reserves the whole length at once: depth 3 with "[" and "]" and an empty inner part gives
    // "[[[]]]", 6 bytes.
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// The name under which a file that could not be used is kept, beside the options file.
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
    // 100000 levels; the mixed row uses half as many steps of two levels each.
    constexpr int depth = 100000;
    QTest::addColumn<QByteArray>("nested");
    QTest::newRow("arrays") << Nested(depth, "[", "]", "");
    QTest::newRow("objects") << Nested(depth, "{\"k\":", "}", "1");
    QTest::newRow("arrays and objects") << Nested(depth / 2, "[{\"a\":", "}]", "\"\\u0416\"");
}

void tst_TLocalOptions::deepNestingLoadsAndSavesUnchanged()
{
    QFETCH(QByteArray, nested);
    // The deep value sits between two ordinary members.
    const QByteArray content =
        R"({"ServerAddr":"127.0.0.1","deep":)" + nested + R"(,"ServerPort":"8080"})";
    WriteOptionsFile(content);
    {
        TLocalOptions options(0);
        QVERIFY(!options.Changed());
        QCOMPARE(options.GetOptionValue(QStringLiteral("ServerPort"), ""), QStringLiteral("8080"));
        QCOMPARE(options.GetOptionValue(QStringLiteral("deep"), "def"), QStringLiteral("def"));
        // A forced save reproduces the content byte for byte.
        QVERIFY(options.Save(true));
        QCOMPARE(ReadOptionsFile(), content);
        // ToJSONString holds Ж as one character where the file has a six-byte escape, so the text
        // is 5 shorter per escape; rows without one compare equal.
        QCOMPARE(options.ToJSONString().size(), content.size() - (nested.count("\\u0416") * 5));

        // A change elsewhere leaves the nested value as it was.
        options.SetOptionValue(QStringLiteral("ServerAddr"), "127.0.0.2");
        QVERIFY(options.Save(false));
    }
    QByteArray expected = content;
    // Only the changed member differs; the nested text is written back as it was read.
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
    // A nested array where a number is expected reads as the default.
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("l"), 7), qint64(7));
    // In memory the nested text is compact, with escapes resolved except for control characters
    // and \n.
    QCOMPARE(
        options.ToJSONString(),
        QString::fromUtf8("{\"o\":{\"x\":[1.50E+3,{\"Ж\\u0001\":[\"é/\\n\"]},[],{},null,true]},"
                          "\"KeyBoardsType\":{\"eCode\":2,\"l\":[[3]]}}"));
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 4));
    // The file gets the same text with non-ASCII escaped in upper-case hex.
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
    // A trailing comma makes otherwise plain JSON invalid.
    QTest::newRow("malformed") << QByteArray(R"({"ServerAddr":"127.0.0.1",})");
}

void tst_TLocalOptions::unreadableFileKeptBeforeFirstSave()
{
    QFETCH(QByteArray, content);
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    WriteOptionsFile(content);
    {
        // An older kept copy that the first save must replace.
        QFile older(KeptFileName);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    }

    {
        // Starts with defaults, the file untouched until a save.
        TLocalOptions options(0);
        // Unusable content counts as no file, so the object starts changed.
        QVERIFY(options.Changed());
        QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), "def"),
                 QStringLiteral("def"));
        QCOMPARE(ReadOptionsFile(), content);
        QCOMPARE(ReadKeptFile(), QByteArray("an older copy"));
        // Reading neither moves anything nor logs.
        QVERIFY(log.isEmpty());

        options.SetOptionValue(QStringLiteral("ServerAddr"), "127.0.0.2");
        QVERIFY(options.Save(false));
        QCOMPARE(ReadOptionsFile(), QByteArray(R"({"ServerAddr":"127.0.0.2"})"));
        // The first save puts the unusable content under KeptFileName and logs one line naming it.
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
    // A readable file is replaced without keeping anything.
    QVERIFY(!QFile::exists(KeptFileName));
    QVERIFY(log.isEmpty());
    SetLocalOptionsLog({});
}

void tst_TLocalOptions::specialFileReadAsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The reason that ends the log line: not a regular file, or more than MaxFileSize bytes.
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
        // {"a":"" is 7 bytes; the x's go between its two quotes at index 6, with one byte left for
        // the closing brace, so the total is MaxFileSize + 1.
        big.insert(6, QByteArray(TLocalOptions::MaxFileSize + 1 - big.size() - 1, 'x'));
        big += '}';
        QCOMPARE(big.size(), TLocalOptions::MaxFileSize + 1);
        WriteOptionsFile(big);
    }
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] { SetLocalOptionsLog({}); });
    // Two starts: reading left the special file in place, so the second start reads it the same
    // way.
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
    // The save puts a regular file in place of the fifo, link or large file, rather than writing
    // through the link.
    QVERIFY(options.Save());
    QVERIFY(QFileInfo(OptionsFileName).isFile());
    QVERIFY(!QFileInfo(OptionsFileName).isSymLink());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"1"})"));
}

// A save killed between writing and renaming leaves its temporary file
// beside the whole old one; the next start removes it and says so. Nothing
// under such a name stops a save, a folder included.
void tst_TLocalOptions::leftoverTemporaryFileRemoved()
{
    // Two leftovers under temporary names and a folder under the same prefix; each leftover file
    // holds 8 bytes of a cut-short object.
    const QString older = OptionsFileName + QStringLiteral(".tmp");
    const QString temp = DurableWriteTempPrefix(OptionsFileName) + QStringLiteral("k1lLed00");
    const QString folder = DurableWriteTempPrefix(OptionsFileName) + QStringLiteral("f0lder00");
    WriteOptionsFile(R"({"a":"old"})");
    for (const QString& name : {older, temp}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("{\"a\":\"ne"), 8);
    }
    QVERIFY(QDir().mkdir(folder));
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] { SetLocalOptionsLog({}); });
    TLocalOptions options(0);
    QVERIFY(!QFileInfo::exists(older));
    QVERIFY(!QFileInfo::exists(temp));
    QCOMPARE(options.GetOptionValue(QStringLiteral("a"), "def"), QStringLiteral("old"));
    // Sorted because the order of removal is not fixed.
    log.sort();
    QCOMPARE(log, (QStringList{QStringLiteral("Удалён недописанный временный файл ") + older,
                               QStringLiteral("Удалён недописанный временный файл ") + temp}));
    // Only the options file is left among files; the folder is not listed as one.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{OptionsFileName});
    // Saves leave nothing beside either, and the folder stops none.
    for (const char* value : {"new", "newer"}) {
        options.SetOptionValue(QStringLiteral("a"), QString::fromLatin1(value));
        QVERIFY(options.Save());
        QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":")") + value + R"("})");
    }
    // The folder survives both saves.
    QCOMPARE(
        QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{OptionsFileName, folder}));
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
    // An edit committed to memory without a write, so it is pending when the refused save comes.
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
        // The edit is either committed with a write, forced or not, or replaced by a keyboard-type
        // change; the unwritable file refuses each.
        if (how == QLatin1String("keyboard"))
            QVERIFY(!options.SetKeyBoardType(QStringLiteral("eCode"), 5));
        else
            QVERIFY(!options.Commit(edit, true, how == QLatin1String("forced")));
        QVERIFY(!options.SaveError().isEmpty());
    }
    QVERIFY(options.Changed());
    // None of the refused values reaches memory, while the pending one stays.
    QCOMPARE(options.GetOptionValue(QStringLiteral("a"), "-"), QStringLiteral("1"));
    QCOMPARE(options.GetOptionValue(QStringLiteral("n"), "-"), QStringLiteral("-"));
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 0), qint64(0));
    QCOMPARE(options.ToJSONString(), QStringLiteral(R"({"a":"1","b":"2","w":"later"})"));

    TOptionsEdit other;
    other.SetOptionValue(QStringLiteral("b"), QStringLiteral("3"));
    // A later successful commit writes the pending value along with its own change.
    QVERIFY(options.Commit(other));
    QVERIFY(!options.Changed());
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"a":"1","b":"3","w":"later"})"));
}

void tst_TLocalOptions::fileThatCannotBeReadIsKept_data()
{
    QTest::addColumn<bool>("otherOwner"); // mode 0600, owned by another user
    QTest::newRow("mode 000") << false;
    QTest::newRow("0600, another user's") << true;
}

// A file that is there but cannot be read (an operator ran the terminal once
// with sudo) is never replaced: every save is refused, the reason is ready
// for the start-up box, nothing is copied or renamed; once it can be read
// again the next start has it all. Run without the capabilities that let
// root past file modes, as the terminal's own user runs.
void tst_TLocalOptions::fileThatCannotBeReadIsKept()
{
    QFETCH(bool, otherOwner);
    // Giving the file to another user needs root.
    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can give the file to another user");
    const QByteArray content =
        R"({"ClientGUID":"{G}","ServerAddr":"127.0.0.9","KeyBoardsType":{"eCode":2}})";
    WriteOptionsFile(content);
    const QByteArray name = QFile::encodeName(OptionsFileName);
    if (otherOwner)
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(name.constData(), otherOwner ? 0600 : 0), 0);
    struct stat before = {};
    QCOMPARE(::stat(name.constData(), &before), 0);
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] { SetLocalOptionsLog({}); });

    // Two starts, each from scratch, to show that a refused start leaves everything as it found
    // it.
    for (int start = 0; start < 2; ++start) {
        // Active for this start only, as its scope shows.
        TUnreadableFiles user;
        {
            QFile probe(OptionsFileName);
            // Skips where this process can read the file after all.
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("this process reads every file");
        }
        log.clear();
        TLocalOptions options(0);
        QVERIFY(options.SavesRefused());
        // The start-up message names the absolute path with native separators.
        QCOMPARE(options.LoadError(),
                 QStringLiteral("Файл настроек \"%1\" не прочитан: отказано в доступе. Настройки "
                                "не будут сохраняться, пока файл нельзя прочитать: исправьте "
                                "это и перезапустите программу.")
                     .arg(QDir::toNativeSeparators(QFileInfo(OptionsFileName).absoluteFilePath())));
        QCOMPARE(log, QStringList{QStringLiteral(
                          "Файл настроек LocalOptions.json не прочитан: отказано в доступе")});
        QCOMPARE(options.GetOptionValue(QStringLiteral("ClientGUID"), "none"),
                 QStringLiteral("none"));

        // Every road to the file is refused, and says why.
        TOptionsEdit edit;
        edit.SetOptionValue(QStringLiteral("ServerAddr"), QStringLiteral(""));
        QVERIFY(!options.Commit(edit));
        QCOMPARE(options.SaveError(), options.LoadError());
        QVERIFY(!options.Commit(edit, true, true));
        QVERIFY(!options.Save(false));
        QVERIFY(!options.Save(true));
        QVERIFY(!options.SetKeyBoardType(QStringLiteral("eCode"), 5));
        QCOMPARE(options.SaveFailureText(), OptionsNotSavedText());
        // Memory alone still takes what is meant to wait.
        QVERIFY(options.Commit(edit, false));
        // The edit is taken into memory, but saving it is still refused.
        QVERIFY(!options.Save(false));

        struct stat after = {};
        QCOMPARE(::stat(name.constData(), &after), 0);
        // The file is the same object, with the same size, modification time and owner.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_uid, before.st_uid);
        // No copy or temporary file appears.
        QCOMPARE(
            QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{OptionsFileName});
    }
    // The permission fixed: the next start has everything, and saves.
    QCOMPARE(::chmod(name.constData(), 0644), 0);
    QCOMPARE(ReadOptionsFile(), content);
    TLocalOptions options(0);
    QVERIFY(!options.SavesRefused());
    QVERIFY(options.LoadError().isEmpty());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ClientGUID"), "none"), QStringLiteral("{G}"));
    QCOMPARE(options.GetKeyBoardType(QStringLiteral("eCode"), 0), qint64(2));
    // Saving works now and writes the new keyboard type in place.
    QVERIFY(options.SetKeyBoardType(QStringLiteral("eCode"), 5));
    QCOMPARE(
        ReadOptionsFile(),
        QByteArray(R"({"ClientGUID":"{G}","ServerAddr":"127.0.0.9","KeyBoardsType":{"eCode":5}})"));
}

void tst_TLocalOptions::unusableFileRenamedAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("olderCopy"); // "", "file" or "folder"
    QTest::newRow("sparse 2 GB") << QStringLiteral("big") << QStringLiteral("file");
    QTest::newRow("not JSON") << QStringLiteral("text") << QString();
    QTest::newRow("not JSON, an older copy a folder")
        << QStringLiteral("text") << QStringLiteral("folder");
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("file");
    QTest::newRow("folder") << QStringLiteral("folder") << QString();
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << QString();
    QTest::newRow("link to itself") << QStringLiteral("loop") << QStringLiteral("file");
}

// What was read but is no options file is renamed aside by the first save:
// the very object, not a copy, whatever its size, replacing an older copy.
// A second terminal started on the same file finds it kept already and
// leaves the first one's file alone.
void tst_TLocalOptions::unusableFileRenamedAside()
{
    QFETCH(QString, kind);
    QFETCH(QString, olderCopy);
    const QByteArray name = QFile::encodeName(OptionsFileName);
    if (kind == QLatin1String("big")) {
        WriteOptionsFile(R"({"ServerAddr":"127.0.0.1",)");
        // Grows the file to 2 GB without writing data, so copying it would be costly while
        // renaming is not.
        QCOMPARE(::truncate(name.constData(), off_t(2) * 1024 * 1024 * 1024), 0);
    } else if (kind == QLatin1String("text")) {
        WriteOptionsFile("ServerAddr=127.0.0.1");
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(OptionsFileName));
        QVERIFY(QDir().mkdir(OptionsFileName + QStringLiteral("/inside")));
    } else if (kind == QLatin1String("loop")) {
        // A symbolic link that points at itself.
        QCOMPARE(::symlink(name.constData(), name.constData()), 0);
    } else {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), OptionsFileName));
    }
    if (olderCopy == QLatin1String("file")) {
        QFile older(KeptFileName);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    } else if (olderCopy == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(KeptFileName));
    }
    struct stat read = {};
    // lstat, so a link is recorded itself, not what it points to.
    QCOMPARE(::lstat(name.constData(), &read), 0);
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    const auto unhook = qScopeGuard([] { SetLocalOptionsLog({}); });

    TLocalOptions options(0);
    // A second object on the same file, loaded before any save.
    TLocalOptions second(0);
    QVERIFY(!options.SavesRefused());
    QCOMPARE(options.GetOptionValue(QStringLiteral("ServerAddr"), "def"), QStringLiteral("def"));
    for (int save = 0; save < 3; ++save) {
        options.SetOptionValue(QStringLiteral("n"), save);
        QVERIFY2(options.Save(), qPrintable(options.SaveError()));
        QCOMPARE(ReadOptionsFile(), QByteArray(R"({"n":")") + QByteArray::number(save) + "\"}");
    }
    second.SetOptionValue(QStringLiteral("n"), QStringLiteral("second"));
    // The second object's save finds the original already kept and replaces only the options file.
    QVERIFY2(second.Save(), qPrintable(second.SaveError()));
    QCOMPARE(ReadOptionsFile(), QByteArray(R"({"n":"second"})"));
    struct stat kept = {};
    QCOMPARE(::lstat(QFile::encodeName(KeptFileName).constData(), &kept), 0);
    // Same inode, device and size: the original object was renamed, not copied.
    QCOMPARE(kept.st_ino, read.st_ino);
    QCOMPARE(kept.st_dev, read.st_dev);
    QCOMPARE(kept.st_size, read.st_size);
    // Only one log line about keeping the old file, across both objects and four saves.
    QCOMPARE(log.filter(QStringLiteral("прежний файл сохранён как ") + KeptFileName).size(), 1);
    // A folder moves with its contents.
    if (kind == QLatin1String("folder"))
        QVERIFY(QFileInfo::exists(KeptFileName + QStringLiteral("/inside")));
    QCOMPARE(
        QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{OptionsFileName, KeptFileName}));
}

// The 30 MB file on a 48 MB disk: renaming needs no room, so the first save
// and every later one go through.
void tst_TLocalOptions::bigFileOnSmallDiskRenamedAside()
{
    QVERIFY(QDir().mkdir(QStringLiteral("disk")));
    const QString disk = QDir::current().absoluteFilePath(QStringLiteral("disk"));
    // A 48 MB file system mounted at disk; the 30 MB file leaves 18 MB, too little for a copy.
    TSmallDisk small(disk, 48 * 1024 * 1024);
    if (!small.Active())
        QSKIP("no small disk can be mounted here");
    QVERIFY(QDir::setCurrent(disk));
    // Declared after the disk, so it runs first and leaves the mount point before the disk goes
    // away.
    const auto back = qScopeGuard([this] { QDir::setCurrent(FDir->path()); });
    {
        QFile f(OptionsFileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 30 blocks of 1 MiB of blanks.
        const QByteArray block(1024 * 1024, ' ');
        for (int i = 0; i < 30; ++i)
            QCOMPARE(f.write(block), block.size());
    }
    struct stat read = {};
    QCOMPARE(::stat(QFile::encodeName(OptionsFileName).constData(), &read), 0);
    TLocalOptions options(0);
    for (int save = 0; save < 3; ++save) {
        TOptionsEdit edit;
        edit.SetOptionValue(QStringLiteral("n"), save);
        QVERIFY2(options.Commit(edit), qPrintable(options.SaveError()));
        QCOMPARE(ReadOptionsFile(), QByteArray(R"({"n":")") + QByteArray::number(save) + "\"}");
    }
    struct stat kept = {};
    QCOMPARE(::stat(QFile::encodeName(KeptFileName).constData(), &kept), 0);
    // The kept file is the original, renamed.
    QCOMPARE(kept.st_ino, read.st_ino);
}

void tst_TLocalOptions::folderFaults_data()
{
    QTest::addColumn<int>("mode");      // of the folder while saving
    QTest::addColumn<int>("syncError"); // of the folder's fsync
    QTest::addColumn<bool>("saved");
    QTest::newRow("folder that cannot be read (0300)") << 0300 << 0 << false;
    QTest::newRow("folder that cannot be written (0500)") << 0500 << 0 << false;
    QTest::newRow("folder sync refused with EINVAL") << 0700 << EINVAL << true;
}

namespace {

// Whether what mode denies is let through all the same: the working folder
// read (0300) or written (0500).
bool FolderOpens(int mode)
{
    // 0300 denies reading, so this checks whether the folder opens anyway.
    if (mode == 0300) {
        const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }
    // 0500 denies writing, so this checks whether an entry can be made anyway.
    const bool made = ::mkdir("probe", 0700) == 0;
    if (made)
        ::rmdir("probe");
    return made;
}

} // namespace

// After any save returns, memory and file agree: a refused save has replaced
// nothing, and a save whose folder would not sync after the file was
// replaced has happened (and is logged). Run without the capabilities that
// let root past file modes.
void tst_TLocalOptions::folderFaults()
{
    QFETCH(int, mode);
    QFETCH(int, syncError);
    QFETCH(bool, saved);
    QVERIFY(QDir().mkdir(QStringLiteral("work")));
    QVERIFY(QDir::setCurrent(QStringLiteral("work")));
    const QString folder = QDir::currentPath();
    // Restores the folder mode, the fsync fault, the current folder and the log even when a check
    // fails or skips.
    const auto back = qScopeGuard([this, folder] {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        FolderSyncError = 0;
        QDir::setCurrent(FDir->path());
        SetLocalOptionsLog({});
    });
    WriteOptionsFile(R"({"a":"0"})");
    QStringList log;
    SetLocalOptionsLog([&log](const QString& line) { log << line; });
    TLocalOptions options(0);
    for (int round = 1; round <= 2; ++round) {
        const QByteArray before = ReadOptionsFile();
        TOptionsEdit edit;
        edit.SetOptionValue(QStringLiteral("a"), round);
        bool result = false;
        {
            // Active only while the commit runs under the chosen mode.
            TUnreadableFiles user;
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
            if (mode != 0700 && FolderOpens(mode))
                QSKIP("this process reads and writes every folder");
            // Set only around the commit, so every other sync in the test behaves normally.
            FolderSyncError = syncError;
            result = options.Commit(edit);
            FolderSyncError = 0;
            // Full mode again before the checks, so the file can be read.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        }
        QCOMPARE(result, saved);
        const QByteArray now = ReadOptionsFile();
        // The file matches memory whether or not the save went through.
        QCOMPARE(now, options.ToJSONString().toLatin1());
        // A refused commit applies nothing, so nothing is pending either.
        QVERIFY(!options.Changed());
        if (saved) {
            QCOMPARE(now, QByteArray(R"({"a":")") + QByteArray::number(round) + "\"}");
            // One log line per round for the refused folder sync.
            QCOMPARE(log.size(), round);
            QVERIFY2(log.last().contains(QStringLiteral("недопустимый аргумент")),
                     qPrintable(log.last()));
        } else {
            QCOMPARE(now, before);
            // The error names the folder between guillemets.
            QVERIFY2(options.SaveError().contains(QStringLiteral("«%1»").arg(folder)),
                     qPrintable(options.SaveError()));
            QVERIFY(log.isEmpty());
        }
        QCOMPARE(
            QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{OptionsFileName});
    }
}

namespace {

// An environment variable whose value turns this program into a child: reader, A or B.
const char RoleVariable[] = "TST_LOCALOPTIONS_ROLE";
const int WriterSaves = 150;
// The 48 KiB padding makes each file large, so a read overlapping a write has many bytes in which
// to see a torn file.
const int PadSize = 48 * 1024;

// What writer who ("A" or "B") writes with its save number seq; the file
// both start from has "-" for both.
QByteArray WriterBytes(const QByteArray& who, const QByteArray& seq)
{
    // For "A" with seq "3": writer, seq and 49152 a's, in that key order; "-" has an empty pad.
    const QByteArray pad = who == "-" ? QByteArray() : QByteArray(PadSize, who.toLower().at(0));
    return R"({"writer":")" + who + R"(","seq":")" + seq + R"(","pad":")" + pad + "\"}";
}

// The writer and save number of bytes that are one writer's whole file.
bool WholeFile(const QByteArray& bytes, QByteArray& who, int& seq)
{
    static const QRegularExpression shape(
        QStringLiteral(R"re(^\{"writer":"([AB-])","seq":"(-|\d+)")re"));
    // Only the start is parsed to find writer and seq; the full bytes are then compared with what
    // that writer would write.
    const QRegularExpressionMatch m = shape.match(QString::fromLatin1(bytes.left(64)));
    if (!m.hasMatch())
        return false;
    who = m.captured(1).toLatin1();
    const QByteArray seqText = m.captured(2).toLatin1();
    seq = seqText == "-" ? -1 : seqText.toInt();
    return bytes == WriterBytes(who, seqText);
}

QByteArray ReadRaw()
{
    QFile f(OptionsFileName);
    // <missing> never parses, so a moment without the file counts as torn.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A child process: a terminal saving over and over, or a reader.
int RunRole(const QByteArray& role)
{
    if (role == "reader") {
        int reads = 0;
        int torn = 0;
        // Reads until the parent creates stop, or for at most 200000 reads.
        for (; reads < 200000 && !QFile::exists(QStringLiteral("stop")); ++reads) {
            QByteArray who;
            int seq = 0;
            if (!WholeFile(ReadRaw(), who, seq))
                ++torn;
        }
        std::printf("reads=%d torn=%d\n", reads, torn);
        return torn == 0 ? 0 : 1;
    }
    const QByteArray me = role;
    TLocalOptions options(0);
    // Tells the parent it has loaded, then waits for a line on stdin so both writers start
    // together.
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    int refused = 0;
    int torn = 0;
    int lost = 0;
    for (int i = 0; i < WriterSaves; ++i) {
        // The start file has these keys in this order, so each save replaces them in place and the
        // bytes match WriterBytes.
        options.SetOptionValue(QStringLiteral("writer"), QString::fromLatin1(me));
        options.SetOptionValue(QStringLiteral("seq"), i);
        options.SetOptionValue(QStringLiteral("pad"),
                               QString(PadSize, QLatin1Char(me.toLower().at(0))));
        if (!options.Save()) {
            ++refused;
            continue;
        }
        // What a reported save put there: this save's bytes, or the other
        // writer's, later; never an older save of this one.
        QByteArray who;
        int seq = 0;
        // Counts a torn file, or an older save of this writer seen after this save reported
        // success.
        if (!WholeFile(ReadRaw(), who, seq))
            ++torn;
        else if (who == me && seq != i)
            ++lost;
    }
    std::printf("refused=%d torn=%d lost=%d\n", refused, torn, lost);
    return refused + torn + lost == 0 ? 0 : 1;
}

} // namespace

// Two terminals started in one folder save the one file over and over while
// a third process reads it: every save goes through, every read is one
// writer's whole bytes, and what a writer reports as saved is what it wrote.
void tst_TLocalOptions::twoWritersAndAReader()
{
    // Both writers replace these three keys.
    const QByteArray start = WriterBytes("-", "-");
    WriteOptionsFile(start);
    const auto child = [](const QByteArray& role) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(RoleVariable), QString::fromLatin1(role));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QDir::currentPath());
        // Runs this same program; main sees the role variable and calls RunRole.
        p->start(QCoreApplication::applicationFilePath(), {});
        return p;
    };
    auto reader = child("reader");
    auto a = child("A");
    auto b = child("B");
    for (QProcess* w : {a.get(), b.get()}) {
        QVERIFY(w->waitForStarted());
        // Waits up to 30 seconds for ready.
        QTRY_VERIFY_WITH_TIMEOUT(w->canReadLine(), 30000);
        QCOMPARE(w->readLine(), QByteArray("ready\n"));
    }
    // Both at once: a write waits for the event loop unless pushed out.
    for (QProcess* w : {a.get(), b.get()}) {
        w->write("go\n");
        QVERIFY(w->waitForBytesWritten());
    }
    for (QProcess* w : {a.get(), b.get()}) {
        QVERIFY(w->waitForFinished(300000));
        const QByteArray out = w->readAllStandardOutput();
        QVERIFY2(w->exitStatus() == QProcess::NormalExit && w->exitCode() == 0, out.constData());
        QCOMPARE(out, QByteArray("refused=0 torn=0 lost=0\n"));
    }
    {
        // With the writers done, the stop file ends the reader's loop.
        QFile stop(QStringLiteral("stop"));
        QVERIFY(stop.open(QIODevice::WriteOnly));
    }
    QVERIFY(reader->waitForFinished(300000));
    const QByteArray out = reader->readAllStandardOutput();
    QVERIFY2(reader->exitCode() == 0, out.constData());
    QVERIFY2(out.endsWith(" torn=0\n"), out.constData());
    // The reader must have read at least once.
    QVERIFY2(!out.startsWith("reads=0 "), out.constData());
    // The last save of one of them, whole, and nothing left beside it.
    QByteArray who;
    int seq = 0;
    QVERIFY(WholeFile(ReadRaw(), who, seq));
    // Whichever writer finished last, its final seq is WriterSaves - 1.
    QCOMPARE(seq, WriterSaves - 1);
    QCOMPARE(
        QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{OptionsFileName, QStringLiteral("stop")}));
}

int main(int argc, char** argv)
{
    // A child returns before QCoreApplication and the test machinery start.
    const QByteArray role = qgetenv(RoleVariable);
    if (!role.isEmpty())
        return RunRole(role);
    QCoreApplication app(argc, argv);
    tst_TLocalOptions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tlocaloptions.moc"
