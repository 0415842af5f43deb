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

// The control BuildForm made under name, as a T. Throws EFormBuildError naming
// the control when the form has none of that name or it is of another class,
// so a typo fails the screen's construction instead of leaving a null member.
template <class T> T* Take(const QHash<QString, QObject*>& controls, const QString& name)
{
    QObject* object = controls.value(name);
    if (!object)
        throw EFormBuildError(QStringLiteral("form has no control %1").arg(name).toStdString());
    T* typed = qobject_cast<T*>(object);
    if (!typed)
        throw EFormBuildError(QStringLiteral("control %1 is a %2, not a %3")
                                  .arg(name, QLatin1String(object->metaObject()->className()),
                                       QLatin1String(T::staticMetaObject.className()))
                                  .toStdString());
    return typed;
}

template <class T> T* FindComponent(QObject* owner, const QString& name)
{
    return owner ? owner->findChild<T*>(name) : nullptr;
}
