/*
 * Routes each screen-framework call the server link makes through a hook table that can be
 * replaced. Each Link* function calls the installed hook when it is set, and otherwise calls the
 * framework's own routine. The table lives in one function-local static, so SetLinkGuiHooks swaps
 * all five hooks at once and every later call sees the new set. The two report functions build
 * their text from the options store, write it to the log, and may show it through LinkShowMessage.
 */
#include "linkGui.h"

#include "FmxControls.h"
#include "ModalFrame.h"
#include "guiUnit.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "uniFrame.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

TLinkGuiHooks& Hooks()
{
    // Built on first use, so hooks installed before any other call are not lost to static
    // initialisation order.
    static TLinkGuiHooks hooks;
    return hooks;
}

} // namespace

void SetLinkGuiHooks(const TLinkGuiHooks& hooks)
{
    // The whole struct is copied, so a member left empty here sends that call back to the
    // framework.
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
    else
        ShowUniForm(tag, returnTag, param);
}

int LinkActiveTag()
{
    if (Hooks().ActiveTag)
        return Hooks().ActiveTag();
    return FrameManager()->ActiveTag();
}

void LinkShowMessage(const QString& text)
{
    if (Hooks().ShowMessage) {
        Hooks().ShowMessage(text);
        return;
    }
    // With no main window the box has nothing to appear on, so the log keeps the text.
    if (!MainForm()) {
        AddLog(text);
        return;
    }
    try {
        ShowMessage(text);
    } catch (const std::exception& e) {
        // A failing message box costs only the box: the text is still logged, with the exception's
        // reason in parentheses.
        AddLog(text + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
}

void LinkShowPanelInPlace(int tag, const QVariant& param)
{
    if (Hooks().ShowPanelInPlace) {
        Hooks().ShowPanelInPlace(tag, param);
        return;
    }
    // Only the active screen is shown again; a hidden one just receives the parameter.
    if (FrameManager()->ActiveTag() == tag)
        ShowPanelInPlace(tag, param);
    else
        SetPanelParam(tag, param);
}

void LinkStopSystemWaitEx(int key)
{
    if (Hooks().StopSystemWaitEx)
        Hooks().StopSystemWaitEx(key);
    else
        StopSystemWaitEx(key);
}

void LinkReportOptionsNotSaved(const TLocalOptions& options)
{
    const QString text = options.SaveFailureText();
    // The log line gets the reason in parentheses when SaveError is not empty, while the box shows
    // the text alone.
    AddLog(options.SaveError().isEmpty()
               ? text
               : text + QStringLiteral(" (") + options.SaveError() + QLatin1Char(')'));
    LinkShowMessage(text);
}

void LinkReportPairingNotSaved(const TLocalOptions& options, bool showBox)
{
    const QFileInfo file(options.FileName());
    const QString text =
        QStringLiteral("Подключение к химчистке не сохранено: в папке «%1» не записан файл "
                       "настроек %2 (%3). Терминал работает; подключение сохранится при "
                       "следующей записи настроек.")
            .arg(QDir::toNativeSeparators(file.absolutePath()), file.fileName(),
                 options.SaveError());
    AddLog(text);
    // The log always gets the text; showBox decides only whether the user sees it too.
    if (showBox)
        LinkShowMessage(text);
}
