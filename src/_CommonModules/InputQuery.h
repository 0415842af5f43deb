#pragma once

// A one-line input box in the message box's look: a white card over the
// dimmed window with a caption, a prompt, a text field and "Отмена"/"OK".
// A touch kiosk has no desktop dialogs, so this is a modal frame in the
// window like the message box.

#include "ModalFrame.h"

class TEdit;

class TInputQueryFrame : public TModalFrame
{
    Q_OBJECT
public:
    TInputQueryFrame(QWidget* Form, bool AutoFree, int ZIndex);

    QString Caption;
    QString Prompt;
    // The text to start with; after the close, the text typed.
    QString Value;

    TEdit* Edit() const { return FEdit; }

protected:
    void ApplyStyles() override;
    TControl* CreateControl() override;
    void DoHide() override;

private:
    TEdit* FEdit = nullptr;
};

using TInputQueryResult = std::function<void(TModalResult Result, const QString& Value)>;

// Shows the box and returns at once; AResult gets the modal result (mrOk for
// "OK") and the text when it closes.
TInputQueryFrame* InputQuery(const QString& ACaption, const QString& APrompt,
                             const QString& ADefault, const TInputQueryResult& AResult);
