#pragma once

// The remote-function client module: prepares a call and executes it on its
// client connection.

#include "RtcCodec.h"
#include "RtcHttpClient.h"
#include "RtcValue.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Body format of the calls. Only the back office's own format is spoken.
enum TRtcDataFormat
{
    fmt_RTC,
    fmt_XMLRPC
};

class TRtcClientModule : public QObject
{
    Q_OBJECT
public:
    using TRtcNotifyEvent = std::function<void(TRtcConnection* Sender)>;

    explicit TRtcClientModule(QObject* owner = nullptr);

    TRtcHttpClient* Client() const { return FClient; }
    void SetClient(TRtcHttpClient* client) { FClient = client; }

    // Path of the server module; "/" is put in front when missing.
    QString ModuleFileName;
    TRtcCompressLevel Compression = cNone;
    TRtcDataFormat DataFormat = fmt_RTC;
    bool HyperThreading = false;
    // Runs on the executing thread before each request is sent; Sender is the
    // client, whose Request() may be changed (e.g. its Cookie).
    TRtcNotifyEvent OnBeginRequest;

    // Starts a new call of the function; returns its parameters to fill.
    TRtcRecord& Prepare(const QString& FunctionName);
    // Parameters of the prepared call.
    TRtcRecord& Param();
    const TRtcValue& Data() const { return FCall; }

    // Sends the prepared call and waits on the calling thread for its result
    // (an exception value is a result). timeoutMs <= 0 waits until the
    // connection ends. Throws ERtcExecuteError on anything but a readable
    // answer with status 200. The prepared call is consumed either way.
    TRtcValue Execute(int timeoutMs = 0);

private:
    QPointer<TRtcHttpClient> FClient;
    TRtcValue FCall;
};
