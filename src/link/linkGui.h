#pragma once

// What the server link needs of the screen framework: the screen switch, the
// active screen's tag, the message box, a screen updated in place and the
// busy overlay's keys. The link calls only these, so tests can put stand-ins
// in the framework's place.

#include <QString>
#include <QVariant>

#include <functional>

class TLocalOptions;

struct TLinkGuiHooks
{
    // ShowUniForm(tag, returnTag, param) of the frame manager.
    std::function<void(int tag, int returnTag, const QVariant& param)> ShowUniForm;
    // Tag of the frame manager's active screen, -1 when none.
    std::function<int()> ActiveTag;
    // The message box, no close callback.
    std::function<void(const QString& text)> ShowMessage;
    // A screen updated without a switch: the active one is shown again in
    // place (ShowPanelInPlace of the frame manager: Param := param and
    // OnShow(nil)); any other takes the parameter without being shown
    // (SetPanelParam), so it never hears an OnShow while it is hidden.
    std::function<void(int tag, const QVariant& param)> ShowPanelInPlace;
    // StopSystemWaitEx(key) of the busy overlay.
    std::function<void(int key)> StopSystemWaitEx;
};

// Installs the hooks; a hook left empty goes to the screen framework itself
// (frame manager, message box, busy overlay).
void SetLinkGuiHooks(const TLinkGuiHooks& hooks);
const TLinkGuiHooks& LinkGuiHooks();

// UI thread only.
void LinkShowUniForm(int tag, int returnTag, const QVariant& param = QVariant());
int LinkActiveTag();
// Without a main window to show the box on, the text goes to the log.
void LinkShowMessage(const QString& text);
void LinkShowPanelInPlace(int tag, const QVariant& param);
void LinkStopSystemWaitEx(int key);

// After a failed save of the options: logs it with the reason and shows the
// message box naming the file. UI thread only.
void LinkReportOptionsNotSaved(const TLocalOptions& options);

// A pairing answer the terminal works on although the options could not be
// saved: logs it, and with showBox also shows it, with the folder and the
// reason, and that the next save keeps it. UI thread only.
void LinkReportPairingNotSaved(const TLocalOptions& options, bool showBox);
