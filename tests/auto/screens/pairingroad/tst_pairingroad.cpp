// Pairing by code from the home screen: "ПРИВЯЗАТЬ ТЕЛЕФОН", camera frames
// carrying a QR code of a connection code, read by the decoder library, and
// the paired home screen with the new address saved. And a pairing whose
// save is refused: the terminal works on it and saves it later.

#include "FakeBackOffice.h"
#include "FakeCamera.h"
#include "HomeTestBed.h"
#include "OptionsFaults.h"
#include "QrImage.h"
#include "ReceiptSteps.h"
#include "ScreenContract.h"
#include "barcodeScanFrame.h"
#include "optionsFrame.h"

#include <QPainter>
#include <QtTest>

namespace {

// A 640 x 480 camera frame with QR codes: each text centred horizontally,
// its box from top to top + side.
QImage Frame(const QList<QPair<QString, QPair<int, int>>>& codes)
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter p(&frame);
    for (const auto& code : codes) {
        const int top = code.second.first, side = code.second.second;
        p.drawImage(QRect((640 - side) / 2, top, side, side), QrCodeImage(code.first, side));
    }
    return frame;
}

QString Saved(const QString& name)
{
    return TLocalOptions(0).GetOptionValue(name, QString());
}

const QString Host = QStringLiteral("127.0.0.1");
const QString PairingNotSaved = QStringLiteral("Подключение к химчистке не сохранено");

// The settings screen from the home screen's menu, as the user opens it.
ToptionsFramePanel* OpenSettings(TRoadTestBed& bed)
{
    bed.Tap(bed.Home()->btMenu);
    if (!QTest::qWaitFor([&] { return bed.Home()->btOptionsMenu->isVisible(); }))
        return nullptr;
    bed.Tap(bed.Home()->btOptionsMenu);
    if (!QTest::qWaitFor([] { return FrameManager()->ActiveTag() == ScreenTag::Options; }))
        return nullptr;
    auto* o = qobject_cast<ToptionsFramePanel*>(GetFramePanel(ScreenTag::Options, false));
    return o && QTest::qWaitFor([o] { return o->btSave->isVisible(); }) ? o : nullptr;
}

bool CloseBoxes(TRoadTestBed& bed)
{
    while (CloseTopModal(nullptr))
        QTest::qWait(5);
    return QTest::qWaitFor([&] { return bed.TopMessage().isEmpty(); });
}

} // namespace

Q_DECLARE_METATYPE(TOptionsFault)

class tst_PairingRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TFakeCamera::Install(); }
    void cleanup() { TFakeCamera::Uninstall(); }

    void pairsByQrCode_data();
    void pairsByQrCode();
    void pairingAnswerNotSaved_data();
    void pairingAnswerNotSaved();
};

void tst_PairingRoad::pairsByQrCode_data()
{
    QTest::addColumn<bool>("centreLine");
    QTest::addColumn<bool>("twoCodes");
    QTest::addColumn<QSize>("window");

    QTest::newRow("without the centre line") << false << false << QSize(480, 760);
    QTest::newRow("with the centre line") << true << false << QSize(480, 760);
    QTest::newRow("two codes, the centre one") << true << true << QSize(480, 760);
    QTest::newRow("full screen") << false << false << QSize(1080, 1920);
}

void tst_PairingRoad::pairsByQrCode()
{
    QFETCH(bool, centreLine);
    QFETCH(bool, twoCodes);
    QFETCH(QSize, window);

    QJsonObject options;
    if (centreLine)
        options.insert("CameraFocus", "True");
    THomeTestBed bed(options, window);
    QVERIFY(bed.Start());
    TmainFramePanel* home = THomeTestBed::Home();
    QVERIFY(home && !home->QRReady());

    // Twice in one run: the second time pairs with another back office.
    for (const char* host : {"127.0.0.1", "127.0.0.3"}) {
        TFakeBackOffice office;
        QVERIFY(office.listen(QHostAddress(QString::fromLatin1(host))));
        office.acceptSigning();
        const QString code = ConnectionCodeFor(QString::fromLatin1(host), office.portText());

        QTest::mouseClick(bed.Form->windowHandle(), Qt::LeftButton, {},
                          home->btGetPhoto->mapTo(bed.Form.get(), QPoint(20, 20)));
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::BarcodeScan));
        auto* screen =
            qobject_cast<TbarcodeScanFramePanel*>(GetFramePanel(ScreenTag::BarcodeScan, false));
        QTRY_VERIFY(screen->Camera() && screen->Camera()->Active());
        QTRY_VERIFY(TFakeCamera::Last() == screen->Camera());

        QList<QPair<QString, QPair<int, int>>> codes{{code, {170, 140}}};
        if (twoCodes)
            codes.prepend({QStringLiteral("{\"ManualIP\":\"127.0.0.9\"}"), {10, 130}});
        const QImage frame = Frame(codes);
        // Frames keep coming until the screen closes.
        QPointer<TFakeCamera> camera = TFakeCamera::Last();
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (camera)
                    camera->Feed(frame);
                return FrameManager()->ActiveTag() == ScreenTag::Home;
            },
            20000));
        QCOMPARE(screen->AimCenter->Visible(), centreLine);
        QTRY_VERIFY_WITH_TIMEOUT(home->QRReady(), 10000);
        QTRY_VERIFY(office.webSocketOpen());
        QCOMPARE(THomeTestBed::LogCount(QStringLiteral("Отсканировали")),
                 host == QLatin1String("127.0.0.1") ? 1 : 2);
        QCOMPARE(Saved("ServerAddr"), QString::fromLatin1(host));
        QCOMPARE(Saved("ServerPort"), office.portText());
        QCOMPARE(ServerIP()->ManualAddres(), QString::fromLatin1(host));

        // Back to the unpaired look for the next round.
        QVERIFY(bed.Form->ClearmainConnection());
        QTRY_VERIFY(!home->QRReady());
    }
    QVERIFY(bed.Stop());
}

void tst_PairingRoad::pairingAnswerNotSaved_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<TOptionsFault>("fault");
    QTest::newRow("read-only folder") << QSize(480, 760) << TOptionsFault::ReadOnlyFolder;
    QTest::newRow("folder in the file's place") << QSize(480, 760) << TOptionsFault::FileInPlace;
    QTest::newRow("full screen") << QSize(1080, 1920) << TOptionsFault::ReadOnlyFolder;
}

// The back office answers the pairing while the options cannot be written:
// the terminal is paired, says once why the pairing was not saved, takes
// receipts, keeps the pairing through a refused staff change, and writes it
// with the next save: the settings screen's in the first round, the one at
// exit in the second.
void tst_PairingRoad::pairingAnswerNotSaved()
{
    QFETCH(QSize, window);
    QFETCH(TOptionsFault, fault);
    auto bed = std::make_unique<TRoadTestBed>(QJsonObject(), window);
    QVERIFY(bed->Start());
    TmainFramePanel* home = THomeTestBed::Home();
    QVERIFY(home && !home->QRReady());
    QVERIFY(bed->Office.listen(QHostAddress(Host)));
    bed->Office.acceptSigning();
    const QString port = bed->Office.portText();

    for (int round = 0; round < 2; ++round) {
        {
            TOptionsSaveFault refused(fault);
            QVERIFY(refused.Active());
            bed->Form->TrySendAndConnec(Host, port, QString(), true);
            QTRY_VERIFY_WITH_TIMEOUT(bed->Office.webSocketOpen() && TRoadTestBed::IsConnected() &&
                                         home->QRReady(),
                                     10000);
            QTRY_VERIFY(bed->TopMessage().startsWith(PairingNotSaved));
            const QString told = bed->TopMessage();
            QVERIFY2(told.contains(QDir::toNativeSeparators(QDir::currentPath())) &&
                         told.contains(refused.Reason()),
                     qPrintable(told));
            QCOMPARE(bed->LogCount(PairingNotSaved), round + 1);
            QVERIFY(CloseBoxes(*bed));

            // Receipts are taken.
            const QString receipt = TFakeBackOffice::SampleReceipt(round);
            QVERIFY(ReceiptSteps::PushAndShow(*bed, WSCmd::Receipt, receipt));
            QVERIFY(bed->Office.pushCommand(WSCmd::Refuse));
            QTRY_COMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));

            // A staff change refused now keeps the pairing waiting.
            ToptionsFramePanel* o = OpenSettings(*bed);
            QVERIFY(o);
            bed->Tap(o->btSendEmail);
            bed->Tap(o->btSave);
            QTRY_COMPARE(bed->TopMessage(), OptionsNotSavedText());
            QVERIFY(CloseBoxes(*bed));
            bed->Tap(o->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
            QVERIFY(home->QRReady());
            QVERIFY(bed->Office.webSocketOpen());
            QCOMPARE(bed->LogCount(PairingNotSaved), round + 1);
        }

        // Writable again: the next save writes the pairing, without a box.
        if (round == 0) {
            ToptionsFramePanel* o = OpenSettings(*bed);
            QVERIFY(o);
            bed->Tap(o->btSave);
            QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
            QVERIFY(bed->TopMessage().isEmpty());
        } else {
            const int logged = THomeTestBed::Log().size();
            bed->Form.reset();
            QCOMPARE(THomeTestBed::Log().size(), logged);
        }
        QCOMPARE(Saved("RealServerAddr"), Host);
        // The book at exit writes the address entered by hand, none here.
        QCOMPARE(Saved("ServerAddr"), round == 0 ? Host : QString());
        QCOMPARE(Saved("ServerPort"), port);
        QCOMPARE(Saved("LocalOptions"), QStringLiteral("1"));
        QCOMPARE(Saved("ClientGUID"), TFakeBackOffice::DefaultClientGUID());
        // The refused staff change is nowhere.
        QCOMPARE(Saved("Options_SendEmail"), QStringLiteral("True"));

        if (round == 0) {
            // Unpaired again for the next round.
            QVERIFY(bed->Form->ClearmainConnection());
            QTRY_VERIFY(!home->QRReady());
            QTRY_VERIFY(!bed->Office.webSocketOpen());
        }
    }
}

QTEST_MAIN(tst_PairingRoad)
#include "tst_pairingroad.moc"
