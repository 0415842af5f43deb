/*
 * Builds the data module's network components on construction: a main HTTP client, the websocket
 * request on it and a module template whose request hook puts the cookie on each request.
 * CloneRunTimeRtcComponents copies the main client's address and time-outs and the template's
 * settings into a fresh client and module for one call. The first instance registers itself as
 * ClnDM and clears it when destroyed.
 */
#include "ClientDM.h"

#include <QTimer>

TClnDM* ClnDM = nullptr;

TClnDM::TClnDM(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("ClnDM"));
    if (!ClnDM)
        ClnDM = this;
    DataModuleCreate(this);
}

TClnDM::~TClnDM()
{
    if (ClnDM == this)
        ClnDM = nullptr;
}

void TClnDM::SetContrEmail(const QString& value)
{
    FContrEmail = value;
}

void TClnDM::SetReceiptSVG(const QString& value)
{
    FReceiptSVG = value;
}

void TClnDM::DataModuleCreate(QObject*)
{
    CreateRunTimeRtcComponents();
    tWSReconect = new QTimer(this);
    tWSReconect->setObjectName(QStringLiteral("tWSReconect"));
    tWSReconect->setInterval(1000);
    // Created switched off; nothing here starts it.
    tWSReconect->stop();
    BindWebSocketHandlers();
}

void TClnDM::CreateRunTimeRtcComponents()
{
    RtcHttpClient = CreateRtcHttpClient(this, QString(), QString());
    RtcHttpClient->TimeoutsOfAPI = TRtcTimeoutsOfAPI{1, 1, 1, 1, 1};
    RtcHttpClient->Timeout = TRtcTimeout{-1, -1, -1, -1, -1, -1, -1, -1};

    // The upgrade carries no cookie, so the request has no request hook. Its
    // three websocket events are bound in BindWebSocketHandlers.
    RtcDataRequest = CreateRtcDataRequest(this, nullptr, RtcHttpClient);

    OrvelClientModul = CreateRtcClientModule(this, RtcHttpClient, QStringLiteral("/$ORVEL"));
    OrvelClientModul->DataFormat = fmt_RTC;
    OrvelClientModul->OnBeginRequest = [this](TRtcConnection* Sender) { BeginRequest(Sender); };
}

void TClnDM::CloneRunTimeRtcComponents(TRtcHttpClient*& _RtcHttpClient,
                                       TRtcClientModule*& _OrvelClientModul)
{
    // Built from the values at the moment of cloning; a later change to the main client does not
    // reach a call already cloned.
    auto* client =
        CreateRtcHttpClient(nullptr, RtcHttpClient->ServerAddr, RtcHttpClient->ServerPort);
    client->TimeoutsOfAPI = RtcHttpClient->TimeoutsOfAPI;
    client->Timeout = RtcHttpClient->Timeout;

    auto* module = CreateRtcClientModule(client, client, OrvelClientModul->ModuleFileName);
    module->Compression = OrvelClientModul->Compression;
    module->DataFormat = OrvelClientModul->DataFormat;
    // The copied hook is the template's lambda, which captures this data module, so the clone's
    // requests go through this module's BeginRequest.
    module->OnBeginRequest = OrvelClientModul->OnBeginRequest;

    _RtcHttpClient = client;
    _OrvelClientModul = module;
}

void TClnDM::BeginRequest(TRtcConnection* Sender)
{
    // Value copies the cookie under its lock, since call threads run this hook while the UI thread
    // may write it; a null sender leaves nothing to stamp.
    if (Sender)
        Sender->Request().Cookie = Cookie.Value();
}
