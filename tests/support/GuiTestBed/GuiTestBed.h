#pragma once

// What the GUI tests share: the program's main form, shown at the design size,
// a touch where the user would put a finger, and deliberate touches.

#include "FmxStdCtrls.h"
#include "FmxWebBrowser.h"
#include "HandlerBoundary.h"
#include "ModalFrame.h"
#include "guiUnit.h"
#include "main.h"

#include <QtTest>

#include <memory>

// The program's choice of how Qt Quick draws, made as the program makes it:
// before the test's application object exists.
inline const bool ProgramQuickBackendChosen = [] {
    UseSoftwareQuickByDefault();
    return true;
}();

// What is left of the ghost-tap guard over w passes on the guard's clock,
// at once, as if the user had looked at what came up before touching it.
inline void WaitOutTapGuard(const QWidget* w)
{
    AdvanceTapGuardClock(TapGuardLeft(w));
}

// A test's presses and back keys are deliberate: with the test beds, each one
// waits out the ghost-tap guard over its target before it is delivered (on the
// guard's clock, without sleeping), so a test may touch a screen the moment it
// is shown. A test of the guard itself holds a TTouchesInRealTime while it
// touches: its presses then meet the guard as a user's would.
class TDeliberateTouches : public QObject
{
public:
    static bool& On()
    {
        static bool on = true;
        return on;
    }
    // Once per process; the test beds call it.
    static void Install()
    {
        static TDeliberateTouches* filter = nullptr;
        if (!filter && qApp) {
            filter = new TDeliberateTouches;
            filter->setParent(qApp);
            qApp->installEventFilter(filter);
        }
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (!On() || !receiver->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            WaitOutTapGuard(static_cast<QWidget*>(receiver));
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            WaitOutTapGuard(FrontLayer());
            break;
        default:
            break;
        }
        return false;
    }
};

struct TTouchesInRealTime
{
    TTouchesInRealTime() { TDeliberateTouches::On() = false; }
    ~TTouchesInRealTime() { TDeliberateTouches::On() = true; }
    TTouchesInRealTime(const TTouchesInRealTime&) = delete;
    TTouchesInRealTime& operator=(const TTouchesInRealTime&) = delete;
};

// A new form of the design size, shown and made the program's main form.
template <class T = TForm> std::unique_ptr<T> ShowMainForm(int width = 480, int height = 760)
{
    TDeliberateTouches::Install();
    SetHandlerErrorLog(AddLog);
    auto form = std::make_unique<T>();
    form->SetSize(width, height);
    form->show();
    SetMainForm(form.get());
    return form;
}

// Unregisters and frees the main form made by ShowMainForm.
template <class T> void FreeMainForm(std::unique_ptr<T>& form)
{
    SetMainForm(nullptr);
    form.reset();
}

// Asks every open modal frame to close; they go one tick later.
inline void CloseModalFrames()
{
    for (TModalFrame* f : GetModalFrames())
        f->Close();
}

// A press and release where the user would touch: on the topmost child there.
inline void ClickAt(QWidget* form, QPoint pos)
{
    QWidget* target = form->childAt(pos);
    if (!target)
        target = form;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form, pos));
}
