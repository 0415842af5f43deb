// Page 2 of the settings screen: the in-memory log, newest line first, and
// its sending to support.

#include "optionsFrame.h"

#include "HandlerBoundary.h"
#include "InputBlock.h"
#include "ModalFrame.h"
#include "SupportLogSend.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "main.h"

#include <algorithm>

namespace {

const QString GlyphPaused = QString(QChar(0xE0CC));
const QString GlyphRunning = QString(QChar(0xE0D0));

} // namespace

void ToptionsFramePanel::UpdateLogTimerTimer(QObject*)
{
    memLog->SetLines({});
    QStringList lines = LogLines().WithLock([](const QStringList& list) { return list; });
    std::reverse(lines.begin(), lines.end());
    memLog->SetLines(lines);
}

void ToptionsFramePanel::btStopUpdateClick(QObject*)
{
    if (btStopUpdate->Tag() != 0) {
        UpdateLogTimer->SetEnabled(true);
        btStopUpdate->SetTag(0);
        btStopUpdate->SetText(GlyphRunning);
    } else {
        UpdateLogTimer->SetEnabled(false);
        btStopUpdate->SetTag(1);
        btStopUpdate->SetText(GlyphPaused);
    }
}

void ToptionsFramePanel::btCleanLogClick(QObject*)
{
    memLog->SetLines({});
    LogLines().Clear();
}

void ToptionsFramePanel::btSendLogClick(QObject*)
{
    if (FInputBlock)
        return;
    auto send = new TSupportLogSend(this);
    connect(send, &TSupportLogSend::Finished, this,
            [this, send](bool ok, const QString& errorText) {
                send->deleteLater();
                CallGuarded("ToptionsFramePanel::btSendLogClick",
                            [&] { LogSendFinished(ok, errorText); });
            });
    // Nothing on the window answers until the send has ended; it keeps
    // painting meanwhile.
    FInputBlock = std::make_unique<TInputBlock>();
    try {
        Q_EMIT LogSendStarting(send);
        // The connection is described as it is once the archive has gone: a
        // reconnect meanwhile is reported with its new address.
        send->Start(memLog->Lines(),
                    [] { return ServerIP() ? ServerIP()->ConnectionInfo() : QString(); });
    } catch (...) {
        FInputBlock.reset();
        send->deleteLater();
        throw;
    }
}

void ToptionsFramePanel::LogSendFinished(bool ok, const QString& errorText)
{
    FInputBlock.reset();
    if (!ok) {
        ShowMessage(errorText);
        return;
    }
    // A receipt may have taken the window meanwhile; it is not left for home.
    if (ActivePanel() == this)
        btBackClickDefault(btBack);
    ShowMessage(QString::fromUtf8("Логи успешно отправлены!"));
}
