// The websocket channel driving the real frame manager and message box, with
// stand-in screens for the tags it switches to.

#include "ClientDM.h"
#include "FakeBackOffice.h"
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "ModalFrame.h"
#include "guiUnit.h"
#include "linkGui.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What a stand-in screen saw when it was shown.
struct TShown
{
    int Tag = 0;
    QVariant Param;
    int ReturnTag = 0;
    QString ReceiptSVG;
    // Bytes of the receipt file at show time, or empty if it could not be opened.
    QByteArray File;
};

QList<TShown> Shown;

class TStandIn : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TStandIn(QWidget* AOwner) : TuniFramePanel(AOwner) {}

    // Records the screen's tag, parameter and return tag along with the stored receipt and the
    // file on disk, both as they were at show time.
    void OnShow(TuniFramePanel*) override
    {
        QFile file(SignSvgFileName);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // With ClnDM null, the receipt is recorded as empty.
        Shown.append({Tag(), Param(), returnTag(), ClnDM ? ClnDM->ReceiptSVG() : QString(), bytes});
    }
};

} // namespace

class tst_WSScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commandsShowScreens_data();
    void commandsShowScreens();
    void demoTickFollowsActiveScreen();
    void failedSendShowsMessageBoxOnce();

private:
    void openWebSocket();
    QList<QByteArray> terminalPayloads() const;

    std::unique_ptr<TControl> FForm;
    std::unique_ptr<TFakeBackOffice> FServer;
    std::unique_ptr<TClnDM> FDM;
};

void tst_WSScreens::initTestCase()
{
    QVERIFY(LoadAppFonts());
    ReplacePanel<TStandIn>(100);
    ReplacePanel<TStandIn>(105);
    ReplacePanel<TStandIn>(106);
}

void tst_WSScreens::init()
{
    SetLinkGuiHooks({}); // the framework itself
    Shown.clear();
    FForm = ShowMainForm<TControl>();
    ShowUniForm(100, -1);
    // Cleared again so the home screen's own showing is not counted by any test.
    Shown.clear();

    FServer = std::make_unique<TFakeBackOffice>();
    QVERIFY(FServer->listen(QHostAddress::LocalHost));
    FDM = std::make_unique<TClnDM>();
    FDM->RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
    FDM->RtcHttpClient->ServerPort = FServer->portText();
    // Otherwise a receipt file left by an earlier test could satisfy the File check.
    QFile::remove(SignSvgFileName);
}

void tst_WSScreens::cleanup()
{
    // Modal frames are closed and awaited first. Then the data module, the server and the form are
    // freed, in that order.
    CloseModalFrames();
    QTRY_VERIFY(!HasModalFrames());
    FDM.reset();
    FServer.reset();
    FreeMainForm(FForm);
    QFile::remove(SignSvgFileName);
}

// Connecting makes the terminal send {"command_number":3}. Once that single frame arrives, the
// records are cleared so tests compare only later frames.
void tst_WSScreens::openWebSocket()
{
    FDM->ConectWebSocket();
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":3})"});
    FServer->clearRecords();
}

QList<QByteArray> tst_WSScreens::terminalPayloads() const
{
    QList<QByteArray> payloads;
    for (const TFakeFrame& frame : FServer->terminalFrames())
        payloads.append(frame.Payload);
    return payloads;
}

void tst_WSScreens::commandsShowScreens_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<QString>("receipt");

    const QString svg = TFakeBackOffice::SampleReceipt(1);
    QTest::newRow("1: receipt to sign")
        << TFakeBackOffice::CommandText(1, svg) << 105 << QVariant(int(0)) << svg;
    QTest::newRow("3: employee signature")
        << QByteArray(R"({"command_number":3})") << 106 << QVariant(qint64(2)) << QString();
    QTest::newRow("4: wrapped receipt")
        << TFakeBackOffice::CommandText(4, svg) << 105 << QVariant(int(0)) << svg;
    // The parameter's type is compared as well as its value, so row 3 must hold a qint64 and the
    // others an int.
    QTest::newRow("6: view only") << TFakeBackOffice::CommandText(6, svg) << 105 << QVariant(int(1))
                                  << svg;
}

void tst_WSScreens::commandsShowScreens()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, tag);
    QFETCH(QVariant, param);
    QFETCH(QString, receipt);

    openWebSocket();
    QVERIFY(FServer->sendText(frame));
    QTRY_COMPARE(Shown.size(), 1);
    QCOMPARE(FrameManager()->ActiveTag(), tag);
    QCOMPARE(Shown.first().Tag, tag);
    QCOMPARE(Shown.first().Param, param);
    QCOMPARE(Shown.first().Param.typeId(), param.typeId());
    QCOMPARE(Shown.first().ReturnTag, 100);
    if (!receipt.isEmpty()) {
        // The screen finds the receipt stored and written when it is shown.
        QCOMPARE(Shown.first().ReceiptSVG, receipt);
        // The file is expected as UTF-8 with a byte-order mark before the receipt text.
        QCOMPARE(Shown.first().File, QByteArray("\xEF\xBB\xBF") + receipt.toUtf8());
    }

    // Back home: no parameter, the home screen's return tag unchanged.
    QVERIFY(FServer->sendText(R"({"command_number":2})"));
    QTRY_COMPARE(Shown.size(), 2);
    QCOMPARE(FrameManager()->ActiveTag(), 100);
    QVERIFY(!Shown.last().Param.isValid());
    // -1 is the return tag the home screen got when init first showed it.
    QCOMPARE(Shown.last().ReturnTag, -1);
}

// A restart-timer tick while screen 105 is active sends nothing, and the same tick on the home
// screen sends {"command_number":5}. The exact one-element list proves both that the first tick
// was silent and that command 5 from the server drew no reply.
void tst_WSScreens::demoTickFollowsActiveScreen()
{
    openWebSocket();
    QVERIFY(FServer->sendText(R"({"command_number":5})"));
    QVERIFY(FServer->pushCommand(1));
    QTRY_COMPARE(FrameManager()->ActiveTag(), 105);
    QTimer* timer = FDM->findChild<QTimer*>(QStringLiteral("RestartDemoTimer"));
    QVERIFY(timer);
    // Invoking the signal by name emits timeout at once, without waiting out the timer's interval.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout")); // receipt on screen: silent
    QVERIFY(FServer->sendText(R"({"command_number":2})"));
    QTRY_COMPARE(FrameManager()->ActiveTag(), 100);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QTRY_COMPARE(terminalPayloads(), QList<QByteArray>{R"({"command_number":5})"});
}

// No websocket is opened, so every send fails. Two failed signature sends and one failed refusal
// must leave exactly two message boxes, so the repeated failure adds none.
void tst_WSScreens::failedSendShowsMessageBoxOnce()
{
    QVERIFY(!DoSendSign({{{1, 2}}}, QString(), QString()));
    QVERIFY(!DoSendSign({{{1, 2}}}, QString(), QString()));
    QVERIFY(!FDM->SendOrvelCancelReceipt());
    QStringList texts;
    for (TModalFrame* frame : GetModalFrames())
        if (auto* box = qobject_cast<TShowMessageSimple*>(frame))
            texts << box->Msg();
    QCOMPARE(texts, QStringList({"Не удалось отправить подпись на сервер",
                                 "Не удалось отправить отказ от квитанции"}));
}

QTEST_MAIN(tst_WSScreens)
#include "tst_wsscreens.moc"
