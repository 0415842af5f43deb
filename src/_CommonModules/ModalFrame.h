#pragma once

#include "FmxStdCtrls.h"
#include "MessageManager.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class TModalFrame;

// True when an overlay (a modal frame or the busy overlay) has been shown;
// False when the last one has gone.
class TModalMessage : public TMessage<bool>
{
public:
    using TMessage<bool>::TMessage;
    ~TModalMessage() override;
};

using TModalFrameEvent = std::function<void(TModalFrame* Sender)>;

// A control tree laid over the main window while it waits for the user's
// answer. ShowModal returns at once; the answer arrives as the modal result
// through the close callback. Open frames are kept in one list ordered by
// FZIndex, the last one on top.
class TModalFrame : public QObject
{
    Q_OBJECT
public:
    // Form null: the main form at creation time. An AutoFree frame releases
    // itself once it has closed; any other frame belongs to its creator and
    // can be shown again.
    TModalFrame(QWidget* Form, bool AutoFree, int ZIndex);
    ~TModalFrame() override;

    virtual void ButtonClick(TObject* Sender);
    virtual void OverlayClick(TObject* Sender);
    virtual void Prepare();
    virtual void ShowModal();
    // Closes one timer tick later (at once while the application terminates).
    virtual void Close();
    // Closes at once, for a frame whose screen has been taken away: a tick
    // later it would show over the next screen.
    void CloseNow();

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);
    TModalFrameEvent OnClose;
    TModalFrameEvent OnCloseProc;

    TControl* Control() const { return FControl; }
    QWidget* Form() const { return FForm; }
    bool AutoFree() const { return FIntf; }
    // The frame is on the form and in the list of open frames.
    bool IsOpen() const;
    // The screen whose handler showed the frame (TModalOriginScope), or null.
    QObject* Origin() const { return FOrigin; }

    int FZIndex = 0;

protected:
    virtual void ApplyStyles() = 0;
    virtual TControl* CreateControl() = 0;
    virtual void DoShow();
    virtual void DoHide();

private:
    void DoCloseTimer(QTimer* Sender);
    void Release();

    bool FIntf = false; // the frame's hold on itself (AutoFree)
    bool FReleased = false;
    QPointer<QWidget> FForm;
    TModalResult FModalResult = 3;
    QPointer<TControl> FControl;
    QPointer<QObject> FOrigin;
};

// While one lives, frames shown belong to Origin (a screen), so that
// CloseModalFramesOf can close them when the screen is taken away. Scopes
// nest; the innermost one counts.
class TModalOriginScope
{
public:
    explicit TModalOriginScope(QObject* Origin);
    ~TModalOriginScope();
    TModalOriginScope(const TModalOriginScope&) = delete;
    TModalOriginScope& operator=(const TModalOriginScope&) = delete;

private:
    QPointer<QObject> FPrevious;
};

// Closes at once every open frame that Origin showed.
void CloseModalFramesOf(QObject* Origin);

// The open frames in ascending z-order (a copy).
QList<TModalFrame*> GetModalFrames();
bool HasModalFrames();
// Closes the topmost frame with result 3, unless FocusedControl takes text
// input (then the key belongs to it). True when a frame was closed.
bool CloseTopModal(QObject* FocusedControl);
void BringModalsToFront();
// The grey, window-covering overlay of a frame; a click on it closes the frame
// with result 2.
TControl* CreateOverlay(TModalFrame* Frame);

// True once the program has begun to quit: the event loop is ending or the
// application object is going away. Closes then run at once.
bool ApplicationTerminated();
void SetApplicationTerminated(bool Value);

class TText;

// The message box: a white card over the dimmed window with the text and one
// "OK" button, built from the style objects "MessageBoxStyle" and
// "MessageBoxTextStyle".
class TShowMessageSimple : public TModalFrame
{
    Q_OBJECT
public:
    TShowMessageSimple(QWidget* Form, bool AutoFree, int ZIndex);

    QString Msg() const { return FMsg; }
    void SetMsg(const QString& Value) { FMsg = Value; }
    bool VisButtons() const { return FVisButtons; }

protected:
    void ApplyStyles() override;
    TControl* CreateControl() override;
    // Height of the laid-out message; MessageTextHeight unless a test says otherwise.
    virtual float MeasureMessage(TText* TextControl, const QString& Text, float MaxWidth);

private:
    QString FMsg;
    bool FVisButtons = false;
};

// Shows Text in a message box and returns at once. A text already on screen
// (compared ignoring the case of Latin letters only) is not shown again; the
// callback then gets the open box at once.
void ShowMessage(const QString& Text, const TModalFrameEvent& OnCloseProc = {});

// Height of Text laid out in the control's font, wrap and alignment within
// MaxWidth.
float MessageTextHeight(TText* TextControl, const QString& Text, float MaxWidth);

// Equal when only the case of the letters a-z differs.
bool SameTextLatin(const QString& A, const QString& B);
