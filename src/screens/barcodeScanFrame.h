#pragma once

// The connection-code screen (ScreenTag::BarcodeScan): the camera picture
// cropped to fill the screen, dimmed but for a clear aim box, a bar of
// buttons (centre line, camera switch, torch, manual entry, close) and the
// scan step that reads a connection code from the picture.

#include "CameraSource.h"
#include "InputQuery.h"
#include "ScanStep.h"
#include "uniFrame.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TButton;
class TColorKeyAlphaEffect;
class TLabel;
class TLayout;
class TRectangle;
struct TLayerRun;

// What the application's state change means for the camera.
enum class TApplicationEvent
{
    Other,
    BecameActive,
    EnteredBackground
};
TApplicationEvent ApplicationEventOf(Qt::ApplicationState State);

// The part of a W x H frame a preview of PreviewSize shows: the preview's
// proportions, centred, scaled by the larger of the two ratios.
QRectF PreviewCrop(const QSizeF& PreviewSize, const QSize& FrameSize);
// Side of the square aim box in a preview: two thirds of the width when the
// preview is taller than wide, else its height.
float AimBoxSide(float PreviewWidth, float PreviewHeight);

class TbarcodeScanFramePanel : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TbarcodeScanFramePanel(QWidget* AOwner);
    ~TbarcodeScanFramePanel() override;

    TLabel* lTop = nullptr;
    TButton* btFocus = nullptr;
    TButton* btChangeCamera = nullptr;
    TButton* btFlash = nullptr;
    TButton* btWinDebug = nullptr;
    TButton* btClose = nullptr;
    TRectangle* Preview = nullptr;
    TRectangle* Shadow = nullptr;
    TRectangle* Aim = nullptr;
    TRectangle* AimCenter = nullptr;
    TColorKeyAlphaEffect* AlphaEffect = nullptr;
    TLabel* lDescription = nullptr;
    TLabel* lUsbScanMsg = nullptr;
    TLayout* LocationsLayout = nullptr;
    TRectangle* Locations = nullptr;

    // The running camera; null when there is none.
    TCameraSource* Camera() const { return FCamera.get(); }
    // The current frame as shown.
    const QImage& Img() const { return img; }
    bool ResultReady() const { return FResultReady; }
    const TScanRunner& Scanner() const { return *FScanner; }
    // Close sequences started since construction.
    int CloseSequences() const { return FCloseSequences; }
    // The manual entry while it is open.
    TInputQueryFrame* ManualEntry() const { return FManualEntry; }

    // A frame from the camera (the handler the camera calls).
    void CameraSampleReady(const QImage& Frame);
    void ApplicationEvent(TApplicationEvent Event);
    // Logs, announces, reads and applies a connection code; true when it
    // went on to connect.
    bool ApplyConnectionCode(const QString& Code);

    // How the scan step of screens made from now on decodes; the program's
    // decoder library by default (an empty proc restores it).
    static void SetScanDecodeProc(TScanDecodeProc Proc);
    // How a screen queues its camera start on its start timer; tests make it
    // fail (an empty proc restores restarting the timer).
    using TQueueStartProc = std::function<void(QTimer& StartTimer)>;
    static void SetQueueStartProc(TQueueStartProc Proc);

public Q_SLOTS:
    void btFocusClick(QObject* Sender);
    void btChangeCameraClick(QObject* Sender);
    void btFlashClick(QObject* Sender);
    void btWinDebugClick(QObject* Sender);
    void btCloseClick(QObject* Sender);
    void PreviewClick(QObject* Sender);
    void PreviewResized(QObject* Sender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    void OnHide() override;

private:
    void StartCamera();
    void QueueStartCamera();
    bool CreateCamera();
    void ReleaseCamera();
    void DrawPreview(QImage& ABitmap);
    // A buffer of Size no one else holds, other than Besides.
    QImage& PreviewBuffer(const QSize& Size, const QImage* Besides = nullptr);
    static void FoldPicture(const QImage& Picture, const std::vector<std::vector<TLayerRun>>& Layer,
                            QImage& Folded);
    bool FoldShadow(const QImage& Keyed, quint64 Look, QImage& Redraw);
    void SetCenterLine(bool AOn);
    void SafeClose();
    void ScanDecoded(const QList<TScanSymbol>& Symbols, int ImageHeight, bool NeedCenterLine);
    void ScanFailed(const QString& Error);

    std::unique_ptr<TScanRunner> FScanner;
    bool FResultReady = false;
    QMetaObject::Connection FApplicationEvents;
    QImage img;
    std::array<QImage, 5> FPreviewBuffers;
    // The keyed shadow layer as last drawn, and which look of it the picture
    // on the preview holds (0: none, the layer is drawn over the picture).
    QImage FShadowLook;
    std::vector<std::vector<TLayerRun>> FShadowRuns;
    quint64 FShadowLookId = 0;
    quint64 FFoldedLook = 0;
    std::unique_ptr<TCameraSource> FCamera;
    QTimer* FStartTimer = nullptr;
    QPointer<TInputQueryFrame> FManualEntry;
    // A code read this showing that did not apply, so it is not logged again
    // with every frame; and the last decoder error logged.
    QString FRefusedCode;
    QString FLastScanError;
    int FCloseSequences = 0;
};
