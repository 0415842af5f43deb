#include "linkGui.h"

#include "main.h"

namespace {

TLinkGuiHooks& Hooks()
{
    static TLinkGuiHooks hooks;
    return hooks;
}

} // namespace

void SetLinkGuiHooks(const TLinkGuiHooks& hooks)
{
    Hooks() = hooks;
}

const TLinkGuiHooks& LinkGuiHooks()
{
    return Hooks();
}

void LinkShowUniForm(int tag, int returnTag, const QVariant& param)
{
    if (Hooks().ShowUniForm)
        Hooks().ShowUniForm(tag, returnTag, param);
}

int LinkActiveTag()
{
    return Hooks().ActiveTag ? Hooks().ActiveTag() : -1;
}

void LinkShowMessage(const QString& text)
{
    if (Hooks().ShowMessage)
        Hooks().ShowMessage(text);
    else
        AddLog(text);
}

void LinkShowPanelInPlace(int tag, const QVariant& param)
{
    if (Hooks().ShowPanelInPlace)
        Hooks().ShowPanelInPlace(tag, param);
}

void LinkStopSystemWaitEx(int key)
{
    if (Hooks().StopSystemWaitEx)
        Hooks().StopSystemWaitEx(key);
}
