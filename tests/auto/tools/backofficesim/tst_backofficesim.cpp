/*
 * Tests a back-office simulator that runs as a child process, plus the QR picture and support log
 * sending it relies on. Most tests start the simulator through TSim on a fresh local port and wait
 * until its standard output shows the address. They then open a websocket, call a remote function,
 * or type console lines on its standard input. Finally they check what it prints and which JSON
 * commands reach the terminal's client. TSim::Start must run before OpenWebSocket or Type, and the
 * destructor drops the client before it kills the process.
 */
#include "FBarcodeSuite.h"
#include "FakeBackOffice.h"
#include "QrImage.h"
#include "RTCRunTime.h"
#include "SupportLogSend.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Listening on port zero lets the system pick an unused port. The probe closes when it goes out of
// scope, which leaves the number free for the simulator to bind.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A child process on a busy test machine may take a while to start and answer.
constexpr int WaitMs = 20000;

// The simulator as a child process, and a terminal's main client on it.
struct TSim
{
    QProcess Process;
    // Everything the simulator has printed so far, appended as it arrives; tests poll it with
    // contains().
    QByteArray Output;
    quint16 Port = FreePort();
    std::unique_ptr<TRtcHttpClient> Client;
    TRtcDataRequest* Request = nullptr;
    // One object per websocket frame, in arrival order. A payload that is not a JSON object still
    // adds an entry, an empty object.
    QList<QJsonObject> Commands;
    int Disconnects = 0;

    // The output reader is connected before start so early lines are not lost. Start does not wait
    // for the simulator to listen, so callers wait for its address to appear in Output. It returns
    // false only when the process cannot be launched.
    bool Start(const QStringList& extra = {})
    {
        QObject::connect(&Process, &QProcess::readyReadStandardOutput,
                         [this] { Output += Process.readAllStandardOutput(); });
        Process.start(QStringLiteral(BACKOFFICE_SIM_PATH),
                      QStringList{"--port", QString::number(Port)} + extra);
        if (!Process.waitForStarted())
            return false;
        Client.reset(
            CreateRtcHttpClient(nullptr, QStringLiteral("127.0.0.1"), QString::number(Port)));
        Request = CreateRtcDataRequest(Client.get(), nullptr, Client.get());
        Request->OnWSDataReceived = [this](TRtcConnection* sender) {
            Commands.append(QJsonDocument::fromJson(sender->wsFrameIn().Payload).object());
        };
        Request->OnWSDisconnect = [this](TRtcConnection*) { ++Disconnects; };
        return true;
    }

    // The upgrade is asynchronous; callers wait on isWebSocket before relying on it.
    void OpenWebSocket()
    {
        Request->Request().URI = QStringLiteral("/orvelwebsocket");
        Request->Request().WSUpgrade = true;
        Request->Post();
    }

    // The trailing newline makes the simulator read the text as one console line.
    void Type(const QByteArray& line) { Process.write(line + '\n'); }

    // The client goes first so it is no longer talking to the process when the process is killed;
    // waitForFinished then reaps it.
    ~TSim()
    {
        Client.reset();
        Process.kill();
        Process.waitForFinished();
    }
};

} // namespace

class tst_BackOfficeSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pairsWithTheGivenSettingsSet();
    void consoleCommandsReachTheTerminal_data();
    void consoleCommandsReachTheTerminal();
    void dropEndsTheWebSocket();
    void printsSignatureCounts();
    void demoAnswersRestartWithViewOnlyReceipt();
    void codePrintsAndDrawsTheConnectionCode();
    void qrCodeKeepsItsQuietZone_data();
    void qrCodeKeepsItsQuietZone();
    void supportServicesTakeTheLogSend();
};

void tst_BackOfficeSim::pairsWithTheGivenSettingsSet()
{
    TSim sim;
    // Settings set 5 must come back as LocalOptions in the pairing answer.
    QVERIFY(sim.Start({"--settings-set", "5"}));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("127.0.0.1"), WaitMs);
    TRtcClientModule* module =
        CreateRtcClientModule(sim.Client.get(), sim.Client.get(), QStringLiteral("/$ORVEL_SIGN"));
    module->DataFormat = fmt_RTC;
    module->Prepare(QStringLiteral("OrvelConnectSign"))
        .set(QStringLiteral("VersionApp"), TRtcValue::fromString(QStringLiteral("0")));
    // Execute keeps this thread's events flowing while it waits.
    const TRtcValue answer = module->Execute(WaitMs);
    QVERIFY(answer.isRecord());
    // ServerParamsNG carries JSON text inside a byte field, so it is parsed a second time here.
    const QJsonObject params =
        QJsonDocument::fromJson(answer.field(u"ServerParamsNG").asBytes()).object();
    QCOMPARE(params.value("LocalOptions").toString(), QStringLiteral("5"));
    QCOMPARE(params.value("ArmType").toString(), QStringLiteral("Приёмщик"));
    QVERIFY(!answer.field(u"ClientGUID").asString().isEmpty());
    // The simulator logs the name of each remote function it serves.
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("OrvelConnectSign"), WaitMs);
}

// number is the expected command_number. receipt is the SampleReceipt index, and -1 means no
// receipt is checked. Console numbers start at one: "receipt 2" gives sample 1, and a bare
// "receipt" gives sample 0.
void tst_BackOfficeSim::consoleCommandsReachTheTerminal_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("receipt");

    QTest::newRow("receipt") << QByteArray("receipt") << 1 << 0;
    QTest::newRow("receipt 2") << QByteArray("receipt 2") << 1 << 1;
    QTest::newRow("receipt 3") << QByteArray("receipt 3") << 1 << 2;
    QTest::newRow("view 3") << QByteArray("view 3") << 6 << 2;
    QTest::newRow("employee") << QByteArray("employee") << 3 << -1;
    QTest::newRow("home") << QByteArray("home") << 2 << -1;
}

void tst_BackOfficeSim::consoleCommandsReachTheTerminal()
{
    QFETCH(QByteArray, line);
    QFETCH(int, number);
    QFETCH(int, receipt);

    TSim sim;
    QVERIFY(sim.Start());
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("127.0.0.1"), WaitMs);
    sim.OpenWebSocket();
    QTRY_VERIFY_WITH_TIMEOUT(sim.Client->isWebSocket(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains(QStringLiteral("websocket открыт").toUtf8()),
                             WaitMs);
    sim.Type(line);
    // Exactly one command must arrive for each console line.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Commands.size(), 1, WaitMs);
    const QJsonObject command = sim.Commands.first();
    QCOMPARE(command.value("command_number").toInt(), number);
    if (number == 1) {
        QCOMPARE(command.value("receipt").toString(), TFakeBackOffice::SampleReceipt(receipt));
        QVERIFY(!command.value("email").toString().isEmpty());
        // Every sample is also pushed for signing: none may say it is for viewing only.
        QVERIFY(!command.value("receipt").toString().contains(QStringLiteral("для просмотра")));
    }
    // For a view command the receipt still carries JSON escapes. Wrapping it in quotes and parsing
    // once more must give the plain sample, so a sample newline arrives as a backslash followed by
    // n.
    if (number == 6) {
        const QByteArray wrapped =
            "{\"str\":\"" + command.value("receipt").toString().toUtf8() + "\"}";
        QCOMPARE(QJsonDocument::fromJson(wrapped).object().value("str").toString(),
                 TFakeBackOffice::SampleReceipt(receipt));
    }
}

void tst_BackOfficeSim::dropEndsTheWebSocket()
{
    TSim sim;
    QVERIFY(sim.Start());
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("127.0.0.1"), WaitMs);
    sim.OpenWebSocket();
    QTRY_VERIFY_WITH_TIMEOUT(sim.Client->isWebSocket(), WaitMs);
    sim.Type("drop");
    // A drop must close the websocket once, not repeatedly.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Disconnects, 1, WaitMs);
}

void tst_BackOfficeSim::printsSignatureCounts()
{
    TSim sim;
    QVERIFY(sim.Start());
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("127.0.0.1"), WaitMs);
    sim.OpenWebSocket();
    QTRY_VERIFY_WITH_TIMEOUT(sim.Client->isWebSocket(), WaitMs);
    // The sign array holds two strokes, the first with two points and the second with one, so the
    // simulator must report 2 strokes and 3 points.
    QVERIFY(sim.Client->wSend(
        wsop_text,
        R"({"command_number":1,"sign":[[[1.0,2.0],[3.0,4.0]],[[5.0,6.0]]],"email":"a@b.ru","phone":"123"})"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains(QStringLiteral("штрихов 2, точек 3").toUtf8()),
                             WaitMs);
    QVERIFY(sim.Output.contains("a@b.ru"));
}

// No wait for isWebSocket is needed here: command 5 can only arrive after the socket is open.
void tst_BackOfficeSim::demoAnswersRestartWithViewOnlyReceipt()
{
    TSim sim;
    QVERIFY(sim.Start({"--demo"}));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("127.0.0.1"), WaitMs);
    sim.OpenWebSocket();
    // The demonstration server starts the terminal's restart loop.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Commands.size(), 1, WaitMs);
    QCOMPARE(sim.Commands.first().value("command_number").toInt(), 5);
    // Echoing command 5 as the terminal would makes the demo server answer with command 6 and a
    // receipt.
    QVERIFY(sim.Client->wSend(wsop_text, R"({"command_number":5})"));
    QTRY_COMPARE_WITH_TIMEOUT(sim.Commands.size(), 2, WaitMs);
    QCOMPARE(sim.Commands.last().value("command_number").toInt(), 6);
    QVERIFY(!sim.Commands.last().value("receipt").toString().isEmpty());
}

void tst_BackOfficeSim::codePrintsAndDrawsTheConnectionCode()
{
    TSim sim;
    QVERIFY(sim.Start());
    const QString png = QDir::current().absoluteFilePath(QStringLiteral("code.png"));
    // Removing any earlier file means only a freshly written picture can pass.
    QFile::remove(png);
    sim.Type("code " + png.toUtf8());
    const QByteArray expected =
        QStringLiteral("{\"RealIP\":\"127.0.0.1\",\"RealPort\":\"%1\"}").arg(sim.Port).toUtf8();
    // The help text names QR codes too: wait for the line that says the file is written.
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.Output.contains(expected) && sim.Output.contains(png.toUtf8() + '\n'), WaitMs);
    const QImage image(png);
    QVERIFY(!image.isNull());
    TDecodeResults results;
    // The picture must hold exactly one code, and its text must be the connection code for the
    // simulator's port.
    TBarcodeDecoder().Decode(image, results);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().Text.toUtf8(), expected);
}

void tst_BackOfficeSim::qrCodeKeepsItsQuietZone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("side");

    // A side of 10 px gives under one pixel per module. Repeating the text eight times forces a
    // larger code.
    const QString code = ConnectionCodeFor(QStringLiteral("127.0.0.1"), QStringLiteral("8080"));
    QTest::newRow("simulator's picture") << code << 400;
    QTest::newRow("small") << code << 100;
    QTest::newRow("under a pixel a module") << code << 10;
    QTest::newRow("large, long text") << code.repeated(8) << 1000;
}

// Scanners need four white modules around the code; the finder pattern's top
// edge is seven modules of black, which gives the module's size.
void tst_BackOfficeSim::qrCodeKeepsItsQuietZone()
{
    QFETCH(QString, text);
    QFETCH(int, side);

    const QImage image = QrCodeImage(text, side).convertToFormat(QImage::Format_Grayscale8);
    // The picture may come out larger than asked, but never smaller.
    QVERIFY(image.width() >= side);
    QCOMPARE(image.height(), image.width());
    // The bounding box of dark pixels, with value under 128, is the code itself; the margins
    // outside it form the quiet zone.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).value() < 128) {
                left = qMin(left, x);
                top = qMin(top, y);
                right = qMax(right, x);
                bottom = qMax(bottom, y);
            }
    // A right edge still at -1 would mean no dark pixel was found at all.
    QVERIFY(right >= 0);
    int run = 0;
    // The top-left finder pattern's corner is both the leftmost and topmost dark pixel. The dark
    // run along its top row is seven modules wide.
    while (left + run < image.width() && image.pixelColor(left + run, top).value() < 128)
        ++run;
    QCOMPARE(run % 7, 0);
    // For example, a run of 28 px gives 4 px modules, so each margin must be at least
    // QrQuietZoneModules times 4 px.
    const int quiet = QrQuietZoneModules * (run / 7);
    QVERIFY2(left >= quiet && top >= quiet && image.width() - 1 - right >= quiet &&
                 image.height() - 1 - bottom >= quiet,
             qPrintable(QStringLiteral("module %1 px, margins %2 %3 %4 %5")
                            .arg(run / 7)
                            .arg(left)
                            .arg(top)
                            .arg(image.width() - 1 - right)
                            .arg(image.height() - 1 - bottom)));
    TDecodeResults results;
    // Decoding the grayscale copy proves the margins kept are enough for the decoder to find
    // exactly this text.
    TBarcodeDecoder().Decode(image.convertToFormat(QImage::Format_RGB32), results);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().Text, text);
}

// A person watching a log send: the simulator trusts nobody's word but the
// certificate it wrote, prints the archive and the chat message, and answers
// the status chosen on its console.
void tst_BackOfficeSim::supportServicesTakeTheLogSend()
{
    // The temporary directory holds the certificate the simulator writes and the Logs folder the
    // sender reads.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cert = dir.filePath(QStringLiteral("support-ca.pem"));
    const quint16 supportPort = FreePort();
    TSim sim;
    // Chat status 403 makes the simulator's chat service refuse the message, so the first send
    // must fail at that step.
    QVERIFY(sim.Start({"--support-port", QString::number(supportPort), "--support-cert", cert,
                       "--support-chat-status", "403"}));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains(QStringLiteral("Службы поддержки").toUtf8()),
                             WaitMs);
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(supportPort);

    // Each call builds a new sender pointing at the simulator and returns the text carried as the
    // second argument of Finished. A placeholder comes back if Finished never fired.
    const auto send = [&] {
        TSupportLogSend logSend;
        logSend.SetFolder(dir.filePath(QStringLiteral("Logs")));
        logSend.SetFilesHost(origin);
        logSend.SetCrmHost(origin);
        logSend.SetExtraCaFile(cert);
        QSignalSpy finished(&logSend, &TSupportLogSend::Finished);
        logSend.Start({QStringLiteral("строка лога")}, QStringLiteral("Приложение:=Терминал\r\n"));
        // QTRY macros return from their enclosing function on failure. The inner lambda returns
        // void, so a timeout ends only that lambda and not send, which returns a QString.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WaitMs); }();
        return finished.size() == 1 ? finished[0][1].toString() : QStringLiteral("<не закончена>");
    };

    QCOMPARE(send(), QStringLiteral("Ошибка отправки сообщения в Битрикс. Статус отправки=403"));
    // The simulator prints the name of each log file it finds in the uploaded archive.
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("DOviza.log ("), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains("COMMAND = SEND_CHAT_MESSAGE_V3"), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains(QStringLiteral("Приложение:=Терминал").toUtf8()),
                             WaitMs);

    // Changing the status on the console affects the next send without a restart.
    sim.Type("chat-status 200");
    QTRY_VERIFY_WITH_TIMEOUT(sim.Output.contains(QStringLiteral("чат 200").toUtf8()), WaitMs);
    // An empty result text means the send succeeded.
    QCOMPARE(send(), QString());
}

QTEST_GUILESS_MAIN(tst_BackOfficeSim)
#include "tst_backofficesim.moc"
