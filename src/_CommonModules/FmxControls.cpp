/*
 * Holds the core of the control layer: the main-form pointer, a class registry that creates and
 * clones controls by class name, tolerant property conversion, a tap guard, and the TControl and
 * TStyledControl bases. TControl keeps float bounds beside the widget's integer geometry and lays
 * out children by TAlignLayout in DoRealign, with Realign batching passes under BeginUpdate and
 * EndUpdate. A write by name goes first to Qt properties declared from the given base class down,
 * then to a set of built-in names. The tap guard stamps an end time on each layer as it appears:
 * presses under it are swallowed until the time passes, and a release is no click if a layer over
 * the press changed in the meantime. TStyledControl clones a named style resource under itself and
 * drives it with StylesData entries and triggers.
 */
#include "FmxControls.h"

#include "FmxStdCtrls.h"
#include "FmxStyles.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Main form, class registry, by-name helpers

namespace {
QPointer<QWidget>& MainFormRef()
{
    // A QPointer, so MainForm returns null once the form has been destroyed.
    static QPointer<QWidget> form;
    return form;
}

QHash<QString, TFmxObjectFactory>& Factories()
{
    // Class name to factory; filled by RegisterFmxClass, and by RegisterStdControls on the first
    // CreateFmxObject.
    static QHash<QString, TFmxObjectFactory> f;
    return f;
}

// Kept on the layer itself, so it goes with it.
constexpr char TapGuardUntil[] = "_orvelTapGuardUntil";

// Milliseconds added by AdvanceTapGuardClock, which put the guard clock ahead of real time.
qint64 TapGuardSkipped = 0;

qint64 TapGuardNow()
{
    // Started on first use; all guard times count from that moment.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed() + TapGuardSkipped;
}

// When the guard over w and every layer it lies in ends; 0 when none was set.
// It moves only when one of those layers changes.
qint64 TapGuardEnd(const QWidget* w)
{
    qint64 end = 0;
    // Walks up from w through every ancestor and keeps the latest stamp: a parent stamped 5000
    // over a child stamped 4000 gives 5000, so a layer appearing over a window guards everything
    // in it.
    for (; w; w = w->parentWidget()) {
        const QVariant until = w->property(TapGuardUntil);
        if (until.isValid())
            end = std::max(end, until.toLongLong());
    }
    return end;
}
} // namespace

void LayerChanged(QWidget* Layer)
{
    // What came up holds back the taps that were meant for what was there.
    if (Layer)
        Layer->setProperty(TapGuardUntil, TapGuardNow() + TapGuardMs);
}

int TapGuardLeft(const QWidget* w)
{
    // Clamped at 0, so a guard that has passed or was never set gives 0.
    return int(std::max<qint64>(0, TapGuardEnd(w) - TapGuardNow()));
}

void AdvanceTapGuardClock(int Ms)
{
    // Zero or negative steps are ignored, so the guard clock only moves forward.
    if (Ms > 0)
        TapGuardSkipped += Ms;
}

QWidget* MainForm()
{
    return MainFormRef().data();
}

void SetMainForm(QWidget* form)
{
    MainFormRef() = form;
}

void RegisterFmxClass(const QString& className, TFmxObjectFactory factory)
{
    // Registering a name again replaces the earlier factory.
    Factories().insert(className, std::move(factory));
}

bool IsFmxClassRegistered(const QString& className)
{
    return Factories().contains(className);
}

QObject* CreateFmxObject(const QString& className, QWidget* parent)
{
    // The standard controls are registered once, on the first call.
    static const bool registered = (RegisterStdControls(), true);
    Q_UNUSED(registered);
    const auto it = Factories().constFind(className);
    // An unknown class name gives null.
    if (it == Factories().constEnd())
        return nullptr;
    return (*it)(parent);
}

bool SetFmxProperty(QObject* obj, const QString& name, const QVariant& value)
{
    if (auto c = qobject_cast<TControl*>(obj))
        return c->SetPropertyValue(name, value);
    if (auto n = qobject_cast<TFmxNonVisual*>(obj))
        return n->SetPropertyValue(name, value);
    // Any other object gets nothing written and false.
    return false;
}

QVariant GetFmxProperty(const QObject* obj, const QString& name)
{
    if (auto c = qobject_cast<const TControl*>(obj))
        return c->PropertyValue(name);
    if (auto n = qobject_cast<const TFmxNonVisual*>(obj))
        return n->PropertyValue(name);
    return {};
}

QObject* CloneFmxObject(const QObject* obj, QWidget* parent)
{
    if (!obj)
        return nullptr;
    // The copy is created from the source's Qt class name, so an unregistered class gives null and
    // its whole subtree is left out.
    QObject* copy = CreateFmxObject(QString::fromLatin1(obj->metaObject()->className()), parent);
    if (!copy)
        return nullptr;
    copy->setObjectName(obj->objectName());
    auto srcControl = qobject_cast<const TControl*>(obj);
    auto dstControl = qobject_cast<TControl*>(copy);
    if (srcControl && dstControl) {
        // Updates are held until every child is cloned, so the copy realigns once at the end.
        dstControl->BeginUpdate();
        dstControl->AssignFrom(*srcControl);
        // Children go into the copy's child container, which may differ from the copy itself.
        TControl* container = dstControl->ChildContainer();
        auto cloneChildren = [&](const QObject* from) {
            for (QObject* child : from->children()) {
                auto cc = qobject_cast<TControl*>(child);
                // Internal children are skipped; the copy builds its own.
                if (cc && cc->IsInternal())
                    continue;
                // Only controls and non-visual objects are cloned; other QObject children are left
                // behind.
                if (cc || qobject_cast<TFmxNonVisual*>(child))
                    CloneFmxObject(child, container);
            }
        };
        cloneChildren(obj);
        auto srcContainer = const_cast<TControl*>(srcControl)->ChildContainer();
        // Children kept in a separate container on the source are cloned too, into the copy's
        // container.
        if (srcContainer != srcControl)
            cloneChildren(srcContainer);
        dstControl->EndUpdate();
    } else if (auto srcNv = qobject_cast<const TFmxNonVisual*>(obj)) {
        if (auto dstNv = qobject_cast<TFmxNonVisual*>(copy))
            dstNv->AssignFrom(*srcNv);
    }
    return copy;
}

QObject* FindFmxChild(QObject* root, const QString& name)
{
    if (!root)
        return nullptr;
    // Direct children are checked before any grandchild; after that each child's subtree is
    // searched in turn, depth first, and the first match wins.
    for (QObject* child : root->children()) {
        if (child->objectName() == name)
            return child;
    }
    for (QObject* child : root->children()) {
        if (QObject* found = FindFmxChild(child, name))
            return found;
    }
    return nullptr;
}

namespace FmxProps {
float ToFloat(const QVariant& v, bool* ok)
{
    bool good = false;
    float f = 0;
    // Strings are trimmed and a comma is read as a decimal point, so " 1,5" gives 1.5.
    if (v.metaType().id() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        f = s.toFloat(&good);
    } else {
        f = v.toFloat(&good);
    }
    if (ok)
        *ok = good;
    // A value that does not parse gives 0.
    return good ? f : 0;
}

bool ToBool(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // Only "true" in any case, or "1", is true; "yes" and "2" are false.
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               s == QLatin1String("1");
    }
    return v.toBool();
}

namespace {
QList<float> Numbers(const QVariant& v)
{
    QList<float> out;
    // Each list element goes through ToFloat, so an unreadable element becomes 0 and the count is
    // kept.
    if (v.metaType().id() == QMetaType::QVariantList ||
        v.metaType().id() == QMetaType::QStringList) {
        for (const QVariant& x : v.toList())
            out << ToFloat(x);
        return out;
    }
    if (v.metaType().id() == QMetaType::QString) {
        QString s = v.toString();
        // Brackets are dropped and the text is split on commas, semicolons and whitespace, so "[1,
        // 2; 3 4]" gives 1, 2, 3, 4; here a comma always separates numbers.
        s.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        for (const QString& part :
             s.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts))
            out << ToFloat(part);
        return out;
    }
    bool ok = false;
    const float f = v.toFloat(&ok);
    if (ok)
        out << f;
    return out;
}
} // namespace

bool ToBounds(const QVariant& v, float& l, float& t, float& r, float& b)
{
    const QList<float> n = Numbers(v);
    // One number fills all four sides ("5" gives 5, 5, 5, 5); any count other than 1 or 4 fails
    // and leaves the outputs untouched.
    if (n.size() == 1) {
        l = t = r = b = n[0];
        return true;
    }
    if (n.size() != 4)
        return false;
    l = n[0];
    t = n[1];
    r = n[2];
    b = n[3];
    return true;
}

bool ToSize(const QVariant& v, QSizeF& out)
{
    if (v.metaType().id() == QMetaType::QSizeF || v.metaType().id() == QMetaType::QSize) {
        out = v.toSizeF();
        return true;
    }
    const QList<float> n = Numbers(v);
    if (n.size() != 2)
        return false;
    out = QSizeF(n[0], n[1]);
    return true;
}

bool ToRect(const QVariant& v, QRectF& out)
{
    if (v.metaType().id() == QMetaType::QRectF || v.metaType().id() == QMetaType::QRect) {
        out = v.toRectF();
        return true;
    }
    const QList<float> n = Numbers(v);
    if (n.size() != 4)
        return false;
    // Four numbers are read as x, y, width, height.
    out = QRectF(n[0], n[1], n[2], n[3]);
    return true;
}

QColor ToColor(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QColor)
        return v.value<QColor>();
    if (v.metaType().id() == QMetaType::UInt || v.metaType().id() == QMetaType::LongLong ||
        v.metaType().id() == QMetaType::ULongLong)
        return QColor::fromRgba(QRgb(v.toULongLong()));
    // Anything else goes through ColorFromText on its string form.
    return ColorFromText(v.toString());
}

namespace {
using TConverter = QVariant (*)(const QVariant& v, bool& ok);

// Converters of the enumerations set by name, keyed by their meta type.
const QHash<int, TConverter>& EnumConverters()
{
    // Built once on first use and shared afterwards.
    static const QHash<int, TConverter> table = {
        {QMetaType::fromType<TAlignLayout>().id(),
         [](const QVariant& v, bool& ok) {
             const TAlignLayout a = AlignFromText(v.toString(), &ok);
             return ok ? QVariant::fromValue(a) : QVariant();
         }},
        {QMetaType::fromType<TCorners>().id(),
         [](const QVariant& v, bool&) { return QVariant::fromValue(CornersFromVariant(v)); }},
        {QMetaType::fromType<TSides>().id(),
         [](const QVariant& v, bool&) { return QVariant::fromValue(SidesFromVariant(v)); }},
        {QMetaType::fromType<TImageWrapMode>().id(),
         [](const QVariant& v, bool&) {
             const QString s = v.toString();
             const TImageWrapMode m = s == QLatin1String("Stretch")    ? TImageWrapMode::Stretch
                                      : s == QLatin1String("Original") ? TImageWrapMode::Original
                                      : s == QLatin1String("Center")   ? TImageWrapMode::Center
                                      : s == QLatin1String("Tile")     ? TImageWrapMode::Tile
                                      : s == QLatin1String("Place")    ? TImageWrapMode::Place
                                                                       : TImageWrapMode::Fit;
             return QVariant::fromValue(m);
         }},
        {QMetaType::fromType<TLineType>().id(),
         [](const QVariant& v, bool&) {
             const QString s = v.toString();
             // Anything else draws the diagonal.
             const TLineType t = s == QLatin1String("Top")      ? TLineType::Top
                                 : s == QLatin1String("Bottom") ? TLineType::Bottom
                                 : s == QLatin1String("Left")   ? TLineType::Left
                                 : s == QLatin1String("Right")  ? TLineType::Right
                                                                : TLineType::Diagonal;
             return QVariant::fromValue(t);
         }},
    };
    return table;
}

// The value in the property's type, with what an unreadable value converts
// to (0, an invalid colour) where there is one.
QVariant Convert(const QVariant& v, QMetaType type, bool& ok)
{
    // ok starts true, and only the parsing cases clear it; Bool and QString cannot fail.
    ok = true;
    switch (type.id()) {
    case QMetaType::Bool:
        return ToBool(v);
    case QMetaType::Float:
        return ToFloat(v, &ok);
    case QMetaType::Double:
        return double(ToFloat(v, &ok));
    case QMetaType::Int:
        return v.toInt(&ok);
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QRectF: {
        QRectF r;
        ok = ToRect(v, r);
        return ok ? QVariant(r) : QVariant();
    }
    case QMetaType::QColor: {
        const QColor c = ToColor(v);
        // An unknown colour comes back as an invalid QColor with ok false.
        ok = c.isValid();
        return c;
    }
    default:
        break;
    }
    // A value already of the property's type passes as it is.
    if (v.metaType() == type)
        return v;
    if (const TConverter conv = EnumConverters().value(type.id()))
        return conv(v, ok);
    // With no known conversion the result is an invalid QVariant and ok is false.
    ok = false;
    return {};
}

QMetaProperty FindDeclared(const QObject* obj, const QMetaObject& base, const QString& name)
{
    const QMetaObject* mo = obj->metaObject();
    const int i = mo->indexOfProperty(name.toLatin1().constData());
    // Properties from base's own class downward are found; those of base's superclasses, such as
    // QObject's and QWidget's, are not reachable by name.
    return i >= base.propertyOffset() ? mo->property(i) : QMetaProperty();
}
} // namespace

bool SetDeclared(QObject* obj, const QMetaObject& base, const QString& name, const QVariant& value,
                 bool& ok)
{
    QMetaProperty prop = FindDeclared(obj, base, name);
    // False means the name was not handled, so the caller can try its own names.
    if (!prop.isValid() || !prop.isWritable())
        return false;
    const QVariant converted = Convert(value, prop.metaType(), ok);
    // A number that does not parse is written as 0 and reported; an unknown
    // colour is kept out. The properties a class lists in its "FmxLenient"
    // class info take whatever the value converts to and count as set.
    const QMetaObject* mo = obj->metaObject();
    bool lenient = false;
    for (int i = 0; i < mo->classInfoCount() && !lenient; ++i)
        lenient = qstrcmp(mo->classInfo(i).name(), "FmxLenient") == 0 &&
                  QByteArray(mo->classInfo(i).value()).split(' ').contains(prop.name());
    const int type = prop.metaType().id();
    // An invalid QVariant, such as a rect string of three numbers, is never written, lenient or
    // not; an unparsed float is written as 0 with ok false.
    if (converted.isValid() && (ok || lenient || type != QMetaType::QColor))
        prop.write(obj, converted);
    // A lenient property reports success even when the conversion failed.
    if (lenient)
        ok = true;
    // True only says a writable property was found; ok says whether the value converted.
    return true;
}

QVariant DeclaredValue(const QObject* obj, const QMetaObject& base, const QString& name)
{
    const QMetaProperty prop = FindDeclared(obj, base, name);
    return prop.isValid() ? prop.read(obj) : QVariant();
}

void CopyDeclared(QObject* dst, const QObject* src, const QMetaObject& from)
{
    const QMetaObject* dmo = dst->metaObject();
    const QMetaObject* smo = src->metaObject();
    // Copying starts past all of from's properties, so only properties declared below from are
    // copied, unlike FindDeclared, which includes from's own.
    for (int i = from.propertyCount(); i < dmo->propertyCount(); ++i) {
        QMetaProperty prop = dmo->property(i);
        if (!prop.isStored() || !prop.isWritable())
            continue;
        const int si = smo->indexOfProperty(prop.name());
        // Copied only when the source also declares that name below from; the value is written
        // without conversion.
        if (si >= from.propertyCount())
            prop.write(dst, smo->property(si).read(src));
    }
}
} // namespace FmxProps

// ---------------------------------------------------------------------------
// TFmxNonVisual

TFmxNonVisual::TFmxNonVisual(QObject* parent) : QObject(parent) {}

bool TFmxNonVisual::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("Name") || name == QLatin1String("StyleName")) {
        setObjectName(value.toString());
        return true;
    }
    bool ok = true;
    // True only when a declared property took the value and it converted.
    return FmxProps::SetDeclared(this, staticMetaObject, name, value, ok) && ok;
}

QVariant TFmxNonVisual::PropertyValue(const QString& name) const
{
    if (name == QLatin1String("Name"))
        return objectName();
    return FmxProps::DeclaredValue(this, staticMetaObject, name);
}

void TFmxNonVisual::AssignFrom(const TFmxNonVisual& src)
{
    FTag = src.FTag;
    FmxProps::CopyDeclared(this, &src, staticMetaObject);
}

void TFmxNonVisual::TriggerChanged(const QString&, bool) {}

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(QWidget* parent) : QWidget(parent)
{
    // A margin change moves this control within its parent; a padding change moves its children.
    FMargins.OnChange = [this] { RequestParentRealign(); };
    FPadding.OnChange = [this] { Realign(); };
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    const QSize s = size();
    FWidth = float(s.width());
    FHeight = float(s.height());
    // A control created inside a visible parent is visible, as in a form.
    if (parent && parent->isVisible())
        QWidget::setVisible(true);
}

TControl::~TControl()
{
    // The handlers are cleared first, so a bounds change during destruction does not call back
    // into this control.
    FMargins.OnChange = nullptr;
    FPadding.OnChange = nullptr;
}

void TControl::SetAlign(TAlignLayout v)
{
    if (FAlign == v)
        return;
    FAlign = v;
    // The parent lays out again with the new alignment.
    RequestParentRealign();
}

void TControl::SetPosition(const QPointF& p)
{
    SetBounds(float(p.x()), float(p.y()), FWidth, FHeight);
}

void TControl::SetWidth(float v)
{
    SetBounds(FLeft, FTop, v, FHeight);
}

void TControl::SetHeight(float v)
{
    SetBounds(FLeft, FTop, FWidth, v);
}

void TControl::SetSize(const QSizeF& s)
{
    SetBounds(FLeft, FTop, float(s.width()), float(s.height()));
}

void TControl::SetBounds(float x, float y, float w, float h)
{
    w = std::max(0.0f, w);
    h = std::max(0.0f, h);
    const bool sized = (w != FWidth || h != FHeight);
    const bool moved = (x != FLeft || y != FTop);
    // Unchanged bounds do no geometry work and request no realign.
    if (!sized && !moved)
        return;
    FLeft = x;
    FTop = y;
    FWidth = w;
    FHeight = h;
    ApplyGeometry(sized);
    // An aligned control's place belongs to its parent's arrangement: a move
    // is put right at once (a parent hidden now is not re-arranged when shown).
    if (FAlign != TAlignLayout::None)
        RequestParentRealign();
}

// Used by layout code; unlike SetBounds it never asks the parent to realign, which would start the
// layout again from inside itself.
void TControl::SetBoundsFromParent(const QRectF& r)
{
    const float x = float(r.x()), y = float(r.y());
    const float w = std::max(0.0f, float(r.width())), h = std::max(0.0f, float(r.height()));
    const bool sized = (w != FWidth || h != FHeight);
    if (!sized && x == FLeft && y == FTop)
        return;
    FLeft = x;
    FTop = y;
    FWidth = w;
    FHeight = h;
    ApplyGeometry(sized);
}

void TControl::ApplyGeometry(bool sized)
{
    const int x = int(std::lround(FLeft));
    const int y = int(std::lround(FTop));
    // Edges are rounded rather than the size, so neighbours share pixel edges: left 10.4, width
    // 10.4 gives x 10, right 21, width 11.
    const int w = int(std::lround(FLeft + FWidth)) - x;
    const int h = int(std::lround(FTop + FHeight)) - y;
    // The flag marks the resize event caused here, so resizeEvent does not overwrite the float
    // bounds.
    FSettingGeometry = true;
    setGeometry(x, y, std::max(0, w), std::max(0, h));
    FSettingGeometry = false;
    if (sized)
        Resize();
}

void TControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (FSettingGeometry)
        return;
    // Resized from outside (a plain parent, the window system): follow it.
    const QSize rounded(int(std::lround(FLeft + FWidth)) - int(std::lround(FLeft)),
                        int(std::lround(FTop + FHeight)) - int(std::lround(FTop)));
    // The float bounds are replaced only when the outside size differs from their rounded size, so
    // fractional positions survive Qt's own resizes.
    if (e->size() != rounded) {
        FLeft = float(x());
        FTop = float(y());
        FWidth = float(e->size().width());
        FHeight = float(e->size().height());
        Resize();
    }
}

void TControl::Resize()
{
    // Children are laid out before OnResize runs.
    Realign();
    if (OnResize)
        OnResize(this);
}

QRectF TControl::ContentRect() const
{
    // Padding is taken off each side, and the result is clamped at zero size.
    return QRectF(FPadding.Left(), FPadding.Top(),
                  std::max(0.0f, FWidth - FPadding.Left() - FPadding.Right()),
                  std::max(0.0f, FHeight - FPadding.Top() - FPadding.Bottom()));
}

void TControl::SetVisible(bool v)
{
    // Returns only when both the flag and Qt's hidden state already match; a widget hidden by Qt
    // with FVisible still true is shown.
    if (FVisible == v && isHidden() == !v)
        return;
    // Put up in front of the user (a screen, a box, a menu): the finger may
    // already be on its way to what was there before.
    if (v && isHidden())
        LayerChanged(this);
    FVisible = v;
    QWidget::setVisible(v);
    RequestParentRealign();
}

void TControl::SetOpacity(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    if (FOpacity == v)
        return;
    FOpacity = v;
    UpdateOpacityEffect();
}

void TControl::UpdateOpacityEffect()
{
    // At full opacity the effect is removed; below it one effect is made once and then reused.
    if (FOpacity >= 1) {
        if (graphicsEffect())
            setGraphicsEffect(nullptr);
        return;
    }
    auto effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(FOpacity);
}

void TControl::SetRotationAngle(float v)
{
    if (FRotationAngle == v)
        return;
    FRotationAngle = v;
    update();
}

void TControl::SetHitTest(bool v)
{
    FHitTest = v;
    UpdateMouseTransparency();
}

void TControl::UpdateMouseTransparency()
{
    // A leaf that ignores presses lets them through to whatever lies below;
    // a container passes them to its parent but keeps its children reachable.
    bool hasWidgetChildren = false;
    for (QObject* c : children()) {
        if (c->isWidgetType()) {
            hasWidgetChildren = true;
            break;
        }
    }
    // With hit test off and no widget children, presses pass through to what is below; with
    // children the widget keeps receiving the mouse and ignores presses on itself in
    // mousePressEvent.
    setAttribute(Qt::WA_TransparentForMouseEvents, !FHitTest && !hasWidgetChildren);
}

void TControl::SetCanFocus(bool v)
{
    FCanFocus = v;
    // Tab focus only; mouse focus is given in mousePressEvent after OnCanFocus.
    setFocusPolicy(v ? Qt::TabFocus : Qt::NoFocus);
}

TControl* TControl::ParentControl() const
{
    // Null when the parent is a plain widget or there is none.
    return qobject_cast<TControl*>(parentWidget());
}

QList<TControl*> TControl::Controls() const
{
    // Only direct TControl children, in child order, which is paint order.
    QList<TControl*> out;
    for (QObject* c : children()) {
        if (auto tc = qobject_cast<TControl*>(c))
            out << tc;
    }
    return out;
}

void TControl::BringToFront()
{
    raise();
    // Edge-aligned children are placed in child order, which raising changes, so the parent lays
    // out again.
    RequestParentRealign();
}

void TControl::SendToBack()
{
    lower();
    RequestParentRealign();
}

void TControl::EndUpdate()
{
    // An extra EndUpdate does not push the counter below zero.
    if (FUpdating > 0)
        --FUpdating;
    if (FUpdating == 0 && FRealignPending)
        Realign();
}

void TControl::RequestParentRealign()
{
    if (auto p = ParentControl())
        p->Realign();
}

void TControl::Realign()
{
    // Requests arriving during an update or a pass are only noted and replayed by the loop below
    // or by EndUpdate.
    if (FUpdating > 0 || FRealigning) {
        FRealignPending = true;
        return;
    }
    FRealigning = true;
    // Children whose size follows their content (auto-sized labels) may ask
    // again while they are placed; a few passes settle them.
    int passes = 0;
    do {
        FRealignPending = false;
        DoRealign();
    } while (FRealignPending && ++passes < 8);
    FRealignPending = false;
    FRealigning = false;
}

void TControl::DoRealign()
{
    const QList<TControl*> all = Controls();
    if (all.isEmpty())
        return;
    const QRectF full = ContentRect();
    QRectF r = full;

    auto place = [](TControl* c, float x, float y, float w, float h) {
        c->SetBoundsFromParent(QRectF(x, y, std::max(0.0f, w), std::max(0.0f, h)));
    };
    auto edge = [&](TAlignLayout a) {
        // Controls of one kind go in child (paint) order.
        QList<TControl*> same;
        // Only visible controls of the kind, in child order; each one shrinks r, the space left.
        for (TControl* c : all) {
            if (c->Align() == a && c->Visible())
                same << c;
        }
        for (TControl* c : same) {
            const TBounds& m = c->Margins();
            const float rl = float(r.left()), rt = float(r.top());
            const float rw = float(r.width()), rh = float(r.height());
            switch (a) {
            case TAlignLayout::MostTop:
            case TAlignLayout::Top: {
                const float h = c->Height();
                // In a 300x200 content rect, a Top child of height 40 with margins 5 goes to (5,
                // 5) at width 290, and r's top moves to 50.
                place(c, rl + m.Left(), rt + m.Top(), rw - m.Left() - m.Right(), h);
                r.setTop(rt + m.Top() + h + m.Bottom());
                break;
            }
            case TAlignLayout::MostBottom:
            case TAlignLayout::Bottom: {
                const float h = c->Height();
                const float rb = float(r.bottom());
                place(c, rl + m.Left(), rb - m.Bottom() - h, rw - m.Left() - m.Right(), h);
                r.setBottom(rb - m.Bottom() - h - m.Top());
                break;
            }
            case TAlignLayout::MostLeft:
            case TAlignLayout::Left: {
                const float w = c->Width();
                place(c, rl + m.Left(), rt + m.Top(), w, rh - m.Top() - m.Bottom());
                r.setLeft(rl + m.Left() + w + m.Right());
                break;
            }
            case TAlignLayout::MostRight:
            case TAlignLayout::Right: {
                const float w = c->Width();
                const float rr = float(r.right());
                place(c, rr - m.Right() - w, rt + m.Top(), w, rh - m.Top() - m.Bottom());
                r.setRight(rr - m.Right() - w - m.Left());
                break;
            }
            default:
                break;
            }
            // Edges that overflow leave an empty remaining rect rather than a negative one.
            if (r.width() < 0)
                r.setWidth(0);
            if (r.height() < 0)
                r.setHeight(0);
        }
    };
    // All Most kinds go before the plain ones, each in the order top, bottom, left, right, so a
    // Left control gets only the height left over by the Top and Bottom controls.
    for (TAlignLayout a : {TAlignLayout::MostTop, TAlignLayout::MostBottom, TAlignLayout::MostLeft,
                           TAlignLayout::MostRight, TAlignLayout::Top, TAlignLayout::Bottom,
                           TAlignLayout::Left, TAlignLayout::Right})
        edge(a);

    // Second pass: the fill kinds are placed in the space the edge controls left.
    for (TControl* c : all) {
        if (!c->Visible())
            continue;
        const TBounds& m = c->Margins();
        const float rl = float(r.left()), rt = float(r.top());
        const float rw = float(r.width()), rh = float(r.height());
        switch (c->Align()) {
        case TAlignLayout::Client:
            place(c, rl + m.Left(), rt + m.Top(), rw - m.Left() - m.Right(),
                  rh - m.Top() - m.Bottom());
            break;
        // Contents ignores the edge controls and uses the whole padded rect.
        case TAlignLayout::Contents:
            place(c, float(full.left()) + m.Left(), float(full.top()) + m.Top(),
                  float(full.width()) - m.Left() - m.Right(),
                  float(full.height()) - m.Top() - m.Bottom());
            break;
        // Center keeps the child's size; a child larger than the space gets a negative offset and
        // overhangs it.
        case TAlignLayout::Center:
            place(c, rl + m.Left() + (rw - m.Left() - m.Right() - c->Width()) / 2,
                  rt + m.Top() + (rh - m.Top() - m.Bottom() - c->Height()) / 2, c->Width(),
                  c->Height());
            break;
        case TAlignLayout::VertCenter:
            place(c, rl + m.Left(), rt + m.Top() + (rh - m.Top() - m.Bottom() - c->Height()) / 2,
                  rw - m.Left() - m.Right(), c->Height());
            break;
        case TAlignLayout::HorzCenter:
            place(c, rl + m.Left() + (rw - m.Left() - m.Right() - c->Width()) / 2, rt + m.Top(),
                  c->Width(), rh - m.Top() - m.Bottom());
            break;
        default:
            break;
        }
    }
}

bool TControl::SetPropertyValue(const QString& name, const QVariant& value)
{
    using namespace FmxProps;
    bool ok = true;
    // Declared Qt properties are tried first; the names below are used only when none matches.
    if (SetDeclared(this, staticMetaObject, name, value, ok))
        return ok;
    if (name == QLatin1String("Name") || name == QLatin1String("StyleName")) {
        setObjectName(value.toString());
    } else if (name == QLatin1String("Size.Width")) {
        SetWidth(ToFloat(value, &ok));
    } else if (name == QLatin1String("Size.Height")) {
        SetHeight(ToFloat(value, &ok));
    } else if (name == QLatin1String("Size")) {
        QSizeF s;
        ok = ToSize(value, s);
        if (ok)
            SetSize(s);
    } else if (name == QLatin1String("Position.X")) {
        SetPosition(QPointF(ToFloat(value, &ok), FTop));
    } else if (name == QLatin1String("Position.Y")) {
        SetPosition(QPointF(FLeft, ToFloat(value, &ok)));
    } else if (name == QLatin1String("Position")) {
        QSizeF s;
        ok = ToSize(value, s);
        // "Position" is read as two numbers, x then y, through ToSize.
        if (ok)
            SetPosition(QPointF(s.width(), s.height()));
    } else if (name == QLatin1String("FixedSize")) {
        QSizeF s;
        ok = ToSize(value, s);
        if (ok)
            SetFixedSize(s.toSize());
    } else if (name.startsWith(QLatin1String("Margins")) ||
               name.startsWith(QLatin1String("Padding"))) {
        TBounds& b = name.startsWith(QLatin1String("Margins")) ? FMargins : FPadding;
        // "Margins.Left" gives "Left"; a bare "Margins" or "Padding" takes one or four numbers.
        const QString sub = name.section(QLatin1Char('.'), 1);
        if (sub.isEmpty()) {
            float l, t, r, bt;
            ok = ToBounds(value, l, t, r, bt);
            if (ok)
                b.Set(l, t, r, bt);
        } else {
            // The number is parsed before the sub name is checked; an unknown sub name writes
            // nothing and reports failure.
            const float v = ToFloat(value, &ok);
            if (sub == QLatin1String("Left"))
                b.SetLeft(v);
            else if (sub == QLatin1String("Top"))
                b.SetTop(v);
            else if (sub == QLatin1String("Right"))
                b.SetRight(v);
            else if (sub == QLatin1String("Bottom"))
                b.SetBottom(v);
            else
                ok = false;
        }
    } else if (name == QLatin1String("Locked")) {
        // A design-time lock; nothing at run time.
    } else {
        ok = false;
    }
    return ok;
}

QVariant TControl::PropertyValue(const QString& name) const
{
    // A declared property that reads back invalid falls through to the names below.
    if (const QVariant v = FmxProps::DeclaredValue(this, staticMetaObject, name); v.isValid())
        return v;
    if (name == QLatin1String("Name"))
        return objectName();
    if (name == QLatin1String("Size"))
        return QSizeF(FWidth, FHeight);
    if (name == QLatin1String("Position.X"))
        return FLeft;
    if (name == QLatin1String("Position.Y"))
        return FTop;
    if (name.startsWith(QLatin1String("Margins.")) || name.startsWith(QLatin1String("Padding."))) {
        // A bare "Margins" or an unknown sub name reaches the end and gives an invalid value.
        const TBounds& b = name.startsWith(QLatin1String("Margins")) ? FMargins : FPadding;
        const QString sub = name.section(QLatin1Char('.'), 1);
        if (sub == QLatin1String("Left"))
            return b.Left();
        if (sub == QLatin1String("Top"))
            return b.Top();
        if (sub == QLatin1String("Right"))
            return b.Right();
        if (sub == QLatin1String("Bottom"))
            return b.Bottom();
    }
    return {};
}

void TControl::AssignFrom(const TControl& src)
{
    // Child realigns are held during the copy, and the parent is asked once at the end.
    BeginUpdate();
    setObjectName(src.objectName());
    FAlign = src.FAlign;
    FMargins.Assign(src.FMargins);
    FPadding.Assign(src.FPadding);
    FFixedSize = src.FFixedSize;
    // SetBounds, so the geometry is applied and Resize runs when the size differs.
    SetBounds(src.FLeft, src.FTop, src.FWidth, src.FHeight);
    SetOpacity(src.FOpacity);
    SetRotationAngle(src.FRotationAngle);
    SetHitTest(src.FHitTest);
    SetCanFocus(src.FCanFocus);
    FClipChildren = src.FClipChildren;
    FTag = src.FTag;
    setEnabled(src.isEnabled());
    // Only a hidden source changes visibility; a visible source leaves the copy as it was created.
    if (!src.FVisible)
        SetVisible(false);
    // Declared properties of subclasses are copied last and override what came before.
    FmxProps::CopyDeclared(this, &src, staticMetaObject);
    EndUpdate();
    RequestParentRealign();
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::Paint(QPainter&) {}

void TControl::StateChanged(const QString&, bool) {}

bool TControl::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ShowToParent:
        // ShowToParent and HideToParent keep FVisible in step with show and hide called straight
        // on the widget.
        FVisible = true;
        RequestParentRealign();
        break;
    case QEvent::HideToParent:
        FVisible = false;
        RequestParentRealign();
        break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        // Mouse transparency depends on having children only while hit test is off.
        if (!FHitTest)
            UpdateMouseTransparency();
        if (e->type() == QEvent::ChildRemoved)
            Realign();
        break;
    case QEvent::ParentChange:
        RequestParentRealign();
        break;
    case QEvent::ZOrderChange:
        RequestParentRealign();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The painting is rotated about the centre; geometry and the pressable area stay unrotated.
    if (FRotationAngle != 0) {
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(FRotationAngle);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    Paint(p);
    // OnPaint draws after Paint, on top of it.
    if (OnPaint)
        OnPaint(this, p, QRectF(0, 0, width(), height()));
}

void TControl::mousePressEvent(QMouseEvent* e)
{
    if (!FHitTest) {
        e->ignore();
        return;
    }
    // Taken here, not passed on: the parent must not act on it either.
    FPressDropped = TakesTaps() && TapGuardLeft(this) > 0;
    if (FPressDropped) {
        e->accept();
        return;
    }
    // The guard end at press time is kept so the release can tell whether a layer changed in
    // between.
    FPressGuardEnd = TapGuardEnd(this);
    QPointer<TControl> self(this);
    if (FCanFocus) {
        bool can = true;
        if (OnCanFocus)
            OnCanFocus(this, can);
        // OnCanFocus may free the control.
        if (!self)
            return;
        if (can && isVisible() && isEnabled())
            setFocus(Qt::MouseFocusReason);
    }
    if (e->button() == Qt::LeftButton) {
        FIsPressed = true;
        // Only the left button sets the pressed state.
        StateChanged(QStringLiteral("IsPressed"), true);
    }
    if (self && OnMouseDown) {
        const TMouseButton b = e->button() == Qt::RightButton    ? TMouseButton::mbRight
                               : e->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                 : TMouseButton::mbLeft;
        OnMouseDown(this, b, e->modifiers(), float(e->position().x()), float(e->position().y()));
    }
    e->accept();
}

void TControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!FHitTest) {
        e->ignore();
        return;
    }
    // After a dropped press, moves with a button down are swallowed; hover moves still reach
    // OnMouseMove.
    if (FPressDropped && e->buttons() != Qt::NoButton) {
        e->accept();
        return;
    }
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), float(e->position().x()), float(e->position().y()));
    e->accept();
}

void TControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (!FHitTest) {
        e->ignore();
        return;
    }
    if (FPressDropped) {
        // The release ends the dropped press.
        FPressDropped = false;
        e->accept();
        return;
    }
    QPointer<TControl> self(this);
    const bool wasPressed = FIsPressed && e->button() == Qt::LeftButton;
    if (wasPressed) {
        FIsPressed = false;
        StateChanged(QStringLiteral("IsPressed"), false);
    }
    if (self && OnMouseUp) {
        const TMouseButton b = e->button() == Qt::RightButton    ? TMouseButton::mbRight
                               : e->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                 : TMouseButton::mbLeft;
        OnMouseUp(this, b, e->modifiers(), float(e->position().x()), float(e->position().y()));
    }
    // A layer that changed while the finger was down (the receipt appearing
    // under it) was not what it pressed: the release is no click there.
    if (self && wasPressed && TapGuardEnd(this) == FPressGuardEnd && isEnabled() &&
        rect().contains(e->position().toPoint()))
        Click();
    e->accept();
}

void TControl::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    // Every hover change goes out as a state trigger, which TStyledControl passes to its style.
    FIsMouseOver = true;
    StateChanged(QStringLiteral("IsMouseOver"), true);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    FIsMouseOver = false;
    StateChanged(QStringLiteral("IsMouseOver"), false);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    StateChanged(QStringLiteral("IsFocused"), true);
    if (OnEnter)
        OnEnter(this);
}

void TControl::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    StateChanged(QStringLiteral("IsFocused"), false);
    if (OnExit)
        OnExit(this);
}

// ---------------------------------------------------------------------------
// TStyledControl

namespace {
bool IsInteractivePart(TControl* part)
{
    // These kinds of part keep their own hit test inside a cloned style.
    return qobject_cast<TStyledControl*>(part) || qobject_cast<TVertScrollBox*>(part) ||
           qobject_cast<TMemo*>(part);
}
} // namespace

TStyledControl::TStyledControl(QWidget* parent) : TControl(parent) {}

QString TStyledControl::ResultingStyleLookup() const
{
    // An empty lookup falls back to the class default.
    return FStyleLookup.isEmpty() ? DefaultStyleLookup() : FStyleLookup;
}

void TStyledControl::SetStyleLookup(const QString& name)
{
    if (FStyleLookup == name)
        return;
    // The new look is applied at once only if a look was already applied; otherwise Polish or Show
    // applies it later.
    const bool wasApplied = IsStyleApplied();
    FStyleLookup = name;
    if (wasApplied) {
        NeedStyleLookup();
        ApplyStyleLookup();
    }
}

void TStyledControl::ApplyStyleLookup()
{
    // An existing look, or an apply already running, returns early; FApplying stops the events
    // raised while cloning from starting a second apply.
    if (FResourceLink || FApplying)
        return;
    const QString name = ResultingStyleLookup();
    if (name.isEmpty())
        return;
    // When the resource is not found the control has no look, and the next Polish, Show or
    // FindStyleResource tries again.
    TControl* resource = FindGlobalStyleResource(name);
    if (!resource)
        return;
    FApplying = true;
    BeginUpdate();
    auto clone = qobject_cast<TControl*>(CloneFmxObject(resource, this));
    if (clone) {
        clone->SetInternal(true);
        // Contents makes the look fill the whole padded rect, whatever edge children the control
        // has.
        clone->SetAlign(TAlignLayout::Contents);
        // Decorative parts draw; the control itself takes the presses. Parts
        // that are controls of their own (a button, a scroll box) keep theirs.
        clone->SetHitTest(false);
        const auto parts = clone->findChildren<TControl*>();
        for (TControl* part : parts) {
            if (!part->IsInternal() && !IsInteractivePart(part))
                part->SetHitTest(false);
        }
        // Lowered so it paints behind the control's own children.
        clone->lower();
        clone->SetVisible(true);
        FResourceLink = clone;
        // Called after FResourceLink is set, so the stored entries reach the parts of the new
        // look.
        ApplyStyle();
    }
    EndUpdate();
    Realign();
    FApplying = false;
}

void TStyledControl::NeedStyleLookup()
{
    if (!FResourceLink)
        return;
    // FreeStyle runs while the old look is still linked, so overrides can still reach its parts.
    FreeStyle();
    // The style may change from a handler running inside one of its parts:
    // take the old look out of the tree now and free it once that has returned.
    TControl* old = FResourceLink.data();
    FResourceLink = nullptr;
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
    // The control lays out again without the old look.
    Realign();
}

void TStyledControl::ApplyStyle()
{
    // Each stored entry is applied to the new look, in the hash's order.
    for (auto it = FStylesData.constBegin(); it != FStylesData.constEnd(); ++it)
        ApplyStylesDataEntry(it.key(), it.value());
    if (IsPressed())
        SendTrigger(QStringLiteral("IsPressed"), true);
}

void TStyledControl::FreeStyle() {}

QObject* TStyledControl::FindStyleResource(const QString& partName)
{
    // Applies the style on demand, so a part can be found before the first show.
    ApplyStyleLookup();
    if (!FResourceLink)
        return nullptr;
    // "Self", in any case, names the look's root.
    if (partName.compare(QLatin1String("Self"), Qt::CaseInsensitive) == 0)
        return FResourceLink.data();
    if (FResourceLink->objectName() == partName)
        return FResourceLink.data();
    // Direct children of the look are checked before deeper ones.
    return FindFmxChild(FResourceLink.data(), partName);
}

void TStyledControl::ApplyStylesDataEntry(const QString& name, const QVariant& value)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    // The name needs a part before a dot: "Msg.Text" sets Text on part Msg; "Text" or ".Text" is
    // ignored.
    if (dot <= 0 || !FResourceLink)
        return;
    const QString partName = name.left(dot);
    QObject* part = partName.compare(QLatin1String("Self"), Qt::CaseInsensitive) == 0
                        ? FResourceLink.data()
                        : FindFmxChild(FResourceLink.data(), partName);
    if (part)
        SetFmxProperty(part, name.mid(dot + 1), value);
}

void TStyledControl::SetStylesData(const QString& name, const QVariant& value)
{
    // Always stored, even when no look exists yet; ApplyStyle replays it after the next clone.
    FStylesData.insert(name, value);
    if (FResourceLink)
        ApplyStylesDataEntry(name, value);
}

QVariant TStyledControl::StylesData(const QString& name) const
{
    const int dot = name.indexOf(QLatin1Char('.'));
    // The part's live value comes first; the stored value is used when there is no look, no such
    // part, or the property reads back invalid.
    if (dot > 0 && FResourceLink) {
        const QString partName = name.left(dot);
        QObject* part = partName.compare(QLatin1String("Self"), Qt::CaseInsensitive) == 0
                            ? FResourceLink.data()
                            : FindFmxChild(FResourceLink.data(), partName);
        if (part) {
            const QVariant v = GetFmxProperty(part, name.mid(dot + 1));
            if (v.isValid())
                return v;
        }
    }
    return FStylesData.value(name);
}

bool TStyledControl::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name.startsWith(QLatin1String("StylesData."))) {
        // Skips the 11 characters of "StylesData.".
        SetStylesData(name.mid(11), value);
        return true;
    }
    return TControl::SetPropertyValue(name, value);
}

QVariant TStyledControl::PropertyValue(const QString& name) const
{
    if (name.startsWith(QLatin1String("StylesData.")))
        return StylesData(name.mid(11));
    return TControl::PropertyValue(name);
}

void TStyledControl::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    // Only the stored entries are copied; the copy applies them when its look is cloned.
    if (auto s = qobject_cast<const TStyledControl*>(&src))
        FStylesData = s->FStylesData;
}

void TStyledControl::StateChanged(const QString& trigger, bool value)
{
    TControl::StateChanged(trigger, value);
    // Each state change of the control is passed to its style as a trigger.
    SendTrigger(trigger, value);
}

void TStyledControl::SendTrigger(const QString& trigger, bool value)
{
    if (!FResourceLink)
        return;
    std::function<void(QObject*)> walk = [&](QObject* o) {
        if (auto nv = qobject_cast<TFmxNonVisual*>(o)) {
            // Non-visual objects such as animations react through TriggerChanged, and their
            // children are walked as well.
            nv->TriggerChanged(trigger, value);
        } else if (auto c = qobject_cast<TControl*>(o)) {
            c->ApplyTrigger(trigger, value);
            // A styled part passes the trigger into its own style itself.
            if (c != FResourceLink && qobject_cast<TStyledControl*>(c))
                return;
        }
        // A trigger may add or free children (an opacity change swaps the
        // widget's graphics effect), so walk a guarded copy of the list.
        QList<QPointer<QObject>> children;
        for (QObject* child : o->children())
            children << child;
        for (const QPointer<QObject>& child : children)
            if (child)
                walk(child);
    };
    walk(FResourceLink.data());
}

bool TStyledControl::event(QEvent* e)
{
    // Both Polish and Show apply the style; once a look is linked, ApplyStyleLookup returns at
    // once.
    if (e->type() == QEvent::Polish || e->type() == QEvent::Show)
        ApplyStyleLookup();
    return TControl::event(e);
}
