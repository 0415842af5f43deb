#pragma once

// A request posted on a client connection; here the websocket upgrade.

#include "RtcHttpClient.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TRtcDataRequest : public QObject
{
    Q_OBJECT
public:
    using TRtcNotifyEvent = std::function<void(TRtcConnection* Sender)>;

    explicit TRtcDataRequest(QObject* owner = nullptr);

    TRtcHttpClient* Client() const { return FClient; }
    void SetClient(TRtcHttpClient* client) { FClient = client; }
    QObject* Link() const { return FLink; }
    void SetLink(QObject* link) { FLink = link; }

    bool HyperThreading = false;

    // The request to send; URI and WSUpgrade select the websocket.
    TRtcRequest& Request() { return FRequest; }
    const TRtcRequest& Request() const { return FRequest; }

    // Hands the request to the client, which connects by itself. A websocket
    // request replaces one the client already carries. Returns at once.
    void Post();

    // Called on the client's thread with the client as Sender.
    TRtcNotifyEvent OnWSConnect;
    TRtcNotifyEvent OnWSDataReceived;
    TRtcNotifyEvent OnWSDisconnect;

private:
    QPointer<TRtcHttpClient> FClient;
    QPointer<QObject> FLink;
    TRtcRequest FRequest;
};
