#pragma once

// The camera as the connection-code screen uses it: a source of frames on the
// UI thread with a torch, a front/back choice and quality and focus settings
// that may be refused. The program's source is Qt Multimedia's camera; tests
// (and a machine without a camera) install a factory of their own.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

enum class TCameraKind
{
    Default,
    FrontCamera,
    BackCamera
};

enum class TTorchMode
{
    ModeOff,
    ModeOn,
    ModeAuto
};

enum class TCameraQuality
{
    PhotoQuality,
    HighQuality,
    MediumQuality,
    LowQuality
};

enum class TFocusMode
{
    ContinuousAutoFocus,
    AutoFocus,
    Locked
};

// A camera refused a setting, or none could be made.
class ECameraError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TCameraSource : public QObject
{
    Q_OBJECT
public:
    explicit TCameraSource(QObject* parent = nullptr) : QObject(parent) {}

    virtual bool Active() const = 0;
    virtual void SetActive(bool Value) = 0;
    virtual bool HasTorch() const = 0;
    virtual TTorchMode TorchMode() const = 0;
    virtual void SetTorchMode(TTorchMode Value) = 0;
    virtual TCameraKind Kind() const = 0;
    virtual void SetKind(TCameraKind Value) = 0;
    // Throw ECameraError when the camera does not take the value.
    virtual void SetQuality(TCameraQuality Value) = 0;
    virtual void SetFocusMode(TFocusMode Value) = 0;

    // 10 while the camera is being shut down; its frames are then ignored.
    int Tag = 0;
    // Each frame, on the UI thread.
    std::function<void(const QImage& Frame)> OnSampleBufferReady;
};

using TCameraFactory = std::function<std::unique_ptr<TCameraSource>()>;

// Replaces how cameras are made (an empty factory restores the program's).
void SetCameraFactory(TCameraFactory Factory);
// A new camera; throws ECameraError when there is none.
std::unique_ptr<TCameraSource> CreateCameraSource();

// The format a quality asks for among the resolutions a camera offers:
// photo the largest, high the largest of at most 1920 x 1080 and at least
// 1280 x 720, medium the largest below 1280 x 720 and at least 640 x 480, low
// the smallest. None when the camera has no such format.
std::optional<qsizetype> ChooseCameraFormat(const QList<QSize>& Resolutions,
                                            TCameraQuality Quality);
