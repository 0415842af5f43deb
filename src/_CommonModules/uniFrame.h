#pragma once

#include "CommonIntf.h"
#include "FmxStdCtrls.h"

#include <QVariant>

// The base class of every screen. A screen builds its controls in its own
// constructor; AfterConstruction (run by Create) then translates, scales its
// styles and itself, and places it on its owner, which it fills.
class TuniFramePanel : public TFrame
{
    Q_OBJECT
public:
    explicit TuniFramePanel(QWidget* AOwner);
    ~TuniFramePanel() override;

    // Constructs a screen completely; a failure frees the half-built screen
    // and reaches the caller.
    template <class T> static T* Create(QWidget* AOwner)
    {
        T* panel = new T(AOwner);
        try {
            panel->AfterConstruction();
        } catch (...) {
            delete panel;
            throw;
        }
        return panel;
    }
    void AfterConstruction();

    int returnTag() const { return FreturnTag; }
    void setReturnTag(int Value) { FreturnTag = Value; }
    QVariant Param() const { return FParam; }
    void SetParam(const QVariant& Value) { FParam = Value; }
    // The screen's liveness token, made on first read; it reports dead once
    // the screen is destroyed.
    IAlivePtr Alive();
    bool ScrolAnim() const { return FScrolAnim; }
    bool VisKeybord() const { return FVisKeybord; }
    int TransSubscriptionID() const { return FTransSubscriptionID; }
    QWidget* Owner() const { return FOwner; }

    virtual void TranslateUnit();
    // Shows the return screen; refused while a text field has the focus.
    // True when it switched screens.
    virtual bool BackButton();
    virtual void StartShowKeyboard(const TRectF& keybordRect);
    virtual void EndShowKeyboard();

    void TrackScrollAnimation(TVertScrollBox* Box);

public Q_SLOTS:
    // Handlers that forms bind by name.
    void btBackClickDefault(TObject* Sender);
    void btMouseDownDefault(TObject* Sender, TMouseButton Button, TShiftState Shift, float X,
                            float Y);
    void btMouseEnterDefault(TObject* Sender);
    void btMouseMoveDefault(TObject* Sender, TShiftState Shift, float X, float Y);
    void sbPositionChangeDefault(TObject* Sender, const QPointF& OldViewportPosition,
                                 const QPointF& NewViewportPosition);

protected:
    // Called only by the frame manager, which counts every screen it shows
    // as a layer changed in front of the user (ShowUniForm, ShowPanelInPlace).
    friend class TFrameManager;
    // PrevFrame: the screen active before, null for the first one (and for a
    // screen shown again in place).
    virtual void OnShow(TuniFramePanel* PrevFrame);
    virtual void OnAfterShow();
    virtual void OnHide();
    // Param was set while the screen is not in front (SetPanelParam): the
    // screen takes on now what holds while it is hidden (the home screen's
    // paired look); its next showing brings a parameter of its own.
    // Base: nothing.
    virtual void ParamChanged();

    virtual void InitFrameStyles();
    virtual void ScaleFrame();

private:
    int FTransSubscriptionID = 0;
    int FreturnTag = -1;
    QVariant FParam;
    bool FScrolAnim = false;
    std::shared_ptr<TAlive> FAlive;
    bool FVisKeybord = false;
    QWidget* FOwner = nullptr;
};

// Translates a whole screen; unset unless a program assigns it.
extern void (*FrameTranslateProc)(TuniFramePanel* Frame);

void SetScrollBoxAnimation(TVertScrollBox* Box);

// Keyed busy messages: the overlay stays while any key is pending. Key 0
// shows the text without registering it.
void StartSystemWaitEx(const QString& Text, int Key = 0);
// Withdraws a key; from any thread (runs on the UI thread and waits for it).
void StopSystemWaitEx(int ID);
