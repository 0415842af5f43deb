/*
 * Builds and configures the three network components of the server link, each parented to owner
 * when one is given. The HTTP client is made first, and a module and a data request are then bound
 * to it through SetClient.
 */
#include "RTCRunTime.h"

TRtcHttpClient* CreateRtcHttpClient(QObject* owner, const QString& serverAddr,
                                    const QString& serverPort)
{
    auto* client = new TRtcHttpClient(owner);
    client->ServerAddr = serverAddr;
    client->ServerPort = serverPort;
    client->AutoConnect = true;
    client->MultiThreaded = true;
    client->ReconnectOn.ConnectError = true;
    client->ReconnectOn.ConnectFail = true;
    client->ReconnectOn.ConnectLost = true;
    return client;
}

TRtcClientModule* CreateRtcClientModule(QObject* owner, TRtcHttpClient* client,
                                        const QString& moduleFileName)
{
    auto* module = new TRtcClientModule(owner);
    module->SetClient(client);
    module->Compression = cMax;
    // With fmt_XMLRPC left in place, TRtcClientModule::Execute throws before sending anything.
    module->DataFormat = fmt_XMLRPC;
    module->HyperThreading = true;
    module->ModuleFileName = moduleFileName;
    return module;
}

TRtcDataRequest* CreateRtcDataRequest(QObject* owner, QObject* link, TRtcHttpClient* client)
{
    auto* request = new TRtcDataRequest(owner);
    request->SetClient(client);
    request->SetLink(link);
    request->HyperThreading = true;
    return request;
}
