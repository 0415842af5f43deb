/*
 * Builds the receipt-delivery screen from a row table and fills it when it is shown. On show it
 * takes signature strokes from the screen parameter, loads the customer's e-mail and phone from
 * ClnDM, shows each channel only when its local option allows it, and pre-checks a channel whose
 * field is not blank. The send button checks that at least one channel is chosen and that each
 * chosen field is filled, then hands the strokes and contacts to Signatures(). The back key and
 * the cancel button skip the contacts. While the keyboard is up the whole screen may be shifted up
 * through lTop's top margin.
 */
#include "correctEmailFrame.h"

#include "ClientDM.h"
#include "FormBuilder.h"
#include "ModalFrame.h"
#include "Signatures.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "localOptionsUnit.h"
#include "sizeUnit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cmath>

namespace {

// Runs during static initialisation of this unit, so the panel is registered under its tag before
// any screen is requested; the bool only gives the lambda a place to run.
const bool Registered = [] {
    RegisterPanel<TcorrectEmailFramePanel>(TcorrectEmailFramePanel::PanelTag);
    return true;
}();

using P = QList<QPair<QString, QVariant>>;

// The form. The four parts of the panel stack from its top in child order.
QList<TComponentRow> FormRows()
{
    // Each edit fills its check box (Align Client), and the left margin of 56 leaves the box's own
    // mark uncovered; the three shared rows are merged with per-field extras below.
    const P editRow{{"Align", "Client"},
                    {"Margins.Left", 56},
                    {"Margins.Top", 2},
                    {"Margins.Bottom", 2},
                    {"StyleLookup", "eSimpleInputValue2"},
                    {"Font.Size", 22},
                    {"KillFocusByReturn", true}};
    const P checkRow{{"Align", "Top"},
                     {"Height", 80},
                     {"Margins.Left", 24},
                     {"Margins.Right", 24},
                     {"StyleLookup", "cbWhite1"},
                     {"WordWrap", true}};
    const P promptRow{{"Align", "Top"},
                      {"AutoSize", true},
                      {"Margins.Top", 32},
                      {"StyleLookup", "lLabel2"},
                      {"HorzAlign", "Center"}};
    // The edits are children of their check boxes, so hiding a box also hides its field; the four
    // rows under pBackGround must stay in this order for OnShow's repositioning.
    return {
        {"pBackGround", "TPanel", "", P{{"Align", "Client"}, {"Width", 480}, {"Height", 600}}},
        {"lDescription", "TLabel", "pBackGround", promptRow},
        {"chEmail", "TCheckBox", "pBackGround", checkRow},
        {"eEmail", "TEdit", "chEmail",
         editRow + P{{"KeyboardType", "EmailAddress"}, {"TextPrompt", "E-mail"}}},
        {"lPhDescription", "TLabel", "pBackGround", promptRow},
        {"chPhone", "TCheckBox", "pBackGround", checkRow},
        {"ePhone", "TEdit", "chPhone",
         editRow + P{{"KeyboardType", "PhonePad"}, {"TextPrompt", QString::fromUtf8("Телефон")}}},
        {"lTop", "TLabel", "",
         P{{"Align", "Top"},
           {"Height", 80},
           {"StyleLookup", "lTopLabel"},
           {"Text", QString::fromUtf8("Отправка квитанции")}}},
        {"lpBottom", "TLayout", "", P{{"Align", "Bottom"}, {"Height", 80}}},
        {"btCancel", "TButton", "lpBottom",
         P{{"Align", "Left"},
           {"Width", 240},
           {"Height", 80},
           {"StyleLookup", "btSimple"},
           {"FontColor", "#FFFFFFFF"},
           {"Text", QString::fromUtf8("ОТКАЗАТЬСЯ")},
           {"OnClick", "btCancelClick"}}},
        {"btSend", "TButton", "lpBottom",
         P{{"Align", "Client"},
           {"Height", 80},
           {"StyleLookup", "btSimpleColor"},
           {"FontColor", "#FFFFFFFF"},
           {"Text", QString::fromUtf8("ОТПРАВИТЬ")},
           {"OnClick", "btSendClick"}}},
        {"Self", "", "", P{{"OnResize", "FrameResize"}}},
    };
}

// An option counts as on when there are no local options at all; a missing option falls back to
// the default of true.
bool OptionOn(const char* Name)
{
    return !AppLocalOptions() || AppLocalOptions()->GetOptionValue(QString::fromLatin1(Name), true);
}

// The focus is in a text field (its editor or the field itself).
bool FocusInTextField()
{
    // Walks up from the focused widget through its parents, so an inner editor inside a TEdit or
    // TMemo counts as well; with no focused widget the loop does not run and the result is false.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<TEdit*>(w) || qobject_cast<TMemo*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QPlainTextEdit*>(w))
            return true;
    return false;
}

} // namespace

QString TrimContact(const QString& Text)
{
    qsizetype first = 0;
    qsizetype last = Text.size();
    // Trims every code point up to 0x20 (space and control characters) from both ends. For example
    // "\t a b \n" becomes "a b", and an all-blank text leaves first equal to last, which gives an
    // empty string.
    while (first < last && Text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && Text.at(last - 1).unicode() <= 0x20)
        --last;
    return Text.mid(first, last - first);
}

TcorrectEmailFramePanel::TcorrectEmailFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("correctEmailFramePanel"));
    // BuildForm maps each row name to the object it created; each field is then fetched by name as
    // its declared type.
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    pBackGround = Take<TPanel>(c, QStringLiteral("pBackGround"));
    lDescription = Take<TLabel>(c, QStringLiteral("lDescription"));
    chEmail = Take<TCheckBox>(c, QStringLiteral("chEmail"));
    eEmail = Take<TEdit>(c, QStringLiteral("eEmail"));
    lPhDescription = Take<TLabel>(c, QStringLiteral("lPhDescription"));
    chPhone = Take<TCheckBox>(c, QStringLiteral("chPhone"));
    ePhone = Take<TEdit>(c, QStringLiteral("ePhone"));
    lTop = Take<TLabel>(c, QStringLiteral("lTop"));
    lpBottom = Take<TLayout>(c, QStringLiteral("lpBottom"));
    btCancel = Take<TButton>(c, QStringLiteral("btCancel"));
    btSend = Take<TButton>(c, QStringLiteral("btSend"));

    // A CR character splits each description into two lines on the label.
    const QChar cr(0x0D);
    lDescription->SetText(QString::fromUtf8("Укажите email, на который необходимо") + cr +
                          QString::fromUtf8("отправить квитанцию"));
    lPhDescription->SetText(QString::fromUtf8("Укажите номер телефона, на который") + cr +
                            QString::fromUtf8(" необходимо отправить квитанцию"));
}

void TcorrectEmailFramePanel::ScaleFrame()
{
    // The base scales fonts first; only then can the edits realign and repaint with the new size.
    TuniFramePanel::ScaleFrame();
    // The edits' font size changed with the scale.
    for (TEdit* e : {eEmail, ePhone}) {
        e->Realign();
        e->update();
    }
}

void TcorrectEmailFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    // A stroke array is taken as it is, an empty one too: keeping an earlier
    // visit's strokes would send another customer's signature. The pad and
    // the view-only close hand strokes over on the request they belong to.
    const QVariant param = Param();
    // Only a parameter of the stroke-array type replaces the strokes, so a showing without one
    // keeps the strokes it already has. FSignFor records the request that was current on arrival,
    // for SendCustomer to compare.
    if (param.metaType() == QMetaType::fromType<TArrayOfArrayOfTPointF>()) {
        FSignArray = param.value<TArrayOfArrayOfTPointF>();
        FSignFor = Signatures().Request();
    }

    // With no data module both fields start empty, and so both channels start unchecked.
    eEmail->SetText(TrimContact(ClnDM ? ClnDM->ContrEmail() : QString()));
    ePhone->SetText(TrimContact(ClnDM ? ClnDM->ContrPhone() : QString()));

    const bool sendEmail = OptionOn("Options_SendEmail");
    const bool sendPhone = OptionOn("Options_SendPhone");
    lDescription->SetVisible(sendEmail);
    chEmail->SetVisible(sendEmail);
    lPhDescription->SetVisible(sendPhone);
    chPhone->SetVisible(sendPhone);

    // A hidden channel is never pre-checked, so btSendClick cannot send over a channel the options
    // turned off.
    chEmail->SetIsChecked(!TrimContact(eEmail->Text()).isEmpty() && chEmail->Visible());
    chPhone->SetIsChecked(!TrimContact(ePhone->Text()).isEmpty() && chPhone->Visible());

    // The four parts get y positions 1, 2, 3 and 4 in stacking order inside one update, which
    // keeps them in this order from the top after their visibility changed.
    pBackGround->BeginUpdate();
    const QList<TControl*> parts{lDescription, chEmail, lPhDescription, chPhone};
    for (int i = 0; i < parts.size(); ++i)
        parts[i]->SetPosition(QPointF(parts[i]->Position().x(), i + 1));
    pBackGround->EndUpdate();
}

void TcorrectEmailFramePanel::OnHide()
{
    TuniFramePanel::OnHide();
    // Taken away by the back office: the screen's boxes must not stay over
    // the next one.
    CloseModalFramesOf(this);
}

void TcorrectEmailFramePanel::SendSignatureWithContacts(const QString& email, const QString& phone)
{
    // Goes home only when SendCustomer reports success; otherwise the screen stays so the user can
    // try again.
    if (Signatures().SendCustomer(FSignArray, FSignFor, email, phone))
        ShowUniForm(ScreenTag::Home, ScreenTag::None);
}

void TcorrectEmailFramePanel::btSendClick(QObject*)
{
    // The scope ties any message box raised by this handler to this screen, so CloseModalFramesOf
    // in OnHide can remove it.
    const TModalOriginScope origin(this);
    if (!chEmail->IsChecked() && !chPhone->IsChecked()) {
        ShowMessage(QString::fromUtf8("Выберите способ отправки квитанции"));
        return;
    }
    QString email;
    QString phone;
    // An unchecked channel leaves its string empty, which tells the sender that channel is not
    // used; a checked one must be non-blank after trimming.
    if (chEmail->IsChecked()) {
        email = TrimContact(eEmail->Text());
        if (email.isEmpty()) {
            ShowMessage(
                QString::fromUtf8("Укажите почтовый адрес на который надо отправить квитанцию"));
            return;
        }
    }
    if (chPhone->IsChecked()) {
        phone = TrimContact(ePhone->Text());
        if (phone.isEmpty()) {
            ShowMessage(
                QString::fromUtf8("Укажите номер телефона на который надо отправить квитанцию"));
            return;
        }
    }
    SendSignatureWithContacts(email, phone);
}

void TcorrectEmailFramePanel::btCancelClick(QObject* Sender)
{
    const TModalOriginScope origin(this);
    btBackClickDefault(Sender);
}

bool TcorrectEmailFramePanel::BackButton()
{
    const TModalOriginScope origin(this);
    // On the demo server the back key only navigates back and sends nothing.
    if (IsDemoServer())
        return TuniFramePanel::BackButton();
    // The back key (backspace too) belongs to a text field being typed in:
    // it must not send the signature without the contact being entered.
    if (FocusInTextField())
        return false;
    // Returning true tells the caller the back key was handled here.
    SendSignatureWithContacts(QString(), QString());
    return true;
}

void TcorrectEmailFramePanel::StartShowKeyboard(const TRectF& keybordRect)
{
    TuniFramePanel::StartShowKeyboard(keybordRect);
    auto* form = qobject_cast<TControl*>(MainForm());
    if (!form)
        return;
    // Worked example: form height 800, top padding 0 and a keyboard 400 high give room 400. With
    // ScaleFactor 1 (80, the design height of lTop), eEmail at y 300 and 50 high, need is 430, so
    // d is -30 and lTop's top margin becomes -30. When d is zero or positive, the margin is left
    // unchanged.
    const float room = form->Height() - form->Padding().Top() - float(keybordRect.height());
    const float need =
        std::trunc(80 * ScaleFactor) + float(eEmail->Position().y()) + eEmail->Height();
    const float d = room - need;
    if (d < 0)
        lTop->Margins().SetTop(d);
}

void TcorrectEmailFramePanel::EndShowKeyboard()
{
    TuniFramePanel::EndShowKeyboard();
    // Puts the margin back to zero, undoing any shift StartShowKeyboard made.
    lTop->Margins().SetTop(0);
}

void TcorrectEmailFramePanel::FrameResize(QObject*)
{
    // Cancel takes the left half of the bar and the Client-aligned send button fills the rest.
    btCancel->SetWidth(Width() / 2);
}
