// Pairing by code from the home screen: "ПРИВЯЗАТЬ ТЕЛЕФОН", camera frames
// carrying a QR code of a connection code, read by the decoder library, and
// the paired home screen with the new address saved.

#include "FakeBackOffice.h"
#include "FakeCamera.h"
#include "HomeTestBed.h"
#include "QrImage.h"
#include "ScreenContract.h"
#include "barcodeScanFrame.h"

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

} // namespace

class tst_PairingRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TFakeCamera::Install(); }
    void cleanup() { TFakeCamera::Uninstall(); }

    void pairsByQrCode_data();
    void pairsByQrCode();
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

QTEST_MAIN(tst_PairingRoad)
#include "tst_pairingroad.moc"
