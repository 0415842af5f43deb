/*
 * Holds the shared behaviour of every screen. AfterConstruction translates, styles and scales the
 * screen inside one update bracket. It then subscribes to language changes and only then puts the
 * screen on its owner. The destructor undoes the subscription and marks the liveness token dead.
 * The back action returns to the screen in FreturnTag unless a text field holds the focus. Keyed
 * wait messages live in a lazily made hash of key to text: the overlay shows a remaining message
 * and hides once none are left.
 */
#include "uniFrame.h"

#include "ActivityDialog.h"
#include "HandlerBoundary.h"
#include "Lang.h"
#include "MessageManager.h"
#include "ModalFrame.h"
#include "guiUnit.h"
#include "sizeUnit.h"

#include <QApplication>
#include <QHash>
#include <QThread>

void (*FrameTranslateProc)(TuniFramePanel* Frame) = nullptr;

// The frame starts without a parent; AfterConstruction attaches it to FOwner as its last step.
TuniFramePanel::TuniFramePanel(QWidget* AOwner) : TFrame(nullptr), FOwner(AOwner)
{
    FreturnTag = -1;
    SetName(QStringLiteral("uniFramePanel"));
    SetAlign(TAlignLayout::Client);
    SetSize(480, 760);
}

TuniFramePanel::~TuniFramePanel()
{
    TMessageManager::DefaultManager().Unsubscribe(FTransSubscriptionID);
    // Tasks still holding the token must not touch this screen any more.
    if (FAlive)
        FAlive->SetDead();
}

void TuniFramePanel::AfterConstruction()
{
    BeginUpdate();
    try {
        FParam = QVariant();
        TranslateUnit();
        InitFrameStyles();
        ScaleFrame();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();

    // The handler captures this, so the destructor's Unsubscribe must run before the screen is
    // gone.
    FTransSubscriptionID = TMessageManager::DefaultManager().SubscribeToMessage<TUpdateLangMessage>(
        [this](QObject*, const TUpdateLangMessage&) { TranslateUnit(); });

    if (FOwner)
        setParent(FOwner);
}

IAlivePtr TuniFramePanel::Alive()
{
    if (!FAlive)
        FAlive = std::make_shared<TAlive>();
    return FAlive;
}

void TuniFramePanel::InitFrameStyles()
{
    InitStyles(this);
}

void TuniFramePanel::ScaleFrame()
{
    ScaleControl(this, true);
}

void TuniFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    Q_UNUSED(PrevFrame);
}

void TuniFramePanel::OnAfterShow() {}

void TuniFramePanel::OnHide() {}

void TuniFramePanel::ParamChanged() {}

void TuniFramePanel::TranslateUnit()
{
    if (FrameTranslateProc)
        FrameTranslateProc(this);
}

namespace {

// The focus lies in a one-line or multi-line text field (or the editor inside one).
bool FocusInTextField()
{
    QWidget* form = MainForm();
    QWidget* focused = form ? form->focusWidget() : nullptr;
    if (!focused)
        focused = QApplication::focusWidget();
    // Walks up the parents, so an inner editor widget inside a TEdit or TMemo also counts.
    for (QWidget* w = focused; w; w = w->parentWidget()) {
        if (qobject_cast<TEdit*>(w) || qobject_cast<TMemo*>(w))
            return true;
    }
    return false;
}

} // namespace

bool TuniFramePanel::BackButton()
{
    if (FocusInTextField())
        return false;
    if (FreturnTag != -1) {
        // Switches to the screen whose tag was stored as the return tag.
        ShowUniForm(FreturnTag, -1, QVariant());
        return true;
    }
    return false;
}

void TuniFramePanel::StartShowKeyboard(const TRectF& keybordRect)
{
    Q_UNUSED(keybordRect);
    FVisKeybord = true;
}

void TuniFramePanel::EndShowKeyboard()
{
    FVisKeybord = false;
}

void TuniFramePanel::btBackClickDefault(TObject* Sender)
{
    // Take the focus away from any text field, so the back action is not refused.
    if (auto* control = qobject_cast<TControl*>(Sender)) {
        // Focus is lent to the sender even if it normally refuses it, and its CanFocus setting is
        // restored afterwards. This way FocusInTextField sees no text field and BackButton is not
        // refused.
        const bool canFocus = control->CanFocus();
        control->SetCanFocus(true);
        control->setFocus(Qt::OtherFocusReason);
        control->SetCanFocus(canFocus);
    }
    BackButton();
}

void TuniFramePanel::btMouseDownDefault(TObject*, TMouseButton, TShiftState, float, float) {}

void TuniFramePanel::btMouseEnterDefault(TObject*) {}

void TuniFramePanel::btMouseMoveDefault(TObject*, TShiftState, float, float) {}

void TuniFramePanel::sbPositionChangeDefault(TObject*, const QPointF&, const QPointF&) {}

void TuniFramePanel::TrackScrollAnimation(TVertScrollBox* Box)
{
    if (!Box)
        return;
    // A QPointer makes animation callbacks that arrive after the screen is destroyed do nothing.
    QPointer<TuniFramePanel> self(this);
    Box->AniCalculations().OnStart = [self](TObject*) {
        if (self)
            self->FScrolAnim = true;
    };
    Box->AniCalculations().OnStop = [self](TObject*) {
        if (self)
            self->FScrolAnim = false;
    };
}

void SetScrollBoxAnimation(TVertScrollBox* Box)
{
    if (!Box)
        return;
    Box->AniCalculations().SetAutoShowing(true);
    Box->AniCalculations().SetBoundsAnimation(true);
}

// --- keyed wait messages ---

namespace {

QHash<int, QString>*& WaitMessages()
{
    // Kept as a pointer so the Qt post routine can free it when the application ends. A later call
    // makes a fresh hash.
    static QHash<int, QString>* messages = nullptr;
    return messages;
}

QHash<int, QString>& EnsureWaitMessages()
{
    if (!WaitMessages()) {
        WaitMessages() = new QHash<int, QString>();
        qAddPostRoutine([] {
            delete WaitMessages();
            WaitMessages() = nullptr;
        });
    }
    return *WaitMessages();
}

void DoStopSystemWait(int ID)
{
    QHash<int, QString>& messages = EnsureWaitMessages();
    // ID 0 removes nothing and only refreshes what the overlay shows.
    if (ID != 0)
        messages.remove(ID);
    // QHash order is unspecified, so the message shown is not necessarily the latest one started.
    if (!messages.isEmpty())
        TActivityDialog::ShowMessage(messages.cbegin().value());
    else
        TActivityDialog::Hide();
}

} // namespace

void StartSystemWaitEx(const QString& Text, int Key)
{
    if (Text.isEmpty())
        return;
    // Key 0 text is shown but not stored, so any StopSystemWaitEx that leaves the hash empty hides
    // it.
    if (Key != 0)
        EnsureWaitMessages().insert(Key, Text);
    TActivityDialog::ShowMessage(Text);
}

void StopSystemWaitEx(int ID)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call from the UI thread itself would deadlock, so that thread calls
    // DoStopSystemWait directly.
    if (app && QThread::currentThread() != app->thread()) {
        // A quitting program may never run the hand-over; do not wait for it.
        if (ApplicationTerminated())
            return;
        QMetaObject::invokeMethod(
            app, [ID] { CallGuarded("StopSystemWaitEx", [ID] { DoStopSystemWait(ID); }); },
            Qt::BlockingQueuedConnection);
        return;
    }
    DoStopSystemWait(ID);
}
