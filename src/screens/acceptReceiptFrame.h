#pragma once

// The receipt view (ScreenTag::AcceptReceipt): the receipt the back office pushed, shown from
// the receipt file in a browser zoomed to the view's width. In sign mode the
// customer accepts (signature pad) or refuses it; in view-only mode a close
// button leads on to the delivery screen or back.

#include "ScreenContract.h"
#include "uniFrame.h"

class TButton;
class TImage;
class TLabel;
class TLayout;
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

    void OnShow(TuniFramePanel* PrevFrame) override;
    void OnHide() override;
    bool BackButton() override;
    // Zooms the browser so that the receipt's root width fills the view.
    void FitReceiptZoom();

public Q_SLOTS:
    void btAcceptClick(QObject* Sender);
    void btCancelClick(QObject* Sender);
    void btCloseClick(QObject* Sender);
    void AfterLoadTimerTimer(QObject* Sender);
    void FrameResize(QObject* Sender);
    void wbDidStartLoad(QObject* ASender);
    void wbDidFinishLoad(QObject* ASender);

private:
    void ModalMessage(bool Value);

    QString FReceiptSVG;
    int FModalSubscriptionID = 0;
};
