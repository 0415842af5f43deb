/*
 * Keeps a process-wide pointer to the first TmainFormLink made, and MainFormLink() and ServerIP()
 * reach the main window's link side and its address book through it. The object is the single
 * owner of the book: CreateServerIP replaces it, and FreeServerIP and the destructor drop it.
 * TrySendAndConnec and ClearmainConnection act on the data module ClnDM and leave it alone when
 * ClnDM is null.
 */
#include "mainFormLink.h"

#include "ClientDM.h"
#include "ScreenContract.h"
#include "connectServer.h"
#include "linkGui.h"
#include "localOptionsUnit.h"

#include <QTimer>

namespace {
TmainFormLink* FMainFormLink = nullptr;
}

TmainFormLink* MainFormLink()
{
    return FMainFormLink;
}

TConnectServerIP* ServerIP()
{
    return FMainFormLink ? FMainFormLink->FServerIP.get() : nullptr;
}

TmainFormLink::TmainFormLink()
{
    // A second instance made while one is registered is never returned by MainFormLink().
    if (!FMainFormLink)
        FMainFormLink = this;
}

TmainFormLink::~TmainFormLink()
{
    FreeServerIP();
    // Only the registered instance clears the pointer, so destroying an unregistered one leaves it
    // in place.
    if (FMainFormLink == this)
        FMainFormLink = nullptr;
}

void TmainFormLink::CreateServerIP(TLocalOptions* ALocalOptions)
{
    // The old book is destroyed, and so saves, before the new one is built.
    FreeServerIP();
    FServerIP = std::make_unique<TConnectServerIP>(ALocalOptions);
}

void TmainFormLink::FreeServerIP()
{
    // The book's destructor saves; ServerIP() is null from here on.
    FServerIP.reset();
}

void TmainFormLink::TrySendAndConnec(const QString& ServerAddr, const QString& ServerPort,
                                     const QString& Cookie, bool needRefreshGUI)
{
    if (!ClnDM)
        return;
    ClnDM->RtcHttpClient->ServerAddr = ServerAddr;
    ClnDM->RtcHttpClient->ServerPort = ServerPort;
    ClnDM->Cookie = Cookie;
    ClnDM->SendOrvelConnectSign();
    if (needRefreshGUI)
        LinkShowUniForm(ScreenTag::Home, ScreenTag::None);
}

bool TmainFormLink::ClearmainConnection()
{
    // An empty TOptionsEdit: only the forgetting of the connection is saved.
    return ClearmainConnection(TOptionsEdit());
}

bool TmainFormLink::ClearmainConnection(const TOptionsEdit& AlsoSave)
{
    // The save comes before any disconnect, so a failed save leaves the link as it was. Without a
    // book there is nothing to save and the disconnect goes ahead.
    if (FServerIP && !FServerIP->ClearConnection(AlsoSave)) {
        LinkReportOptionsNotSaved(FServerIP->LocalOptions());
        return false;
    }
    // Without the data module there is nothing to disconnect, and the options part has already
    // succeeded.
    if (!ClnDM)
        return true;
    ClnDM->RtcHttpClient->ServerAddr.clear();
    ClnDM->RtcHttpClient->ServerPort.clear();
    ClnDM->DisconnectAll();
    ClnDM->tWSReconect->stop();
    // Every change of back office passes here (a removal, demonstration mode
    // entered or left, the way to the connection-code screen).
    ClnDM->BindingChanged();
    return true;
}
