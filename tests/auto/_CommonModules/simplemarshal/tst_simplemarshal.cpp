/*
 * Tests a field marshaller driven by hand-built type descriptions. Each sample type registers its
 * fields with a builder; Marshal hands each reported field to a callback as a name and a text, and
 * UnMarshal asks a callback for a text per field and parses it back into the field. Text forms
 * follow a shared format setting, which init resets before every test so the comma and locale
 * tests do not leak into others. The tests pin the visit order and which fields each direction
 * visits. They also pin the text forms of numbers, dates, sets and enumerations, the values
 * written for unparsable text, and the assertion raised for each null argument.
 */
#include "SimpleMarshal.h"

#include "Exceptions.h"

#include <QtTest>

namespace {

// A struct with no description of its own; the tests expect neither Marshal nor UnMarshal to visit
// a field of this type.
struct TInner
{
    int A = 0;
};

// Sample with one field of most kinds; Q_ENUM and Q_FLAG register the value names, and the tests
// expect those names, not numbers, in the text.
class TSample
{
    Q_GADGET

public:
    enum TColor
    {
        Red,
        Green,
        Blue
    };
    Q_ENUM(TColor)
    enum TStyle
    {
        // Powers of two so values combine with |, e.g. Bold|Underline is 1|4 = 5.
        Bold = 1,
        Italic = 2,
        Underline = 4
    };
    Q_DECLARE_FLAGS(TStyles, TStyle)
    Q_FLAG(TStyles)

    virtual ~TSample() = default;

    int Count = 0;
    bool Flag = false;
    QString Name;
    // An array field: the tests expect Marshal to skip it while UnMarshal still offers it.
    QVector<int> Items;
    double Ratio = 0;
    QDateTime Stamp;
    TColor Color = Red;
    TStyles Style;
    qint64 Big = 0;
    QChar Letter;
    QDate Day;
    QVariant Any;
    TInner Inner;
    // A pointer field, visited by neither direction in these tests.
    QObject* Owner = nullptr;

    int Secret() const { return FSecret; }
    void SetSecret(int v) { FSecret = v; }

    static const TRttiType& TypeInfo();
    // Virtual, so a TSample pointer to a derived object reaches the derived description, as the
    // inherited-fields test relies on.
    virtual const TRttiType* ClassTypeInfo() const { return &TypeInfo(); }

protected:
    QString FHidden = QStringLiteral("hidden");

private:
    int FSecret = 0;
};

const TRttiType& TSample::TypeInfo()
{
    // Built once on first call; the order of the Field calls is the order both walks visit, and
    // fields given no visibility are reported by Marshal, like Count.
    static const TRttiType type =
        TRttiTypeBuilder<TSample>(QStringLiteral("TSample"))
            .Field(QStringLiteral("Count"), &TSample::Count)
            .Field(QStringLiteral("Flag"), &TSample::Flag, TMemberVisibility::Published)
            .Field(QStringLiteral("Name"), &TSample::Name)
            .Field(QStringLiteral("Items"), &TSample::Items)
            .Field(QStringLiteral("Ratio"), &TSample::Ratio)
            .Field(QStringLiteral("Stamp"), &TSample::Stamp)
            .Field(QStringLiteral("Color"), &TSample::Color)
            .Field(QStringLiteral("Style"), &TSample::Style)
            .Field(QStringLiteral("Big"), &TSample::Big)
            .Field(QStringLiteral("Letter"), &TSample::Letter)
            .Field(QStringLiteral("Day"), &TSample::Day)
            .Field(QStringLiteral("Any"), &TSample::Any)
            .Field(QStringLiteral("Inner"), &TSample::Inner)
            .Field(QStringLiteral("Owner"), &TSample::Owner)
            .Field(QStringLiteral("FHidden"), &TSample::FHidden, TMemberVisibility::Protected)
            .Field(QStringLiteral("FSecret"), &TSample::FSecret, TMemberVisibility::Private)
            .Build();
    return type;
}

// A second base in front, so the sample does not start at the object's address.
struct TTag
{
    virtual ~TTag() = default;
    double Tag = 0;
};

// Extra is only in the derived description and Tag is in none, so the inherited-fields test can
// tell which fields a walk reached.
class TDerived : public TTag, public TSample
{
public:
    float Extra = 0;

    static const TRttiType& TypeInfo()
    {
        // Inherits adds TSample's fields; the test expects Extra first and the inherited fields
        // after it.
        static const TRttiType type = TRttiTypeBuilder<TDerived>(QStringLiteral("TDerived"))
                                          .Inherits<TSample>(TSample::TypeInfo())
                                          .Field(QStringLiteral("Extra"), &TDerived::Extra)
                                          .Build();
        return type;
    }
    const TRttiType* ClassTypeInfo() const override { return &TypeInfo(); }
};

struct TSmall
{
    int Number = 0;
    bool Flag = false;
    QString Text;
    QStringList List;
};

// TSmall has no TypeInfo member, so its description comes from this function and is passed to the
// Marshal and UnMarshal overloads that take a type.
const TRttiType& SmallType()
{
    static const TRttiType type = TRttiTypeBuilder<TSmall>(QStringLiteral("TSmall"))
                                      .Field(QStringLiteral("Number"), &TSmall::Number)
                                      .Field(QStringLiteral("Flag"), &TSmall::Flag)
                                      .Field(QStringLiteral("Text"), &TSmall::Text)
                                      .Field(QStringLiteral("List"), &TSmall::List)
                                      .Build();
    return type;
}

using TPairs = QVector<QPair<QString, QString>>;

// Collects Marshal's output in visit order; on TSample index 3 is Ratio and index 4 is Stamp,
// because Items is skipped.
TPairs MarshalPairs(const TSample* obj)
{
    TPairs pairs;
    Marshal(obj, [&pairs](const QString& n, const QString& v) { pairs.append({n, v}); });
    return pairs;
}

// UnMarshal with one text for one field name; other names are not offered.
template <class T> void UnMarshalOne(T* obj, const QString& name, const QString& text)
{
    UnMarshal(obj, [&](const QString& n, QString& v) {
        // Returning false tells UnMarshal no text was given, so that field keeps its value.
        if (n != name)
            return false;
        v = text;
        return true;
    });
}

TFormatSettings DotSettings()
{
    return TFormatSettings(); // dd.MM.yyyy HH:mm:ss, decimal point
}

// Default formats with a comma as decimal separator.
TFormatSettings CommaSettings()
{
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char(',');
    return fs;
}

} // namespace

Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TStyles)

class tst_SimpleMarshal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();

    void marshalReportsPublicScalarFields();
    void unMarshalOffersNonPublicAndArrayFields();
    void booleanReading_data();
    void booleanReading();
    void decimalComma_data();
    void decimalComma();
    void floatText_data();
    void floatText();
    void midnightDateAndUnparsableDate_data();
    void midnightDateAndUnparsableDate();
    void setNames_data();
    void setNames();
    void enumerationNames_data();
    void enumerationNames();
    void integerText_data();
    void integerText();
    void emptyTextSetsZeroValues();
    void functionReturningFalseLeavesFields();
    void inheritedFieldsThroughBasePointer();
    void missingArgumentsAreRejected_data();
    void missingArgumentsAreRejected();
    void exceptionFromCallbackEndsWalk();
    void localeSettingsFromLocale();
};

void tst_SimpleMarshal::init()
{
    // The format setting is shared by every call, so each test starts from the dot settings
    // whatever the last test set.
    SetMarshalFormatSettings(DotSettings());
}

void tst_SimpleMarshal::cleanupTestCase()
{
    // Leaves the shared setting at its default after the last test.
    SetMarshalFormatSettings(DotSettings());
}

void tst_SimpleMarshal::marshalReportsPublicScalarFields()
{
    TSample s;
    s.Count = -7;
    s.Flag = true;
    s.Name = QString::fromUtf8("Орвел");
    s.Items = {1, 2};
    s.Ratio = 0.25;
    s.Stamp = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9));
    s.Color = TSample::Blue;
    s.Style = TSample::Bold | TSample::Underline;
    s.Big = -9000000000;
    s.Letter = QLatin1Char('Z');
    s.Day = QDate(2024, 12, 31);
    s.Any = 42;
    s.SetSecret(5);

    // Items, Inner, Owner, FHidden and FSecret are absent: arrays, structs, pointers and
    // non-public fields are not reported, while the Published Flag is. Booleans are written as 1
    // or 0.
    const TPairs expected = {{"Count", "-7"},
                             {"Flag", "1"},
                             {"Name", QString::fromUtf8("Орвел")},
                             {"Ratio", "0.25"},
                             {"Stamp", "05.03.2024 07:08:09"},
                             {"Color", "Blue"},
                             {"Style", "Bold,Underline"},
                             {"Big", "-9000000000"},
                             {"Letter", "Z"},
                             {"Day", "31.12.2024"},
                             {"Any", "42"}};
    QCOMPARE(MarshalPairs(&s), expected);

    s.Flag = false;
    QCOMPARE(MarshalPairs(&s).at(1), (QPair<QString, QString>("Flag", "0")));
}

void tst_SimpleMarshal::unMarshalOffersNonPublicAndArrayFields()
{
    TSample s;
    s.Items = {1, 2};
    QStringList asked;
    // Records every name asked and supplies a text only for FSecret and Items.
    UnMarshal(&s, [&asked](const QString& n, QString& v) {
        asked << n;
        if (n == QLatin1String("FSecret"))
            v = QStringLiteral("12");
        return n == QLatin1String("FSecret") || n == QLatin1String("Items");
    });
    // UnMarshal asks for non-public fields too, but never for Inner or Owner.
    QCOMPARE(asked, QStringList({"Count", "Flag", "Name", "Items", "Ratio", "Stamp", "Color",
                                 "Style", "Big", "Letter", "Day", "Any", "FHidden", "FSecret"}));
    QCOMPARE(s.Secret(), 12);
    // An array field offered a text is set to its empty value.
    QVERIFY(s.Items.isEmpty());
}

void tst_SimpleMarshal::booleanReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("True") << "True" << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    // Any number other than zero reads as true; any word but true, in any letter case, reads as
    // false.
    QTest::newRow("number not 0") << "-2.5" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SimpleMarshal::booleanReading()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    // Both starting values are tried, so the result cannot come from the old value.
    for (const bool before : {false, true}) {
        TSample s;
        s.Flag = before;
        UnMarshalOne(&s, QStringLiteral("Flag"), text);
        QCOMPARE(s.Flag, expected);
    }
}

void tst_SimpleMarshal::decimalComma_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("comma") << "1,5" << 1.5;
    QTest::newRow("point") << "1.5" << 1.5;
    QTest::newRow("negative with exponent") << "-2,5E3" << -2500.0;
    // With comma settings a point is still taken as the decimal separator, but a text with both is
    // not a number and gives 0.
    QTest::newRow("thousands separator") << "1.000,5" << 0.0;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void tst_SimpleMarshal::decimalComma()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    SetMarshalFormatSettings(CommaSettings());

    TSample s;
    s.Ratio = 1.5;
    QCOMPARE(MarshalPairs(&s).at(3), (QPair<QString, QString>("Ratio", "1,5")));

    // Set to 99 first, so a failed parse is seen writing 0 rather than keeping the value.
    s.Ratio = 99;
    UnMarshalOne(&s, QStringLiteral("Ratio"), text);
    QCOMPARE(s.Ratio, expected);
}

void tst_SimpleMarshal::floatText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 3.0 << "3";
    QTest::newRow("fraction") << 0.1 << "0.1";
    // Text keeps 15 significant digits; values this large or this small switch to an exponent with
    // a capital E and no padding.
    QTest::newRow("15 digits") << 2.0 / 3.0 << "0.666666666666667";
    QTest::newRow("large") << 1e20 << "1E20";
    QTest::newRow("small") << -1.5e-7 << "-1.5E-7";
}

void tst_SimpleMarshal::floatText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FloatToText(value, QLatin1Char('.')), text);
    TSample s;
    UnMarshalOne(&s, QStringLiteral("Ratio"), text);
    // The 15-digit text reads back as that rounded value, not as 2/3 itself.
    QCOMPARE(s.Ratio, text == QLatin1String("0.666666666666667") ? 0.666666666666667 : value);
}

void tst_SimpleMarshal::midnightDateAndUnparsableDate_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    // The time part is dropped only at exactly midnight; half a second later it is written with
    // seconds, and the milliseconds are lost.
    QTest::newRow("midnight") << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << "05.03.2024";
    QTest::newRow("with time") << QDateTime(QDate(2024, 3, 5), QTime(23, 59, 1))
                               << "05.03.2024 23:59:01";
    QTest::newRow("just after midnight")
        << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0, 500)) << "05.03.2024 00:00:00";
}

void tst_SimpleMarshal::midnightDateAndUnparsableDate()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    TSample s;
    s.Stamp = value;
    QCOMPARE(MarshalPairs(&s).at(4), (QPair<QString, QString>("Stamp", text)));

    TSample back;
    UnMarshalOne(&back, QStringLiteral("Stamp"), text);
    // Reading back gives the value cut to whole seconds.
    QCOMPARE(back.Stamp, QDateTime(value.date(), QTime(value.time().hour(), value.time().minute(),
                                                       value.time().second())));

    // One-digit day and month parse too; a text nothing parses gives 30.12.1899.
    UnMarshalOne(&back, QStringLiteral("Stamp"), QStringLiteral("5.3.2024"));
    QCOMPARE(back.Stamp, QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    UnMarshalOne(&back, QStringLiteral("Stamp"), QStringLiteral("not a date"));
    QCOMPARE(back.Stamp, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QCOMPARE(StrToDateTimeEx(QString()), DateTimeZero());
}

void tst_SimpleMarshal::setNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Bold|Underline gives 5.
    const int both = int(TSample::Bold | TSample::Underline);
    QTest::newRow("plain") << "Bold,Underline" << both;
    QTest::newRow("brackets") << "[Bold,Underline]" << both;
    QTest::newRow("blanks") << "  Bold , Underline  " << both;
    QTest::newRow("brackets and blanks") << " [ Bold,Underline ] " << both;
    QTest::newRow("other letter case") << "bold,UNDERLINE" << both;
    // Any unknown or empty name, or empty brackets, clears the whole set to 0.
    QTest::newRow("unknown name") << "Bold,Strike" << 0;
    QTest::newRow("empty brackets") << "[]" << 0;
    QTest::newRow("empty name") << "Bold,,Italic" << 0;
}

void tst_SimpleMarshal::setNames()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    TSample s;
    // Starts at Italic (2), so a rejected text shows as 0 rather than the old value.
    s.Style = TSample::Italic;
    UnMarshalOne(&s, QStringLiteral("Style"), text);
    QCOMPARE(s.Style.toInt(), expected);
}

void tst_SimpleMarshal::enumerationNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("name") << "Green" << int(TSample::Green);
    QTest::newRow("other letter case") << "bLUE" << int(TSample::Blue);
    // Names no value: the field keeps its value rather than leaving its type.
    QTest::newRow("unknown") << "Purple" << int(TSample::Blue);
    // A number is not taken as an ordinal: 1 would be Green, yet the field stays Blue.
    QTest::newRow("number") << "1" << int(TSample::Blue);
    QTest::newRow("empty") << "" << int(TSample::Blue);
}

void tst_SimpleMarshal::enumerationNames()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    TSample s;
    s.Color = TSample::Blue;
    UnMarshalOne(&s, QStringLiteral("Color"), text);
    QCOMPARE(int(s.Color), expected);
}

void tst_SimpleMarshal::integerText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("int") << "Count"
                         << "-12" << qint64(-12);
    QTest::newRow("int with letters") << "Count"
                                      << "12a" << qint64(0);
    // 3000000000 is above int's maximum of 2147483647, so Count gets 0 while the qint64 field Big
    // takes it; one past qint64's maximum gives 0 there too.
    QTest::newRow("int too big") << "Count"
                                 << "3000000000" << qint64(0);
    QTest::newRow("int fraction") << "Count"
                                  << "1.5" << qint64(0);
    QTest::newRow("int64") << "Big"
                           << "3000000000" << qint64(3000000000);
    QTest::newRow("int64 too big") << "Big"
                                   << "9223372036854775808" << qint64(0);
}

void tst_SimpleMarshal::integerText()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    TSample s;
    // Both fields start at 77, so a rejected text is seen writing 0 rather than keeping the value.
    s.Count = 77;
    s.Big = 77;
    UnMarshalOne(&s, field, text);
    QCOMPARE(field == QLatin1String("Count") ? qint64(s.Count) : s.Big, expected);
}

void tst_SimpleMarshal::emptyTextSetsZeroValues()
{
    TSmall s{5, true, QStringLiteral("t"), {QStringLiteral("a")}};
    // An empty text sets each field to its zero value: 0, false, an empty string and an empty
    // list.
    UnMarshal(&s, &SmallType(), [](const QString&, QString& v) {
        v.clear();
        return true;
    });
    QCOMPARE(s.Number, 0);
    QCOMPARE(s.Flag, false);
    QCOMPARE(s.Text, QString());
    QVERIFY(s.List.isEmpty());
}

void tst_SimpleMarshal::functionReturningFalseLeavesFields()
{
    TSmall s{5, true, QStringLiteral("t"), {QStringLiteral("a")}};
    int asked = 0;
    UnMarshal(&s, &SmallType(), [&asked](const QString&, QString& v) {
        ++asked;
        v = QStringLiteral("0");
        return false;
    });
    // One call per field registered for TSmall; returning false leaves every field as it was, and
    // the text set in the callback is ignored.
    QCOMPARE(asked, 4);
    QCOMPARE(s.Number, 5);
    QCOMPARE(s.Flag, true);
    QCOMPARE(s.Text, QStringLiteral("t"));
    QCOMPARE(s.List, QStringList{QStringLiteral("a")});
}

void tst_SimpleMarshal::inheritedFieldsThroughBasePointer()
{
    TDerived d;
    d.Tag = 9;
    d.Extra = 0.5f;
    d.Count = 3;
    TSample* base = &d;

    // Through the base pointer the derived description is used: Extra comes first, then TSample's
    // fields.
    const TPairs pairs = MarshalPairs(base);
    QCOMPARE(pairs.at(0), (QPair<QString, QString>("Extra", "0.5")));
    QCOMPARE(pairs.at(1), (QPair<QString, QString>("Count", "3")));

    // FSecret gets 4 from the same branch as Count, so private inherited fields are reached; Tag
    // is in no description and keeps 9.
    UnMarshal(base, [](const QString& n, QString& v) {
        v = n == QLatin1String("Extra") ? QStringLiteral("2.5") : QStringLiteral("4");
        return n == QLatin1String("Extra") || n == QLatin1String("Count") ||
               n == QLatin1String("FSecret");
    });
    QCOMPARE(d.Extra, 2.5f);
    QCOMPARE(d.Count, 4);
    QCOMPARE(d.Secret(), 4);
    QCOMPARE(d.Tag, 9.0);
}

void tst_SimpleMarshal::missingArgumentsAreRejected_data()
{
    QTest::addColumn<int>("missing"); // 0 object, 1 type, 2 callback
    QTest::addColumn<bool>("marshal");
    QTest::addColumn<QString>("message");
    QTest::newRow("Marshal.Obj") << 0 << true << "Not assigned Marshal.Obj";
    QTest::newRow("Marshal.TypeInfo") << 1 << true << "Not assigned Marshal.TypeInfo";
    QTest::newRow("Marshal.Proc") << 2 << true << "Not assigned Marshal.OnFieldMarshalProc";
    QTest::newRow("UnMarshal.Obj") << 0 << false << "Not assigned UnMarshal.Obj";
    QTest::newRow("UnMarshal.TypeInfo") << 1 << false << "Not assigned UnMarshal.TypeInfo";
    QTest::newRow("UnMarshal.Proc") << 2 << false << "Not assigned UnMarshal.OnFieldUnMarshalProc";
}

void tst_SimpleMarshal::missingArgumentsAreRejected()
{
    QFETCH(int, missing);
    QFETCH(bool, marshal);
    QFETCH(QString, message);
    TSmall s{5, true, QStringLiteral("t"), {}};
    // Only the argument chosen by missing is null or empty, so the assertion seen belongs to that
    // one.
    const TRttiType* type = missing == 1 ? nullptr : &SmallType();
    void* obj = missing == 0 ? nullptr : &s;
    bool called = false;
    OnFieldMarshalProc m;
    // Default-constructed callbacks stay empty when missing is 2.
    OnFieldUnMarshalProc u;
    if (missing != 2) {
        m = [&called](const QString&, const QString&) { called = true; };
        u = [&called](const QString&, QString& v) {
            called = true;
            v = QStringLiteral("1");
            return true;
        };
    }
    QString what;
    try {
        if (marshal)
            Marshal(obj, type, m);
        else
            UnMarshal(obj, type, u);
    } catch (const EAssertionFailed& e) {
        what = e.Message();
    }
    // The assertion's text, with where it was made.
    const QRegularExpression expected(QStringLiteral("^%1 \\(SimpleMarshal\\.cpp, line \\d+\\)$")
                                          .arg(QRegularExpression::escape(message)));
    QVERIFY2(expected.match(what).hasMatch(), qPrintable(what));
    // The check comes before any callback or write: nothing was called and Number keeps 5.
    QVERIFY(!called);
    QCOMPARE(s.Number, 5);
}

void tst_SimpleMarshal::exceptionFromCallbackEndsWalk()
{
    TSmall s;
    QStringList seen;
    // The callback's exception leaves UnMarshal with its own type.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             UnMarshal(&s, &SmallType(), [&seen](const QString& n, QString& v) {
                                 seen << n;
                                 if (n == QLatin1String("Flag"))
                                     throw std::runtime_error("stop");
                                 v = QStringLiteral("8");
                                 return true;
                             }));
    // The walk stops at Flag: Number was already set to 8, and Text, which comes after, keeps its
    // empty value.
    QCOMPARE(seen, QStringList({"Number", "Flag"}));
    QCOMPARE(s.Number, 8);
    QCOMPARE(s.Text, QString());
}

void tst_SimpleMarshal::localeSettingsFromLocale()
{
    const TFormatSettings ru =
        TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia));
    QCOMPARE(ru.DecimalSeparator, QLatin1Char(','));
    QCOMPARE(ru.ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(ru.TimeSeparator, QLatin1Char(':'));
    // In Qt format strings 't' is the time zone, so the long time format carries none.
    QVERIFY(!ru.LongTimeFormat.contains(QLatin1Char('t')));
    const TFormatSettings fi =
        TFormatSettings::FromLocale(QLocale(QLocale::Finnish, QLocale::Finland));
    // The separator comes from the locale: Finnish puts a point between hours and minutes.
    QCOMPARE(fi.TimeSeparator, QLatin1Char('.'));

    SetMarshalFormatSettings(ru);
    TSample s;
    s.Stamp = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9));
    s.Ratio = 2.5;
    const TPairs pairs = MarshalPairs(&s);
    // Under the Russian settings Ratio is written with a comma, and the stamp's text reads back to
    // the same value.
    QCOMPARE(pairs.at(3).second, QStringLiteral("2,5"));
    QCOMPARE(pairs.at(4).second, QStringLiteral("05.03.2024 07:08:09"));
    TSample back;
    UnMarshalOne(&back, QStringLiteral("Stamp"), pairs.at(4).second);
    QCOMPARE(back.Stamp, s.Stamp);
}

QTEST_GUILESS_MAIN(tst_SimpleMarshal)
#include "tst_simplemarshal.moc"
