/*
 * Turns a table of component rows into live objects under an owner control. Each row either
 * creates an object of its class in its parent's child container or names an existing object, and
 * then sets its properties in row order. Properties starting with "On" are bound to owner slots,
 * found by name and exact parameter signature through Qt's meta-object system; the stored closures
 * later invoke those slots by method index behind the handler boundary. Font and text-layout
 * properties drop the matching styled settings unless the row gives StyledSettings itself. The
 * owner and every created control stay in an update block until all rows are processed, and the
 * blocks are ended on failure too.
 */
#include "FormBuilder.h"

#include "FmxStdCtrls.h"
#include "HandlerBoundary.h"

#include <QMetaMethod>

namespace {

// One parameter of a handler signature: its type and whether the handler
// writes it back (a non-const reference).
struct TParam
{
    // The type the event passes, compared with the slot's registered meta-type or, failing that,
    // with its normalised type name.
    QMetaType Type;
    bool ByRef = false;
};

// Builds the expected signature for error messages; for example, name "btOkClick" with a sender
// and a by-reference bool gives "btOkClick(QObject*, bool&)".
QString SignatureText(const QString& name, const QList<TParam>& params)
{
    QStringList types;
    for (const TParam& p : params)
        types << QString::fromLatin1(p.Type.name()) + (p.ByRef ? QStringLiteral("&") : QString());
    return QStringLiteral("%1(%2)").arg(name, types.join(QStringLiteral(", ")));
}

// Accepts a method only when its parameter count, reference-ness and types agree with params
// position by position; the return type is not checked.
bool Matches(const QMetaMethod& m, const QList<TParam>& params)
{
    if (m.parameterCount() != params.size())
        return false;
    const QList<QByteArray> names = m.parameterTypes();
    for (int i = 0; i < params.size(); ++i) {
        // Normalised names keep '&' only on references the callee may write.
        QByteArray name = names.at(i);
        // A reference must line up with a by-reference param and a value with a by-value one, so a
        // slot taking bool where bool& is expected is refused.
        const bool byRef = name.endsWith('&');
        if (byRef != params.at(i).ByRef)
            return false;
        if (byRef)
            name.chop(1);
        // For value parameters the registered meta-type decides; for a reference, or an
        // unregistered type, the comparison falls back to the type name, either looked up or
        // normalised.
        const QMetaType type = m.parameterMetaType(i);
        if (type.isValid() && !byRef) {
            if (type != params.at(i).Type)
                return false;
        } else if (QMetaType::fromName(name) != params.at(i).Type &&
                   name != QMetaObject::normalizedType(params.at(i).Type.name())) {
            return false;
        }
    }
    return true;
}

// The owner's handler slot called name with exactly the parameter types the
// event passes: the call goes through untyped argument addresses, so anything
// else would read the wrong memory.
int FindHandler(QObject* owner, const QString& name, const QList<TParam>& params,
                const QObject* target, const QString& event)
{
    // Walks every method the meta-object knows, inherited ones included, in method-index order,
    // and takes the first name-and-signature match.
    const QMetaObject* mo = owner->metaObject();
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (QString::fromLatin1(m.name()) == name && Matches(m, params))
            return m.methodIndex();
    }
    // No match throws, naming target.event, the owner's class and the expected signature, so a
    // misspelt or mistyped handler fails the build rather than an event.
    throw EFormBuildError(QStringLiteral("%1.%2: %3 has no handler %4")
                              .arg(target->objectName(), event,
                                   QString::fromLatin1(mo->className()),
                                   SignatureText(name, params))
                              .toStdString());
}

// Calls the slot directly with the given argument addresses, behind the
// handler boundary: Qt's event dispatch is the caller.
void Call(const QPointer<QObject>& owner, int index, const QByteArray& name,
          std::initializer_list<void*> args)
{
    // The owner may have been destroyed since binding; the QPointer then reads null and the event
    // is dropped.
    if (!owner)
        return;
    CallGuarded(name.constData(), [&] {
        // argv[0] is the return-value slot and stays null because handler results are ignored, so
        // arguments start at index 1; eight entries leave room for seven arguments, and the
        // largest event here passes five.
        void* argv[8] = {nullptr};
        int i = 1;
        for (void* a : args)
            argv[i++] = a;
        // Runs the slot synchronously on the owner without any signal connection; every address
        // must point at a value of exactly the matched type.
        QMetaObject::metacall(owner.data(), QMetaObject::InvokeMetaMethod, index, argv);
    });
}

TParam P(QMetaType type, bool byRef = false)
{
    return {type, byRef};
}

// The first parameter of every handler, the sender, is a QObject*.
const QMetaType SenderType = QMetaType::fromType<QObject*>();

// Resolves the slot once at bind time; the closure keeps only a weak owner pointer and the index,
// and passes the address of its own sender parameter.
TNotifyEvent NotifyHandler(QObject* owner, const QString& name, const QObject* target,
                           const QString& event)
{
    const int index = FindHandler(owner, name, {P(SenderType)}, target, event);
    QPointer<QObject> o(owner);
    // The handler name is kept as the label used when a handler's exception is reported.
    const QByteArray where = name.toUtf8();
    return [o, index, where](TObject* sender) { Call(o, index, where, {&sender}); };
}

// Returns false when the target has no such event, so the caller can report it; a missing or
// mistyped slot throws instead. Events with extra arguments are tried first, then plain notify
// events by target class.
bool BindHandler(QObject* target, QObject* owner, const QString& event, const QString& name)
{
    auto control = qobject_cast<TControl*>(target);
    QPointer<QObject> o(owner);
    const QByteArray where = name.toUtf8();
    const TParam button = P(QMetaType::fromType<TMouseButton>());
    const TParam shift = P(QMetaType::fromType<TShiftState>());
    const TParam coord = P(QMetaType::fromType<float>());
    if (event == QLatin1String("OnCanFocus") && control) {
        const int index = FindHandler(
            owner, name, {P(SenderType), P(QMetaType::fromType<bool>(), true)}, target, event);
        // The bool is passed by address, so a value the slot writes reaches the control's can.
        control->OnCanFocus = [o, index, where](TObject* sender, bool& can) {
            Call(o, index, where, {&sender, &can});
        };
        return true;
    }
    // Down and up share one signature and one closure; only the field that receives it differs.
    if ((event == QLatin1String("OnMouseDown") || event == QLatin1String("OnMouseUp")) && control) {
        const int index =
            FindHandler(owner, name, {P(SenderType), button, shift, coord, coord}, target, event);
        TMouseEvent h = [o, index, where](TObject* sender, TMouseButton b, TShiftState s, float x,
                                          float y) {
            Call(o, index, where, {&sender, &b, &s, &x, &y});
        };
        (event == QLatin1String("OnMouseDown") ? control->OnMouseDown : control->OnMouseUp) = h;
        return true;
    }
    if (event == QLatin1String("OnMouseMove") && control) {
        const int index =
            FindHandler(owner, name, {P(SenderType), shift, coord, coord}, target, event);
        control->OnMouseMove = [o, index, where](TObject* sender, TShiftState s, float x, float y) {
            Call(o, index, where, {&sender, &s, &x, &y});
        };
        return true;
    }
    // Tested on the scroll box class rather than the control cast; any other target gets false
    // here, before the notify lookup.
    if (event == QLatin1String("OnViewportPositionChange")) {
        auto box = qobject_cast<TVertScrollBox*>(target);
        if (!box)
            return false;
        const TParam point = P(QMetaType::fromType<QPointF>());
        const int index = FindHandler(owner, name, {P(SenderType), point, point}, target, event);
        box->OnViewportPositionChange = [o, index, where](TObject* sender, const QPointF& oldPos,
                                                          const QPointF& newPos) {
            // The call needs addresses of mutable objects while the handler receives const
            // references, so both points are copied first.
            QPointF a = oldPos, b = newPos;
            Call(o, index, where, {&sender, &a, &b});
        };
        return true;
    }
    // The remaining events all take only the sender; control-wide ones are tried first, then those
    // of specific classes.
    TNotifyEvent* slot = nullptr;
    if (control) {
        if (event == QLatin1String("OnClick"))
            slot = &control->OnClick;
        else if (event == QLatin1String("OnEnter"))
            slot = &control->OnEnter;
        else if (event == QLatin1String("OnExit"))
            slot = &control->OnExit;
        else if (event == QLatin1String("OnResize"))
            slot = &control->OnResize;
        else if (event == QLatin1String("OnMouseEnter"))
            slot = &control->OnMouseEnter;
        else if (event == QLatin1String("OnMouseLeave"))
            slot = &control->OnMouseLeave;
    }
    if (!slot) {
        // Only the first class that matches is tried, so OnChange on an edit never reaches the
        // check-box test.
        if (auto e = qobject_cast<TEdit*>(target)) {
            if (event == QLatin1String("OnChange"))
                slot = &e->OnChange;
            else if (event == QLatin1String("OnChangeTracking"))
                slot = &e->OnChangeTracking;
            else if (event == QLatin1String("OnKeyReturn"))
                slot = &e->OnKeyReturn;
        } else if (auto cb = qobject_cast<TCheckBox*>(target)) {
            if (event == QLatin1String("OnChange"))
                slot = &cb->OnChange;
        } else if (auto sw = qobject_cast<TSwitch*>(target)) {
            if (event == QLatin1String("OnSwitch"))
                slot = &sw->OnSwitch;
        } else if (auto tc = qobject_cast<TTabControl*>(target)) {
            if (event == QLatin1String("OnChange"))
                slot = &tc->OnChange;
        } else if (auto t = qobject_cast<TTimer*>(target)) {
            if (event == QLatin1String("OnTimer"))
                slot = &t->OnTimer;
        }
    }
    // An event name that no branch claimed means the target has no such event.
    if (!slot)
        return false;
    *slot = NotifyHandler(owner, name, target, event);
    return true;
}

// The styled setting a property takes over, if any.
TStyledSettings SettingOf(const QString& prop)
{
    // "Font.Size" and "TextSettings.Font.Size" map to the same setting; 13 is the length of the
    // "TextSettings." prefix.
    QString p = prop;
    if (p.startsWith(QLatin1String("TextSettings.")))
        p = p.mid(13);
    if (p == QLatin1String("Font.Family"))
        return TStyledSetting::Family;
    if (p == QLatin1String("Font.Size"))
        return TStyledSetting::Size;
    if (p == QLatin1String("Font.Style"))
        return TStyledSetting::Style;
    if (p == QLatin1String("FontColor"))
        return TStyledSetting::FontColor;
    if (p == QLatin1String("HorzAlign") || p == QLatin1String("VertAlign") ||
        p == QLatin1String("HorzTextAlign") || p == QLatin1String("VertTextAlign") ||
        p == QLatin1String("WordWrap") || p == QLatin1String("Trimming"))
        return TStyledSetting::Other;
    // Any other property leaves the styled settings as they are.
    return {};
}
} // namespace

// Returns only the objects created by rows, keyed by name; rows that address existing objects add
// no entry.
QHash<QString, QObject*> BuildForm(TControl* owner, const QList<TComponentRow>& rows)
{
    if (!owner)
        throw EFormBuildError("no owner for the form");
    QHash<QString, QObject*> made;
    // Nothing is arranged until every row is in: siblings of one alignment
    // then go in table order.
    QList<QPointer<TControl>> updating;
    // Ends the updates in reverse order of their start, so children finish before their parents
    // and the owner arranges last; controls destroyed meanwhile read null through their QPointer
    // and are skipped.
    auto endUpdates = [&updating] {
        for (auto it = updating.rbegin(); it != updating.rend(); ++it) {
            if (*it)
                (*it)->EndUpdate();
        }
    };
    owner->BeginUpdate();
    updating << owner;
    try {
        for (const TComponentRow& row : rows) {
            QObject* obj = nullptr;
            // A row without a class addresses the owner (as Self or by its object name) or an
            // object made by an earlier row; a row cannot refer forward.
            if (row.Class.isEmpty()) {
                obj = (row.Name == QLatin1String("Self") || row.Name == owner->objectName())
                          ? owner
                          : made.value(row.Name);
                if (!obj)
                    throw EFormBuildError(
                        QStringLiteral("unknown component %1").arg(row.Name).toStdString());
            } else {
                // A parent must come from an earlier row and be a control; an empty parent means
                // the owner.
                TControl* parent = owner;
                if (!row.Parent.isEmpty()) {
                    parent = qobject_cast<TControl*>(made.value(row.Parent));
                    if (!parent)
                        throw EFormBuildError(QStringLiteral("%1: unknown parent %2")
                                                  .arg(row.Name, row.Parent)
                                                  .toStdString());
                }
                // Children go into the parent's child container, in row order, which fixes their
                // paint order among siblings.
                obj = CreateFmxObject(row.Class, parent->ChildContainer());
                if (!obj)
                    throw EFormBuildError(QStringLiteral("%1: unknown class %2")
                                              .arg(row.Name, row.Class)
                                              .toStdString());
                obj->setObjectName(row.Name);
                // A repeated name replaces the earlier map entry, so later rows and the result see
                // the newer object.
                made.insert(row.Name, obj);
                if (auto c = qobject_cast<TControl*>(obj)) {
                    // Each new control stays in update until the whole table is in, so alignment
                    // sees all siblings at once.
                    c->BeginUpdate();
                    updating << c;
                }
            }
            // dropped collects the styled settings the row's properties override; explicitStyled
            // keeps a StyledSettings value for after the loop, so its place in the row does not
            // matter.
            TStyledSettings dropped;
            QVariant explicitStyled;
            for (const auto& [prop, value] : row.Props) {
                // Handler slots are looked up on the owner, whichever object the row addresses.
                if (prop.startsWith(QLatin1String("On"))) {
                    if (!BindHandler(obj, owner, prop, value.toString()))
                        throw EFormBuildError(
                            QStringLiteral("%1: no event %2").arg(row.Name, prop).toStdString());
                    continue;
                }
                if (prop == QLatin1String("StyledSettings")) {
                    explicitStyled = value;
                    continue;
                }
                QVariant v = value;
                // Only these two text properties are translated, before they are set.
                if (prop == QLatin1String("Text") || prop == QLatin1String("TextPrompt"))
                    v = Translate(value.toString());
                if (!SetFmxProperty(obj, prop, v))
                    throw EFormBuildError(
                        QStringLiteral("%1: bad property %2").arg(row.Name, prop).toStdString());
                // For example, a row setting Font.Size and FontColor leaves dropped = Size |
                // FontColor.
                dropped |= SettingOf(prop);
            }
            // Applied after all properties, so an explicit StyledSettings wins; otherwise only the
            // dropped bits are cleared, so with dropped = Size | FontColor the Family, Style and
            // Other bits keep their current state.
            if (auto tc = qobject_cast<TTextControl*>(obj)) {
                if (explicitStyled.isValid())
                    tc->SetPropertyValue(QStringLiteral("StyledSettings"), explicitStyled);
                else if (dropped)
                    tc->SetStyledSettings(tc->StyledSettings() & ~dropped);
            } else if (auto e = qobject_cast<TEdit*>(obj)) {
                if (explicitStyled.isValid())
                    e->SetPropertyValue(QStringLiteral("StyledSettings"), explicitStyled);
                else if (dropped)
                    e->SetStyledSettings(e->StyledSettings() & ~dropped);
            }
        }
    } catch (...) {
        // The update blocks are ended before the error propagates, so the owner is not left in
        // update.
        endUpdates();
        throw;
    }
    endUpdates();
    return made;
}
