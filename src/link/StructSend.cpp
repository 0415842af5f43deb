// The send helpers of unit Struct: Signatures() hands a signature over here.

#include "ClientDM.h"
#include "Struct.h"

bool DoSendSign(const TArrayOfArrayOfTPointF& points, const QString& email, const QString& phone)
{
    if (!ClnDM)
        return false;
    // Shares the caller's strokes; clearing the record's copy leaves them.
    TOrvelSign sign{points, email, phone};
    return ClnDM->SendOrvelSign(sign);
}

bool DoSendUserSign(const TArrayOfArrayOfTPointF& points)
{
    if (!ClnDM)
        return false;
    TOrvelSign sign{points, QString(), QString()};
    return ClnDM->SendUserSign(sign);
}
