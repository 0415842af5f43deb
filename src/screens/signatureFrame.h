#pragma once

// The signature pad (ScreenTag::Signature): captures a customer's or an employee's
// signature as strokes in the white area's own coordinates, draws it back as
// line segments and hands it on to the delivery screen or the back office.

#include "ScreenContract.h"
#include "Struct.h"
#include "uniFrame.h"

#include <QImage>

#include <optional>

class QPainter;
class TButton;
class TImage;
class TLabel;
class TLayout;
class TRectangle;

class TsignatureFramePanel : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TsignatureFramePanel(QWidget* AOwner);

    static constexpr int PanelTag = ScreenTag::Signature;
    // The kinds of signature, passed as the screen's parameter.
    static constexpr qint64 CustomerSign = SignType::Customer;
    static constexpr qint64 EmployeeSign = SignType::Employee;

    TRectangle* im = nullptr;
    TImage* iHand = nullptr;
    TLabel* lTop = nullptr;
    TButton* btBack = nullptr;
    TLayout* lpBottom = nullptr;
    TButton* btClear = nullptr;
    TButton* btOk = nullptr;

    qint64 SignType() const { return FSignType; }
    // 1 or 2; any other value is stored and then refused with an exception.
    void SetSignType(qint64 Value);
    // Empties the signature and shows the hint picture.
    void ClearSignature();

    // A started signature is cleared first; an empty pad goes back.
    bool BackButton() override;

    // The hint picture as drawn over the pad (transparent, 1080 x 576).
    static QImage HintPicture();
    // The strokes drawn from scratch on a white picture of the given size,
    // as the pad shows them.
    static QImage DrawStrokes(const TArrayOfArrayOfTPointF& Strokes, const QSize& Size,
                              qreal DevicePixelRatio = 1);

public Q_SLOTS:
    void imMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y);
    void imMouseMove(QObject* Sender, TShiftState Shift, float X, float Y);
    void imMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y);
    void imMouseLeave(QObject* Sender);
    void imPaint(QObject* Sender, QPainter& Canvas, const QRectF& ARect);
    void btClearClick(QObject* Sender);
    void btOkClick(QObject* Sender);
    void btBackClick(QObject* Sender);
    void FrameResize(QObject* Sender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    void OnHide() override;

private:
    // The ink drawn so far, kept so that a move paints only its own segment;
    // made again from the strokes when it no longer fits the area.
    void RedrawInk();
    void DrawSegment(const TPointF& From, const TPointF& To);

    qint64 FSignType = 0;
    QImage FInk;
    bool FInkValid = false;
    // The pointer compression in force before the pad came up; empty while
    // the pad is down, so a showing in place does not take the pad's own
    // setting for the one to restore.
    std::optional<bool> FCompressedBefore;
};
