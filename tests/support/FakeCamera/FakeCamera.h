#pragma once

// A camera whose frames come from the test. Install() makes every camera the
// screen creates one of these; the newest is Last().

#include "CameraSource.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

class TFakeCamera : public TCameraSource
{
public:
    // What the next cameras refuse or lack.
    struct TSetup
    {
        bool Fails = false; // creation throws, as with no camera at all
        bool HasTorch = true;
        QSet<TCameraQuality> RefusedQualities;
        QSet<TFocusMode> RefusedFocusModes;
    };

    static TSetup& Setup()
    {
        static TSetup setup;
        return setup;
    }
    static int& Created()
    {
        static int n = 0;
        return n;
    }
    static QPointer<TFakeCamera>& LastCamera()
    {
        static QPointer<TFakeCamera> last;
        return last;
    }
    static TFakeCamera* Last() { return LastCamera().data(); }

    // How the camera freed last was left when it went.
    struct TFreed
    {
        bool Active = false;
        bool HasHandler = false;
        // Since it was last stopped; -1 when it never was.
        qint64 StoppedForMs = -1;
    };
    static TFreed& LastFreed()
    {
        static TFreed freed;
        return freed;
    }

    ~TFakeCamera() override
    {
        LastFreed() = {FActive, bool(OnSampleBufferReady),
                       FStopped.isValid() ? FStopped.elapsed() : -1};
    }

    static void Install() { Install(TSetup()); }
    static void Install(const TSetup& setup)
    {
        Setup() = setup;
        Created() = 0;
        LastFreed() = {};
        SetCameraFactory([]() -> std::unique_ptr<TCameraSource> {
            if (Setup().Fails)
                throw ECameraError("Камера не найдена");
            auto camera = std::make_unique<TFakeCamera>();
            LastCamera() = camera.get();
            ++Created();
            return camera;
        });
    }
    static void Uninstall() { SetCameraFactory({}); }

    // Hands a frame to the screen as the camera would, when it is running.
    bool Feed(const QImage& frame)
    {
        if (!FActive || !OnSampleBufferReady)
            return false;
        OnSampleBufferReady(frame);
        return true;
    }

    bool Active() const override { return FActive; }
    void SetActive(bool Value) override
    {
        FActive = Value;
        if (!Value) {
            ++Deactivations;
            FStopped.start();
        }
    }
    bool HasTorch() const override { return Setup().HasTorch; }
    TTorchMode TorchMode() const override { return FTorch; }
    void SetTorchMode(TTorchMode Value) override { FTorch = Value; }
    TCameraKind Kind() const override { return FKind; }
    void SetKind(TCameraKind Value) override { FKind = Value; }
    void SetQuality(TCameraQuality Value) override
    {
        if (Setup().RefusedQualities.contains(Value))
            throw ECameraError("refused");
        Quality = Value;
    }
    void SetFocusMode(TFocusMode Value) override
    {
        if (Setup().RefusedFocusModes.contains(Value))
            throw ECameraError("refused");
        Focus = Value;
    }

    std::optional<TCameraQuality> Quality;
    std::optional<TFocusMode> Focus;
    int Deactivations = 0;

private:
    bool FActive = false;
    QElapsedTimer FStopped;
    TTorchMode FTorch = TTorchMode::ModeOff;
    TCameraKind FKind = TCameraKind::Default;
};
