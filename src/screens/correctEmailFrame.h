#pragma once

// The receipt-delivery screen (ScreenTag::CorrectEmail): the customer confirms or corrects
// the e-mail address and phone number the receipt goes to, and the signature
// is sent with them; refusing sends it without contacts.

#include "ScreenContract.h"
#include "Struct.h"
#include "uniFrame.h"

class TButton;
class TCheckBox;
class TEdit;
class TLabel;
class TLayout;
class TPanel;

class TcorrectEmailFramePanel : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TcorrectEmailFramePanel(QWidget* AOwner);

    static constexpr int PanelTag = ScreenTag::CorrectEmail;

    TPanel* pBackGround = nullptr;
    TLabel* lDescription = nullptr;
    TCheckBox* chEmail = nullptr;
    TEdit* eEmail = nullptr;
    TLabel* lPhDescription = nullptr;
    TCheckBox* chPhone = nullptr;
    TEdit* ePhone = nullptr;
    TLabel* lTop = nullptr;
    TLayout* lpBottom = nullptr;
    TButton* btCancel = nullptr;
    TButton* btSend = nullptr;

    // The strokes that go out with the contacts.
    const TArrayOfArrayOfTPointF& SignArray() const { return FSignArray; }

    // Sends the strokes with the contacts (empty: that channel is not used)
    // and goes home once sent. Strokes handed over for a request no longer on
    // hand go as an empty signature.
    void SendSignatureWithContacts(const QString& email, const QString& phone);

    // Sends the signature without contacts; on the demo server it only goes
    // back.
    bool BackButton() override;
    // Moves the screen up when the keyboard would cover the e-mail field.
    void StartShowKeyboard(const TRectF& keybordRect) override;
    void EndShowKeyboard() override;

public Q_SLOTS:
    void btSendClick(QObject* Sender);
    void btCancelClick(QObject* Sender);
    void FrameResize(QObject* Sender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    void OnHide() override;
    void ScaleFrame() override;

private:
    TArrayOfArrayOfTPointF FSignArray;
    // The request FSignArray was handed over for.
    quint64 FSignFor = 0;
};

// Removes blanks and control characters (U+0000..U+0020) at both ends.
QString TrimContact(const QString& Text);
