#include "acceptReceiptFrame.h"

#include "ClientDM.h"
#include "FmxWebBrowser.h"
#include "FormBuilder.h"
#include "HandlerBoundary.h"
#include "MessageManager.h"
#include "ModalFrame.h"
#include "Signatures.h"
#include "Struct.h"
#include "guiUnit.h"
#include "localOptionsUnit.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace {

const bool Registered = [] {
    RegisterPanel<TacceptReceiptFramePanel>(TacceptReceiptFramePanel::PanelTag);
    return true;
}();

const QString GlyphClose = QString(QChar(0xE008));

// Qt WebEngine's range of zoom factors.
constexpr double MinZoom = 0.25;
constexpr double MaxZoom = 5.0;
// How long a loaded receipt's first frame is waited for.
constexpr int PaintWaitMs = 500;
// How long a receipt that seems on screen when its load ended may still change.
constexpr int SettleMs = 50;

// A picture of one colour: the view before anything was drawn in it.
bool OneColour(const QImage& Picture)
{
    if (Picture.isNull())
        return true;
    const QImage picture = Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::any_of(line, line + picture.width(), [first](QRgb c) { return c != first; }))
            return false;
    }
    return true;
}

using P = QList<QPair<QString, QVariant>>;

QList<TComponentRow> FormRows()
{
    const QString white = QStringLiteral("#FFFFFFFF");
    return {
        {"imWB", "TImage", "", P{{"Align", "Client"}, {"Width", 480}, {"Height", 600}}},
        {"lTop", "TLabel", "",
         P{{"Align", "Top"},
           {"Height", 80},
           {"StyleLookup", "lTopLabel"},
           {"Text", QString::fromUtf8("Просмотр квитанции")}}},
        {"btClose", "TButton", "lTop",
         P{{"Align", "Right"},
           {"Width", 80},
           {"Height", 79},
           {"Margins.Bottom", 1},
           {"StyleLookup", "btIconWhite"},
           {"Text", GlyphClose},
           {"OnClick", "btCloseClick"}}},
        {"lpBottom", "TLayout", "", P{{"Align", "Bottom"}, {"Height", 80}}},
        {"btCancel", "TButton", "lpBottom",
         P{{"Align", "Left"},
           {"Width", 240},
           {"Height", 80},
           {"StyleLookup", "btSimple"},
           {"TextSettings.FontColor", white},
           {"Text", QString::fromUtf8("ОТКАЗАТЬСЯ")},
           {"OnClick", "btCancelClick"}}},
        {"btAccept", "TButton", "lpBottom",
         P{{"Align", "Client"},
           {"StyleLookup", "btSimple"},
           {"TextSettings.FontColor", white},
           {"Text", QString::fromUtf8("ПОДПИСАТЬ")},
           {"OnClick", "btAcceptClick"}}},
        {"AfterLoadTimer", "TTimer", "",
         P{{"Enabled", false}, {"Interval", 50}, {"OnTimer", "AfterLoadTimerTimer"}}},
        {"Self", "", "", P{{"OnResize", "FrameResize"}}},
    };
}

// The root element carries the width first, directly followed by the height:
// width="576" height="2000". Anything else, and a width of 0 or below, which
// could only give a senseless zoom, reads as no width.
bool ReceiptRootWidth(const QString& Svg, int& Width)
{
    const qsizetype at = Svg.indexOf(QLatin1String("width="));
    const qsizetype end = Svg.indexOf(QLatin1String("\" height"));
    if (at < 0 || end < 0)
        return false;
    const qsizetype start = at + 7;
    if (end < start)
        return false;
    bool ok = false;
    Width = Svg.mid(start, end - start).toInt(&ok, 10);
    return ok && Width > 0;
}

} // namespace

TacceptReceiptFramePanel::TacceptReceiptFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("acceptReceiptFramePanel"));
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    imWB = Take<TImage>(c, QStringLiteral("imWB"));
    lTop = Take<TLabel>(c, QStringLiteral("lTop"));
    btClose = Take<TButton>(c, QStringLiteral("btClose"));
    lpBottom = Take<TLayout>(c, QStringLiteral("lpBottom"));
    btCancel = Take<TButton>(c, QStringLiteral("btCancel"));
    btAccept = Take<TButton>(c, QStringLiteral("btAccept"));
    AfterLoadTimer = Take<TTimer>(c, QStringLiteral("AfterLoadTimer"));

    wb = new TWebBrowser(imWB);
    wb->setObjectName(QStringLiteral("wb"));
    wb->SetCanFocus(false);
    wb->SetAlign(TAlignLayout::Client);
    wb->OnDidStartLoad = [this](TObject* Sender) { wbDidStartLoad(Sender); };
    wb->OnDidFinishLoad = [this](TObject* Sender) { wbDidFinishLoad(Sender); };
    // A failed load counts as a finished one.
    wb->OnDidFailLoadWithError = [this](TObject* Sender) { wbDidFinishLoad(Sender); };

    // Covers the browser while a receipt loads: until the new one has painted
    // the engine may still show the previous customer's receipt.
    FCurtain = new TRectangle(imWB);
    FCurtain->setObjectName(QStringLiteral("Curtain"));
    FCurtain->SetAlign(TAlignLayout::Client);
    FCurtain->SetPropertyValue(QStringLiteral("Fill.Color"), QStringLiteral("#FFFFFFFF"));
    FCurtain->SetPropertyValue(QStringLiteral("Stroke.Kind"), QStringLiteral("None"));
    FCurtain->SetVisible(false);
    FPaintWait = new QTimer(this);
    FPaintWait->setSingleShot(true);
    FPaintWait->setInterval(PaintWaitMs);
    connect(FPaintWait, &QTimer::timeout, this,
            [this] { CallGuarded("TacceptReceiptFramePanel.PaintWait", [&] { EndLoading(); }); });
    wb->OnFramePresented = [this](TObject*) { FramePresented(); };
    connect(wb->View()->page(), &QWebEnginePage::scrollPositionChanged, this,
            [this] { CallGuarded("TacceptReceiptFramePanel.KeepAtTop", [&] { KeepAtTop(); }); });

    FModalSubscriptionID = TMessageManager::DefaultManager().SubscribeToMessage<TModalMessage>(
        [this](QObject*, const TModalMessage& m) { ModalMessage(m.Value); });
}

TacceptReceiptFramePanel::~TacceptReceiptFramePanel()
{
    // Overlays may still come and go after the screen is gone (at exit).
    TMessageManager::DefaultManager().Unsubscribe(FModalSubscriptionID);
}

void TacceptReceiptFramePanel::ModalMessage(bool Value)
{
    if (!Visible())
        return;
    const bool show = !Value;
    if (wb->Visible() == show)
        return;
    // The browser's own window would cover the overlay: its picture stands in
    // (none while a receipt loads, the picture may still be the previous one).
    if (!show)
        imWB->SetImage(FLoading ? QImage() : wb->CaptureBitmap().toImage());
    wb->SetVisible(show);
}

void TacceptReceiptFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    // A new receipt in place of the one on screen: the previous one's boxes
    // go with it.
    CloseModalFramesOf(this);
    SetReceiptSVG(ClnDM ? ClnDM->ReceiptSVG() : QString());
    lpBottom->SetVisible(ReadReceiptMode(Param()) == TReceiptMode::Sign);
    btClose->SetVisible(!lpBottom->Visible());
}

void TacceptReceiptFramePanel::OnHide()
{
    TuniFramePanel::OnHide();
    // Taken away by the back office: what the receipt's boxes said no longer
    // holds for the next screen.
    CloseModalFramesOf(this);
    // An overlay that closes while the view is away is not seen here; the
    // view must not come back showing a stale picture of an older receipt.
    wb->SetVisible(true);
}

void TacceptReceiptFramePanel::SetReceiptSVG(const QString& Value)
{
    if (Value == FReceiptSVG)
        return;
    FReceiptSVG = Value;
    FLoading = true;
    FLoadEnded = false;
    FInputAtLoad = wb->InputEvents();
    FPaintWait->stop();
    FCurtain->SetVisible(true);
    FCurtain->raise();
    // The zoom goes first, so the receipt lays out once, at its width. The
    // address is new for every receipt: the engine keeps scroll positions
    // per address and would open a later receipt where an earlier one was
    // left.
    const QString path = SignSvgFileName;
    FPreviousZoom = wb->ZoomFactor();
    FPreviousSteady = true;
    int width = 0;
    FZoomFitted = QFile::exists(path) && ReceiptRootWidth(FReceiptSVG, width);
    if (FZoomFitted)
        wb->SetZoomFactor(FittedZoom(width));
    QUrl url = QUrl::fromLocalFile(path);
    url.setQuery(QStringLiteral("receipt=%1").arg(++FLoadSerial));
    if (wb->isVisible()) {
        StartLoad(url);
        return;
    }
    // The screen is shown only after OnShow. A page that starts loading
    // hidden loads as a background page, two to three times slower, even
    // once it is on screen: the load starts when the screen is up.
    const quint64 serial = FLoadSerial;
    QMetaObject::invokeMethod(
        this,
        [this, url, serial] {
            CallGuarded("TacceptReceiptFramePanel.Load", [&] {
                if (serial == FLoadSerial)
                    StartLoad(url);
            });
        },
        Qt::QueuedConnection);
}

void TacceptReceiptFramePanel::StartLoad(const QUrl& Url)
{
    wb->SetURL(Url.toString());
    // What the view shows before the load (under the curtain), taken once
    // the load is on its way: the engine's next frame cannot come before
    // this returns.
    FPictureAtLoadStart =
        wb->CountsFrames() && wb->isVisible() ? wb->CaptureBitmap().toImage() : QImage();
}

void TacceptReceiptFramePanel::wbDidStartLoad(QObject*)
{
    AfterLoadTimer->SetEnabled(false);
}

void TacceptReceiptFramePanel::wbDidFinishLoad(QObject*)
{
    AfterLoadTimer->SetEnabled(false);
    AfterLoadTimer->SetEnabled(true);
    if (!FLoading)
        return;
    // Fitted before the load when the file was there already: reading a long
    // receipt again would only delay the curtain.
    if (!FZoomFitted)
        FitReceiptZoom();
    FLoadEnded = true;
    // Until the engine puts a frame of the new receipt on screen the view
    // may still show the previous one. Once the load has ended the engine
    // draws nothing but the new receipt, so a picture that changes is it.
    if (!wb->CountsFrames()) {
        EndLoading();
        return;
    }
    KeepAtTop();
    FPictureAtLoadEnd = wb->CaptureBitmap().toImage();
    // The engine may have put the new receipt on screen before it reported
    // the load's end. That is certain when the picture at the load's start
    // was the previous receipt (not an empty view) and the screen's size and
    // zoom are as they were: at another size or zoom the previous receipt is
    // drawn once more under the curtain, and a changed picture no longer
    // tells the two apart.
    const bool steady = FPreviousSteady && std::abs(wb->ZoomFactor() - FPreviousZoom) < 1e-9;
    const bool changed = !FPictureAtLoadStart.isNull() && FPictureAtLoadEnd != FPictureAtLoadStart;
    if (changed && steady && !OneColour(FPictureAtLoadStart) &&
        wb->View()->page()->scrollPosition() == QPointF(0, 0)) {
        EndLoading();
        return;
    }
    // Otherwise the first different frame is the new receipt's; a picture
    // that has changed already most likely is, and only a last frame may
    // still come.
    FPaintWait->start(changed ? SettleMs : PaintWaitMs);
}

void TacceptReceiptFramePanel::KeepAtTop()
{
    if (!FLoadEnded || wb->InputEvents() != FInputAtLoad)
        return;
    if (wb->View()->page()->scrollPosition() != QPointF(0, 0))
        wb->ScrollToTop();
}

void TacceptReceiptFramePanel::FramePresented()
{
    if (!FLoading || !FLoadEnded || !wb->isVisible())
        return;
    if (wb->CaptureBitmap().toImage() != FPictureAtLoadEnd)
        EndLoading();
}

void TacceptReceiptFramePanel::EndLoading()
{
    FPaintWait->stop();
    FLoading = false;
    FPictureAtLoadEnd = QImage();
    FPictureAtLoadStart = QImage();
    if (!FCurtain->Visible())
        return;
    FCurtain->SetVisible(false);
    // The receipt comes up only now, long after the screen did: a tap on its
    // way to the blank view must not sign or refuse the receipt it uncovers.
    LayerChanged(this);
}

void TacceptReceiptFramePanel::FrameResize(QObject*)
{
    FPreviousSteady = false;
    btCancel->SetWidth(Width() / 2);
    AfterLoadTimer->SetEnabled(false);
    AfterLoadTimer->SetEnabled(true);
}

void TacceptReceiptFramePanel::AfterLoadTimerTimer(QObject*)
{
    FitReceiptZoom();
    AfterLoadTimer->SetEnabled(false);
}

double TacceptReceiptFramePanel::FittedZoom(int RootWidth) const
{
    // The engine ignores factors outside its range; the nearest one it takes
    // is the best fit there is.
    return std::clamp((wb->Width() - 15) / double(RootWidth), MinZoom, MaxZoom);
}

void TacceptReceiptFramePanel::FitReceiptZoom()
{
    // Back from the address to the file; a decoded path also finds folders
    // whose names the address had to escape (blanks, '#', '%').
    const QString path = QUrl(wb->URL()).toLocalFile();
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(file.readAll());
    int width = 0;
    if (!ReceiptRootWidth(text, width))
        return;
    const double zoom = FittedZoom(width);
    // The same factor again would lay the receipt out once more for nothing.
    if (std::abs(wb->ZoomFactor() - zoom) > 1e-9)
        wb->SetZoomFactor(zoom);
}

void TacceptReceiptFramePanel::btAcceptClick(QObject*)
{
    const TModalOriginScope origin(this);
    // Nobody signs a receipt not yet on screen.
    if (FLoading)
        return;
    ShowUniForm(ScreenTag::Signature, PanelTag, SignTypeParam(SignType::Customer));
}

void TacceptReceiptFramePanel::btCancelClick(QObject* Sender)
{
    const TModalOriginScope origin(this);
    if (FLoading)
        return;
    btBackClickDefault(Sender);
}

bool TacceptReceiptFramePanel::BackButton()
{
    const TModalOriginScope origin(this);
    if (FLoading)
        return true;
    if (lpBottom->Visible()) {
        // The view stays when the refusal did not go out; the link said why.
        if (ClnDM && ClnDM->SendOrvelCancelReceipt())
            ShowUniForm(returnTag(), ScreenTag::None);
    } else {
        ShowUniForm(returnTag(), ScreenTag::None);
    }
    return true;
}

void TacceptReceiptFramePanel::btCloseClick(QObject* Sender)
{
    const TModalOriginScope origin(this);
    if (FLoading)
        return;
    const bool sendEmail = !AppLocalOptions() || AppLocalOptions()->GetOptionValue(
                                                     QStringLiteral("Options_SendEmail"), true);
    const bool sendPhone = !AppLocalOptions() || AppLocalOptions()->GetOptionValue(
                                                     QStringLiteral("Options_SendPhone"), true);
    // Only a customer's signature already sent with its receipt goes again;
    // strokes nobody confirmed never do.
    if (sendEmail || sendPhone)
        ShowUniForm(ScreenTag::CorrectEmail, ScreenTag::Home,
                    QVariant::fromValue(Signatures().SentSignature()));
    else
        btBackClickDefault(Sender);
}
