#pragma once

// The one owner of signature strokes. Strokes belong to the request they were
// drawn for (a customer's receipt or an employee's request, numbered by the
// link as the back office's commands arrive) and travel only with it; once a
// customer's signature went out, a view-only receipt's close may send it
// again, with the contacts of its receipt.

#include "Struct.h"

#include <QString>

// What the request on hand asks for.
enum class TSignRequest
{
    None,     // nothing: at start, or the receipt was withdrawn or refused
    Customer, // a receipt to sign
    Employee, // an employee's signature
    ViewOnly, // a receipt shown for viewing only
};

class TSignatures
{
public:
    // The link, as the back office's commands arrive (UI thread). Each starts
    // a new request, so strokes drawn before it no longer travel.
    void ReceiptToSign();
    void EmployeeRequest();
    void ViewOnlyReceipt();
    // The receipt was withdrawn or refused: nothing is on hand.
    void RequestEnded();
    // The terminal answers another back office (a pairing removed or made,
    // demonstration mode entered or left): nothing drawn or sent for the
    // previous one travels any more.
    void BindingChanged();

    quint64 Request() const { return FRequest; }
    TSignRequest RequestKind() const { return FKind; }

    // The pad: an empty signature for the request on hand.
    void BeginPad();
    void ClearPad();
    // A press starts a stroke, moves add to it, a release or leave ends it.
    void StartStroke();
    // Adds a point to the stroke being drawn; the stroke as it is now.
    const TArrayOfTPointF& AddPoint(const TPointF& Point);
    void EndStroke() { FDrawing = false; }
    bool Drawing() const { return FDrawing; }
    // The strokes on the pad, whatever they were drawn for.
    const TArrayOfArrayOfTPointF& Pad() const { return FPad; }
    // The request the pad's strokes were drawn for.
    quint64 PadRequest() const { return FPadRequest; }
    // The pad's strokes if they were drawn for the request on hand, else none.
    TArrayOfArrayOfTPointF PadForRequest() const;

    // Sends a customer's signature drawn for DrawnFor with the contacts
    // (command 1). True when the frame went out. A request no longer on hand
    // gets nothing, not even an empty signature (the back office would take
    // it as the answer to the one it now waits for): false, and home.
    [[nodiscard]] bool SendCustomer(const TArrayOfArrayOfTPointF& Strokes, quint64 DrawnFor,
                                    const QString& Email, const QString& Phone);
    // Sends an employee's signature drawn for DrawnFor (command 4), under the
    // same rule.
    [[nodiscard]] bool SendEmployee(const TArrayOfArrayOfTPointF& Strokes, quint64 DrawnFor);

    // The customer's signature last sent with its own receipt; empty once
    // another signature is asked for or the back office changes. The only
    // strokes a view-only close sends.
    const TArrayOfArrayOfTPointF& SentSignature() const { return FSent; }

private:
    void NewRequest(TSignRequest Kind);
    // False, after the log line and the home screen, for DrawnFor no longer on hand.
    bool OnHand(quint64 DrawnFor) const;

    quint64 FRequest = 0;
    TSignRequest FKind = TSignRequest::None;
    TArrayOfArrayOfTPointF FPad;
    quint64 FPadRequest = 0;
    bool FDrawing = false;
    TArrayOfArrayOfTPointF FSent;
};

// The process's signatures (UI thread).
TSignatures& Signatures();
