#pragma once

// Factories of the network components the server link creates at run time.

#include "RtcClientModule.h"
#include "RtcDataRequest.h"
#include "RtcHttpClient.h"

#include <QObject>
#include <QString>

// A client owned by owner (none: the caller frees it) for the given address,
// connecting by itself and reconnecting on connection errors, failures and
// losses.
TRtcHttpClient* CreateRtcHttpClient(QObject* owner, const QString& serverAddr,
                                    const QString& serverPort);

// A module owned by owner, bound to client, compressing at the maximum level,
// with the XML-RPC data format (callers switch it to fmt_RTC).
TRtcClientModule* CreateRtcClientModule(QObject* owner, TRtcHttpClient* client,
                                        const QString& moduleFileName);

// A data request owned by owner, bound to client and to link (may be none).
TRtcDataRequest* CreateRtcDataRequest(QObject* owner, QObject* link, TRtcHttpClient* client);
