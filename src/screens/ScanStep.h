#pragma once

// The scan step of the connection-code screen: each camera frame, as shown,
// is decoded on the thread pool, one decode at a time; the symbol chosen goes
// back to the UI thread.

#include "CommonIntf.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// One decoded symbol: its text and its box from the top-left to the
// bottom-right corner, in image pixels.
struct TScanSymbol
{
    QString Text;
    QPoint TopLeft;
    QPoint BottomRight;
};

// Decodes a whole image; may run on any thread, may throw.
using TScanDecodeProc = std::function<QList<TScanSymbol>(const QImage& Image)>;

// With the centre line: the one symbol whose box's top lies above half the
// image's height and whose bottom lies below it (both strict); none when
// no symbol or several do.
std::optional<QString> PickCenterBarcode(const QList<TScanSymbol>& Symbols, int ImageHeight);
// The symbol to apply: the centre rule with the line shown, else the first.
std::optional<QString> ChooseBarcode(const QList<TScanSymbol>& Symbols, int ImageHeight,
                                     bool NeedCenterLine);

// Runs decodes on the global thread pool, never more than one at a time:
// a frame that comes while one runs is dropped, so decoding never queues up
// behind the camera.
class TScanRunner
{
public:
    // Decoded: called on the UI thread with the symbols of a frame that had
    // any, unless Alive has died by then.
    using TDecoded = std::function<void(const QList<TScanSymbol>& Symbols, int ImageHeight,
                                        bool NeedCenterLine)>;
    // Failed: the decode's error text, on the UI thread.
    using TFailed = std::function<void(const QString& Error)>;

    TScanRunner(IAlivePtr Alive, TScanDecodeProc Decode, TDecoded Decoded, TFailed Failed);
    ~TScanRunner();
    TScanRunner(const TScanRunner&) = delete;
    TScanRunner& operator=(const TScanRunner&) = delete;

    // The task keeps its own reference to the frame. False when dropped.
    bool RunScan(const QImage& ABitmap, bool NeedCenterLine);
    bool Busy() const { return FState->Busy.load(); }
    // Waits until no decode runs (tests, shut-down).
    void WaitForDone() const;

    int Started() const { return FStarted; }
    int Dropped() const { return FDropped; }

private:
    struct TState
    {
        std::atomic<bool> Busy{false};
    };
    IAlivePtr FAlive;
    TScanDecodeProc FDecode;
    TDecoded FDecoded;
    TFailed FFailed;
    std::shared_ptr<TState> FState;
    int FStarted = 0;
    int FDropped = 0;
};
