/*
 * Implements the button family on top of the styled text controls: a button that can latch down,
 * and checked controls. Every state change goes out through SendTrigger as "IsPressed" or
 * "IsChecked". ApplyStyle sends the current state again so that a freshly cloned style shows it.
 * TCheckedControl is a template instantiated here over TTextControl and TStyledControl, with
 * CheckedChanged raising each class's own event.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

// ---------------------------------------------------------------------------
// TButton

TButton::TButton(QWidget* parent) : TTextControl(parent)
{
    SetCanFocus(true);
    TTextSettings s = GetTextSettings();
    s.HorzAlign = TTextAlign::Center;
    SetTextSettings(s);
}

void TButton::SetIsDown(bool v)
{
    // An unchanged value returns early, so the style gets no repeated trigger.
    if (FIsDown == v)
        return;
    FIsDown = v;
    SendTrigger(QStringLiteral("IsPressed"), v);
}

void TButton::Click()
{
    // Only a button that stays pressed toggles; any other button leaves FIsDown alone and just
    // raises the click.
    if (FStaysPressed)
        SetIsDown(!FIsDown);
    TTextControl::Click();
}

void TButton::ApplyStyle()
{
    TTextControl::ApplyStyle();
    // A newly applied style starts unpressed, so the latched state is sent again.
    if (FIsDown)
        SendTrigger(QStringLiteral("IsPressed"), true);
}

bool TButton::SetPropertyValue(const QString& name, const QVariant& value)
{
    // Both names read and write the same latched state.
    if (Is(name, "IsPressed") || Is(name, "IsDown")) {
        SetIsDown(ToBool(value));
        return true;
    }
    return TTextControl::SetPropertyValue(name, value);
}

QVariant TButton::PropertyValue(const QString& name) const
{
    if (Is(name, "IsPressed") || Is(name, "IsDown"))
        return FIsDown;
    return TTextControl::PropertyValue(name);
}

void TButton::AssignFrom(const TControl& src)
{
    TTextControl::AssignFrom(src);
    // FIsDown is copied without a trigger; the copy's style shows it when ApplyStyle next runs.
    if (auto s = qobject_cast<const TButton*>(&src))
        FIsDown = s->FIsDown;
}

TSpeedButton::TSpeedButton(QWidget* parent) : TButton(parent) {}

TListBoxItem::TListBoxItem(QWidget* parent) : TTextControl(parent) {}

// ---------------------------------------------------------------------------
// TCheckedControl, TCheckBox, TSwitch

template <class TBase> void TCheckedControl<TBase>::SetIsChecked(bool v)
{
    // An unchanged value raises no trigger and no change event.
    if (FIsChecked == v)
        return;
    FIsChecked = v;
    this->SendTrigger(QStringLiteral("IsChecked"), v);
    // The event comes after the trigger, so handlers see the style already updated.
    CheckedChanged();
}

template <class TBase> void TCheckedControl<TBase>::Click()
{
    // The change event may free the control.
    QPointer<QObject> self(this);
    // The toggle runs before the base click, so OnClick handlers see the new state.
    SetIsChecked(!FIsChecked);
    if (self)
        TBase::Click();
}

template <class TBase> void TCheckedControl<TBase>::ApplyStyle()
{
    TBase::ApplyStyle();
    this->SendTrigger(QStringLiteral("IsChecked"), FIsChecked);
}

template <class TBase> void TCheckedControl<TBase>::AssignFrom(const TControl& src)
{
    TBase::AssignFrom(src);
    // dynamic_cast is used because a class template cannot carry its own Qt meta-object; only a
    // source of the same instantiation matches.
    if (auto s = dynamic_cast<const TCheckedControl*>(&src))
        FIsChecked = s->FIsChecked;
}

// Explicit instantiations, so the template members defined here exist for both bases.
template class TCheckedControl<TTextControl>;
template class TCheckedControl<TStyledControl>;

TCheckBox::TCheckBox(QWidget* parent) : TCheckedControl(parent)
{
    SetCanFocus(true);
}

void TCheckBox::CheckedChanged()
{
    if (OnChange)
        OnChange(this);
}

TSwitch::TSwitch(QWidget* parent) : TCheckedControl(parent)
{
    SetCanFocus(true);
}

void TSwitch::CheckedChanged()
{
    if (OnSwitch)
        OnSwitch(this);
}

TPanel::TPanel(QWidget* parent) : TStyledControl(parent) {}
