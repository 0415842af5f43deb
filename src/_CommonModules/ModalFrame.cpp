#include "ModalFrame.h"

#include "Exceptions.h"
#include "FmxStyles.h"
#include "HandlerBoundary.h"
#include "sizeUnit.h"
#include "uniFrame.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

TModalMessage::~TModalMessage() = default;

namespace {

// Plain pointers: a frame leaves the list when it closes or is destroyed.
QList<TModalFrame*>& ModalFrames()
{
    static QList<TModalFrame*> frames;
    return frames;
}

// Read from worker threads too (StopSystemWaitEx).
std::atomic<bool> GTerminated{false};

// The screen whose handler is running (TModalOriginScope); UI thread only.
QPointer<QObject>& CurrentOrigin()
{
    static QPointer<QObject> origin;
    return origin;
}

void WatchApplicationQuit()
{
    static bool watching = false;
    if (watching || !QCoreApplication::instance())
        return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { GTerminated = true; });
}

void SendModalMessage(QObject* Sender, bool Value)
{
    TMessageManager::DefaultManager().SendMessage(Sender, TModalMessage(Value));
}

void Push(TModalFrame* Frame)
{
    auto& frames = ModalFrames();
    // Shown again while open: one entry, so a single close empties the list.
    frames.removeOne(Frame);
    frames.append(Frame);
    Frame->FZIndex += int(frames.size());
    std::sort(frames.begin(), frames.end(),
              [](const TModalFrame* a, const TModalFrame* b) { return a->FZIndex < b->FZIndex; });
    if (TControl* top = frames.last()->Control())
        top->BringToFront();
    SendModalMessage(Frame, true);
}

// True when the frame was in the list.
bool Pop(TModalFrame* Frame)
{
    if (!ModalFrames().removeOne(Frame))
        return false;
    if (!ModalFrames().isEmpty())
        BringModalsToFront();
    else
        SendModalMessage(nullptr, false);
    return true;
}

} // namespace

bool ApplicationTerminated()
{
    return GTerminated || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

void SetApplicationTerminated(bool Value)
{
    GTerminated = Value;
}

TModalFrame::TModalFrame(QWidget* Form, bool AutoFree, int ZIndex)
    : FZIndex(ZIndex), FIntf(AutoFree), FForm(Form ? Form : MainForm())
{
    WatchApplicationQuit();
}

TModalFrame::~TModalFrame()
{
    // A frame destroyed while open must not stay behind in the list.
    if (ModalFrames().contains(this)) {
        ModalFrames().removeOne(this);
        if (ModalFrames().isEmpty())
            SendModalMessage(nullptr, false);
    }
    delete FControl.data();
}

bool TModalFrame::IsOpen() const
{
    return ModalFrames().contains(const_cast<TModalFrame*>(this));
}

void TModalFrame::ButtonClick(TObject* Sender)
{
    auto* button = qobject_cast<TButton*>(Sender);
    if (!button || button->ModalResult() == mrNone)
        return;
    const TModalResult result = button->ModalResult();
    // A second click on the same button does nothing.
    button->SetModalResult(mrNone);
    SetModalResult(result);
}

void TModalFrame::OverlayClick(TObject* Sender)
{
    Q_UNUSED(Sender);
    SetModalResult(mrCancel);
}

void TModalFrame::Prepare()
{
    if (!FControl)
        FControl = CreateControl();
}

void TModalFrame::ShowModal()
{
    if (!FControl)
        Prepare();
    FOrigin = CurrentOrigin();
    // Made visible in DoShow: a layer changed, so a box just put up is not
    // closed by a tap meant for what lay under it.
    DoShow();
    Push(this);
}

void TModalFrame::DoShow()
{
    if (!FControl)
        return;
    FControl->setParent(FForm);
    FControl->SetVisible(true);
    FControl->BringToFront();
}

void TModalFrame::SetModalResult(TModalResult Value)
{
    FModalResult = Value;
    Close();
}

void TModalFrame::Close()
{
    if (FReleased)
        return;
    if (ApplicationTerminated()) {
        DoCloseTimer(nullptr);
        return;
    }
    // Each close has its own timer; they all go with the control.
    auto* timer = new QTimer(FControl ? static_cast<QObject*>(FControl.data()) : this);
    timer->setInterval(1);
    connect(timer, &QTimer::timeout, this,
            [this, timer] { CallGuarded("TModalFrame.Close", [&] { DoCloseTimer(timer); }); });
    timer->start();
}

void TModalFrame::CloseNow()
{
    if (!FReleased)
        DoCloseTimer(nullptr);
}

void TModalFrame::DoCloseTimer(QTimer* Sender)
{
    if (Sender) {
        Sender->stop();
        Sender->deleteLater();
    }
    // A later close timer of a frame that is already released.
    if (FReleased)
        return;
    // The creator of a kept frame may free it from its close callback.
    QPointer<TModalFrame> self(this);
    DoHide();
    if (self && FIntf)
        Release();
}

void TModalFrame::Release()
{
    FIntf = false;
    FReleased = true;
    // Not inside the tick of a timer that the frame's control owns.
    deleteLater();
}

void TModalFrame::DoHide()
{
    // Hide only an open frame, so a second close of a kept frame neither
    // calls the callback again nor repeats the last-overlay message.
    if (!FControl || !IsOpen())
        return;
    FControl->SetVisible(false);
    FControl->setParent(nullptr);
    Pop(this);
    // What the frame covered is under the finger again: the second tap on its
    // button must not act there.
    LayerChanged(FForm);
    if (OnClose)
        OnClose(this);
    else if (OnCloseProc)
        OnCloseProc(this);
}

QList<TModalFrame*> GetModalFrames()
{
    return ModalFrames();
}

TModalOriginScope::TModalOriginScope(QObject* Origin) : FPrevious(CurrentOrigin())
{
    CurrentOrigin() = Origin;
}

TModalOriginScope::~TModalOriginScope()
{
    CurrentOrigin() = FPrevious;
}

void CloseModalFramesOf(QObject* Origin)
{
    if (!Origin)
        return;
    QList<QPointer<TModalFrame>> frames;
    for (TModalFrame* frame : ModalFrames())
        if (frame->Origin() == Origin)
            frames << frame;
    // A close callback may open or close frames itself.
    for (const QPointer<TModalFrame>& frame : frames)
        if (frame && frame->IsOpen())
            frame->CloseNow();
}

bool HasModalFrames()
{
    return !ModalFrames().isEmpty();
}

bool CloseTopModal(QObject* FocusedControl)
{
    if (FocusedControl) {
        // A control that takes text input keeps the back key.
        const auto* widget = qobject_cast<const QWidget*>(FocusedControl);
        if (qobject_cast<TEdit*>(FocusedControl) || qobject_cast<TMemo*>(FocusedControl) ||
            (widget && widget->testAttribute(Qt::WA_InputMethodEnabled)))
            return false;
    }
    if (ModalFrames().isEmpty())
        return false;
    ModalFrames().last()->SetModalResult(3);
    return true;
}

void BringModalsToFront()
{
    for (TModalFrame* frame : GetModalFrames()) {
        if (TControl* control = frame->Control())
            control->BringToFront();
    }
}

TControl* CreateOverlay(TModalFrame* Frame)
{
    auto* overlay = new TRectangle();
    overlay->SetFillColor(QColor(0x80, 0x80, 0x80, 0x80));
    TStrokeBrush stroke = overlay->Stroke();
    stroke.Kind = TBrushKind::None;
    overlay->SetStroke(stroke);
    overlay->SetAlign(TAlignLayout::Contents);
    QPointer<TModalFrame> frame(Frame);
    overlay->OnClick = [frame](TObject* Sender) {
        if (frame)
            frame->OverlayClick(Sender);
    };
    return overlay;
}

// --- message box ---

bool SameTextLatin(const QString& A, const QString& B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A.at(i).unicode();
        char16_t b = B.at(i).unicode();
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

float MessageTextHeight(TText* TextControl, const QString& Text, float MaxWidth)
{
    if (!TextControl || Text.isEmpty())
        return 0;
    return float(MeasureFmxText(Text, TextControl->GetTextSettings(), MaxWidth).height());
}

TShowMessageSimple::TShowMessageSimple(QWidget* Form, bool AutoFree, int ZIndex)
    : TModalFrame(Form, AutoFree, ZIndex)
{
    FVisButtons = true;
}

void TShowMessageSimple::ApplyStyles()
{
    ScaleStyleResource(QStringLiteral("MessageBoxStyle"));
    ScaleStyleResource(QStringLiteral("MessageBoxTextStyle"));
}

float TShowMessageSimple::MeasureMessage(TText* TextControl, const QString& Text, float MaxWidth)
{
    return MessageTextHeight(TextControl, Text, MaxWidth);
}

TControl* TShowMessageSimple::CreateControl()
{
    ApplyStyles();
    TControl* cardStyle = FindGlobalStyleResource(QStringLiteral("MessageBoxStyle"));
    TControl* textStyle = FindGlobalStyleResource(QStringLiteral("MessageBoxTextStyle"));
    ORVEL_ASSERT(cardStyle && textStyle, QStringLiteral("Не найден стиль окна сообщения"));

    std::unique_ptr<TControl> overlay(CreateOverlay(this));
    overlay->BeginUpdate();
    try {
        auto* card = qobject_cast<TControl*>(CloneFmxObject(cardStyle, overlay.get()));
        ORVEL_ASSERT(card, QStringLiteral("Не удалось создать окно сообщения"));
        card->SetAlign(TAlignLayout::Center);
        card->SetVisible(true);

        if (FVisButtons) {
            if (auto* buttons =
                    qobject_cast<TControl*>(FindFmxChild(card, QStringLiteral("buttons")))) {
                QPointer<TShowMessageSimple> self(this);
                for (TControl* button : buttons->Controls()) {
                    button->OnClick = [self](TObject* Sender) {
                        if (self)
                            self->ButtonClick(Sender);
                    };
                }
            }
        }

        auto* content =
            qobject_cast<TVertScrollBox*>(FindFmxChild(card, QStringLiteral("content")));
        ORVEL_ASSERT(content, QStringLiteral("Не найдена область текста окна сообщения"));
        // A finger on the text scrolls it, as in the screens' scroll boxes.
        SetScrollBoxAnimation(content);
        auto* text = qobject_cast<TText*>(CloneFmxObject(textStyle, content->Content()));
        ORVEL_ASSERT(text, QStringLiteral("Не удалось создать текст окна сообщения"));
        text->SetVisible(true);
        text->SetText(FMsg);

        // Grow the card with the text, up to one more content height; beyond
        // that the text scrolls.
        card->Realign();
        const float C = content->Height();
        const float W = content->Width();
        const TBounds& m = text->Margins();
        const float th = MeasureMessage(text, FMsg, W - m.Left() - m.Right());
        const float H = m.Top() + th + m.Bottom();
        if (H >= 2 * C) {
            card->SetHeight(card->Height() + C);
            text->SetAlign(TAlignLayout::Top);
            text->SetHeight(H);
        } else if (H > C) {
            card->SetHeight(card->Height() + (H - C) + m.Top() + m.Bottom());
            text->SetAlign(TAlignLayout::Top);
            text->SetHeight(H);
        } else {
            text->SetAlign(TAlignLayout::Client);
        }
    } catch (...) {
        overlay->EndUpdate();
        throw;
    }
    overlay->EndUpdate();
    return overlay.release();
}

void ShowMessage(const QString& Text, const TModalFrameEvent& OnCloseProc)
{
    for (TModalFrame* frame : GetModalFrames()) {
        auto* box = qobject_cast<TShowMessageSimple*>(frame);
        if (box && SameTextLatin(box->Msg(), Text)) {
            if (OnCloseProc)
                OnCloseProc(box);
            return;
        }
    }
    auto* box = new TShowMessageSimple(nullptr, true, 0);
    box->SetMsg(Text);
    box->OnCloseProc = OnCloseProc;
    try {
        box->ShowModal();
    } catch (...) {
        delete box;
        throw;
    }
}
