/*
 * Checks InitYandexMetrica and the global YandexMetricaSource against YandexMetricaProbe. The
 * probe counts resume calls, records reported events and can be told to fail the next creation or
 * resume. init clears the source's bridge and start flag and starts the probe. cleanup clears any
 * pending failure and stops the probe, so each test starts with no bridge, a false flag and a
 * freshly started probe.
 */
#include "YandexMetrica.h"
#include "main.h"

#include <QtTest>

using YandexMetricaProbe::TEvent;
using YandexMetricaProbe::TFailure;

// Registers TFailure so that it can serve as a QTest data column.
Q_DECLARE_METATYPE(YandexMetricaProbe::TFailure)

namespace {
const QString Key = QStringLiteral("7c1e94b0-58d2-4f6a-b3e9-0a2d71c58f46");
}

class tst_TYandexMetricaBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clientGuidEmptyAtLoad();
    void initStartsAndResumesBridge();
    void failedStartLeavesFlagFalse_data();
    void failedStartLeavesFlagFalse();
    void eventsAreAcceptedAndObservable();
};

void tst_TYandexMetricaBridge::init()
{
    YandexMetricaSource.YandexMetrica.reset();
    YandexMetricaSource.StartYandexMetrica = false;
    YandexMetricaProbe::Start();
}

void tst_TYandexMetricaBridge::cleanup()
{
    YandexMetricaProbe::FailNext(TFailure::None);
    YandexMetricaProbe::Stop();
}

void tst_TYandexMetricaBridge::clientGuidEmptyAtLoad()
{
    // Checked while nothing in these tests has set a client id.
    QVERIFY(ClientGUID.isEmpty());
}

void tst_TYandexMetricaBridge::initStartsAndResumesBridge()
{
    QVERIFY(!YandexMetricaSource.YandexMetrica);
    InitYandexMetrica(Key);
    QVERIFY(YandexMetricaSource.YandexMetrica);
    QVERIFY(YandexMetricaSource.StartYandexMetrica);
    // Init resumes the new bridge exactly once.
    QCOMPARE(YandexMetricaProbe::ResumeCount(), 1);
}

void tst_TYandexMetricaBridge::failedStartLeavesFlagFalse_data()
{
    QTest::addColumn<TFailure>("failure");
    QTest::addColumn<bool>("bridgeExists");
    QTest::newRow("creation fails") << TFailure::Create << false;
    QTest::newRow("resume fails") << TFailure::Resume << true;
}

void tst_TYandexMetricaBridge::failedStartLeavesFlagFalse()
{
    QFETCH(TFailure, failure);
    QFETCH(bool, bridgeExists);
    // The flag is set to true beforehand, so the test shows that Init clears it on failure rather
    // than merely leaving it false.
    YandexMetricaSource.StartYandexMetrica = true;
    YandexMetricaProbe::FailNext(failure);
    InitYandexMetrica(Key); // must not throw
    QVERIFY(!YandexMetricaSource.StartYandexMetrica);
    // A failed creation leaves no bridge; a failed resume keeps the bridge that was created.
    QCOMPARE(bool(YandexMetricaSource.YandexMetrica), bridgeExists);

    // Reporting without a started bridge is harmless.
    YandexMetricaSource.reportEvent(QStringLiteral("Приложение"), QStringLiteral("{}"));
    // The source still passes the event on whenever a bridge exists, even though the start flag is
    // false.
    QCOMPARE(YandexMetricaProbe::Events().size(), bridgeExists ? 1 : 0);
}

void tst_TYandexMetricaBridge::eventsAreAcceptedAndObservable()
{
    InitYandexMetrica(Key);
    const QString json = QStringLiteral("{\"guid-1\":\"Подписан чек\"}");
    YandexMetricaSource.reportEvent(QStringLiteral("Приложение"), json);
    YandexMetricaSource.YandexMetrica->reportEvent(QStringLiteral("Подписан чек"), json);
    YandexMetricaSource.YandexMetrica->ResumeActivity();
    QCOMPARE(YandexMetricaProbe::Events(),
             (QVector<TEvent>{{QStringLiteral("Приложение"), json},
                              {QStringLiteral("Подписан чек"), json}}));
    // One resume comes from Init and one from the explicit ResumeActivity.
    QCOMPARE(YandexMetricaProbe::ResumeCount(), 2);

    YandexMetricaProbe::Stop();
    YandexMetricaSource.reportEvent(QStringLiteral("x"), json);
    // Once the probe is stopped it reports no events, including the one sent after Stop.
    QVERIFY(YandexMetricaProbe::Events().isEmpty());
}

QTEST_GUILESS_MAIN(tst_TYandexMetricaBridge)
#include "tst_tyandexmetricabridge.moc"
