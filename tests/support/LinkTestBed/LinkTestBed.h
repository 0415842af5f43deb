#pragma once

// One data module and one main window's link side over a fresh options store
// in the working directory, with recorders in place of the screens.

#include "ClientDM.h"
#include "HandlerBoundary.h"
#include "OptionsTestBed.h"
#include "YandexMetrica.h"
#include "connectServer.h"
#include "linkGui.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "mainFormLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QVariant>

#include <memory>

struct TLinkTestBed
{
    struct TSwitch
    {
        int Tag;
        int ReturnTag;
        QVariant Param;
    };

    QStringList Messages;
    QList<QPair<int, QVariant>> PanelsInPlace;
    QList<TSwitch> Switches;
    QList<int> StoppedWaits;
    std::unique_ptr<TClnDM> Dm;
    std::unique_ptr<TmainFormLink> Form;

    TLinkTestBed()
    {
        SetHandlerErrorLog(AddLog);
        QFile::remove(OptionsFile());
        ResetAppLocalOptions(0);
        Dm = std::make_unique<TClnDM>();
        Form = std::make_unique<TmainFormLink>();
        Form->CreateServerIP(AppLocalOptions());
        TLinkGuiHooks hooks;
        hooks.ShowMessage = [this](const QString& text) { Messages << text; };
        hooks.ShowPanelInPlace = [this](int tag, const QVariant& param) {
            PanelsInPlace << qMakePair(tag, param);
        };
        hooks.ShowUniForm = [this](int tag, int returnTag, const QVariant& param) {
            Switches << TSwitch{tag, returnTag, param};
        };
        hooks.ActiveTag = [] { return 100; };
        hooks.StopSystemWaitEx = [this](int key) { StoppedWaits << key; };
        SetLinkGuiHooks(hooks);
        LogLines().Clear();
        YandexMetricaProbe::Start();
    }

    ~TLinkTestBed()
    {
        Stop();
        SetLinkGuiHooks({});
        YandexMetricaProbe::Stop();
        Form.reset();
        Dm.reset();
        FreeAppLocalOptions();
    }

    // Forgets the pairing, so the recovery has no candidate left, and lets
    // every call in flight end. False when the pairing could not be
    // forgotten or some call is still running.
    bool Stop()
    {
        if (!Form || !Dm)
            return true;
        const bool cleared = Form->ClearmainConnection();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (Dm->CallsInFlight() == 0)
                break;
        }
        QCoreApplication::processEvents();
        return cleared && Dm->CallsInFlight() == 0;
    }

    // Runs queued steps until no call is in flight and nothing is queued.
    bool Settle()
    {
        QDeadlineTimer deadline(20000);
        while (Dm->CallsInFlight() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return Dm->CallsInFlight() == 0;
    }

    TConnectServerIP& Book() { return *ServerIP(); }

    static QString OptionsFile() { return OptionsFileName; }
    static QString Option(const QString& name)
    {
        return AppLocalOptions()->GetOptionValue(name, QString());
    }
    static QByteArray SavedOptions() { return ReadOptionsFile(); }
    // What the program saves later (a camera choice, then the book at exit);
    // the file as it then stands, or "<not saved>".
    QByteArray SaveSomethingElse()
    {
        AppLocalOptions()->SetOptionValue(QStringLiteral("CameraFocus"), true);
        if (!AppLocalOptions()->Save() || !Book().SaveToLocalOptions())
            return QByteArrayLiteral("<not saved>");
        return SavedOptions();
    }

    // Log lines without their time stamps.
    static QStringList Log()
    {
        QStringList lines;
        for (const QString& line : LogLines().Snapshot())
            lines << line.section(QLatin1Char(' '), 2);
        return lines;
    }

    // A loopback port where nothing listens.
    static QString ClosedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        const QString port = QString::number(server.serverPort());
        server.close();
        return port;
    }
};
