/*
 * Drives a TClnDM's websocket link to the terminal against a TFakeBackOffice. It covers incoming
 * JSON commands selected by command_number, the frames sent back for signatures and refusals,
 * reconnection after a loss, the demonstration timer and the metrics events. init installs
 * TLinkGuiHooks that record every screen switch and in-place refresh, together with a snapshot of
 * the stored receipt and contacts and of the receipt file at that moment. The tests can therefore
 * check that storing and writing happened before the switch. FActiveTag stands for the screen on
 * display: the ActiveTag hook reads it, switches set it, and tests set it by hand. Most tests call
 * openWebSocket first; it waits for the hide-modal frame every connect produces and then clears
 * the server's records, so later checks see only the test's own frames.
 */
#include "ClientDM.h"
#include "FakeBackOffice.h"
#include "FileSizeLimit.h"
#include "Signatures.h"
#include "YandexMetrica.h"
#include "linkGui.h"
#include "main.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// The UTF-8 byte order mark; every receipt file the link writes starts with it, followed by the
// receipt's UTF-8 bytes.
const QByteArray Bom("\xEF\xBB\xBF");

// A screen switch as a stand-in screen sees it, with what the link had stored
// and written by then.
struct TSwitch
{
    // Screen the link asked for; 100 is home, 105 the receipt view, 106 the employee pad.
    int Tag = 0;
    // -1 for a switch to home and for every in-place refresh, which has no return screen.
    int ReturnTag = 0;
    QVariant Param;
    QString ReceiptSVG;
    QString ContrEmail;
    QString ContrPhone;
    // The receipt file's bytes when the hook ran, or "<no file>" if it could not be opened.
    QByteArray File;
};

QByteArray ReadReceiptFile()
{
    QFile file(SignSvgFileName);
    // The "<no file>" text keeps a missing file from comparing equal to an expected empty or
    // BOM-only file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void WriteReceiptFile(const QByteArray& bytes)
{
    QFile file(SignSvgFileName);
    // Truncate makes the file hold exactly these bytes, whatever a previous test left.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A long receipt of at least the given size in UTF-8: lines of Cyrillic
// text, quotes and a serial that tells two receipts apart.
QString LongReceipt(qsizetype bytes, int serial)
{
    QString body;
    qsizetype size = 0;
    // Stops as soon as the UTF-8 size reaches the target, so the body is at least that large.
    // Cyrillic letters take 2 bytes and ₽ takes 3, which is why size is counted on the UTF-8
    // bytes, not on characters.
    for (int line = 1; size < bytes; ++line) {
        const QString text =
            QStringLiteral("<text x=\"10\" y=\"%1\">%1. Рубашка мужская, химчистка — "
                           "%2,00 ₽ (квитанция %3)</text>\n")
                .arg(line)
                .arg(100 + line % 900)
                .arg(serial);
        size += text.toUtf8().size();
        body += text;
    }
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"576\">%1</svg>")
        .arg(body);
}

bool LogContains(const QString& text)
{
    // Matches a substring of any logged line, since log lines carry more text than the phrases
    // searched for.
    for (const QString& line : LogLines().Snapshot())
        if (line.contains(text))
            return true;
    return false;
}

} // namespace

class tst_TClnDMWebSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hideModalSentOnEveryConnect();
    void incomingCommand_data();
    void incomingCommand();
    void ignoredFrame_data();
    void ignoredFrame();
    void twoReceiptsInARow();
    void receiptFileNotWritable_data();
    void receiptFileNotWritable();
    void receiptNotTakenForgetsTheSentSignature_data();
    void receiptNotTakenForgetsTheSentSignature();
    void signatureOfAnEndedRequestNotSent_data();
    void signatureOfAnEndedRequestNotSent();
    void outgoingCommand_data();
    void outgoingCommand();
    void sendWithWebSocketDown_data();
    void sendWithWebSocketDown();
    void demoTimerCycle();
    void viewOnlyReceiptCreatesNoTimer();
    void comesBackAfterServerRestart();
    void failedCallRestartsWebSocket();
    void upgradeRetriedUntilReachable();
    void longReceiptKeepsWebSocket_data();
    void longReceiptKeepsWebSocket();

private:
    void openWebSocket();
    // A customer's signature sent with its receipt, kept for a view-only
    // close, with the contacts "old@mail" and "old-phone".
    void sendSignature();
    // Sends frame, then a refusal command as a marker, and waits for the
    // marker's switch: whatever frame did has happened by then.
    void pushThenMarker(const QByteArray& frame);
    // Payloads of the frames the terminal sent to the back office since the last clearRecords, in
    // order.
    QList<QByteArray> terminalPayloads() const;

    std::unique_ptr<TFakeBackOffice> FServer;
    std::unique_ptr<TClnDM> FDM;
    // One entry per ShowUniForm call.
    QList<TSwitch> FSwitches;
    // One entry per ShowPanelInPlace call; these do not change FActiveTag.
    QList<TSwitch> FInPlace;
    QStringList FMessages;
    // The value of each TWebSocetConnectMessage: true when the websocket opens, false when it is
    // lost.
    QList<bool> FConnectMessages;
    int FActiveTag = 100;
    // Made once for the whole run; init only clears what it collects.
    int FSubscription = 0;
};

void tst_TClnDMWebSocket::initTestCase()
{
    InitYandexMetrica(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    QVERIFY(YandexMetricaSource.StartYandexMetrica);
    // The GUID becomes the key of every metrics event's JSON value, as outgoingCommand checks.
    ClientGUID = QStringLiteral("GUID-7");
    FSubscription = TMessageManager::DefaultManager().SubscribeToMessage<TWebSocetConnectMessage>(
        [this](QObject*, const TWebSocetConnectMessage& m) { FConnectMessages.append(m.Value); });
}

void tst_TClnDMWebSocket::init()
{
    FSwitches.clear();
    FInPlace.clear();
    FMessages.clear();
    FConnectMessages.clear();
    FActiveTag = 100;
    TLinkGuiHooks hooks;
    // Reads the stores and the file inside the hook, so each record shows what was already done
    // when the switch was asked for.
    hooks.ShowUniForm = [this](int tag, int returnTag, const QVariant& param) {
        FSwitches.append({tag, returnTag, param, ClnDM->ReceiptSVG(), ClnDM->ContrEmail(),
                          ClnDM->ContrPhone(), ReadReceiptFile()});
        // A switch changes what the ActiveTag hook reports next, as a real screen change would.
        FActiveTag = tag;
    };
    hooks.ShowPanelInPlace = [this](int tag, const QVariant& param) {
        FInPlace.append({tag, -1, param, ClnDM->ReceiptSVG(), ClnDM->ContrEmail(),
                         ClnDM->ContrPhone(), ReadReceiptFile()});
    };
    hooks.ActiveTag = [this] { return FActiveTag; };
    hooks.ShowMessage = [this](const QString& text) { FMessages.append(text); };
    SetLinkGuiHooks(hooks);

    FServer = std::make_unique<TFakeBackOffice>();
    QVERIFY(FServer->listen(QHostAddress::LocalHost));
    FDM = std::make_unique<TClnDM>();
    // Constructing the data module sets the global ClnDM that the hooks read.
    QCOMPARE(ClnDM, FDM.get());
    FDM->RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
    FDM->RtcHttpClient->ServerPort = FServer->portText();
    // Each test starts with no receipt file.
    QFile::remove(SignSvgFileName);
    YandexMetricaProbe::Start();
    LogLines().Clear();
}

void tst_TClnDMWebSocket::cleanup()
{
    YandexMetricaProbe::Stop();
    // The data module is freed before its server so its connections close from the client side
    // first.
    FDM.reset();
    FServer.reset();
    SetLinkGuiHooks({});
    QFile::remove(SignSvgFileName);
    // Removes a folder left in the file's place by receiptFileNotWritable; rmdir fails harmlessly
    // on a plain file or nothing.
    QDir().rmdir(SignSvgFileName);
}

void tst_TClnDMWebSocket::openWebSocket()
{
    const int connects = FServer->webSocketConnects();
    const qsizetype frames = terminalPayloads().size();
    FDM->ConectWebSocket();
    // Exactly one new upgrade, so a reconnect left over from earlier would show as a failure.
    QTRY_COMPARE(FServer->webSocketConnects(), connects + 1);
    // The hide-modal command marks the terminal's side as open.
    QTRY_COMPARE(terminalPayloads().size(), frames + 1);
    QVERIFY(FDM->RtcHttpClient->isWebSocket());
    // Clears the connect's own frame and restarts the metrics probe, so a test sees only what
    // follows.
    FServer->clearRecords();
    YandexMetricaProbe::Start();
}

void tst_TClnDMWebSocket::pushThenMarker(const QByteArray& frame)
{
    const qsizetype switches = FSwitches.size();
    QVERIFY(FServer->sendText(frame));
    // Command 2 switches to home with return -1. The link handles frames in order, so once that
    // switch appears the first frame has been handled.
    QVERIFY(FServer->sendText(R"({"command_number":2})"));
    // Requires a new entry, not just any home switch already on record.
    QTRY_VERIFY(FSwitches.size() > switches && FSwitches.last().Tag == 100 &&
                FSwitches.last().ReturnTag == -1);
}

QList<QByteArray> tst_TClnDMWebSocket::terminalPayloads() const
{
    QList<QByteArray> payloads;
    for (const TFakeFrame& frame : FServer->terminalFrames())
        payloads.append(frame.Payload);
    return payloads;
}

void tst_TClnDMWebSocket::hideModalSentOnEveryConnect()
{
    FDM->ConectWebSocket();
    // The first connect sends one command 3 and nothing else.
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":3})"});
    QCOMPARE(FConnectMessages, QList<bool>{true});
    // The reconnect timer runs only after a loss.
    QVERIFY(!FDM->tWSReconect->isActive());
    QVERIFY(FMessages.isEmpty());

    // Lost: the message, then a new upgrade every second until it is open.
    FServer->dropWebSocket();
    // The loss is reported as false before any retry.
    QTRY_COMPARE(FConnectMessages, (QList<bool>{true, false}));
    QVERIFY(FDM->tWSReconect->isActive());
    QCOMPARE(FDM->tWSReconect->interval(), 1000);
    QTRY_COMPARE(FConnectMessages, (QList<bool>{true, false, true}));
    // The loss goes through DisconnectAll, which logs it.
    QVERIFY(LogContains(QStringLiteral("DisconnectAll от ")));
    QVERIFY(!FDM->tWSReconect->isActive());
    QTRY_COMPARE(terminalPayloads(),
                 (QList<QByteArray>{R"({"command_number":3})", R"({"command_number":3})"}));
    QCOMPARE(FServer->webSocketConnects(), 2);
}

void tst_TClnDMWebSocket::incomingCommand_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("returnTag");
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<QString>("receipt"); // "<old>": unchanged
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QByteArray>("file"); // "<old>": unchanged

    const QString svg = TFakeBackOffice::SampleReceipt(0);
    const QString quoted = QStringLiteral("<svg a=\"1\">Квитанция\n</svg>");
    // Command 1 switches to the receipt view with return 100 and int 0, storing the receipt and
    // both contacts and writing the file as BOM plus UTF-8.
    QTest::newRow("1: receipt to sign")
        << TFakeBackOffice::CommandText(1, svg, QStringLiteral("ив@я.рф"), "+7999") << 105 << 100
        << QVariant(int(0)) << svg << QStringLiteral("ив@я.рф") << "+7999"
        << QByteArray(Bom + svg.toUtf8());
    QTest::newRow("1: escaped quotes decoded once")
        << TFakeBackOffice::CommandText(1, quoted) << 105 << 100 << QVariant(int(0)) << quoted << ""
        << "" << QByteArray(Bom + quoted.toUtf8());
    // A JSON null and a missing phone are both stored as empty strings.
    QTest::newRow("1: null contacts read as empty")
        << QByteArray(R"({"command_number":1,"receipt":"<svg/>","email":null})") << 105 << 100
        << QVariant(int(0)) << "<svg/>"
        << ""
        << "" << QByteArray(Bom + "<svg/>");
    // Command 2 only goes home; the stores and the file keep the values set before it.
    QTest::newRow("2: home") << QByteArray(R"({"command_number":2})") << 100 << -1 << QVariant()
                             << "<old>"
                             << "old@mail"
                             << "old-phone" << QByteArray("<old>");
    // Command 3 opens the employee pad with a qint64 2 parameter and ignores the receipt it
    // carries.
    QTest::newRow("3: employee signature") << QByteArray(R"({"command_number":3,"receipt":"x"})")
                                           << 106 << 100 << QVariant(qint64(2)) << "<old>"
                                           << "old@mail"
                                           << "old-phone" << QByteArray("<old>");
    QTest::newRow("4: wrapped receipt") << TFakeBackOffice::CommandText(4, quoted, "a@b.c", "123")
                                        << 105 << 100 << QVariant(int(0)) << quoted << "a@b.c"
                                        << "123" << QByteArray(Bom + quoted.toUtf8());
    // Without a receipt, command 4 still writes the file, holding only the BOM.
    QTest::newRow("4: no receipt: empty file")
        << QByteArray(R"({"command_number":4})") << 105 << 100 << QVariant(int(0)) << ""
        << ""
        << "" << Bom;
    // Command 6 shows the receipt for viewing with int 1 and leaves the earlier contacts
    // untouched.
    QTest::newRow("6: view only, contacts kept")
        << TFakeBackOffice::CommandText(6, quoted) << 105 << 100 << QVariant(int(1)) << quoted
        << "old@mail"
        << "old-phone" << QByteArray(Bom + quoted.toUtf8());
    QTest::newRow("6: no receipt")
        << QByteArray(R"({"command_number":6,"email":"e"})") << 105 << 100 << QVariant(int(1)) << ""
        << "old@mail"
        << "old-phone" << Bom;
}

void tst_TClnDMWebSocket::incomingCommand()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, tag);
    QFETCH(int, returnTag);
    QFETCH(QVariant, param);
    QFETCH(QString, receipt);
    QFETCH(QString, email);
    QFETCH(QString, phone);
    QFETCH(QByteArray, file);

    openWebSocket();
    FDM->SetReceiptSVG(QStringLiteral("<old>"));
    FDM->SetContrEmail(QStringLiteral("old@mail"));
    FDM->SetContrPhone(QStringLiteral("old-phone"));
    WriteReceiptFile("<old>");

    QVERIFY(FServer->sendText(frame));
    QTRY_COMPARE(FSwitches.size(), 1);
    const TSwitch s = FSwitches.first();
    QCOMPARE(s.Tag, tag);
    QCOMPARE(s.ReturnTag, returnTag);
    QCOMPARE(s.Param, param);
    // QVariant equality matches numbers across types, so int 0 and qint64 0 would compare equal;
    // the type is checked on its own.
    QCOMPARE(s.Param.typeId(), param.typeId());
    // Stores and file are done before the switch.
    QCOMPARE(s.ReceiptSVG, receipt);
    QCOMPARE(s.ContrEmail, email);
    QCOMPARE(s.ContrPhone, phone);
    QCOMPARE(s.File, file);
    QCOMPARE(ReadReceiptFile(), file);
    // None of these commands creates the demonstration timer.
    QVERIFY(!FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer")));
    QVERIFY(FMessages.isEmpty());
    // Taking a command sends nothing back to the back office.
    QVERIFY(terminalPayloads().isEmpty());
}

void tst_TClnDMWebSocket::ignoredFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    // None of these is a JSON object with a numeric command_number between 1 and 6, so each is
    // dropped without a trace.
    QTest::newRow("not JSON") << QByteArray("command_number=1");
    QTest::newRow("array") << QByteArray(R"([{"command_number":1,"receipt":"x"}])");
    QTest::newRow("no command_number") << QByteArray(R"({"receipt":"x"})");
    QTest::newRow("number as text") << QByteArray(R"({"command_number":"1","receipt":"x"})");
    QTest::newRow("0") << QByteArray(R"({"command_number":0,"receipt":"x"})");
    QTest::newRow("-1") << QByteArray(R"({"command_number":-1,"receipt":"x"})");
    QTest::newRow("7") << QByteArray(R"({"command_number":7,"receipt":"x"})");
}

void tst_TClnDMWebSocket::ignoredFrame()
{
    QFETCH(QByteArray, frame);
    openWebSocket();
    FDM->SetReceiptSVG(QStringLiteral("<old>"));
    FDM->SetContrEmail(QStringLiteral("old@mail"));
    FDM->SetContrPhone(QStringLiteral("old-phone"));
    WriteReceiptFile("<old>");

    pushThenMarker(frame);
    // The marker's switch is the only one, so the ignored frame switched nothing.
    QCOMPARE(FSwitches.size(), 1); // the marker's only
    QCOMPARE(FDM->ReceiptSVG(), QStringLiteral("<old>"));
    QCOMPARE(FDM->ContrEmail(), QStringLiteral("old@mail"));
    QCOMPARE(FDM->ContrPhone(), QStringLiteral("old-phone"));
    QCOMPARE(ReadReceiptFile(), QByteArray("<old>"));
    QVERIFY(FMessages.isEmpty());
    // A bad frame does not close the websocket.
    QVERIFY(FDM->RtcHttpClient->isWebSocket());
}

void tst_TClnDMWebSocket::twoReceiptsInARow()
{
    openWebSocket();
    const QString first = TFakeBackOffice::SampleReceipt(0);
    const QString second = TFakeBackOffice::SampleReceipt(1);
    // Guarantees the two receipts differ, so the file check shows which one was written last.
    QVERIFY(first.size() > second.size() || first != second);
    QVERIFY(FServer->pushCommand(1, first));
    QVERIFY(FServer->pushCommand(1, second));
    // The second arrives while the receipt view is up: it is refreshed in
    // place (a switch to the active screen would be ignored).
    QTRY_COMPARE(FInPlace.size(), 1);
    QCOMPARE(FSwitches.size(), 1);
    QCOMPARE(FSwitches[0].File, QByteArray(Bom + first.toUtf8()));
    QCOMPARE(FInPlace[0].Tag, 105);
    QCOMPARE(FInPlace[0].Param, QVariant(int(0)));
    QCOMPARE(FInPlace[0].File, QByteArray(Bom + second.toUtf8()));
    QCOMPARE(FInPlace[0].ReceiptSVG, second);
    QCOMPARE(ReadReceiptFile(), QByteArray(Bom + second.toUtf8()));
    QCOMPARE(FDM->ReceiptSVG(), second);
}

void tst_TClnDMWebSocket::receiptFileNotWritable_data()
{
    QTest::addColumn<int>("command");
    // "full": the disk fills part-way through; "folder": a folder in the file's place.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("activeTag");
    // The failed step, %1 the receipt file, then the reason.
    QTest::addColumn<QString>("reason");
    // %1 is filled with the receipt file's name below.
    const QString cut = QStringLiteral("файл %1 не записан: файл слишком велик");
    // Three obstacles for each of commands 1, 4 and 6: nine rows.
    for (const int command : {1, 4, 6}) {
        QTest::addRow("%d, disk full, home", command) << command << "full" << 100 << cut;
        QTest::addRow("%d, disk full, receipt view up", command) << command << "full" << 105 << cut;
        QTest::addRow("%d, folder in its place, pad up", command)
            << command << "folder" << 106 << "файл %1 не заменён: это каталог, а не файл";
    }
}

// A receipt whose file cannot be written is not taken: nothing is stored,
// the last whole receipt stays in the file, the one in progress is dropped
// (home, strokes not sent cleared), and the staff are told in Russian.
void tst_TClnDMWebSocket::receiptFileNotWritable()
{
    QFETCH(int, command);
    QFETCH(QString, obstacle);
    QFETCH(int, activeTag);
    QFETCH(QString, reason);

    openWebSocket();
    FDM->SetReceiptSVG(QStringLiteral("<old>"));
    FDM->SetContrEmail(QStringLiteral("old@mail"));
    FDM->SetContrPhone(QStringLiteral("old-phone"));
    const bool folder = obstacle == QLatin1String("folder");
    // A folder with the file's name makes the write fail without filling the disk.
    if (folder)
        QVERIFY(QDir().mkdir(SignSvgFileName));
    else
        WriteReceiptFile("<old>");
    // A signature drawn, not sent, for the receipt on hand.
    Signatures().ReceiptToSign();
    Signatures().BeginPad();
    Signatures().StartStroke();
    (void)Signatures().AddPoint({1, 2});
    (void)Signatures().AddPoint({3, 4});
    Signatures().EndStroke();
    // The screen on display when the receipt comes, so leaving each of home, the receipt view and
    // the pad is covered.
    FActiveTag = activeTag;

    // 16 KiB against a 1024-byte limit, so the write fails part-way.
    const QString receipt = LongReceipt(16 * 1024, 1);
    {
        // Kept in a block so the size limit ends before the second, writable round.
        std::optional<TFileSizeLimit> full;
        if (!folder) {
            full.emplace(1024);
            QVERIFY(full->Set());
        }
        QVERIFY(FServer->pushCommand(command, receipt, "new@mail", "new-phone"));
        // The wait stays inside the block so the write happens while the limit holds.
        QTRY_COMPARE(FMessages.size(), 1);
    }
    const QString text =
        QStringLiteral("Не удалось принять квитанцию: ") + reason.arg(SignSvgFileName);
    QCOMPARE(FMessages, QStringList{text});
    QVERIFY(LogContains(text));
    for (const QString& line : LogLines().Snapshot())
        QVERIFY2(!line.contains(QLatin1String("error"), Qt::CaseInsensitive), qPrintable(line));
    QCOMPARE(FDM->ReceiptSVG(), QStringLiteral("<old>"));
    // A receipt to sign forgets the previous customer's contacts as it comes;
    // a view-only one keeps them.
    const bool toSign = command != 6;
    QCOMPARE(FDM->ContrEmail(), toSign ? QString() : QStringLiteral("old@mail"));
    QCOMPARE(FDM->ContrPhone(), toSign ? QString() : QStringLiteral("old-phone"));
    if (folder)
        QVERIFY(QFileInfo(SignSvgFileName).isDir());
    else
        QCOMPARE(ReadReceiptFile(), QByteArray("<old>"));
    // Only sign.svg may remain, either the old file or the folder. A leftover temporary copy,
    // visible or hidden, would add a second entry.
    QCOMPARE(QDir(QFileInfo(SignSvgFileName).path())
                 .entryList({QStringLiteral("sign.svg*"), QStringLiteral(".sign.svg*")},
                            QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("sign.svg")});
    // Whatever was on screen for the previous receipt is left for home.
    QCOMPARE(FSwitches.size(), 1);
    QCOMPARE(FSwitches[0].Tag, 100);
    QCOMPARE(FSwitches[0].ReturnTag, -1);
    QVERIFY(FInPlace.isEmpty());
    QCOMPARE(Signatures().RequestKind(), TSignRequest::None);
    QVERIFY(Signatures().PadForRequest().isEmpty());
    QVERIFY(terminalPayloads().isEmpty());
    QVERIFY(!FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer")));
    QVERIFY(FDM->RtcHttpClient->isWebSocket());

    // Writable again: the next receipt is taken as usual.
    if (folder)
        QVERIFY(QDir().rmdir(SignSvgFileName));
    QVERIFY(FServer->pushCommand(command, receipt, "new@mail", "new-phone"));
    QTRY_COMPARE(FSwitches.size(), 2);
    QCOMPARE(FSwitches[1].Tag, 105);
    QCOMPARE(FSwitches[1].ReceiptSVG, receipt);
    QCOMPARE(FSwitches[1].File, QByteArray(Bom + receipt.toUtf8()));
    // Still one message: the successful round adds none.
    QCOMPARE(FMessages.size(), 1);
}

void tst_TClnDMWebSocket::sendSignature()
{
    Signatures().ReceiptToSign();
    FDM->SetContrEmail(QStringLiteral("old@mail"));
    FDM->SetContrPhone(QStringLiteral("old-phone"));
    Signatures().BeginPad();
    Signatures().StartStroke();
    (void)Signatures().AddPoint({1, 2});
    (void)Signatures().AddPoint({3, 4});
    Signatures().EndStroke();
    // Sent for the request the pad was drawn for, so the link accepts it and keeps it as the sent
    // signature.
    QVERIFY(Signatures().SendCustomer(Signatures().PadForRequest(), Signatures().PadRequest(),
                                      QStringLiteral("old@mail"), QStringLiteral("old-phone")));
    QTRY_COMPARE(terminalPayloads().size(), 1);
    QCOMPARE(Signatures().SentSignature().size(), 1);
    // Drops the signature frame so a later frame check sees nothing from this setup.
    FServer->clearRecords();
}

void tst_TClnDMWebSocket::receiptNotTakenForgetsTheSentSignature_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("diskFull");
    // What the box names after "Не удалось принять квитанцию: ".
    QTest::addColumn<QString>("reason");
    // A receipt to sign; otherwise a view-only one, which keeps the sent
    // signature and its contacts.
    QTest::addColumn<bool>("toSign");

    const QString unreadable = QStringLiteral("квитанция в команде не читается");
    const QString full = QStringLiteral("файл %1 не записан: файл слишком велик");
    // Text built for command 1 and then relabelled 4 or 6 carries the receipt in command 1's form,
    // which those two commands cannot read.
    const QByteArray once = TFakeBackOffice::CommandText(1, "<svg a=\"1\"/>", "new@mail", "1");
    QTest::newRow("1 without receipt")
        << QByteArray(R"({"command_number":1,"email":"new@mail"})") << false
        << QStringLiteral("в команде нет квитанции") << true;
    QTest::newRow("4 escaped once")
        << QByteArray(once).replace("\"command_number\":1", "\"command_number\":4") << false
        << unreadable << true;
    QTest::newRow("6 escaped once")
        << QByteArray(once).replace("\"command_number\":1", "\"command_number\":6") << false
        << unreadable << false;
    // A 16 KiB receipt against the 1024-byte limit set in the test; only command 6 is view-only.
    for (const int command : {1, 4, 6})
        QTest::addRow("%d, disk full", command)
            << TFakeBackOffice::CommandText(command, LongReceipt(16 * 1024, command), "new@mail",
                                            "1")
            << true << full << (command != 6);
}

// A receipt that comes but cannot be taken (not readable, or its file not
// written) has still asked for a new signature: the one sent for the previous
// receipt and its contacts are gone, and what is on screen is dropped, so
// nothing drawn or sent before can answer it. The staff read why.
void tst_TClnDMWebSocket::receiptNotTakenForgetsTheSentSignature()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, diskFull);
    QFETCH(QString, reason);
    QFETCH(bool, toSign);

    openWebSocket();
    sendSignature();
    FDM->SetReceiptSVG(QStringLiteral("<old>"));
    WriteReceiptFile("<old>");
    // The employee pad is on display when the receipt comes, and it is dropped for home.
    FActiveTag = 106;
    {
        std::optional<TFileSizeLimit> limit;
        if (diskFull) {
            limit.emplace(1024);
            QVERIFY(limit->Set());
        }
        QVERIFY(FServer->sendText(frame));
        QTRY_COMPARE(FMessages.size(), 1);
    }
    const QString text = QStringLiteral("Не удалось принять квитанцию: ") +
                         (diskFull ? reason.arg(SignSvgFileName) : reason);
    QCOMPARE(FMessages, QStringList{text});
    QVERIFY(LogContains(text));
    QCOMPARE(FSwitches.size(), 1);
    QCOMPARE(FSwitches[0].Tag, 100);
    QCOMPARE(FSwitches[0].ReturnTag, -1);
    QCOMPARE(Signatures().RequestKind(), TSignRequest::None);
    QVERIFY(Signatures().PadForRequest().isEmpty());
    // Only a receipt to sign forgets the signature sent for the previous one; a view-only receipt
    // keeps it.
    QCOMPARE(Signatures().SentSignature().size(), toSign ? 0 : 1);
    QCOMPARE(FDM->ContrEmail(), toSign ? QString() : QStringLiteral("old@mail"));
    QCOMPARE(FDM->ContrPhone(), toSign ? QString() : QStringLiteral("old-phone"));
    // Nothing of it is stored.
    QCOMPARE(FDM->ReceiptSVG(), QStringLiteral("<old>"));
    QCOMPARE(ReadReceiptFile(), QByteArray("<old>"));
    QVERIFY(terminalPayloads().isEmpty());
    QVERIFY(FDM->RtcHttpClient->isWebSocket());
}

void tst_TClnDMWebSocket::signatureOfAnEndedRequestNotSent_data()
{
    QTest::addColumn<bool>("customer");
    QTest::addColumn<int>("next"); // the command that ends the request
    // Four ending commands, each after a customer and after an employee request: eight rows.
    for (const int next : {1, 2, 3, 6}) {
        QTest::addRow("customer, then %d", next) << true << next;
        QTest::addRow("employee, then %d", next) << false << next;
    }
}

// Strokes whose request is no longer on hand go nowhere, not even as an
// empty signature, which the back office would take as the answer to the
// request it now waits for; the screen they were on is left for home.
void tst_TClnDMWebSocket::signatureOfAnEndedRequestNotSent()
{
    QFETCH(bool, customer);
    QFETCH(int, next);

    openWebSocket();
    if (customer)
        Signatures().ReceiptToSign();
    else
        Signatures().EmployeeRequest();
    Signatures().BeginPad();
    Signatures().StartStroke();
    (void)Signatures().AddPoint({1, 2});
    Signatures().EndStroke();
    // Strokes and request number are taken before the next command ends the request, as a screen
    // would hold them.
    const TArrayOfArrayOfTPointF strokes = Signatures().PadForRequest();
    const quint64 drawnFor = Signatures().PadRequest();
    QCOMPARE(strokes.size(), 1);

    QVERIFY(FServer->pushCommand(next, TFakeBackOffice::SampleReceipt(0), "a@b.c", "1"));
    QTRY_COMPARE(FSwitches.size(), 1);
    // The screen the signature would be sent from: 107 for a customer, 106 for the employee pad.
    FActiveTag = customer ? 107 : 106;
    const bool sent = customer ? Signatures().SendCustomer(strokes, drawnFor, "a@b.c", "1")
                               : Signatures().SendEmployee(strokes, drawnFor);
    // The send is refused because drawnFor no longer names the request on hand.
    QVERIFY(!sent);
    // The refusal itself produces the second switch, to home.
    QCOMPARE(FSwitches.size(), 2);
    QCOMPARE(FSwitches[1].Tag, 100);
    QCOMPARE(FSwitches[1].ReturnTag, -1);
    QVERIFY(Signatures().SentSignature().isEmpty());
    // A refusal after it is the only frame the back office gets.
    QVERIFY(FDM->SendOrvelCancelReceipt());
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":2})"});
}

void tst_TClnDMWebSocket::outgoingCommand_data()
{
    QTest::addColumn<int>("kind"); // 1 customer, 2 refusal, 4 employee
    QTest::addColumn<TArrayOfArrayOfTPointF>("strokes");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("events");

    // One stroke of two points; the JSON writes its whole numbers as 10.0 and 11.0.
    const TArrayOfArrayOfTPointF part{{{10, 20.5f}, {11, 21}}};
    const QStringList signedNoMail{"Приложение", "Подписали квитанцию", "Приложение",
                                   "Квитанцию не отправили на почту"};
    const QStringList signedMail{"Приложение", "Подписали квитанцию", "Приложение",
                                 "Квитанцию отправили на почту"};
    QTest::newRow("signature, no e-mail")
        << 1 << part << ""
        << QByteArray(
               R"({"command_number":1,"sign":[[[10.0,20.5],[11.0,21.0]]],"email":"","phone":"123"})")
        << signedNoMail;
    QTest::newRow("blank e-mail counts as none")
        << 1 << TArrayOfArrayOfTPointF() << " \t"
        << QByteArray(R"({"command_number":1,"sign":[],"email":" \t","phone":"123"})")
        << signedNoMail;
    QTest::newRow("Cyrillic e-mail escaped")
        << 1 << TArrayOfArrayOfTPointF{{{123.4f, 1}}} << QStringLiteral("ив@я.рф")
        << QByteArray(
               R"({"command_number":1,"sign":[[[123.400001525879,1.0]]],"email":"\u0438\u0432@\u044F.\u0440\u0444","phone":"123"})")
        << signedMail;
    QTest::newRow("refusal") << 2 << TArrayOfArrayOfTPointF() << ""
                             << QByteArray(R"({"command_number":2})")
                             << QStringList{"Приложение", "Отказ от подписи квитанции"};
    QTest::newRow("employee signature")
        << 4 << part << ""
        << QByteArray(R"({"command_number":4,"sign":[[[10.0,20.5],[11.0,21.0]]]})")
        << QStringList{"Приложение", "Создали подпись сотрудника"};
}

void tst_TClnDMWebSocket::outgoingCommand()
{
    QFETCH(int, kind);
    QFETCH(TArrayOfArrayOfTPointF, strokes);
    QFETCH(QString, email);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, events);

    openWebSocket();
    // A copy to prove that sending leaves the caller's strokes unchanged.
    const TArrayOfArrayOfTPointF kept = strokes;
    bool sent = false;
    if (kind == 1)
        sent = DoSendSign(strokes, email, QStringLiteral("123"));
    else if (kind == 2)
        sent = FDM->SendOrvelCancelReceipt();
    else
        sent = DoSendUserSign(strokes);
    QVERIFY(sent);
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{text});
    // Signatures and refusals go out as text frames, not binary.
    QVERIFY(FServer->terminalFrames().first().Text);
    QCOMPARE(strokes, kept);
    QVERIFY(FMessages.isEmpty());

    const auto recorded = YandexMetricaProbe::Events();
    QStringList names;
    for (const auto& event : recorded)
        names.append(event.Name);
    QCOMPARE(names, events);
    for (qsizetype i = 0; i < recorded.size(); ++i) {
        // Events come in pairs, a general name then a detail. i | 1 picks the pair's second name:
        // i 0 → 1, 1 → 1, 2 → 3, 3 → 3. Both events of a pair carry the detail text as their
        // value.
        const QString eventText = events.at(i | 1);
        QCOMPARE(recorded.at(i).JsonValue, "{\"GUID-7\":\"" + eventText + "\"}");
    }
}

void tst_TClnDMWebSocket::sendWithWebSocketDown_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("signature") << 1 << "Не удалось отправить подпись на сервер";
    QTest::newRow("refusal") << 2 << "Не удалось отправить отказ от квитанции";
    QTest::newRow("employee signature") << 4 << "Не удалось отправить подпись сотрудника на сервер";
}

void tst_TClnDMWebSocket::sendWithWebSocketDown()
{
    QFETCH(int, kind);
    QFETCH(QString, message);

    // Never requested, then requested but lost: both refuse to send.
    for (int round = 0; round < 2; ++round) {
        FMessages.clear();
        // The empty second stroke is part of what must come back unchanged.
        TArrayOfArrayOfTPointF strokes{{{1, 2}, {3, 4}}, {}};
        const TArrayOfArrayOfTPointF kept = strokes;
        // The record gets its own copy of the strokes, so clearing its points cannot touch
        // strokes.
        TOrvelSign record{strokes, QStringLiteral("a@b.c"), QString()};
        bool sent = true;
        if (kind == 1)
            sent = FDM->SendOrvelSign(record);
        else if (kind == 2)
            sent = FDM->SendOrvelCancelReceipt();
        else
            sent = FDM->SendUserSign(record);
        QVERIFY(!sent);
        QCOMPARE(FMessages, QStringList{message});
        QCOMPARE(strokes, kept);
        if (kind != 2)
            QVERIFY(record.points.isEmpty());
        // A failed send logs no metrics event.
        QVERIFY(YandexMetricaProbe::Events().isEmpty());
        if (round == 0) {
            openWebSocket();
            FServer->stop();
            // The client must notice the loss before the second round tries to send.
            QTRY_VERIFY(!FDM->RtcHttpClient->isWebSocket());
        }
    }
    QVERIFY(FServer->terminalFrames().isEmpty());
}

void tst_TClnDMWebSocket::demoTimerCycle()
{
    openWebSocket();
    auto demoTimer = [this] { return FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer")); };
    // Emits timeout directly instead of waiting 5 s; demoTimer() is looked up again each time.
    auto tick = [&demoTimer] { QVERIFY(QMetaObject::invokeMethod(demoTimer(), "timeout")); };

    pushThenMarker(R"({"command_number":5})");
    QPointer<QTimer> timer = demoTimer();
    QVERIFY(timer);
    // Command 5 starts the timer at 5000 ms.
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->isActive());

    // A second 5 leaves the running timer alone.
    timer->setInterval(4321);
    pushThenMarker(R"({"command_number":5})");
    QCOMPARE(FDM->findChildren<QTimer*>(QStringLiteral("RestartDemoTimer")).size(), 1);
    QCOMPARE(demoTimer(), timer.data());
    QCOMPARE(timer->interval(), 4321);
    timer->setInterval(5000);

    // Ticks send 5 only while the home screen is on display.
    FActiveTag = 105;
    tick();
    FActiveTag = 100;
    tick();
    // Two ticks, but only the one with home on display sent a 5.
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":5})"});
    QVERIFY(FMessages.isEmpty());

    // A view-only receipt re-arms it to 10 s and shows the receipt for viewing.
    QVERIFY(FServer->pushCommand(6, TFakeBackOffice::SampleReceipt(2)));
    QTRY_COMPARE(FSwitches.last().Param, QVariant(int(1)));
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(timer->isActive());

    // A customer's signature re-arms it to 15 s.
    QVERIFY(DoSendSign({{{1, 1}}}, QString(), QString()));
    QCOMPARE(timer->interval(), 15000);
    QVERIFY(timer->isActive());

    // DisconnectAll ends the loop; a later 5 starts it again.
    FDM->DisconnectAll();
    // DisconnectAll deletes the timer, which clears the QPointer.
    QTRY_VERIFY(timer.isNull());
    QVERIFY(!FDM->RtcHttpClient->isWebSocket());
    QVERIFY(LogContains(QStringLiteral("DisconnectAll от ")));
    // The reconnect timer brings the websocket back without the test asking.
    QTRY_VERIFY(FDM->RtcHttpClient->isWebSocket()); // re-requested every second
    pushThenMarker(R"({"command_number":5})");
    QVERIFY(demoTimer());
    // The new timer starts again at 5000 ms, not at the 15000 ms it had reached.
    QCOMPARE(demoTimer()->interval(), 5000);
}

void tst_TClnDMWebSocket::viewOnlyReceiptCreatesNoTimer()
{
    openWebSocket();
    QVERIFY(FServer->pushCommand(6, QStringLiteral("<svg/>")));
    QTRY_COMPARE(FSwitches.size(), 1);
    // Without an earlier 5, a view-only receipt does not create the timer that it would otherwise
    // re-arm.
    QVERIFY(!FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer")));
    // A customer's signature does not create the timer either.
    QVERIFY(DoSendSign({}, QString(), QString()));
    QVERIFY(!FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer")));
}

void tst_TClnDMWebSocket::comesBackAfterServerRestart()
{
    openWebSocket();
    FServer->stop();
    QTRY_COMPARE(FConnectMessages, (QList<bool>{true, false}));
    QVERIFY(FDM->tWSReconect->isActive());
    // The reconnect timer has been firing against the stopped server; the restart lets one of its
    // attempts succeed.
    QVERIFY(FServer->restart());
    // Allows 15 s for the next one-second retry to reach the restarted server.
    QTRY_VERIFY_WITH_TIMEOUT(FServer->webSocketOpen(), 15000);
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":3})"});
    QCOMPARE(FConnectMessages, (QList<bool>{true, false, true}));
    // The reconnect timer stops once the websocket is open again.
    QVERIFY(!FDM->tWSReconect->isActive());
}

void tst_TClnDMWebSocket::failedCallRestartsWebSocket()
{
    // A remote call fails while the websocket is open and the demonstration
    // loop runs: the next tick drops everything and requests a new upgrade.
    openWebSocket();
    pushThenMarker(R"({"command_number":5})");
    QPointer<QTimer> timer = FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer"));
    QVERIFY(timer);
    // Cleared so only the drop and the new open caused by the failed call are compared.
    FConnectMessages.clear();
    FDM->OrvelConnectError();
    QVERIFY(FDM->tWSReconect->isActive());
    QTRY_VERIFY(LogContains(QStringLiteral("DisconnectAll от ")));
    // The timer is gone once the drop has happened.
    QTRY_VERIFY(timer.isNull());
    QTRY_COMPARE(FConnectMessages, (QList<bool>{false, true}));
    QVERIFY(!FDM->tWSReconect->isActive());
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":3})"});
}

void tst_TClnDMWebSocket::upgradeRetriedUntilReachable()
{
    // Requested while the back office is away: the main client keeps trying
    // by itself, without the reconnect timer.
    FServer->stop();
    FDM->ConectWebSocket();
    QVERIFY(!FDM->tWSReconect->isActive());
    auto retrying = [this] {
        // The client's own retry shows as an active single-shot child timer of 1000 ms.
        for (QTimer* t : FDM->RtcHttpClient->findChildren<QTimer*>())
            if (t->isSingleShot() && t->isActive() && t->interval() == 1000)
                return true;
        return false;
    };
    QTRY_VERIFY(retrying());
    QVERIFY(FServer->restart());
    QTRY_VERIFY_WITH_TIMEOUT(FServer->webSocketOpen(), 15000);
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":3})"});
    // Only one message, true, because nothing had opened before and so nothing was lost.
    QCOMPARE(FConnectMessages, QList<bool>{true});
}

void tst_TClnDMWebSocket::longReceiptKeepsWebSocket_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<QVariant>("param");
    // Two sizes for each of commands 1, 4 and 6: six rows.
    for (const int mb : {1, 10}) {
        QTest::addRow("1, %d MB", mb) << 1 << mb << QVariant(int(0));
        QTest::addRow("4, %d MB", mb) << 4 << mb << QVariant(int(0));
        QTest::addRow("6, %d MB", mb) << 6 << mb << QVariant(int(1));
    }
}

void tst_TClnDMWebSocket::longReceiptKeepsWebSocket()
{
    QFETCH(int, command);
    QFETCH(int, megabytes);
    QFETCH(QVariant, param);

    openWebSocket();
    const int connects = FServer->webSocketConnects();
    FConnectMessages.clear();
    // Twice: the second receipt replaces the first on screen.
    for (int round = 0; round < 2; ++round) {
        // The serial differs per round, so the second receipt can be told from the first.
        const QString receipt = LongReceipt(qsizetype(megabytes) * 1024 * 1024, round);
        const QByteArray text = TFakeBackOffice::CommandText(command, receipt, "a@b.c", "123");
        QVERIFY(receipt.toUtf8().size() >= qsizetype(megabytes) * 1024 * 1024);
        // The whole command fits within one websocket message as the client allows it.
        QVERIFY(text.size() < TRtcHttpClient::MaxWSMessageSize);
        const qsizetype shown = FSwitches.size() + FInPlace.size();
        QVERIFY(FServer->sendText(text));
        // 30 s allows for parsing and writing up to 10 MB.
        QTRY_VERIFY_WITH_TIMEOUT(FSwitches.size() + FInPlace.size() == shown + 1, 30000);
        // Round 0 switches from home; round 1 finds the receipt view up, because FActiveTag was
        // set to 105, and refreshes it in place.
        const TSwitch& s = round == 0 ? FSwitches.last() : FInPlace.last();
        QCOMPARE(s.Tag, 105);
        QCOMPARE(s.Param, param);
        // A plain check keeps a mismatch from printing megabytes of text.
        QVERIFY(s.ReceiptSVG == receipt);
        QVERIFY(s.File == Bom + receipt.toUtf8());
        QVERIFY(ReadReceiptFile() == Bom + receipt.toUtf8());
        FActiveTag = 105;
    }
    // The websocket stays up: no drop, no new upgrade, still answering.
    QTest::qWait(3000);
    QVERIFY(FConnectMessages.isEmpty());
    QVERIFY(!FDM->tWSReconect->isActive());
    QVERIFY(FDM->RtcHttpClient->isWebSocket());
    QVERIFY(FServer->webSocketOpen());
    QCOMPARE(FServer->webSocketConnects(), connects);
    QVERIFY(!LogContains(QStringLiteral("DisconnectAll")));
    // A refusal still goes through on the same connection.
    QVERIFY(FDM->SendOrvelCancelReceipt());
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":2})"});
    QVERIFY(FMessages.isEmpty());
}

QTEST_MAIN(tst_TClnDMWebSocket)
#include "tst_tclndmwebsocket.moc"
