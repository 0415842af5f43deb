// The connection speed test: one timed upload of pseudo-random bytes.

#include "ClientDM.h"

#include "HandlerBoundary.h"
#include "ScreenContract.h"
#include "linkGui.h"
#include "main.h"
#include "mainFormLink.h"

#include <QJsonObject>
#include <QRandomGenerator>

#include <climits>
#include <cstring>

namespace {

// Fills the buffer eight bytes at a time, with the last word cut short: 10 bytes take one whole
// word, then 2 bytes of a second.
void FillRandom(QByteArray& bytes)
{
    // A generator of its own, seeded once from the global one, so each test sends different bytes.
    QRandomGenerator generator(QRandomGenerator::global()->generate());
    char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const quint64 word = generator.generate64();
        const qsizetype n = qMin<qsizetype>(left, sizeof(word));
        std::memcpy(data, &word, size_t(n));
        data += n;
        left -= n;
    }
}

} // namespace

void TClnDM::SendTest()
{
    AddLog(QStringLiteral("SendImageTest start"));
    OrvelClientModul->ModuleFileName = QStringLiteral("/$ORVEL_CAMERA");
    // Compression is off so the bytes timed are the bytes sent; resOrvelFileReturn sets it back to
    // cMax.
    OrvelClientModul->Compression = cNone;

    // A size below zero uploads nothing rather than failing the allocation.
    const qint64 megabytes = MainFormLink() ? qMax(0, MainFormLink()->fileSize) : 0;
    // The size is in megabytes: 3 gives 3 << 20 = 3,145,728 bytes. Left uninitialized because the
    // call thread fills it.
    QByteArray bytes(qsizetype(megabytes << 20), Qt::Uninitialized);

    TRtcHttpClient* client = nullptr;
    TRtcClientModule* module = nullptr;
    CloneRunTimeRtcComponents(client, module);
    GuardRequestHook(module);

    // Bounded like any call: an address that takes the upload and never
    // answers must not keep the busy message up.
    const int timeoutMs = int(
        qBound(qint64(1), qint64(SpeedTestTimeoutMs) + qint64(SpeedTestTimeoutPerMbMs) * megabytes,
               qint64(INT_MAX)));

    // Mutable so the thread can fill its own copy of the buffer and then drop it.
    StartCallThread(client, [module, bytes, timeoutMs](const TWithModule& withModule) mutable {
        FillRandom(bytes);
        const qint64 size = bytes.size();
        // Stored through the guard; resOrvelFileReturn reports it as FileSize.
        withModule([size](TClnDM* dm) { dm->fileSize = size; });
        module->Prepare(QStringLiteral("OrvelFile"))
            .set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true))
            .set(QStringLiteral("file"), TRtcValue::fromByteStream(bytes));
        bytes = QByteArray();

        // The stopwatch starts only now, so filling and preparing the upload are not part of the
        // time measured.
        withModule([](TClnDM* dm) { dm->sw.start(); });
        bool failed = false;
        try {
            // The answer is not read: any answer ends the test.
            module->Execute(timeoutMs);
        } catch (const std::exception&) {
            failed = true;
        }
        withModule([failed](TClnDM* dm) {
            if (failed) {
                // A failed test counts as a lost connection and starts the dialling recovery.
                dm->OrvelConnectError();
                // Without a result nothing else ends the settings page's wait.
                QMetaObject::invokeMethod(
                    dm,
                    [] {
                        CallGuarded("SendTest", [] {
                            LinkStopSystemWaitEx(WaitKey::SpeedTest);
                            LinkShowMessage(
                                QStringLiteral("Не удалось проверить скорость соединения"));
                        });
                    },
                    Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                dm,
                [dm] {
                    CallGuarded("SendTest", [dm] {
                        dm->CallSucceeded();
                        TRtcRecord data;
                        data.set(QStringLiteral("IsTest"), TRtcValue::fromBoolean(true));
                        // A made-up Data record with IsTest set, so the result reports Type 1.
                        dm->resOrvelFileReturn(nullptr, TRtcValue::fromRecord(data), TRtcValue());
                    });
                },
                Qt::QueuedConnection);
        });
        // Runs on the call thread, after the outcome has been queued to the UI thread.
        AddLog(QStringLiteral("SendImageTest end"));
    });
}

void TClnDM::resOrvelFileReturn(TRtcConnection*, const TRtcValue& Data, const TRtcValue&)
{
    AddLog(QStringLiteral("resOrvelFileReturn start"));
    OrvelClientModul->Compression = cMax;
    // If the stopwatch never started, the time reported is 0.
    const qint64 elapsed = sw.isValid() ? sw.elapsed() : 0;
    // Invalidated so that a later result without a new start also reports 0, not a stale time.
    sw.invalidate();
    QJsonObject result;
    result.insert(QStringLiteral("Type"), Data.field(QStringLiteral("IsTest")).asBoolean() ? 1 : 0);
    result.insert(QStringLiteral("FileSize"), fileSize);
    result.insert(QStringLiteral("Time"), elapsed);
    TMessageManager::DefaultManager().SendMessage(this, TSpeedTestMessage(result));
    AddLog(QStringLiteral("resOrvelFileReturn end"));
}
