#include "Signatures.h"

#include "ScreenContract.h"
#include "linkGui.h"
#include "main.h"

TSignatures& Signatures()
{
    static TSignatures signatures;
    return signatures;
}

void TSignatures::NewRequest(TSignRequest Kind)
{
    ++FRequest;
    FKind = Kind;
    // A stroke still being drawn ends with the request it was drawn for.
    FDrawing = false;
}

void TSignatures::ReceiptToSign()
{
    NewRequest(TSignRequest::Customer);
    // A new signature is asked for: the last one sent belongs to an earlier
    // receipt and goes with no view-only close from now on.
    FSent.clear();
}

void TSignatures::EmployeeRequest()
{
    NewRequest(TSignRequest::Employee);
    FSent.clear();
}

void TSignatures::ViewOnlyReceipt()
{
    // Keeps the sent signature: the back office shows the signed receipt and
    // lets the customer choose its delivery.
    NewRequest(TSignRequest::ViewOnly);
}

void TSignatures::RequestEnded()
{
    NewRequest(TSignRequest::None);
}

void TSignatures::BindingChanged()
{
    NewRequest(TSignRequest::None);
    FSent.clear();
}

void TSignatures::BeginPad()
{
    ClearPad();
    FPadRequest = FRequest;
}

void TSignatures::ClearPad()
{
    FDrawing = false;
    FPad.clear();
}

void TSignatures::StartStroke()
{
    FDrawing = true;
    FPad.append(TArrayOfTPointF());
}

const TArrayOfTPointF& TSignatures::AddPoint(const TPointF& Point)
{
    if (FPad.isEmpty())
        FPad.append(TArrayOfTPointF());
    FPad.last().append(Point);
    return FPad.last();
}

TArrayOfArrayOfTPointF TSignatures::PadForRequest() const
{
    return FPadRequest == FRequest ? FPad : TArrayOfArrayOfTPointF();
}

bool TSignatures::OnHand(quint64 DrawnFor) const
{
    if (DrawnFor == FRequest)
        return true;
    AddLog(QStringLiteral("Подпись не отправлена: запрос, для которого она сделана, уже завершён"));
    LinkShowUniForm(ScreenTag::Home, ScreenTag::None);
    return false;
}

bool TSignatures::SendCustomer(const TArrayOfArrayOfTPointF& Strokes, quint64 DrawnFor,
                               const QString& Email, const QString& Phone)
{
    if (!OnHand(DrawnFor))
        return false;
    if (!DoSendSign(Strokes, Email, Phone))
        return false;
    // Only a receipt's own signature may go again with a view-only close.
    if (FKind == TSignRequest::Customer)
        FSent = Strokes;
    return true;
}

bool TSignatures::SendEmployee(const TArrayOfArrayOfTPointF& Strokes, quint64 DrawnFor)
{
    return OnHand(DrawnFor) && DoSendUserSign(Strokes);
}
