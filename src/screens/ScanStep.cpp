/*
 * Chooses which decoded symbol to apply, and runs decodes on the global thread pool one at a time.
 * An atomic Busy flag, shared by the runner and each task, gates starts: RunScan claims it and the
 * task clears it once decoding ends. Results then go to the UI thread through the application
 * object, guarded by the alive token. The destructor waits for the flag to clear.
 */
#include "ScanStep.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>

std::optional<QString> PickCenterBarcode(const QList<TScanSymbol>& Symbols, int ImageHeight)
{
    const double half = ImageHeight / 2.0;
    std::optional<QString> picked;
    for (const TScanSymbol& s : Symbols) {
        // Strict on both sides: with a height of 100 the half is 50.0, so a box from y 20 to 50
        // misses the line and one from 20 to 51 crosses it.
        if (s.TopLeft.y() < half && s.BottomRight.y() > half) {
            // A second symbol on the line makes the choice ambiguous, so neither is returned.
            if (picked)
                return std::nullopt;
            picked = s.Text;
        }
    }
    return picked;
}

std::optional<QString> ChooseBarcode(const QList<TScanSymbol>& Symbols, int ImageHeight,
                                     bool NeedCenterLine)
{
    if (NeedCenterLine)
        return PickCenterBarcode(Symbols, ImageHeight);
    if (Symbols.isEmpty())
        return std::nullopt;
    return Symbols.first().Text;
}

TScanRunner::TScanRunner(IAlivePtr Alive, TScanDecodeProc Decode, TDecoded Decoded, TFailed Failed)
    : FAlive(std::move(Alive)), FDecode(std::move(Decode)), FDecoded(std::move(Decoded)),
      FFailed(std::move(Failed)), FState(std::make_shared<TState>())
{}

TScanRunner::~TScanRunner()
{
    WaitForDone();
}

void TScanRunner::WaitForDone() const
{
    // Polls every millisecond without running the event loop, so nothing queued to this thread is
    // handled while it waits.
    while (FState->Busy.load())
        QThread::msleep(1);
}

bool TScanRunner::RunScan(const QImage& ABitmap, bool NeedCenterLine)
{
    bool idle = false;
    // The exchange sets Busy only if it was false; a null image, no decoder or a decode already
    // running counts the frame as dropped.
    if (ABitmap.isNull() || !FDecode || !FState->Busy.compare_exchange_strong(idle, true)) {
        ++FDropped;
        return false;
    }
    ++FStarted;
    // The task holds its own reference: the screen draws each frame into an
    // image no one else holds and never writes into one it has handed over,
    // and a write to a shared image would copy it first.
    QImage frame = ABitmap;
    QThreadPool::globalInstance()->start([frame = std::move(frame), NeedCenterLine, alive = FAlive,
                                          decode = FDecode, decoded = FDecoded, failed = FFailed,
                                          state = FState] {
        QList<TScanSymbol> symbols;
        QString error;
        try {
            symbols = decode(frame);
        } catch (const std::exception& e) {
            error = ExceptionMessage(e);
        } catch (...) {
            error = QStringLiteral("Неизвестная ошибка");
        }
        const int height = frame.height();
        // Cleared before posting, so the next frame may start decoding while this result still
        // waits in the UI queue.
        state->Busy.store(false);
        QCoreApplication* app = QCoreApplication::instance();
        // The token is checked here and again on the UI thread, since the screen may go in
        // between.
        if (!app || (symbols.isEmpty() && error.isEmpty()) || !alive->IsAlive())
            return;
        // Through the application object, which outlives the screen; the
        // token says whether the screen is still there.
        QMetaObject::invokeMethod(
            app,
            [symbols, height, NeedCenterLine, error, alive, decoded, failed] {
                if (!alive->IsAlive())
                    return;
                if (!error.isEmpty()) {
                    if (failed)
                        failed(error);
                    return;
                }
                if (decoded)
                    decoded(symbols, height, NeedCenterLine);
            },
            Qt::QueuedConnection);
    });
    return true;
}
