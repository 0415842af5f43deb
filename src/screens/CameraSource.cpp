/*
 * Makes camera sources and picks a camera format for a quality. CreateCameraSource uses an
 * installed factory when there is one, and otherwise wraps the default video input in
 * TQtCameraSource. That class joins a QCamera and a QVideoSink in one capture session and maps the
 * enum settings onto QCamera modes. Frames arrive on whatever thread the sink emits from, are kept
 * one at a time under a mutex, and reach OnSampleBufferReady as QImages through a queued call on
 * the source's own thread. ChooseCameraFormat is pure: it returns an index into the sizes it is
 * given.
 */
#include "CameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutex>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

TCameraFactory& Factory()
{
    // Empty until SetCameraFactory installs one.
    static TCameraFactory factory;
    return factory;
}

qint64 Area(const QSize& s)
{
    // Widened before multiplying, so a large width times height cannot overflow int.
    return qint64(s.width()) * s.height();
}

// Qt Multimedia's camera. The sink may report frames on a media thread; only
// the newest waits for the UI thread, so frames never queue up there.
class TQtCameraSource : public TCameraSource
{
public:
    explicit TQtCameraSource(const QCameraDevice& Device)
    {
        // Camera and sink are children of this object and are deleted along with it.
        FCamera = new QCamera(Device, this);
        FSink = new QVideoSink(this);
        FSession.setCamera(FCamera);
        FSession.setVideoSink(FSink);
        // A direct connection runs Receive on the emitting thread, so frames do not pile up in an
        // event queue one per frame.
        connect(
            FSink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { Receive(frame); }, Qt::DirectConnection);
    }
    ~TQtCameraSource() override
    {
        // Disconnecting first stops Receive from taking frames while the camera winds down.
        FSink->disconnect(this);
        FCamera->stop();
    }

    bool Active() const override { return FCamera->isActive(); }
    void SetActive(bool Value) override { FCamera->setActive(Value); }
    bool HasTorch() const override { return FCamera->isTorchModeSupported(QCamera::TorchOn); }
    TTorchMode TorchMode() const override
    {
        // Any mode other than on or auto reads as off.
        switch (FCamera->torchMode()) {
        case QCamera::TorchOn:
            return TTorchMode::ModeOn;
        case QCamera::TorchAuto:
            return TTorchMode::ModeAuto;
        default:
            return TTorchMode::ModeOff;
        }
    }
    void SetTorchMode(TTorchMode Value) override
    {
        FCamera->setTorchMode(Value == TTorchMode::ModeOn     ? QCamera::TorchOn
                              : Value == TTorchMode::ModeAuto ? QCamera::TorchAuto
                                                              : QCamera::TorchOff);
    }
    TCameraKind Kind() const override { return FKind; }
    void SetKind(TCameraKind Value) override
    {
        FKind = Value;
        const QCameraDevice::Position wanted =
            Value == TCameraKind::FrontCamera  ? QCameraDevice::FrontFace
            : Value == TCameraKind::BackCamera ? QCameraDevice::BackFace
                                               : QCameraDevice::UnspecifiedPosition;
        // Starts from the default input, and the loop keeps the last device facing the wanted way.
        // Example: asking for BackCamera with a front and a back device picks the back one.
        // Default, or no matching device, keeps the default input.
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            if (wanted != QCameraDevice::UnspecifiedPosition && d.position() == wanted)
                device = d;
        // A machine with one camera keeps it.
        if (!device.isNull() && device != FCamera->cameraDevice())
            FCamera->setCameraDevice(device);
    }
    void SetQuality(TCameraQuality Value) override
    {
        // Sizes are built in the same order as formats, so the chosen index names the matching
        // format.
        const QList<QCameraFormat> formats = FCamera->cameraDevice().videoFormats();
        QList<QSize> sizes;
        for (const QCameraFormat& f : formats)
            sizes << f.resolution();
        const std::optional<qsizetype> i = ChooseCameraFormat(sizes, Value);
        // Throwing leaves the current format unchanged.
        if (!i)
            throw ECameraError("Камера не поддерживает это качество");
        FCamera->setCameraFormat(formats.at(*i));
    }
    void SetFocusMode(TFocusMode Value) override
    {
        // ContinuousAutoFocus maps to FocusModeAuto, AutoFocus to FocusModeAutoNear, and Locked to
        // FocusModeManual.
        const QCamera::FocusMode mode =
            Value == TFocusMode::ContinuousAutoFocus ? QCamera::FocusModeAuto
            : Value == TFocusMode::AutoFocus         ? QCamera::FocusModeAutoNear
                                                     : QCamera::FocusModeManual;
        if (!FCamera->isFocusModeSupported(mode))
            throw ECameraError("Камера не поддерживает этот режим фокуса");
        FCamera->setFocusMode(mode);
    }

private:
    void Receive(const QVideoFrame& Frame)
    {
        {
            // Only one delivery is queued at a time, and later frames just replace FLatest.
            // Example: three frames arriving before the UI thread runs give one Deliver, carrying
            // the third frame.
            QMutexLocker lock(&FLock);
            FLatest = Frame;
            if (FPending)
                return;
            FPending = true;
        }
        // The queued call runs on this object's thread, where OnSampleBufferReady is called.
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
    void Deliver()
    {
        // The frame is taken and the flag reset under the lock, so the next frame from the sink
        // schedules a fresh delivery. Clearing FLatest also lets go of the frame's buffer.
        QVideoFrame frame;
        {
            QMutexLocker lock(&FLock);
            frame = FLatest;
            FLatest = QVideoFrame();
            FPending = false;
        }
        // With no handler the frame is simply dropped.
        if (!frame.isValid() || !OnSampleBufferReady)
            return;
        // The image conversion happens here, on the delivering thread, not on the sink's thread.
        const QImage image = frame.toImage();
        if (!image.isNull())
            OnSampleBufferReady(image);
    }

    QCamera* FCamera = nullptr;
    QVideoSink* FSink = nullptr;
    QMediaCaptureSession FSession;
    TCameraKind FKind = TCameraKind::Default;
    QMutex FLock;
    QVideoFrame FLatest;
    bool FPending = false;
};

} // namespace

void SetCameraFactory(TCameraFactory F)
{
    Factory() = std::move(F);
}

std::unique_ptr<TCameraSource> CreateCameraSource()
{
    // An installed factory takes over fully; its result is returned as it is.
    if (Factory())
        return Factory()();
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // Throws when there is no default input.
    if (device.isNull())
        throw ECameraError("Камера не найдена");
    return std::make_unique<TQtCameraSource>(device);
}

std::optional<qsizetype> ChooseCameraFormat(const QList<QSize>& Resolutions, TCameraQuality Quality)
{
    std::optional<qsizetype> best;
    // The first candidate always wins. After that, only a strictly larger area (or a strictly
    // smaller one for low quality) replaces it, so on equal areas the earlier index stays.
    auto better = [&](qsizetype i, bool larger) {
        if (!best)
            return true;
        const qint64 a = Area(Resolutions.at(i)), b = Area(Resolutions.at(*best));
        return larger ? a > b : a < b;
    };
    for (qsizetype i = 0; i < Resolutions.size(); ++i) {
        const QSize s = Resolutions.at(i);
        // Sizes with a zero or negative side are never chosen.
        if (s.isEmpty())
            continue;
        bool fits = true;
        bool larger = true;
        switch (Quality) {
        case TCameraQuality::PhotoQuality:
            break;
        case TCameraQuality::HighQuality:
            // Area is compared, not width and height, so 1080 x 1920 counts the same as 1920 x
            // 1080. Example: for {640x480, 1280x720, 1920x1080, 3840x2160}, high gives index 2,
            // medium 0, photo 3 and low 0.
            fits = Area(s) <= Area(QSize(1920, 1080)) && Area(s) >= Area(QSize(1280, 720));
            break;
        case TCameraQuality::MediumQuality:
            fits = Area(s) < Area(QSize(1280, 720)) && Area(s) >= Area(QSize(640, 480));
            break;
        case TCameraQuality::LowQuality:
            // Low accepts every size but keeps the smallest area.
            larger = false;
            break;
        }
        if (fits && better(i, larger))
            best = i;
    }
    // None for an empty list or when no size fits the band.
    return best;
}
