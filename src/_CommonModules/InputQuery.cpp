/*
 * Builds and runs the one-line input box as a modal frame. CreateControl clones the message box's
 * card and text styles into an overlay, adds a cancel button beside OK, caption and prompt texts
 * and an edit field. Both buttons go to the frame's button handling, and Return in the field sets
 * mrOk. DoHide copies the typed text into Value before the base class hides, and the close
 * callback set by InputQuery hands the result and Value to the caller.
 */
#include "InputQuery.h"

#include "Exceptions.h"
#include "FmxStyles.h"
#include "sizeUnit.h"

#include <memory>

namespace {

// Design units, scaled through ScaleValue where they are used.
constexpr float CardHeight = 260;
constexpr float EditHeight = 48;

} // namespace

TInputQueryFrame::TInputQueryFrame(QWidget* Form, bool AutoFree, int ZIndex)
    : TModalFrame(Form, AutoFree, ZIndex)
{}

void TInputQueryFrame::ApplyStyles()
{
    ScaleStyleResource(QStringLiteral("MessageBoxStyle"));
    ScaleStyleResource(QStringLiteral("MessageBoxTextStyle"));
}

TControl* TInputQueryFrame::CreateControl()
{
    // The styles are scaled first, so the clones below take the scaled sizes.
    ApplyStyles();
    TControl* cardStyle = FindGlobalStyleResource(QStringLiteral("MessageBoxStyle"));
    TControl* textStyle = FindGlobalStyleResource(QStringLiteral("MessageBoxTextStyle"));
    ORVEL_ASSERT(cardStyle && textStyle, QStringLiteral("Не найден стиль окна ввода"));

    // The unique_ptr owns the overlay until it is returned, so an assertion or throw while
    // building deletes it.
    std::unique_ptr<TControl> overlay(CreateOverlay(this));
    // Held in update while children are added; EndUpdate runs on both the normal and the throwing
    // exit.
    overlay->BeginUpdate();
    try {
        auto* card = qobject_cast<TControl*>(CloneFmxObject(cardStyle, overlay.get()));
        ORVEL_ASSERT(card, QStringLiteral("Не удалось создать окно ввода"));
        card->SetName(QStringLiteral("card"));
        card->SetAlign(TAlignLayout::Center);
        card->SetVisible(true);
        card->SetHeight(ScaleValue(CardHeight));

        auto* buttons = qobject_cast<TControl*>(FindFmxChild(card, QStringLiteral("buttons")));
        auto* ok = qobject_cast<TButton*>(FindFmxChild(card, QStringLiteral("btOk")));
        ORVEL_ASSERT(buttons && ok, QStringLiteral("Не найдены кнопки окна ввода"));
        // Cancel is a clone of OK in the same button row, left-aligned at half the card's width
        // and sent to the back of its siblings.
        auto* cancel = qobject_cast<TButton*>(CloneFmxObject(ok, buttons));
        cancel->SetName(QStringLiteral("btCancel"));
        cancel->SetText(QStringLiteral("Отмена"));
        cancel->SetModalResult(mrCancel);
        cancel->SetAlign(TAlignLayout::Left);
        cancel->SetWidth(card->Width() / 2);
        cancel->SendToBack();
        // The closures hold the frame weakly, so a click after the frame is gone does nothing.
        QPointer<TInputQueryFrame> self(this);
        for (TButton* b : {ok, cancel})
            b->OnClick = [self](TObject* Sender) {
                if (self)
                    self->ButtonClick(Sender);
            };

        auto* content =
            qobject_cast<TVertScrollBox*>(FindFmxChild(card, QStringLiteral("content")));
        ORVEL_ASSERT(content, QStringLiteral("Не найдена область окна ввода"));
        // Each text is a top-aligned clone of the text style in the scroll box's content, measured
        // at the content width minus its own side margins; content 400 wide with margins 16 and 16
        // measures at 368.
        auto addText = [&](const QString& text, const QString& name, bool bold) {
            auto* t = qobject_cast<TText*>(CloneFmxObject(textStyle, content->Content()));
            ORVEL_ASSERT(t, QStringLiteral("Не удалось создать текст окна ввода"));
            t->SetName(name);
            t->SetVisible(true);
            t->SetAlign(TAlignLayout::Top);
            TTextSettings s = t->GetTextSettings();
            // The bold variant uses the family name "Roboto Medium" from the style data.
            if (bold)
                s.Font.Family = QStringLiteral("Roboto Medium");
            t->SetTextSettings(s);
            t->SetText(text);
            const TBounds& m = t->Margins();
            t->SetHeight(MessageTextHeight(t, text, content->Width() - m.Left() - m.Right()));
            return t;
        };
        addText(Caption, QStringLiteral("caption"), true);
        addText(Prompt, QStringLiteral("prompt"), false);

        FEdit = new TEdit(content->Content());
        FEdit->SetName(QStringLiteral("edit"));
        FEdit->SetAlign(TAlignLayout::Top);
        FEdit->SetHeight(ScaleValue(EditHeight));
        FEdit->Margins().SetLeft(ScaleValue(16.0f));
        FEdit->Margins().SetRight(ScaleValue(16.0f));
        FEdit->Margins().SetTop(ScaleValue(8.0f));
        // The field speaks in the card's own type.
        TTextSettings font = FEdit->GetTextSettings();
        font.Font.Family = QStringLiteral("Roboto");
        font.Font.Size = ScaleValue(20.0f);
        font.FontColor = QColor::fromRgba(0xFF333333);
        FEdit->SetTextSettings(font);
        // Clearing these three bits stops the style from overriding the family, size and colour
        // just set.
        FEdit->SetStyledSettings(
            FEdit->StyledSettings() &
            ~(TStyledSetting::Family | TStyledSetting::Size | TStyledSetting::FontColor));
        FEdit->SetText(Value);
        FEdit->OnKeyReturn = [self](TObject*) {
            if (self)
                self->SetModalResult(mrOk);
        };
    } catch (...) {
        // The overlay leaves update before it is destroyed.
        overlay->EndUpdate();
        throw;
    }
    overlay->EndUpdate();
    return overlay.release();
}

void TInputQueryFrame::DoHide()
{
    // Value is read while the field still exists, so anyone reading Value after the close sees the
    // typed text.
    if (FEdit)
        Value = FEdit->Text();
    TModalFrame::DoHide();
}

TInputQueryFrame* InputQuery(const QString& ACaption, const QString& APrompt,
                             const QString& ADefault, const TInputQueryResult& AResult)
{
    // Created with AutoFree set and handed back to the caller while it is still shown.
    auto* box = new TInputQueryFrame(nullptr, true, 0);
    box->Caption = ACaption;
    box->Prompt = APrompt;
    box->Value = ADefault;
    // The callback keeps its own copy of AResult; an empty AResult is allowed and then the close
    // reports nothing.
    box->OnClose = [AResult](TModalFrame* Sender) {
        auto* frame = static_cast<TInputQueryFrame*>(Sender);
        if (AResult)
            AResult(frame->ModalResult(), frame->Value);
    };
    try {
        box->ShowModal();
    } catch (...) {
        // If showing throws, the box is deleted before the error propagates.
        delete box;
        throw;
    }
    // Edit() stays null until the control has been created, hence the check.
    if (box->Edit())
        box->Edit()->setFocus();
    return box;
}
