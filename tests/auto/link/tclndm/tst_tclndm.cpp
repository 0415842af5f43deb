/*
 * Tests TClnDM, the data module that owns the main HTTP client, its client module, a data request
 * and the reconnect timer, and that publishes itself through the global ClnDM. The first two tests
 * check how a module is built and that it stores its three strings. The clone tests call
 * CloneRunTimeRtcComponents after setting up the main client and template module. They show that
 * the returned parentless client and its child module copy those settings as they stand, and that
 * later edits do not reach them. The last test runs two cloned calls at once on worker threads
 * against two fake back offices, so each call's address and cookie are traced to its own clone.
 */
#include "CallOnThread.h"
#include "ClientDM.h"
#include "FakeBackOffice.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The connect call as the link makes it: on its own thread, result queued back.
void ConnectOnThread(TRtcClientModule* module, const std::shared_ptr<TOutcome>& outcome)
{
    // The outcome is shared so the worker can fill it while the test polls Done and Failed with
    // QTRY. The module is captured as a raw pointer, so its clone client must outlive the call.
    RunCallOnThread(
        [module] {
            PrepareConnect(module);
            return module->Execute(5000);
        },
        outcome);
}

} // namespace

class tst_TClnDM : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdWithItsComponents();
    void contactsAndReceiptAreStored();
    void cloneTakesTheSettingsOfTheMoment_data();
    void cloneTakesTheSettingsOfTheMoment();
    void freeingTheCloneClientFreesItsModule();
    void callsCarryTheCookieToTheAddressOfTheirClone();
};

void tst_TClnDM::createdWithItsComponents()
{
    // No other test may leave a TClnDM alive, or the global would already be set here.
    QVERIFY(!ClnDM);
    {
        TClnDM dm;
        // Construction registers the module as the global one.
        QCOMPARE(ClnDM, &dm);
        TRtcHttpClient* client = dm.RtcHttpClient;
        QVERIFY(client);
        QCOMPARE(client->parent(), &dm);
        QVERIFY(client->ServerAddr.isEmpty() && client->ServerPort.isEmpty());
        QVERIFY(client->AutoConnect && client->MultiThreaded);
        QVERIFY(client->ReconnectOn.ConnectError && client->ReconnectOn.ConnectFail &&
                client->ReconnectOn.ConnectLost);
        // These defaults are the baseline for the clone test, which changes only the second field
        // to 3 and expects the rest to stay 1.
        QCOMPARE(client->TimeoutsOfAPI, (TRtcTimeoutsOfAPI{1, 1, 1, 1, 1}));
        QCOMPARE(client->Timeout, (TRtcTimeout{-1, -1, -1, -1, -1, -1, -1, -1}));
        QVERIFY(!client->isConnected());

        TRtcClientModule* module = dm.OrvelClientModul;
        QVERIFY(module);
        QCOMPARE(module->parent(), &dm);
        // Calls made through the template module go to the main client and its address.
        QCOMPARE(module->Client(), client);
        QCOMPARE(module->ModuleFileName, QStringLiteral("/$ORVEL"));
        QCOMPARE(module->Compression, cMax);
        QCOMPARE(module->DataFormat, fmt_RTC);
        QVERIFY(module->HyperThreading);
        // This hook is what the last test shows adding the cookie to each call.
        QVERIFY(bool(module->OnBeginRequest));

        TRtcDataRequest* request = dm.RtcDataRequest;
        QVERIFY(request);
        QCOMPARE(request->parent(), &dm);
        QCOMPARE(request->Client(), client);
        QCOMPARE(request->Link(), nullptr);
        QVERIFY(request->HyperThreading);

        QVERIFY(dm.tWSReconect);
        QCOMPARE(dm.tWSReconect->parent(), &dm);
        QCOMPARE(dm.tWSReconect->interval(), 1000);
        QVERIFY(!dm.tWSReconect->isActive());
        // Cookie is read through a QString conversion for the emptiness check.
        QVERIFY(QString(dm.Cookie).isEmpty());

        // A second module does not take over the global one.
        TClnDM other;
        QCOMPARE(ClnDM, &dm);
    }
    // Both modules are gone and the global is cleared again, so it does not point at a destroyed
    // object.
    QVERIFY(!ClnDM);
}

void tst_TClnDM::contactsAndReceiptAreStored()
{
    TClnDM dm;
    // All three strings start empty.
    QVERIFY(dm.ReceiptSVG().isEmpty() && dm.ContrEmail().isEmpty() && dm.ContrPhone().isEmpty());
    dm.SetReceiptSVG(QStringLiteral("<svg>Итого</svg>"));
    dm.SetContrEmail(QStringLiteral("почта@пример.рф"));
    dm.SetContrPhone(QStringLiteral("+7 900 000-00-00"));
    QCOMPARE(dm.ReceiptSVG(), QStringLiteral("<svg>Итого</svg>"));
    QCOMPARE(dm.ContrEmail(), QStringLiteral("почта@пример.рф"));
    QCOMPARE(dm.ContrPhone(), QStringLiteral("+7 900 000-00-00"));
}

void tst_TClnDM::cloneTakesTheSettingsOfTheMoment_data()
{
    // Each row gives the address, port, module path and compression that the clone must copy.
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("compression");

    QTest::newRow("pairing call") << "127.0.1.20"
                                  << "8080"
                                  << "/$ORVEL_SIGN" << int(cMax);
    QTest::newRow("speed test") << "127.0.1.20"
                                << "8080"
                                << "/$ORVEL_CAMERA" << int(cNone);
    QTest::newRow("pairing during a speed test") << "127.0.0.7"
                                                 << "59083"
                                                 << "/$ORVEL_SIGN" << int(cNone);
    // An empty address and port are copied as they are; the clone does not fall back to another
    // value.
    QTest::newRow("forgotten pairing") << ""
                                       << ""
                                       << "/$ORVEL" << int(cMax);
}

void tst_TClnDM::cloneTakesTheSettingsOfTheMoment()
{
    QFETCH(QString, addr);
    QFETCH(QString, port);
    QFETCH(QString, module);
    QFETCH(int, compression);

    TClnDM dm;
    dm.RtcHttpClient->ServerAddr = addr;
    dm.RtcHttpClient->ServerPort = port;
    // A non-default connect timeout shows whether the API time-outs are copied, not rebuilt from
    // defaults.
    dm.RtcHttpClient->TimeoutsOfAPI.ConnectTimeout = 3;
    dm.OrvelClientModul->ModuleFileName = module;
    dm.OrvelClientModul->Compression = TRtcCompressLevel(compression);

    TRtcHttpClient* client = nullptr;
    TRtcClientModule* cloneModule = nullptr;
    dm.CloneRunTimeRtcComponents(client, cloneModule);
    // The clone client has no parent, so the test owns it; its module goes with it, as the next
    // test shows.
    std::unique_ptr<TRtcHttpClient> owner(client);
    QVERIFY(client && cloneModule);
    QVERIFY(client != dm.RtcHttpClient);
    QCOMPARE(client->parent(), nullptr);
    QCOMPARE(cloneModule->Client(), client);

    // Later changes of the main client and the template do not reach the clone.
    dm.RtcHttpClient->ServerAddr = QStringLiteral("127.0.2.1");
    dm.RtcHttpClient->ServerPort = QStringLiteral("1");
    dm.RtcHttpClient->TimeoutsOfAPI.ConnectTimeout = 9;
    // This field was -1 when cloning, and the clone must still show -1 after the change.
    dm.RtcHttpClient->Timeout.AfterDataIn = 30;
    dm.OrvelClientModul->ModuleFileName = QStringLiteral("/$OTHER");
    // The compression is flipped to the other level, so a value shared with the template would
    // show up here.
    dm.OrvelClientModul->Compression = TRtcCompressLevel(compression == cMax ? cNone : cMax);

    QCOMPARE(client->ServerAddr, addr);
    QCOMPARE(client->ServerPort, port);
    QCOMPARE(client->TimeoutsOfAPI, (TRtcTimeoutsOfAPI{1, 3, 1, 1, 1}));
    QCOMPARE(client->Timeout, (TRtcTimeout{-1, -1, -1, -1, -1, -1, -1, -1}));
    QVERIFY(client->AutoConnect && client->MultiThreaded && client->ReconnectOn.ConnectLost);
    QCOMPARE(cloneModule->ModuleFileName, module);
    QCOMPARE(cloneModule->Compression, TRtcCompressLevel(compression));
    QCOMPARE(cloneModule->DataFormat, fmt_RTC);
    QVERIFY(cloneModule->HyperThreading);
    QVERIFY(bool(cloneModule->OnBeginRequest));
}

void tst_TClnDM::freeingTheCloneClientFreesItsModule()
{
    TClnDM dm;
    TRtcHttpClient* client = nullptr;
    TRtcClientModule* module = nullptr;
    dm.CloneRunTimeRtcComponents(client, module);
    // The module is a child of the clone client, which is what lets the caller own both through
    // one pointer.
    QCOMPARE(module->parent(), client);
    QPointer<TRtcClientModule> watch(module);
    delete client;
    // Deleting the client also deleted the module, so the guarded pointer became null.
    QVERIFY(watch.isNull());
}

void tst_TClnDM::callsCarryTheCookieToTheAddressOfTheirClone()
{
    TFakeBackOffice oldServer;
    TFakeBackOffice newServer;
    QVERIFY(oldServer.listen());
    QVERIFY(newServer.listen());
    TFakeAnswer slow = TFakeAnswer::accepted("{}", "OLD");
    // The 1000 ms delay keeps the first call pending while the settings change and the second call
    // runs.
    slow.DelayMs = 1000;
    oldServer.setAnswer(TFakeBackOffice::SignModule, slow);
    newServer.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::accepted("{}", "NEW"));

    TClnDM dm;
    dm.RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
    dm.RtcHttpClient->ServerPort = oldServer.portText();
    dm.Cookie = QStringLiteral("orvel=old");
    dm.OrvelClientModul->ModuleFileName = QStringLiteral("/$ORVEL_SIGN");

    TRtcHttpClient* oldClient = nullptr;
    TRtcClientModule* oldModule = nullptr;
    dm.CloneRunTimeRtcComponents(oldClient, oldModule);
    std::unique_ptr<TRtcHttpClient> oldOwner(oldClient);
    auto oldOutcome = std::make_shared<TOutcome>();
    ConnectOnThread(oldModule, oldOutcome);
    // Waiting until the old server has the request ensures the first clone was taken and used
    // before anything changes.
    QTRY_COMPARE(oldServer.requests().size(), 1);

    // The address and cookie change while the first call is in flight.
    dm.RtcHttpClient->ServerPort = newServer.portText();
    dm.Cookie = QStringLiteral("orvel=new");
    TRtcHttpClient* newClient = nullptr;
    TRtcClientModule* newModule = nullptr;
    // The second clone takes the new port and cookie at this moment.
    dm.CloneRunTimeRtcComponents(newClient, newModule);
    std::unique_ptr<TRtcHttpClient> newOwner(newClient);
    auto newOutcome = std::make_shared<TOutcome>();
    ConnectOnThread(newModule, newOutcome);

    QTRY_VERIFY(oldOutcome->Done && newOutcome->Done);
    QVERIFY(!oldOutcome->Failed && !newOutcome->Failed);
    QCOMPARE(oldOutcome->Result.field(u"ClientGUID").asString(), QStringLiteral("OLD"));
    QCOMPARE(newOutcome->Result.field(u"ClientGUID").asString(), QStringLiteral("NEW"));
    QCOMPARE(oldServer.requests().size(), 1);
    QCOMPARE(newServer.requests().size(), 1);
    // Each server sees the cookie that was set when its clone was made, although the first call
    // ended after the cookie changed.
    QCOMPARE(oldServer.requests().first().header("Cookie"), QByteArray("orvel=old"));
    QCOMPARE(newServer.requests().first().header("Cookie"), QByteArray("orvel=new"));
    QCOMPARE(newServer.requests().first().Path, QByteArray("/$ORVEL_SIGN"));
    // The websocket upgrade has no request hook, so it never carries the cookie.
    QVERIFY(!dm.RtcDataRequest->Request().WSUpgrade);
    QVERIFY(dm.RtcDataRequest->Request().Cookie.isEmpty());
}

QTEST_GUILESS_MAIN(tst_TClnDM)
#include "tst_tclndm.moc"
