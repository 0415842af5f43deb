#pragma once

#include "uniFrame.h"

#include <QObject>
#include <QVariant>

#include <map>
#include <memory>

// How a screen class is created: the class's "virtual constructor".
using TuniFramePanelClass = TuniFramePanel* (*)(QWidget* AOwner);
template <class T> TuniFramePanel* PanelClassOf(QWidget* AOwner)
{
    return TuniFramePanel::Create<T>(AOwner);
}

class TPanelRec
{
public:
    int Tag = -1;
    TuniFramePanelClass PanelClass = nullptr;
    // Owned by the main form, not by the record; null until created and
    // again once destroyed.
    TuniFramePanel* Panel = nullptr;
};

// The registry of screens by tag and the switch between them. Screens are
// created on first use with the main form as owner; switching away only hides.
// A screen is shown (OnShow) only from here, so every screen that comes up
// in front of the user counts as a layer changed (LayerChanged).
class TFrameManager : public QObject
{
    Q_OBJECT
public:
    void RegisterPanel(int Tag, TuniFramePanelClass PanelClass);
    TuniFramePanel* GetFramePanel(int tag, bool ForceCreate);
    TuniFramePanel* ShowUniForm(int panelTag, int returnTag, const QVariant& Param);
    // Shows the active screen again without a switch (a new receipt on the
    // receipt view, an employee's signature on the pad): Param := Param, then
    // OnShow(nullptr); the return tag stays. Only the active screen is shown
    // in place: for any other tag nothing happens and the result is null.
    // An exception from OnShow reaches the caller.
    TuniFramePanel* ShowPanelInPlace(int tag, const QVariant& Param);
    // A screen that is not in front takes a parameter without being shown
    // (the home screen's paired look): Param := Param, then ParamChanged();
    // its OnShow waits for its next showing. The screen (created if need be);
    // null for an unregistered tag and for the active screen, which is shown
    // in place instead. An exception from ParamChanged reaches the caller.
    TuniFramePanel* SetPanelParam(int tag, const QVariant& Param);
    TuniFramePanel* ActivePanel() const;
    int ActiveTag() const { return FActiveTag; }
    bool IsRegistered(int Tag) const { return Panels.count(Tag) != 0; }
    // Drops a tag's registration so that a test can register a stand-in in
    // place of the program's screen. Refused (false) once the screen exists.
    bool UnregisterPanel(int Tag);

    // A screen this manager created is being destroyed.
    void FreeNotification(QObject* AObject);

private:
    // The screen's new content is in front of the user, when it is the
    // active screen.
    void Presented(TuniFramePanel* Panel);

    std::map<int, std::unique_ptr<TPanelRec>> Panels;
    int FActiveTag = -1;
};

TFrameManager* FrameManager();

void RegisterPanel(int Tag, TuniFramePanelClass PanelClass);
template <class T> void RegisterPanel(int Tag)
{
    RegisterPanel(Tag, &PanelClassOf<T>);
}
// Registers T under Tag in place of whatever the program registered there
// (tests' stand-ins).
template <class T> void ReplacePanel(int Tag)
{
    FrameManager()->UnregisterPanel(Tag);
    RegisterPanel(Tag, &PanelClassOf<T>);
}
TuniFramePanel* GetFramePanel(int tag, bool ForceCreate);
TuniFramePanel* ShowUniForm(int panelTag, int returnTag, const QVariant& Param);
TuniFramePanel* ShowUniForm(int panelTag, int returnTag);
TuniFramePanel* ShowPanelInPlace(int tag, const QVariant& Param);
TuniFramePanel* SetPanelParam(int tag, const QVariant& Param);
TuniFramePanel* ActivePanel();
// What the user has in front of them: the topmost open modal frame's
// control, else the active screen; null when neither.
QWidget* FrontLayer();
