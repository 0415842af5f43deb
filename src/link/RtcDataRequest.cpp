/*
 * Passes the request to its client, unless that client is gone.
 */
#include "RtcDataRequest.h"

TRtcDataRequest::TRtcDataRequest(QObject* owner) : QObject(owner) {}

void TRtcDataRequest::Post()
{
    if (FClient)
        FClient->PostDataRequest(this);
}
