// The send helpers of unit Struct: the screens hand a signature over here.

#include "ClientDM.h"
#include "Struct.h"

bool DoSendSign(const TArrayOfArrayOfTPointF& points, const QString& email, const QString& phone)
{
    if (!ClnDM)
        return false;
    // Shares the caller's strokes; clearing the record's copy leaves them.
    TOrvelSign sign{points, email, phone};
    if (!ClnDM->SendOrvelSign(sign))
        return false;
    // Signed: a view-only receipt shown after it may send them again.
    SignStrokesSent = true;
    return true;
}

bool DoSendUserSign(const TArrayOfArrayOfTPointF& points)
{
    if (!ClnDM)
        return false;
    TOrvelSign sign{points, QString(), QString()};
    if (!ClnDM->SendUserSign(sign))
        return false;
    // An employee's signature belongs to no receipt: a view-only receipt's
    // close must not send it as the customer's.
    ClearSignStrokes();
    return true;
}
