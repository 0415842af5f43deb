#include "signatureFrame.h"

#include "FormBuilder.h"
#include "ModalFrame.h"
#include "ScreenContract.h"
#include "Signatures.h"
#include "Struct.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "localOptionsUnit.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <stdexcept>

namespace {

const bool Registered = [] {
    RegisterPanel<TsignatureFramePanel>(TsignatureFramePanel::PanelTag);
    return true;
}();

const QString GlyphBack = QString(QChar(0xE007));
const QSize HintSize(1080, 576);

using P = QList<QPair<QString, QVariant>>;

// The form. The layout stacks same-alignment siblings in child order, so the
// title bar and the button bar come before the drawing area takes the rest.
QList<TComponentRow> FormRows()
{
    return {
        {"lTop", "TLabel", "",
         P{{"Align", "Top"},
           {"Height", 80},
           {"StyleLookup", "lTopLabel"},
           {"Text", QString::fromUtf8("Подпись квитанции")}}},
        {"btBack", "TButton", "lTop",
         P{{"Align", "Left"},
           {"Width", 80},
           {"Height", 79},
           {"Margins.Bottom", 1},
           {"StyleLookup", "btIconWhite"},
           {"Text", GlyphBack},
           {"OnClick", "btBackClick"}}},
        {"lpBottom", "TLayout", "", P{{"Align", "Bottom"}, {"Height", 80}}},
        {"btClear", "TButton", "lpBottom",
         P{{"Align", "Left"},
           {"Width", 240},
           {"Height", 80},
           {"StyleLookup", "btSimple"},
           {"FontColor", "#FFFFFFFF"},
           {"Text", QString::fromUtf8("ОЧИСТИТЬ")},
           {"OnClick", "btClearClick"}}},
        {"btOk", "TButton", "lpBottom",
         P{{"Align", "Client"},
           {"Height", 80},
           {"StyleLookup", "btSimple"},
           {"FontColor", "#FFFFFFFF"},
           {"Text", QString::fromUtf8("ОК")},
           {"OnClick", "btOkClick"}}},
        {"im", "TRectangle", "",
         P{{"Align", "Client"},
           {"Width", 480},
           {"Height", 600},
           {"Fill.Color", "#FFFFFFFF"},
           {"Stroke.Kind", "None"},
           {"OnMouseDown", "imMouseDown"},
           {"OnMouseMove", "imMouseMove"},
           {"OnMouseUp", "imMouseUp"},
           {"OnMouseLeave", "imMouseLeave"}}},
        {"iHand", "TImage", "im", P{{"Align", "Client"}, {"HitTest", false}, {"WrapMode", "Fit"}}},
        {"Self", "", "", P{{"OnResize", "FrameResize"}}},
    };
}

// Boolean delivery options default to on.
bool OptionOn(const char* Name)
{
    return !AppLocalOptions() || AppLocalOptions()->GetOptionValue(QString::fromLatin1(Name), true);
}

} // namespace

TsignatureFramePanel::TsignatureFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("signatureFramePanel"));
    // The frame itself takes no pointer input; the drawing area does.
    SetHitTest(false);
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    im = Take<TRectangle>(c, QStringLiteral("im"));
    iHand = Take<TImage>(c, QStringLiteral("iHand"));
    lTop = Take<TLabel>(c, QStringLiteral("lTop"));
    btBack = Take<TButton>(c, QStringLiteral("btBack"));
    lpBottom = Take<TLayout>(c, QStringLiteral("lpBottom"));
    btClear = Take<TButton>(c, QStringLiteral("btClear"));
    btOk = Take<TButton>(c, QStringLiteral("btOk"));
    iHand->SetImage(HintPicture());
    im->OnPaint = [this](TObject* Sender, QPainter& Canvas, const QRectF& ARect) {
        imPaint(Sender, Canvas, ARect);
    };
}

QImage TsignatureFramePanel::HintPicture()
{
    static const QImage picture = [] {
        QImage image(HintSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer svg(QStringLiteral(":/images/sign-hint.svg"));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        return image;
    }();
    return picture;
}

void TsignatureFramePanel::SetSignType(qint64 Value)
{
    FSignType = Value;
    if (Value == CustomerSign)
        lTop->SetText(QString::fromUtf8("Подпись квитанции"));
    else if (Value == EmployeeSign)
        lTop->SetText(QString::fromUtf8("Подпись сотрудника"));
    else
        throw std::runtime_error("SetSignType не определен");
}

void TsignatureFramePanel::ClearSignature()
{
    Signatures().ClearPad();
    FInkValid = false;
    im->update();
    iHand->SetVisible(true);
}

QImage TsignatureFramePanel::DrawStrokes(const TArrayOfArrayOfTPointF& Strokes, const QSize& Size,
                                         qreal DevicePixelRatio)
{
    QImage image(Size * DevicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(DevicePixelRatio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Black, one unit wide: the canvas's own defaults.
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    for (const TArrayOfTPointF& stroke : Strokes)
        for (qsizetype i = 1; i < stroke.size(); ++i)
            p.drawLine(QPointF(stroke[i - 1].X, stroke[i - 1].Y),
                       QPointF(stroke[i].X, stroke[i].Y));
    return image;
}

void TsignatureFramePanel::RedrawInk()
{
    FInk = DrawStrokes(Signatures().Pad(), im->size(), im->devicePixelRatioF());
    FInkValid = true;
}

void TsignatureFramePanel::DrawSegment(const TPointF& From, const TPointF& To)
{
    if (!FInkValid || FInk.deviceIndependentSize().toSize() != im->size()) {
        // Drawn whole at the next paint.
        FInkValid = false;
        im->update();
        return;
    }
    {
        QPainter p(&FInk);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        p.drawLine(QPointF(From.X, From.Y), QPointF(To.X, To.Y));
    }
    const QRectF segment = QRectF(QPointF(From.X, From.Y), QPointF(To.X, To.Y)).normalized();
    im->update(segment.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void TsignatureFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    // An employee's signature in place of the one being drawn: the earlier
    // signature's boxes go with it.
    CloseModalFramesOf(this);
    SetSignType(ReadSignType(Param()));
    // Also when an employee's signature takes over the pad in place: it
    // leaves for the home screen, never for a customer's receipt.
    if (FSignType == SignType::Employee)
        setReturnTag(ScreenTag::Home);
    // What is drawn from now on belongs to the request on hand.
    Signatures().BeginPad();
    ClearSignature();
    // Every position the device reports belongs to the signature: Qt must
    // not merge queued moves while the pad is up.
    if (!FCompressedBefore)
        FCompressedBefore = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

void TsignatureFramePanel::OnHide()
{
    TuniFramePanel::OnHide();
    // Taken away by the back office: the pad's boxes must not stay over the
    // next screen.
    CloseModalFramesOf(this);
    if (FCompressedBefore)
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, *FCompressedBefore);
    FCompressedBefore.reset();
}

bool TsignatureFramePanel::BackButton()
{
    const TModalOriginScope origin(this);
    if (!iHand->Visible()) {
        ClearSignature();
        return true;
    }
    return TuniFramePanel::BackButton();
}

void TsignatureFramePanel::imMouseDown(QObject*, TMouseButton, TShiftState, float, float)
{
    iHand->SetVisible(false);
    Signatures().StartStroke();
}

void TsignatureFramePanel::imMouseMove(QObject* Sender, TShiftState, float X, float Y)
{
    if (!Signatures().Drawing())
        return;
    // The area keeps the pointer while a button is held, so moves past its
    // edge still arrive here: leaving ends the stroke at the edge.
    if (X < 0 || Y < 0 || X >= im->width() || Y >= im->height()) {
        imMouseLeave(Sender);
        return;
    }
    const TArrayOfTPointF& stroke = Signatures().AddPoint(TPointF{X, Y});
    if (stroke.size() > 1)
        DrawSegment(stroke[stroke.size() - 2], stroke.last());
}

void TsignatureFramePanel::imMouseUp(QObject*, TMouseButton, TShiftState, float, float)
{
    Signatures().EndStroke();
}

void TsignatureFramePanel::imMouseLeave(QObject*)
{
    Signatures().EndStroke();
}

void TsignatureFramePanel::imPaint(QObject*, QPainter& Canvas, const QRectF&)
{
    if (!FInkValid || FInk.deviceIndependentSize().toSize() != im->size())
        RedrawInk();
    Canvas.drawImage(QPointF(0, 0), FInk);
}

void TsignatureFramePanel::btClearClick(QObject*)
{
    ClearSignature();
}

void TsignatureFramePanel::btOkClick(QObject*)
{
    const TModalOriginScope origin(this);
    // Only strokes drawn for the request on hand go anywhere. A tap without
    // movement leaves an empty stroke, which counts.
    const TArrayOfArrayOfTPointF strokes = Signatures().PadForRequest();
    const quint64 drawnFor = Signatures().PadRequest();
    if (strokes.isEmpty()) {
        ShowMessage(QString::fromUtf8("Подпишите, пожалуйста, квитанцию!"));
        return;
    }
    bool sent = false;
    if (FSignType == CustomerSign) {
        if (IsDemoServer()) {
            sent = Signatures().SendCustomer(strokes, drawnFor, QString(), QString());
        } else if (OptionOn("Options_SendEmail") || OptionOn("Options_SendPhone")) {
            // The delivery screen sends it once the contacts are confirmed.
            ShowUniForm(ScreenTag::CorrectEmail, ScreenTag::Home, QVariant::fromValue(strokes));
            return;
        } else {
            sent = Signatures().SendCustomer(strokes, drawnFor, QString(), QString());
        }
    } else if (FSignType == EmployeeSign) {
        sent = Signatures().SendEmployee(strokes, drawnFor);
    }
    // A failed send keeps the pad as it is; the server link said why.
    if (sent)
        ShowUniForm(ScreenTag::Home, ScreenTag::None);
}

void TsignatureFramePanel::btBackClick(QObject*)
{
    const TModalOriginScope origin(this);
    if (returnTag() != ScreenTag::None)
        ShowUniForm(returnTag(), ScreenTag::None);
}

void TsignatureFramePanel::FrameResize(QObject*)
{
    btClear->SetWidth(Width() / 2);
}
