/*
 * Tests the shared signature state, the message bus, and where the signature SVG file lives.
 * Signatures() returns one shared TSignatures. Test slots run in declaration order, so
 * signaturesStartEmpty sees that state before padStrokesBelongToTheirRequest changes it, and the
 * latter clears the pad at the end. The SVG path test copies this program into an awkwardly named
 * folder and starts the copy with PrintPathVariable set. main sees the variable and only prints
 * SignSvgFileName.
 */
#include "Signatures.h"
#include "Struct.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>

namespace {
// Set when the test program is started only to print SignSvgFileName.
const char PrintPathVariable[] = "TST_STRUCT_PRINT_SIGN_SVG";
} // namespace

class tst_Struct : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pointsAreSinglePrecision();
    void signaturesStartEmpty();
    void padStrokesBelongToTheirRequest();
    void signatureSharedNotCopiedOrCleared();
    void messagesReachTheirSubscribersOnly();
    void signSvgBesideProgram();
    void signSvgKeepsSpacesAndCyrillic();
};

void tst_Struct::pointsAreSinglePrecision()
{
    // The compile-time checks fix the field types and confirm the struct has no padding, so a
    // point is exactly two floats.
    static_assert(std::is_same_v<decltype(TPointF::X), float>);
    static_assert(std::is_same_v<decltype(TPointF::Y), float>);
    static_assert(sizeof(TPointF) == 2 * sizeof(float));
    const TPointF p{1.1f, -2.5f};
    QCOMPARE(p.X, 1.1f);
    QCOMPARE(p.Y, -2.5f);
}

void tst_Struct::signaturesStartEmpty()
{
    // Each call goes through the shared instance, so this only holds if no earlier slot has drawn
    // or raised a request.
    QVERIFY(!Signatures().Drawing());
    QVERIFY(Signatures().Pad().isEmpty());
    QVERIFY(Signatures().SentSignature().isEmpty());
    QCOMPARE(Signatures().RequestKind(), TSignRequest::None);
}

// The pad hands its strokes on only while the request they were drawn for
// is on hand; every request the back office makes is a new one.
void tst_Struct::padStrokesBelongToTheirRequest()
{
    TSignatures& s = Signatures();
    const auto draw = [&s] {
        s.BeginPad();
        s.StartStroke();
        (void)s.AddPoint(TPointF{1, 2});
    };
    const QList<void (TSignatures::*)()> requests{
        &TSignatures::ReceiptToSign, &TSignatures::EmployeeRequest, &TSignatures::ViewOnlyReceipt,
        &TSignatures::RequestEnded};
    // Every pair of the four request calls is tried, 16 in all, including the same call twice in a
    // row. Each call counts as a new request, so even a repeat must detach the strokes from the
    // pad's request.
    for (const auto drawnFor : requests) {
        for (const auto next : requests) {
            (s.*drawnFor)();
            draw();
            QCOMPARE(s.PadForRequest().size(), 1);
            QCOMPARE(s.PadRequest(), s.Request());
            QVERIFY(s.Drawing());
            (s.*next)();
            // A stroke being drawn ends with its request.
            QVERIFY(!s.Drawing());
            QVERIFY(s.PadForRequest().isEmpty());
            // The stroke stays on the pad after its request ends; it is only no longer handed on,
            // and nothing counts as sent.
            QCOMPARE(s.Pad().size(), 1);
            QVERIFY(s.SentSignature().isEmpty());
        }
    }
    // Clears the shared pad so later slots see no strokes.
    s.ClearPad();
}

void tst_Struct::signatureSharedNotCopiedOrCleared()
{
    const TArrayOfArrayOfTPointF strokes{{{1, 2}, {3, 4}}, {}};
    // QList is implicitly shared, so points starts on the same data as strokes. The first write
    // detaches it and copies the data.
    TOrvelSign sign{strokes, QStringLiteral("a@b.ru"), QStringLiteral("+79990000000")};
    // Shared, not copied, on assignment.
    QCOMPARE(sign.points.constData(), strokes.constData());

    // After this write detaches points, the change and the clear below touch only sign's copy.
    sign.points[0][0] = TPointF{9, 9};
    QCOMPARE(strokes[0][0], (TPointF{1, 2}));

    sign.points.clear();
    QCOMPARE(strokes.size(), 2);
    QCOMPARE(strokes[0].size(), 2);
    QVERIFY(strokes[1].isEmpty()); // a tap: an empty stroke
}

void tst_Struct::messagesReachTheirSubscribersOnly()
{
    TMessageManager& bus = TMessageManager::DefaultManager();
    QStringList seen;
    // Each subscription returns an id used to unsubscribe. The handlers append to seen, so the
    // comparison checks both which handler ran and in what order.
    const int a = bus.SubscribeToMessage<TWebSocetConnectMessage>(
        [&seen](QObject*, const TWebSocetConnectMessage& m) {
            seen << QStringLiteral("ws:%1").arg(m.Value);
        });
    const int b =
        bus.SubscribeToMessage<TSpeedTestMessage>([&seen](QObject*, const TSpeedTestMessage& m) {
            seen << QStringLiteral("speed:%1:%2:%3")
                        .arg(m.Value.value(QStringLiteral("Type")).toString())
                        .arg(m.Value.value(QStringLiteral("FileSize")).toInt())
                        .arg(m.Value.value(QStringLiteral("Time")).toInt());
        });
    const int c = bus.SubscribeToMessage<TRawBarcodeMessage>(
        [&seen](QObject*, const TRawBarcodeMessage& m) { seen << "code:" + m.Value; });

    // The sender is null, and the comparison right after the sends expects every handler to have
    // run by then.
    bus.SendMessage(nullptr, TWebSocetConnectMessage(true));
    bus.SendMessage(nullptr, TSpeedTestMessage(
                                 QJsonObject{{"Type", "upload"}, {"FileSize", 5}, {"Time", 1200}}));
    bus.SendMessage(nullptr, TRawBarcodeMessage(QStringLiteral("10.0.0.1||||||||||8080")));
    bus.SendMessage(nullptr, TWebSocetConnectMessage(false));
    // Unsubscribing keeps the capture of the local seen from outliving this slot.
    bus.Unsubscribe(a);
    bus.Unsubscribe(b);
    bus.Unsubscribe(c);

    QCOMPARE(seen,
             QStringList({"ws:1", "speed:upload:5:1200", "code:10.0.0.1||||||||||8080", "ws:0"}));
}

void tst_Struct::signSvgBesideProgram()
{
    QCOMPARE(SignSvgFileName, QCoreApplication::applicationDirPath() + QStringLiteral("/sign.svg"));
}

void tst_Struct::signSvgKeepsSpacesAndCyrillic()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder name has spaces, Cyrillic letters and parentheses, so the path check covers
    // characters beyond ASCII.
    const QString folder = dir.path() + QString::fromUtf8("/Орвел Подпись (копия)");
    QVERIFY(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/tst_struct");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PrintPathVariable), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    // The copy is started with no arguments, and the variable set just above makes its main print
    // the path and exit with 0.
    program.start(copy, {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    // The printed path must name the copy's folder, not the folder of the running test.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()),
             folder + QStringLiteral("/sign.svg"));
}

int main(int argc, char* argv[])
{
    // Checked before QCoreApplication and QTest start, so the child writes only the UTF-8 path and
    // exits with no test output.
    if (qEnvironmentVariableIsSet(PrintPathVariable)) {
        std::fputs(SignSvgFileName.toUtf8().constData(), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    tst_Struct test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_struct.moc"
