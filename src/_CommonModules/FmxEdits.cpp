/*
 * TEdit and TMemo are text-entry controls that each wrap a Qt editor child and pass focus on to
 * it. TEdit is styled: when its style is applied it looks up the "content", "font", "foreground"
 * and "selection" parts, keeps the editor laid over the content part, and merges the style's font
 * and colour into its own text settings as StyledSettings selects. The editor's signals become the
 * control's handlers: every text change calls OnChangeTracking, a finished edit that changed the
 * text calls OnChange, and Return calls OnKeyReturn. TMemo covers its whole area with a plain-text
 * editor, applies its text settings directly and ignores StyledSettings.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"
#include "FmxStyles.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

// ---------------------------------------------------------------------------
// TEdit

TEdit::TEdit(QWidget* parent) : TTextSettingsControl(parent)
{
    SetCanFocus(true);
    FEditor = new QLineEdit(this);
    FEditor->setFrame(false);
    FEditor->setAttribute(Qt::WA_MacShowFocusRect, false);
    FEditor->setAutoFillBackground(false);
    QPalette pal = FEditor->palette();
    // A transparent base lets whatever is drawn under the editor, such as the style's background,
    // show through it.
    pal.setColor(QPalette::Base, Qt::transparent);
    FEditor->setPalette(pal);
    // The editor, not the control, holds the keyboard focus, so its focus events are watched in
    // eventFilter to raise IsFocused, OnEnter and OnExit.
    FEditor->installEventFilter(this);
    // Focusing the control focuses the editor instead.
    setFocusProxy(FEditor);
    FSettings.Font.Size = 12;
    connect(FEditor, &QLineEdit::textChanged, this, [this] {
        if (OnChangeTracking)
            OnChangeTracking(this);
    });
    connect(FEditor, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes on Return and on focus loss without any edit, so the modified
        // flag limits OnChange to real user edits. Resetting the flag keeps a later
        // editingFinished from reporting the same edit again.
        if (FEditor->isModified()) {
            FEditor->setModified(false);
            if (OnChange)
                OnChange(this);
        }
    });
    connect(FEditor, &QLineEdit::returnPressed, this, [this] {
        // If OnKeyReturn destroys the control, self turns null and the focus step after it touches
        // no freed members.
        QPointer<TEdit> self(this);
        if (OnKeyReturn)
            OnKeyReturn(this);
        if (self && FKillFocusByReturn && FEditor->hasFocus())
            FEditor->clearFocus();
    });
    PlaceEditor();
    UpdateEditorLook();
}

QString TEdit::Text() const
{
    return FEditor->text();
}

void TEdit::SetText(const QString& v)
{
    // Setting the same text is a no-op and calls no handler.
    if (FEditor->text() == v)
        return;
    FEditor->setText(v);
    // The change is reported here, so the modified flag is cleared to keep editingFinished from
    // calling OnChange a second time. setText has already raised textChanged, so OnChangeTracking
    // fires too.
    FEditor->setModified(false);
    if (OnChange)
        OnChange(this);
}

void TEdit::SetTextPrompt(const QString& v)
{
    FTextPrompt = v;
    FEditor->setPlaceholderText(v);
}

bool TEdit::ReadOnly() const
{
    return FEditor->isReadOnly();
}

void TEdit::SetReadOnly(bool v)
{
    FEditor->setReadOnly(v);
}

int TEdit::MaxLength() const
{
    // A limit of 32767 or more reads as 0, meaning no limit: SetMaxLength(0) stores 32767 and
    // MaxLength() returns 0.
    return FEditor->maxLength() >= 32767 ? 0 : FEditor->maxLength();
}

void TEdit::SetMaxLength(int v)
{
    FEditor->setMaxLength(v <= 0 ? 32767 : v);
}

bool TEdit::Password() const
{
    return FEditor->echoMode() == QLineEdit::Password;
}

void TEdit::SetPassword(bool v)
{
    FEditor->setEchoMode(v ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SelectAll()
{
    FEditor->selectAll();
}

void TEdit::SetTextSettings(const TTextSettings& s)
{
    FSettings = s;
    UpdateEditorLook();
}

void TEdit::SetStyledSettings(TStyledSettings v)
{
    FStyledSettings = v;
    UpdateEditorLook();
}

// The parts are found before the base ApplyStyle pushes styles data into them. The editor is
// raised so the cloned style does not cover it, and it is placed last, once the content part
// exists.
void TEdit::ApplyStyle()
{
    FContent = qobject_cast<TControl*>(FindFmxChild(ResourceLink(), QStringLiteral("content")));
    FHasStyleFont = false;
    if (auto f = qobject_cast<TFontObject*>(FindFmxChild(ResourceLink(), QStringLiteral("font")))) {
        FStyleFont = f->Font;
        FHasStyleFont = true;
    }
    // Cleared first, so a style without a foreground part keeps no colour from the previous style.
    FStyleColor = QColor();
    if (auto b =
            qobject_cast<TBrushObject*>(FindFmxChild(ResourceLink(), QStringLiteral("foreground"))))
        FStyleColor = b->Color;
    if (auto sel = qobject_cast<TBrushObject*>(
            FindFmxChild(ResourceLink(), QStringLiteral("selection")))) {
        QPalette pal = FEditor->palette();
        pal.setColor(QPalette::Highlight, sel->Color);
        FEditor->setPalette(pal);
    }
    if (FContent) {
        QPointer<TEdit> self(this);
        // The style's own layout can move or resize the content part without this control
        // resizing, so the part's resize re-places the editor. The QPointer covers a style object
        // that outlives the edit.
        FContent->OnResize = [self](TObject*) {
            if (self)
                self->PlaceEditor();
        };
    }
    FEditor->raise();
    UpdateEditorLook();
    TStyledControl::ApplyStyle();
    PlaceEditor();
}

void TEdit::FreeStyle()
{
    // The part references are dropped before the base releases the cloned style.
    FContent = nullptr;
    FHasStyleFont = false;
    FStyleColor = QColor();
    TStyledControl::FreeStyle();
}

void TEdit::Resize()
{
    TStyledControl::Resize();
    PlaceEditor();
}

void TEdit::PlaceEditor()
{
    if (FContent) {
        // The content part's top-left is mapped into this control's coordinates. For example,
        // content at (8, 4) of size 184x32 puts the editor at (8, 4, 184, 32); with no style the
        // editor fills the control.
        const QPoint tl = FContent->mapTo(this, QPoint(0, 0));
        FEditor->setGeometry(QRect(tl, FContent->size()));
    } else {
        FEditor->setGeometry(0, 0, width(), height());
    }
}

void TEdit::UpdateEditorLook()
{
    // Each StyledSettings flag picks the style's value over the control's own. The font values
    // apply only when the style has a font part, and the colour only when it is valid.
    TTextSettings r = FSettings;
    if (FHasStyleFont) {
        if (FStyledSettings.testFlag(TStyledSetting::Family))
            r.Font.Family = FStyleFont.Family;
        if (FStyledSettings.testFlag(TStyledSetting::Size))
            r.Font.Size = FStyleFont.Size;
        if (FStyledSettings.testFlag(TStyledSetting::Style)) {
            r.Font.Bold = FStyleFont.Bold;
            r.Font.Italic = FStyleFont.Italic;
        }
    }
    if (FStyleColor.isValid() && FStyledSettings.testFlag(TStyledSetting::FontColor))
        r.FontColor = FStyleColor;
    FEditor->setFont(r.Font.ToQFont());
    QPalette pal = FEditor->palette();
    pal.setColor(QPalette::Text, r.FontColor);
    QColor prompt = r.FontColor;
    // The prompt uses the text colour at half its alpha, so opaque black gives a prompt at 0.5
    // alpha.
    prompt.setAlphaF(prompt.alphaF() * 0.5f);
    pal.setColor(QPalette::PlaceholderText, prompt);
    FEditor->setPalette(pal);
    // Any alignment other than Center or Trailing is left.
    Qt::Alignment a = r.HorzAlign == TTextAlign::Center     ? Qt::AlignHCenter
                      : r.HorzAlign == TTextAlign::Trailing ? Qt::AlignRight
                                                            : Qt::AlignLeft;
    FEditor->setAlignment(a | Qt::AlignVCenter);
}

void TEdit::focusInEvent(QFocusEvent* e)
{
    TStyledControl::focusInEvent(e);
}

bool TEdit::eventFilter(QObject* o, QEvent* e)
{
    if (o == FEditor) {
        if (e->type() == QEvent::FocusIn) {
            StateChanged(QStringLiteral("IsFocused"), true);
            if (OnEnter)
                OnEnter(this);
        } else if (e->type() == QEvent::FocusOut) {
            StateChanged(QStringLiteral("IsFocused"), false);
            if (OnExit)
                OnExit(this);
        }
    }
    // Every event still goes on to the base filter; none is consumed here.
    return TStyledControl::eventFilter(o, e);
}

bool TEdit::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "KeyboardType")) {
        const QString s = value.toString();
        // An unrecognised keyboard type clears the input hints.
        FEditor->setInputMethodHints(Is(s, "EmailAddress") ? Qt::ImhEmailCharactersOnly
                                     : Is(s, "PhonePad")   ? Qt::ImhDialableCharactersOnly
                                     : Is(s, "NumberPad")  ? Qt::ImhDigitsOnly
                                                           : Qt::ImhNone);
    } else if (Is(name, "StyledSettings")) {
        SetStyledSettings(StyledSettingsFromText(value.toString()));
    } else {
        return TTextSettingsControl::SetPropertyValue(name, value);
    }
    return true;
}

void TEdit::AssignFrom(const TControl& src)
{
    TStyledControl::AssignFrom(src);
    if (auto s = qobject_cast<const TEdit*>(&src)) {
        FSettings = s->FSettings;
        FStyledSettings = s->FStyledSettings;
        // The text goes straight to the editor, not through SetText, so cloning calls no OnChange,
        // though textChanged still reaches OnChangeTracking.
        FEditor->setText(s->Text());
        UpdateEditorLook();
    }
}

// ---------------------------------------------------------------------------
// TMemo

TMemo::TMemo(QWidget* parent) : TTextSettingsControl(parent)
{
    SetCanFocus(true);
    FEditor = new QPlainTextEdit(this);
    FEditor->setFrameShape(QFrame::NoFrame);
    setFocusProxy(FEditor);
    FSettings.Font.Size = 12;
    FSettings.WordWrap = true;
    // Pushes the default font, the wrapping and the colour into the new editor.
    SetTextSettings(FSettings);
    // The editor covers the whole control; Resize keeps it that way.
    FEditor->setGeometry(0, 0, width(), height());
}

QString TMemo::Text() const
{
    return FEditor->toPlainText();
}

void TMemo::SetText(const QString& v)
{
    FEditor->setPlainText(v);
}

QStringList TMemo::Lines() const
{
    // An empty memo has no lines, not one empty line (a cleared log is sent
    // as an empty file). A single empty line reads back as none as well.
    const QString text = Text();
    if (text.isEmpty())
        return {};
    // A trailing newline leaves a final empty entry: "a\n" gives ["a", ""].
    return text.split(QLatin1Char('\n'));
}

void TMemo::SetLines(const QStringList& lines)
{
    SetText(lines.join(QLatin1Char('\n')));
}

bool TMemo::ReadOnly() const
{
    return FEditor->isReadOnly();
}

void TMemo::SetReadOnly(bool v)
{
    FEditor->setReadOnly(v);
}

bool TMemo::WordWrap() const
{
    return FSettings.WordWrap;
}

void TMemo::SetWordWrap(bool v)
{
    TTextSettings s = FSettings;
    s.WordWrap = v;
    SetTextSettings(s);
}

void TMemo::SetTextSettings(const TTextSettings& s)
{
    FSettings = s;
    FEditor->setFont(s.Font.ToQFont());
    FEditor->setLineWrapMode(s.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    QPalette pal = FEditor->palette();
    pal.setColor(QPalette::Text, s.FontColor);
    FEditor->setPalette(pal);
}

void TMemo::Resize()
{
    TControl::Resize();
    FEditor->setGeometry(0, 0, width(), height());
}

bool TMemo::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "Lines")) {
        SetLines(value.toStringList());
        return true;
    }
    if (Is(name, "StyledSettings"))
        return true; // a memo keeps its own settings
    return TTextSettingsControl::SetPropertyValue(name, value);
}

void TMemo::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    if (auto s = qobject_cast<const TMemo*>(&src)) {
        SetTextSettings(s->FSettings);
        SetText(s->Text());
    }
}
