#pragma once

// The receipt view (ScreenTag::AcceptReceipt): the receipt the back office pushed, shown from
// the receipt file in a browser zoomed to the view's width. In sign mode the
// customer accepts (signature pad) or refuses it; in view-only mode a close
// button leads on to the delivery screen or back.

#include "ScreenContract.h"
#include "uniFrame.h"

class QTimer;
class QUrl;
#include <QImage>

class TButton;
class TImage;
class TLabel;
class TLayout;
class TRectangle;
class TTimer;
class TWebBrowser;

class TacceptReceiptFramePanel : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TacceptReceiptFramePanel(QWidget* AOwner);
    ~TacceptReceiptFramePanel() override;

    static constexpr int PanelTag = ScreenTag::AcceptReceipt;

    TImage* imWB = nullptr;
    TLabel* lTop = nullptr;
    TButton* btClose = nullptr;
    TLayout* lpBottom = nullptr;
    TButton* btCancel = nullptr;
    TButton* btAccept = nullptr;
    TTimer* AfterLoadTimer = nullptr;
    TWebBrowser* wb = nullptr;

    QString ReceiptSVG() const { return FReceiptSVG; }
    void SetReceiptSVG(const QString& Value);
    int ModalSubscriptionID() const { return FModalSubscriptionID; }

    bool BackButton() override;
    // Zooms the browser so that the receipt's root width fills the view.
    void FitReceiptZoom();
    // A receipt is loading: the view shows none and its buttons do nothing
    // until the new one has painted at its zoom.
    bool Loading() const { return FLoading; }
    TRectangle* Curtain() const { return FCurtain; }

public Q_SLOTS:
    void btAcceptClick(QObject* Sender);
    void btCancelClick(QObject* Sender);
    void btCloseClick(QObject* Sender);
    void AfterLoadTimerTimer(QObject* Sender);
    void FrameResize(QObject* Sender);
    void wbDidStartLoad(QObject* ASender);
    void wbDidFinishLoad(QObject* ASender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    void OnHide() override;

private:
    void ModalMessage(bool Value);
    double FittedZoom(int RootWidth) const;
    void FramePresented();
    void KeepAtTop();
    void EndLoading();
    void StartLoad(const QUrl& Url);

    QString FReceiptSVG;
    int FModalSubscriptionID = 0;
    TRectangle* FCurtain = nullptr;
    bool FLoading = false;
    bool FLoadEnded = false;
    quint64 FLoadSerial = 0;
    // The view's picture when the load ended; the first different one is the
    // new receipt's. The timer lifts the curtain when nothing changes (the
    // receipt was on screen already, or looks the same).
    QImage FPictureAtLoadEnd;
    QImage FPictureAtLoadStart;
    // The receipt's zoom was set before its load.
    bool FZoomFitted = false;
    // The previous receipt's zoom, and whether the screen has kept its size
    // since the new receipt came: only then is the picture at the load's
    // start all the previous receipt can show under the curtain.
    double FPreviousZoom = 1;
    bool FPreviousSteady = false;
    // Input the view had when the receipt began to load: until the customer
    // touches it, the receipt stays at its top (a fling on the previous one
    // may carry over to it).
    quint64 FInputAtLoad = 0;
    QTimer* FPaintWait = nullptr;
};
