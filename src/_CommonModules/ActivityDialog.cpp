/*
 * Runs one busy overlay through a swappable factory. The static calls of TActivityDialog all go to
 * a single TCustomActivityDialog, kept in function-local state and created on the first show by
 * the factory in Class. TWinActivityDialog builds a grey rectangle that fills the main form and
 * holds a label styled by the "ProgressBar" resource. It keeps the rectangle by QPointer, so the
 * pointer goes null when a window frees it, and the next show builds a new one. A show sends a
 * modal-on message; a hide through the facade stamps the main form as a changed layer and sends
 * modal-off only when no modal frames are left.
 */
#include "ActivityDialog.h"

#include "Exceptions.h"
#include "ModalFrame.h"
#include "sizeUnit.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>

// Becomes true the first time any TMyRectangle is destroyed, and nothing here sets it back.
bool OverlayDestroyed = false;

namespace {

struct TDialogState
{
    // The factory used the first time ShowMessage needs an instance; SetActivityDialogClass
    // replaces it and drops the instance.
    TActivityDialogClass Class = &ActivityDialogClassOf<TWinActivityDialog>;
    std::unique_ptr<TCustomActivityDialog> Instance;
};

TDialogState& State()
{
    // A function-local static, so the state exists on first use whatever order statics are
    // initialised in.
    static TDialogState state;
    return state;
}

} // namespace

TMyRectangle::~TMyRectangle()
{
    OverlayDestroyed = true;
}

TWinActivityDialog::~TWinActivityDialog()
{
    // FControl is null when a window has already deleted the rectangle; then there is nothing to
    // hide or delete.
    if (FControl) {
        Hide();
        delete FControl.data();
    }
}

void TWinActivityDialog::ShowMessage(const QString& Msg)
{
    SetMessage(Msg);
    DoShow();
}

void TWinActivityDialog::SetMessage(const QString& Msg)
{
    FMessage = Msg;
    // Before the first show there is no control; the text waits in FMessage and CreateControl puts
    // it on the label.
    if (FControl && FControl->TagObject)
        FControl->TagObject->SetStylesData(QStringLiteral("Msg.Text"), Msg);
}

void TWinActivityDialog::DoShow()
{
    if (!FControl)
        FControl = CreateControl();
    // Hide takes the rectangle off its parent, so each show after a hide attaches it to the main
    // form again.
    if (!FControl->parentWidget())
        FControl->setParent(MainForm());
    // Sent on every show, including when the overlay is already up.
    TMessageManager::DefaultManager().SendMessage(nullptr, TModalMessage(true));
    // A parentless widget given a parent stays hidden until shown, whatever its flag says.
    if (!FControl->Visible() || FControl->isHidden()) {
        FControl->SetVisible(true);
        FControl->BringToFront();
    }
}

TMyRectangle* TWinActivityDialog::CreateControl()
{
    ScaleStyleResource(QStringLiteral("ProgressBar"));
    // Held by unique_ptr while it is built so an exception frees it; the caller gets it through
    // release at the end.
    auto rect = std::make_unique<TMyRectangle>();
    rect->BeginUpdate();
    TLabel* label = nullptr;
    // The catch balances BeginUpdate with EndUpdate before rethrowing, so the rectangle is not
    // destroyed with updates still held.
    try {
        rect->SetAlign(TAlignLayout::Contents);
        TStrokeBrush stroke = rect->Stroke();
        stroke.Kind = TBrushKind::None;
        rect->SetStroke(stroke);
        TMyRectangle* self = rect.get();
        // The card is centred again on each resize; the handler is stored on the rectangle it
        // points to, so it goes with it.
        rect->OnResize = [self](TObject*) { CenterContent(self); };

        // Parented to the rectangle, so the label is freed with it.
        label = new TLabel(rect.get());
        label->SetStyleLookup(QStringLiteral("ProgressBar"));
        label->SetStyledSettings(AllStyledSettings);
        label->SetAlign(TAlignLayout::VertCenter);
        label->SetText(FMessage);
        label->SetStylesData(QStringLiteral("Msg.Text"), FMessage);
        label->SetStylesData(QStringLiteral("Msg.Autosize"), true);

        label->SetStylesData(QStringLiteral("Animation.Enabled"), true);
        rect->SetFillColor(QColor(0x80, 0x80, 0x80, 0x80));
        // The height is truncated after scaling: a ScaleFactor of 1.5 gives 120, and 1.33 gives
        // 106.
        label->SetHeight(std::trunc(80 * ScaleFactor));
    } catch (...) {
        rect->EndUpdate();
        throw;
    }
    rect->EndUpdate();
    // TagObject is set only after EndUpdate, so resizes during construction find no label and
    // CenterContent returns at once; the explicit call below does the first centring.
    rect->TagObject = label;
    CenterContent(rect.get());
    return rect.release();
}

void TWinActivityDialog::CenterContent(TMyRectangle* Rect)
{
    if (!Rect || !Rect->TagObject)
        return;
    // The side margins cap the card at 480 * ScaleFactor and centre it: width 1000 at scale 1
    // gives 260 on each side, and an overlay narrower than 480 gives 0, so the label takes the
    // full width.
    float m = (Rect->Width() - std::trunc(480 * ScaleFactor)) / 2;
    if (m < 0)
        m = 0;
    Rect->TagObject->Margins().Set(m, 0, m, 0);
}

void TWinActivityDialog::Hide()
{
    if (!FControl)
        return;
    // Detaching removes it from the window but leaves it owned through FControl, so a later show
    // reuses it.
    FControl->setParent(nullptr);
    FControl->SetVisible(false);
}

void TWinActivityDialog::UpdateZOrder()
{
    if (IsShown())
        FControl->BringToFront();
}

bool TWinActivityDialog::IsShown() const
{
    // Both states are checked, because a widget given a new parent can keep Visible true while Qt
    // holds it hidden.
    return FControl && FControl->Visible() && !FControl->isHidden();
}

void TActivityDialog::ShowMessage(const QString& Msg)
{
    TDialogState& state = State();
    // The instance is made on the first show, or on the first show after SetActivityDialogClass
    // dropped it.
    if (!state.Instance) {
        // A null factory throws EAssertionFailed here instead of being called.
        ORVEL_ASSERT(state.Class != nullptr, QStringLiteral("Not assigned ActivityDialogClass"));
        state.Instance.reset(state.Class());
        // Free it while widgets may still be destroyed.
        static bool routineAdded = false;
        // The flag is static, so the post routine is added only once even when the instance is
        // dropped and made again.
        if (!routineAdded) {
            routineAdded = true;
            qAddPostRoutine([] { State().Instance.reset(); });
        }
    }
    state.Instance->ShowMessage(Msg);
}

void TActivityDialog::Hide()
{
    // With no instance, or one not shown, nothing happens: no layer stamp and no modal-off
    // message.
    if (!IsShown())
        return;
    State().Instance->Hide();
    // What it covered is under the finger again, as when a box closes: a tap
    // meant for the overlay must not act there.
    LayerChanged(MainForm());
    // Open modal frames keep the modal state on; only the last one to go switches it off.
    if (!HasModalFrames())
        TMessageManager::DefaultManager().SendMessage(nullptr, TModalMessage(false));
}

void TActivityDialog::UpdateZOrder()
{
    if (IsShown())
        State().Instance->UpdateZOrder();
}

bool TActivityDialog::IsShown()
{
    return State().Instance && State().Instance->IsShown();
}

void SetActivityDialogClass(TActivityDialogClass Value)
{
    TDialogState& state = State();
    // Setting the same factory keeps the current instance and its overlay.
    if (state.Class == Value)
        return;
    state.Class = Value;
    // Dropping the instance runs its destructor, which hides and deletes its overlay; the next
    // ShowMessage builds one from the new factory.
    state.Instance.reset();
}

TActivityDialogClass ActivityDialogClass()
{
    return State().Class;
}

TCustomActivityDialog* ActivityDialogInstance()
{
    return State().Instance.get();
}
