#include "barcodeScanFrame.h"

#include "ConnectionCode.h"
#include "FormBuilder.h"
#include "HandlerBoundary.h"
#include "InputQuery.h"
#include "ModalFrame.h"
#include "ScanDecoder.h"
#include "ScreenContract.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "linkGui.h"
#include "localOptionsUnit.h"
#include "main.h"

#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const bool Registered = [] {
    RegisterPanel<TbarcodeScanFramePanel>(ScreenTag::BarcodeScan);
    return true;
}();

const QString GlyphFocusOn = QString(QChar(0xE010));
const QString GlyphFocusOff = QString(QChar(0xE011));
const QString GlyphChangeCamera = QString(QChar(0xE1D4));
const QString GlyphFlashOff = QString(QChar(0xE1BF));
const QString GlyphFlashOn = QString(QChar(0xE1C0));
const QString GlyphManualEntry = QString(QChar(0xE1C6));
const QString GlyphClose = QString(QChar(0xE007));

const QString OptionCameraFocus = QStringLiteral("CameraFocus");
const QString OptionCameraType = QStringLiteral("CameraType");

// Marks a camera whose frames are ignored while it shuts down.
constexpr int CameraClosingTag = 10;
constexpr int CloseDelayMs = 300;
// How long a stopped camera is left to settle before it is freed.
constexpr int CameraSettleMs = 10;

using P = QList<QPair<QString, QVariant>>;

TbarcodeScanFramePanel::TQueueStartProc& QueueStartProc()
{
    static TbarcodeScanFramePanel::TQueueStartProc proc;
    return proc;
}

TScanDecodeProc& ScanDecodeProc()
{
    static TScanDecodeProc proc = LibraryScanDecodeProc();
    return proc;
}

QList<TComponentRow> FormRows()
{
    auto iconButton = [](const char* name, const char* align, const QString& glyph,
                         const char* handler) {
        return TComponentRow{QString::fromLatin1(name), "TButton", "lTop",
                             P{{"Align", align},
                               {"Width", 72},
                               {"Height", 72},
                               {"CanFocus", false},
                               {"StyleLookup", "btIconNull1"},
                               {"Text", glyph},
                               {"OnClick", handler}}};
    };
    return {
        {"lTop", "TLabel", "", P{{"Align", "Top"}, {"Height", 72}, {"StyleLookup", "lTopLabel"}}},
        iconButton("btFocus", "MostLeft", GlyphFocusOff, "btFocusClick"),
        iconButton("btChangeCamera", "Left", GlyphChangeCamera, "btChangeCameraClick"),
        iconButton("btFlash", "Left", GlyphFlashOff, "btFlashClick"),
        iconButton("btWinDebug", "Right", GlyphManualEntry, "btWinDebugClick"),
        iconButton("btClose", "MostRight", GlyphClose, "btCloseClick"),
        {"Preview", "TRectangle", "",
         P{{"Align", "Client"},
           {"Stroke.Kind", "None"},
           {"Fill.Kind", "Bitmap"},
           {"Fill.WrapMode", "TileStretch"},
           {"OnClick", "PreviewClick"},
           {"OnResize", "PreviewResized"}}},
        {"Shadow", "TRectangle", "Preview",
         P{{"Align", "Contents"},
           {"HitTest", false},
           {"Stroke.Kind", "None"},
           {"Fill.Color", "#33000000"}}},
        {"Aim", "TRectangle", "Shadow",
         P{{"Align", "Center"},
           {"Width", 213},
           {"Height", 186},
           {"HitTest", false},
           {"Fill.Color", "#FFFFFFFF"},
           {"Stroke.Color", "#80000000"}}},
        {"AimCenter", "TRectangle", "Aim",
         P{{"Align", "VertCenter"},
           {"Height", 1},
           {"Margins.Left", 8},
           {"Margins.Right", 8},
           {"Visible", false},
           {"HitTest", false},
           {"Fill.Color", "#FFFF0000"},
           {"Stroke.Kind", "None"}}},
        {"AlphaEffect", "TColorKeyAlphaEffect", "Shadow",
         P{{"ColorKey", "#FFFFFFFF"}, {"Tolerance", 0.3}}},
        {"lDescription", "TLabel", "Preview",
         P{{"Align", "Top"},
           {"AutoSize", true},
           {"Margins.Top", 32},
           {"StyleLookup", "lLabel1"},
           {"Text", QStringLiteral("Наведите камеру на ШК")}}},
        {"lUsbScanMsg", "TLabel", "Preview",
         P{{"Align", "Top"},
           {"AutoSize", true},
           {"Margins.Left", 24},
           {"Margins.Top", 24},
           {"Margins.Right", 24},
           {"StyleLookup", "lLabel2"},
           {"StyledSettings", "Family, Size, Style, Other"}}},
        {"LocationsLayout", "TLayout", "Preview", P{{"Align", "Contents"}, {"HitTest", false}}},
        {"Locations", "TRectangle", "LocationsLayout",
         P{{"Align", "Center"},
           {"Width", 189},
           {"Height", 227},
           {"HitTest", false},
           {"Fill.Kind", "Bitmap"},
           {"Fill.WrapMode", "TileStretch"},
           {"Stroke.Kind", "None"}}},
    };
}

// The colour-key effect keys the white aim box out of the shadow layer as
// drawn with its children (the box, its border and the centre line), so the
// box is a clear window in the dimmed picture. The keyed layer is kept until
// its look changes, so a new camera frame does not key it again. Fold, when
// set, may take the layer into the picture beneath instead (true): the layer
// then draws Redraw in its place when that is not null, else nothing.
class TKeyedLayerEffect : public QGraphicsEffect
{
public:
    using TFold = std::function<bool(const QImage& Keyed, quint64 Look, QImage& Redraw)>;

    TKeyedLayerEffect(TRectangle* Layer, std::function<QString()> LookKey, TFold Fold)
        : QGraphicsEffect(Layer), FLayer(Layer), FLookKey(std::move(LookKey)),
          FFold(std::move(Fold))
    {}

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QString key = FLookKey();
        if (key != FKey || FKeyed.isNull()) {
            const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset);
            // Kept premultiplied: drawn once per frame, converted only here.
            FKeyed = TColorKeyAlphaEffect::Keyed(FLayer, source.toImage())
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            FOffset = offset;
            FKey = key;
            ++FLook;
        }
        QImage redraw;
        const bool folded = FFold && FFold(FKeyed, FLook, redraw);
        if (folded && redraw.isNull())
            return;
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawImage(FOffset, folded ? redraw : FKeyed);
        painter->restore();
    }

private:
    TRectangle* FLayer;
    std::function<QString()> FLookKey;
    TFold FFold;
    QString FKey;
    QImage FKeyed;
    QPoint FOffset;
    quint64 FLook = 0;
};

// A premultiplied layer pixel over an opaque one, rounded as the raster
// painter rounds, so the picture is the same as the layer drawn over it.
inline quint32 Over(quint32 Layer, quint32 Picture)
{
    const quint32 a = 255 - (Layer >> 24);
    quint32 rb = (Picture & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 ag = ((Picture >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return Layer + (rb | ag);
}

// One layer pixel over a stretch of the picture.
void OverRun(quint32 Layer, const QRgb* Picture, QRgb* Out, int Length)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi16(short(255 - (Layer >> 24)));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i layer = _mm_set1_epi32(int(Layer));
    auto mul = [&](__m128i v) {
        v = _mm_mullo_epi16(v, alpha);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    for (; x + 4 <= Length; x += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Picture + x));
        const __m128i m =
            _mm_packus_epi16(mul(_mm_unpacklo_epi8(d, zero)), mul(_mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + x), _mm_add_epi8(m, layer));
    }
#endif
    for (; x < Length; ++x)
        Out[x] = Over(Layer, Picture[x]);
}

} // namespace

// A row of the shadow layer as stretches of one pixel value.
struct TLayerRun
{
    int Start;
    int Length;
    quint32 Pixel;
};

namespace {

std::vector<std::vector<TLayerRun>> LayerRuns(const QImage& Layer)
{
    std::vector<std::vector<TLayerRun>> rows(size_t(Layer.height()));
    for (int y = 0; y < Layer.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Layer.constScanLine(y));
        for (int x = 0; x < Layer.width();) {
            int end = x + 1;
            while (end < Layer.width() && line[end] == line[x])
                ++end;
            rows[size_t(y)].push_back({x, end - x, line[x]});
            x = end;
        }
    }
    return rows;
}

void FoldRow(const std::vector<TLayerRun>& Runs, const QRgb* Picture, QRgb* Out)
{
    for (const TLayerRun& run : Runs) {
        if (run.Pixel == 0)
            std::memcpy(Out + run.Start, Picture + run.Start, size_t(run.Length) * sizeof(QRgb));
        else if (run.Pixel >> 24 == 255)
            std::fill_n(Out + run.Start, run.Length, run.Pixel);
        else
            OverRun(run.Pixel, Picture + run.Start, Out + run.Start, run.Length);
    }
}

// The crop of an RGB32 frame scaled to fill Target, nearest pixel, as the
// painter draws it without smoothing; a target row that repeats the one
// above is copied rather than sampled again. With a Layer of Target's size,
// Folded gets the picture with the layer over it, row by row as it is made.
// False for other formats.
bool ScaleCrop(const QImage& Frame, const QRectF& Crop, QImage& Target,
               const std::vector<std::vector<TLayerRun>>* Layer, QImage* Folded)
{
    if (Frame.format() != QImage::Format_RGB32 || Target.format() != QImage::Format_RGB32 ||
        Frame.isNull() || Target.isNull())
        return false;
    const int w = Target.width(), h = Target.height();
    // Sampled in 16.16 fixed point from the middle of each target pixel,
    // the way the raster painter samples, so the picture is the same.
    auto sampler = [](double from, double scale, int size) {
        const qint64 step = qint64(65536 * scale);
        const qint64 start = qint64(from * 65536) + qint64(std::ceil(0.5 * scale * 65536)) - 1;
        return [=](int i) { return std::clamp(int((start + step * i) >> 16), 0, size - 1); };
    };
    const auto column = sampler(Crop.left(), Crop.width() / w, Frame.width());
    const auto line = sampler(Crop.top(), Crop.height() / h, Frame.height());
    std::vector<int> columns(size_t(w), 0);
    for (int x = 0; x < w; ++x)
        columns[size_t(x)] = column(x);
    int sampled = -1;
    const QRgb* previous = nullptr;
    for (int y = 0; y < h; ++y) {
        const int row = line(y);
        auto* out = reinterpret_cast<QRgb*>(Target.scanLine(y));
        if (row == sampled) {
            std::memcpy(out, previous, size_t(w) * sizeof(QRgb));
        } else {
            const auto* in = reinterpret_cast<const QRgb*>(Frame.constScanLine(row));
            for (int x = 0; x < w; ++x)
                out[x] = in[columns[size_t(x)]];
            sampled = row;
        }
        previous = out;
        if (Layer)
            FoldRow((*Layer)[size_t(y)], out, reinterpret_cast<QRgb*>(Folded->scanLine(y)));
    }
    return true;
}

void SetFillBitmap(TRectangle* Shape, const QImage& Bitmap)
{
    TBrush fill = Shape->Fill();
    fill.Kind = TBrushKind::Bitmap;
    fill.Bitmap = Bitmap;
    Shape->SetFill(fill);
}

// A camera picture stretched over the whole preview hides what lies behind
// it, so a new frame repaints the preview and its layers only, not the
// screen beneath.
void SetPreviewPicture(TRectangle* Preview, const QImage& Picture)
{
    SetFillBitmap(Preview, Picture);
    Preview->setAttribute(Qt::WA_OpaquePaintEvent, !Picture.isNull() && !Picture.hasAlphaChannel());
}

} // namespace

TApplicationEvent ApplicationEventOf(Qt::ApplicationState State)
{
    switch (State) {
    case Qt::ApplicationActive:
        return TApplicationEvent::BecameActive;
    case Qt::ApplicationSuspended:
    case Qt::ApplicationHidden:
        return TApplicationEvent::EnteredBackground;
    default:
        return TApplicationEvent::Other;
    }
}

QRectF PreviewCrop(const QSizeF& PreviewSize, const QSize& FrameSize)
{
    const qreal w = PreviewSize.width(), h = PreviewSize.height();
    const qreal W = FrameSize.width(), H = FrameSize.height();
    if (W <= 0 || H <= 0)
        return QRectF(0, 0, w, h);
    const qreal ratio = std::max(w / W, h / H);
    const qreal cw = w / ratio, ch = h / ratio;
    return QRectF((W - cw) / 2, (H - ch) / 2, cw, ch);
}

float AimBoxSide(float PreviewWidth, float PreviewHeight)
{
    return PreviewHeight > PreviewWidth ? PreviewWidth * 2 / 3 : PreviewHeight;
}

void TbarcodeScanFramePanel::SetScanDecodeProc(TScanDecodeProc Proc)
{
    ScanDecodeProc() = Proc ? std::move(Proc) : LibraryScanDecodeProc();
}

void TbarcodeScanFramePanel::SetQueueStartProc(TQueueStartProc Proc)
{
    QueueStartProc() = std::move(Proc);
}

TbarcodeScanFramePanel::TbarcodeScanFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("barcodeScanFramePanel"));
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    lTop = Take<TLabel>(c, QStringLiteral("lTop"));
    btFocus = Take<TButton>(c, QStringLiteral("btFocus"));
    btChangeCamera = Take<TButton>(c, QStringLiteral("btChangeCamera"));
    btFlash = Take<TButton>(c, QStringLiteral("btFlash"));
    btWinDebug = Take<TButton>(c, QStringLiteral("btWinDebug"));
    btClose = Take<TButton>(c, QStringLiteral("btClose"));
    Preview = Take<TRectangle>(c, QStringLiteral("Preview"));
    Shadow = Take<TRectangle>(c, QStringLiteral("Shadow"));
    Aim = Take<TRectangle>(c, QStringLiteral("Aim"));
    AimCenter = Take<TRectangle>(c, QStringLiteral("AimCenter"));
    AlphaEffect = Take<TColorKeyAlphaEffect>(c, QStringLiteral("AlphaEffect"));
    lDescription = Take<TLabel>(c, QStringLiteral("lDescription"));
    lUsbScanMsg = Take<TLabel>(c, QStringLiteral("lUsbScanMsg"));
    LocationsLayout = Take<TLayout>(c, QStringLiteral("LocationsLayout"));
    Locations = Take<TRectangle>(c, QStringLiteral("Locations"));
    Preview->SetSides({});
    Shadow->SetSides({});
    Locations->SetStrokeColor(QColor());

    Shadow->setGraphicsEffect(new TKeyedLayerEffect(
        Shadow,
        [this] {
            const QRectF a = Aim->BoundsRect();
            return QStringLiteral("%1x%2 %3,%4,%5,%6 %7")
                .arg(Shadow->width())
                .arg(Shadow->height())
                .arg(a.x())
                .arg(a.y())
                .arg(a.width())
                .arg(a.height())
                .arg(AimCenter->Visible());
        },
        [this](const QImage& keyed, quint64 look, QImage& redraw) {
            return FoldShadow(keyed, look, redraw);
        }));

    btWinDebug->SetVisible(true);
    PreviewResized(Preview);

    FStartTimer = new QTimer(this);
    FStartTimer->setSingleShot(true);
    FStartTimer->setInterval(0);
    connect(FStartTimer, &QTimer::timeout, this,
            [this] { CallGuarded("barcodeScanFrame.StartCamera", [this] { StartCamera(); }); });

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        FApplicationEvents = connect(app, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState state) {
                                         CallGuarded("barcodeScanFrame.ApplicationEvent", [&] {
                                             ApplicationEvent(ApplicationEventOf(state));
                                         });
                                     });

    // The decoder is taken now, so the pool threads never read the setting.
    FScanner = std::make_unique<TScanRunner>(
        Alive(), ScanDecodeProc(),
        [this](const QList<TScanSymbol>& symbols, int height, bool centre) {
            ScanDecoded(symbols, height, centre);
        },
        [this](const QString& error) { ScanFailed(error); });
}

TbarcodeScanFramePanel::~TbarcodeScanFramePanel()
{
    disconnect(FApplicationEvents);
    // Nothing of the camera's is running now: it goes at once.
    if (FCamera)
        FCamera->OnSampleBufferReady = nullptr;
    FCamera.reset();
    ReleaseCamera();
    // A decode still running finds the token dead and drops its result.
    FScanner.reset();
}

void TbarcodeScanFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    FResultReady = false;
    FRefusedCode.clear();
    lDescription->SetText(ReadScanPrompt(Param()) == TScanPrompt::QrCode
                              ? QStringLiteral("Наведите камеру на QR-код")
                              : QStringLiteral("Наведите камеру на ШК"));
    lUsbScanMsg->SetText(QString());
    // The camera starts once the screen is on view; when its start cannot
    // be queued, at once rather than never.
    try {
        QueueStartCamera();
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("Ошибка FACamera.TakePicture. %1").arg(ExceptionMessage(e)));
        StartCamera();
    }
}

void TbarcodeScanFramePanel::OnHide()
{
    TuniFramePanel::OnHide();
    ReleaseCamera();
}

void TbarcodeScanFramePanel::QueueStartCamera()
{
    FStartTimer->stop();
    if (const TQueueStartProc& queue = QueueStartProc())
        queue(*FStartTimer);
    else
        FStartTimer->start();
}

void TbarcodeScanFramePanel::StartCamera()
{
    QPointer<TbarcodeScanFramePanel> self(this);
    RequestPermissions([self](bool granted) {
        if (!self)
            return;
        if (!granted) {
            ShowMessage(QStringLiteral("Для сканирования необходимо приложению предоставить все "
                                       "разрешения"),
                        [self](TModalFrame*) {
                            if (self)
                                self->QueueStartCamera();
                        });
            return;
        }
        if (self->CreateCamera())
            self->FCamera->SetActive(true);
        // Without a camera there is no torch to switch.
        self->btFlash->SetVisible(self->FCamera && self->FCamera->HasTorch());
    });
}

bool TbarcodeScanFramePanel::CreateCamera()
{
    if (FCamera)
        return true;
    std::optional<TCameraQuality> quality;
    std::optional<TFocusMode> focus;
    try {
        FCamera = CreateCameraSource();
        FCamera->OnSampleBufferReady = [this](const QImage& frame) {
            CallGuarded("barcodeScanFrame.CameraSampleReady", [&] { CameraSampleReady(frame); });
        };
        for (TCameraQuality q : {TCameraQuality::PhotoQuality, TCameraQuality::HighQuality,
                                 TCameraQuality::MediumQuality, TCameraQuality::LowQuality}) {
            try {
                FCamera->SetQuality(q);
                quality = q;
                break;
            } catch (const std::exception&) {
            }
        }
        for (TFocusMode f :
             {TFocusMode::ContinuousAutoFocus, TFocusMode::AutoFocus, TFocusMode::Locked}) {
            try {
                FCamera->SetFocusMode(f);
                focus = f;
                break;
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("Камера недоступна: %1").arg(ExceptionMessage(e)));
        FCamera.reset();
        return false;
    }
    try {
        if (quality)
            FCamera->SetQuality(*quality);
        if (focus)
            FCamera->SetFocusMode(*focus);
    } catch (const std::exception&) {
    }
    return true;
}

void TbarcodeScanFramePanel::ReleaseCamera()
{
    if (FCamera) {
        std::unique_ptr<TCameraSource> camera = std::move(FCamera);
        camera->OnSampleBufferReady = nullptr;
        camera->SetActive(false);
        // The stopped camera settles before it is freed, on a timer rather
        // than in a sleep of the UI thread. The wait holds this camera only:
        // one started meanwhile is another object. The screen keeps it
        // meanwhile, so a screen destroyed within the wait still frees it,
        // and it is not freed under a call of its own that may still be on
        // the stack.
        camera->setParent(this);
        TCameraSource* stopped = camera.release();
        QTimer::singleShot(CameraSettleMs, stopped, &QObject::deleteLater);
    }
    SetPreviewPicture(Preview, QImage());
    FFoldedLook = 0;
    FPreviewBuffers = {};
    SetFillBitmap(Locations, QImage());
    Preview->update();
    FStartTimer->stop();
}

void TbarcodeScanFramePanel::CameraSampleReady(const QImage& Frame)
{
    if (!FCamera || FCamera->Tag == CameraClosingTag)
        return;
    img = Frame;
    DrawPreview(img);
    if (isVisible() && !FResultReady)
        FScanner->RunScan(img, AimCenter->Visible());
}

void TbarcodeScanFramePanel::DrawPreview(QImage& ABitmap)
{
    if (Preview->Tag() == 0) {
        Preview->SetTag(1);
        lTop->SetEnabled(true);
        SetCenterLine(AppLocalOptions() &&
                      AppLocalOptions()->GetOptionValue(OptionCameraFocus, false));
    }
    const int w = int(std::trunc(Preview->Width()));
    const int h = int(std::trunc(Preview->Height()));
    if (w < 1 || h < 1)
        return;
    const QSize size(w, h);
    QImage& buffer = PreviewBuffer(size);
    // The scan reads the picture as it is; the preview shows it with the
    // shadow already over it, so the shadow is not drawn again every frame.
    const bool fold = FShadowLookId != 0 && FShadowLook.size() == size;
    QImage* folded = fold ? &PreviewBuffer(size, &buffer) : nullptr;
    const QRectF crop = PreviewCrop(QSizeF(w, h), ABitmap.size());
    if (!ScaleCrop(ABitmap, crop, buffer, fold ? &FShadowRuns : nullptr, folded)) {
        QPainter canvas(&buffer);
        if (!canvas.isActive())
            return;
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
        canvas.drawImage(QRectF(0, 0, w, h), ABitmap, crop);
        canvas.end();
        if (fold)
            FoldPicture(buffer, FShadowRuns, *folded);
    }
    const QImage shown = buffer;
    ABitmap = shown;
    SetPreviewPicture(Preview, fold ? *folded : shown);
    FFoldedLook = fold ? FShadowLookId : 0;
    Preview->update();
}

void TbarcodeScanFramePanel::FoldPicture(const QImage& Picture,
                                         const std::vector<std::vector<TLayerRun>>& Layer,
                                         QImage& Folded)
{
    for (int y = 0; y < Picture.height(); ++y)
        FoldRow(Layer[size_t(y)], reinterpret_cast<const QRgb*>(Picture.constScanLine(y)),
                reinterpret_cast<QRgb*>(Folded.scanLine(y)));
}

bool TbarcodeScanFramePanel::FoldShadow(const QImage& Keyed, quint64 Look, QImage& Redraw)
{
    if (Look != FShadowLookId) {
        FShadowLook = Keyed;
        FShadowRuns = LayerRuns(Keyed);
        FShadowLookId = Look;
    }
    if (FFoldedLook == 0 || img.isNull())
        return false;
    if (FFoldedLook == Look)
        return true;
    // The shadow changed since the picture was made: the picture beneath is
    // already painted with the old one, so the new fold is drawn over it.
    if (Keyed.size() != img.size() || img.format() != QImage::Format_RGB32) {
        SetPreviewPicture(Preview, img);
        FFoldedLook = 0;
        Preview->update();
        return false;
    }
    QImage& folded = PreviewBuffer(img.size(), &img);
    FoldPicture(img, FShadowRuns, folded);
    Redraw = folded;
    SetPreviewPicture(Preview, folded);
    FFoldedLook = Look;
    return true;
}

QImage& TbarcodeScanFramePanel::PreviewBuffer(const QSize& Size, const QImage* Besides)
{
    // The picture shown and the one a decode may still read are held
    // elsewhere too; a buffer only this screen holds is drawn over in place,
    // which spares allocating and touching fresh memory every frame.
    for (QImage& buffer : FPreviewBuffers)
        if (&buffer != Besides && buffer.size() == Size && buffer.isDetached())
            return buffer;
    for (QImage& buffer : FPreviewBuffers)
        if (&buffer != Besides && (buffer.isNull() || buffer.isDetached())) {
            buffer = QImage(Size, QImage::Format_RGB32);
            return buffer;
        }
    QImage& spare =
        &FPreviewBuffers.front() != Besides ? FPreviewBuffers.front() : FPreviewBuffers.back();
    spare = QImage(Size, QImage::Format_RGB32);
    return spare;
}

void TbarcodeScanFramePanel::PreviewClick(QObject*) {}

void TbarcodeScanFramePanel::PreviewResized(QObject*)
{
    // The form arranges itself while it is still being built.
    if (!Preview || !Aim)
        return;
    const float side = AimBoxSide(Preview->Width(), Preview->Height());
    Aim->SetSize(side, side);
}

void TbarcodeScanFramePanel::SetCenterLine(bool AOn)
{
    AimCenter->SetVisible(AOn);
    Aim->Realign();
    btFocus->SetText(AOn ? GlyphFocusOn : GlyphFocusOff);
    Shadow->update();
}

void TbarcodeScanFramePanel::btFocusClick(QObject*)
{
    const bool on = !AimCenter->Visible();
    if (TLocalOptions* options = AppLocalOptions()) {
        TOptionsEdit edit;
        edit.SetOptionValue(OptionCameraFocus, on);
        // The line still follows the press: it is this showing's aim.
        if (!options->Commit(edit, !IsDemoServer()))
            LinkReportOptionsNotSaved(*options);
    }
    SetCenterLine(on);
}

void TbarcodeScanFramePanel::btFlashClick(QObject*)
{
    if (!FCamera)
        return;
    if (FCamera->TorchMode() != TTorchMode::ModeOff) {
        FCamera->SetTorchMode(TTorchMode::ModeOff);
        btFlash->SetText(GlyphFlashOff);
    } else {
        FCamera->SetTorchMode(TTorchMode::ModeOn);
        btFlash->SetText(GlyphFlashOn);
    }
}

void TbarcodeScanFramePanel::btChangeCameraClick(QObject*)
{
    if (!FCamera)
        return;
    const TCameraKind next = FCamera->Kind() == TCameraKind::FrontCamera ? TCameraKind::BackCamera
                                                                         : TCameraKind::FrontCamera;
    FCamera->SetKind(next);
    if (TLocalOptions* options = AppLocalOptions()) {
        TOptionsEdit edit;
        edit.SetOptionValue(OptionCameraType, int(next));
        if (!options->Commit(edit, !IsDemoServer()))
            LinkReportOptionsNotSaved(*options);
    }
    btFlash->SetVisible(FCamera->HasTorch());
}

void TbarcodeScanFramePanel::btWinDebugClick(QObject*)
{
    QPointer<TbarcodeScanFramePanel> self(this);
    FManualEntry = InputQuery(
        QStringLiteral("Ручной ввод"), QStringLiteral("Введите параметры подключения"),
        QStringLiteral("127.0.0.1:8295"), [self](TModalResult result, const QString& value) {
            CallGuarded("barcodeScanFrame.ManualEntry", [&] {
                if (!self || result != mrOk)
                    return;
                const TManualEntry entry = ManualEntryConnectionCode(value);
                if (!entry.Error.isEmpty())
                    ShowMessage(entry.Error);
                else if (!entry.Code.isEmpty())
                    self->ApplyConnectionCode(entry.Code);
            });
        });
}

void TbarcodeScanFramePanel::btCloseClick(QObject*)
{
    SafeClose();
    ShowUniForm(returnTag(), ScreenTag::None);
}

void TbarcodeScanFramePanel::SafeClose()
{
    if (FResultReady)
        return;
    FResultReady = true;
    ++FCloseSequences;
    if (FCamera)
        FCamera->Tag = CameraClosingTag;
    const IAlivePtr alive = Alive();
    QPointer<TbarcodeScanFramePanel> self(this);
    const int sequence = FCloseSequences;
    // Only while this close is the screen's last: shown again since, the
    // screen has a new camera (or is about to start one) that is not this
    // close's to stop.
    const auto current = [alive, self, sequence] {
        return alive->IsAlive() && self && self->FResultReady && self->FCloseSequences == sequence;
    };
    // Stop the camera now, release it a moment later; the screen may be gone
    // by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [current, self] {
        CallGuarded("barcodeScanFrame.SafeClose", [&] {
            if (!current() || !self->FCamera)
                return;
            TCameraSource* camera = self->FCamera.get();
            camera->OnSampleBufferReady = nullptr;
            if (camera->HasTorch())
                camera->SetTorchMode(TTorchMode::ModeOff);
            camera->SetActive(false);
        });
    });
    QTimer::singleShot(CloseDelayMs, QCoreApplication::instance(), [current, self] {
        CallGuarded("barcodeScanFrame.SafeClose", [&] {
            if (current())
                self->ReleaseCamera();
        });
    });
}

void TbarcodeScanFramePanel::ApplicationEvent(TApplicationEvent Event)
{
    if (!isVisible())
        return;
    if (Event == TApplicationEvent::BecameActive)
        QueueStartCamera();
    else if (Event == TApplicationEvent::EnteredBackground)
        ReleaseCamera();
}

bool TbarcodeScanFramePanel::ApplyConnectionCode(const QString& Code)
{
    return ::ApplyConnectionCode(this, Code);
}

void TbarcodeScanFramePanel::ScanDecoded(const QList<TScanSymbol>& Symbols, int ImageHeight,
                                         bool NeedCenterLine)
{
    try {
        if (!isVisible() || FResultReady)
            return;
        const std::optional<QString> text = ChooseBarcode(Symbols, ImageHeight, NeedCenterLine);
        if (!text || *text == FRefusedCode)
            return;
        if (ApplyConnectionCode(*text))
            SafeClose();
        else
            FRefusedCode = *text;
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("Ошибка применения кода подключения: %1").arg(ExceptionMessage(e)));
    } catch (...) {
        AddLog(QStringLiteral("Ошибка применения кода подключения"));
    }
}

void TbarcodeScanFramePanel::ScanFailed(const QString& Error)
{
    // The same failure comes with every frame; the log keeps one line of it.
    if (Error == FLastScanError)
        return;
    FLastScanError = Error;
    AddLog(QStringLiteral("Ошибка распознавания кода: %1").arg(Error));
}
