#pragma once

// The program as the program block builds it: a data module and the main
// window, over an options file written by the test.

#include "ClientDM.h"
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "HandlerBoundary.h"
#include "ModalFrame.h"
#include "OptionsTestBed.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "mainForm.h"
#include "mainFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

struct THomeTestBed
{
    std::unique_ptr<TClnDM> Dm;
    std::unique_ptr<TmainForm> Form;

    // options: the members of "LocalOptions.json"; empty: no file.
    explicit THomeTestBed(const QJsonObject& options = {}, const QSize& size = QSize(480, 760))
    {
        QFile::remove(OptionsFile());
        if (!options.isEmpty()) {
            QFile f(OptionsFile());
            if (f.open(QIODevice::WriteOnly))
                f.write(QJsonDocument(options).toJson(QJsonDocument::Compact));
        }
        LogLines().Clear();
        SetHandlerErrorLog(AddLog);
        TDeliberateTouches::Install();
        Dm = std::make_unique<TClnDM>();
        Form = std::make_unique<TmainForm>();
        Form->resize(size);
    }

    ~THomeTestBed()
    {
        Stop();
        Form.reset();
        Dm.reset();
        FreeAppLocalOptions();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Shows the window and waits for the start-up.
    bool Start()
    {
        Form->show();
        return QTest::qWaitFor([this] { return Form->StartupDone(); }, 5000);
    }

    // Closes the message boxes, forgets the pairing and lets every call end.
    // False when the pairing could not be forgotten or a call still runs.
    bool Stop()
    {
        if (!Form || !Dm)
            return true;
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        (void)QTest::qWaitFor([] { return !HasModalFrames(); }, 2000);
        const bool cleared = Form->ClearmainConnection();
        QDeadlineTimer deadline(20000);
        while (Dm->CallsInFlight() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        return cleared && Dm->CallsInFlight() == 0;
    }

    static TmainFramePanel* Home()
    {
        return qobject_cast<TmainFramePanel*>(GetFramePanel(TmainFramePanel::PanelTag, false));
    }

    // The text of the topmost message box; empty when none is open.
    static QString TopMessage()
    {
        const QList<TModalFrame*> frames = GetModalFrames();
        for (auto it = frames.crbegin(); it != frames.crend(); ++it)
            if (auto box = qobject_cast<TShowMessageSimple*>(*it))
                return box->Msg();
        return QString();
    }

    static QString OptionsFile() { return OptionsFileName; }
    static QByteArray SavedOptions() { return ReadOptionsFile(); }

    // Log lines without their time stamps.
    static QStringList Log()
    {
        QStringList lines;
        for (const QString& line : LogLines().Snapshot())
            lines << line.section(QLatin1Char(' '), 2);
        return lines;
    }
    static int LogCount(const QString& prefix)
    {
        int n = 0;
        for (const QString& line : Log())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
};
