#pragma once
// Builds a control tree from a transcribed component table: one row per
// component (name, class, parent, properties in order). Handler properties
// ("OnClick" = "btMenuClick") bind to the owner's slot of that name, as a form
// resource binds its event handlers by name.

#include "FmxControls.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <stdexcept>

class EFormBuildError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TComponentRow
{
    QString Name;
    QString Class;  // "TLabel"; empty: set properties of an existing object ("Self" = the owner)
    QString Parent; // empty: the owner
    QList<QPair<QString, QVariant>> Props;
};

// Creates the rows' objects under owner, in order (so each row's paint order is
// its place among its siblings) and returns them by name. Setting a font,
// colour or text-layout property takes it out of the control's styled settings,
// as the form designer does; "StyledSettings" given explicitly wins. Texts
// ("Text", "TextPrompt") pass through the translation hook.
// Handler slots take (QObject* Sender) for notify events, (QObject*, bool&) for
// OnCanFocus, (QObject*, TMouseButton, TShiftState, float, float) for
// OnMouseDown/Up, (QObject*, TShiftState, float, float) for OnMouseMove and
// (QObject*, const QPointF& Old, const QPointF& New) for a scroll box's
// OnViewportPositionChange.
// Throws EFormBuildError on an unknown class, parent, property or handler.
QHash<QString, QObject*> BuildForm(TControl* owner, const QList<TComponentRow>& rows);

template <class T> T* FindComponent(QObject* owner, const QString& name)
{
    return owner ? owner->findChild<T*>(name) : nullptr;
}
