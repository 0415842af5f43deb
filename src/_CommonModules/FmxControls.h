#pragma once
// The control model: TControl (a QWidget with design-unit geometry, alignment,
// margins and padding, FMX-like event handlers) and the one layout engine that
// arranges a control's children by their Align values; TStyledControl, which
// takes its look from a named style object of the style book.

#include "FmxTypes.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class QPainter;
class TControl;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, float X, float Y)>;
using TCanFocusEvent = std::function<void(TObject* Sender, bool& ACanFocus)>;
using TPaintEvent = std::function<void(TObject* Sender, QPainter& Canvas, const QRectF& ARect)>;

// The program's main form (the window the screens live in); none until the
// program registers one.
QWidget* MainForm();
void SetMainForm(QWidget* form);

// A layer changed: something new is in front of the user. Every way of
// putting something up ends here: a control made visible (SetVisible: a
// screen, a box, a menu), a screen shown by the frame manager (counted from
// the end of a switch, and also a screen shown again in place), and whatever
// uncovers what lay under it: a closing modal frame, the busy overlay going,
// the receipt view's curtain lifting off a new receipt. UI thread only.
void LayerChanged(QWidget* Layer);

// Ghost taps. The second half of a double tap, or a tap already on its way,
// lands on whatever has just come up under the finger: the next screen's
// button where the last one's was, or the pad under a box just closed. So for
// TapGuardMs after a layer changed, the controls in it that act on a press
// (TControl::TakesTaps) take none; dragging and scrolling are not held back.
// Nor is a press that was down while its layer changed a click when it lifts.
// Times come from the guard's own monotonic clock.
inline constexpr int TapGuardMs = 350;
// Milliseconds until w and every layer it lies in take taps again; 0 when they do.
int TapGuardLeft(const QWidget* w);
// Moves the guard's clock on, as if Ms had passed: tests' deliberate taps
// wait out the guard this way without sleeping.
void AdvanceTapGuardClock(int Ms);

// Creation of framework objects by class name ("TRectangle", "TFloatAnimation"),
// used by the style book, cloning and the form builder.
using TFmxObjectFactory = std::function<QObject*(QWidget* parent)>;
void RegisterFmxClass(const QString& className, TFmxObjectFactory factory);
QObject* CreateFmxObject(const QString& className, QWidget* parent);
bool IsFmxClassRegistered(const QString& className);

// Property access by name, shared by controls and non-visual framework objects
// (style data, the style book and component tables set properties this way).
// Dotted names address sub-properties: "Margins.Left", "Fill.Color".
bool SetFmxProperty(QObject* obj, const QString& name, const QVariant& value);
QVariant GetFmxProperty(const QObject* obj, const QString& name);
// A deep copy of a framework object (control or non-visual) with its children.
QObject* CloneFmxObject(const QObject* obj, QWidget* parent);

// Base of non-visual framework objects that live among controls (animations,
// style elements, timers).
class TFmxNonVisual : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("FmxLenient", "Tag")
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    explicit TFmxNonVisual(QObject* parent = nullptr);
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    virtual bool SetPropertyValue(const QString& name, const QVariant& value);
    virtual QVariant PropertyValue(const QString& name) const;
    virtual void AssignFrom(const TFmxNonVisual& src);
    // A style-state trigger changed on the styled control owning this object
    // ("IsPressed", "IsMouseOver", "IsFocused", "IsChecked", "IsVisible").
    virtual void TriggerChanged(const QString& trigger, bool value);

private:
    int FTag = 0;
};

class TControl : public QWidget
{
    Q_OBJECT
    // Plain properties set and read by name; the geometry is copied by
    // AssignFrom in its own order, so none of these is copied generically.
    Q_PROPERTY(TAlignLayout Align READ Align WRITE SetAlign)
    Q_PROPERTY(float Width READ Width WRITE SetWidth)
    Q_PROPERTY(float Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(float Opacity READ Opacity WRITE SetOpacity)
    Q_PROPERTY(float RotationAngle READ RotationAngle WRITE SetRotationAngle)
    Q_PROPERTY(bool HitTest READ HitTest WRITE SetHitTest)
    Q_PROPERTY(bool CanFocus READ CanFocus WRITE SetCanFocus)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool ClipChildren READ ClipChildren WRITE SetClipChildren)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    explicit TControl(QWidget* parent = nullptr);
    ~TControl() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    // --- geometry, design units ---
    TAlignLayout Align() const { return FAlign; }
    void SetAlign(TAlignLayout v);
    TBounds& Margins() { return FMargins; }
    const TBounds& Margins() const { return FMargins; }
    TBounds& Padding() { return FPadding; }
    const TBounds& Padding() const { return FPadding; }
    QPointF Position() const { return {FLeft, FTop}; }
    void SetPosition(const QPointF& p);
    float Width() const { return FWidth; }
    float Height() const { return FHeight; }
    void SetWidth(float v);
    void SetHeight(float v);
    QSizeF Size() const { return {FWidth, FHeight}; }
    void SetSize(const QSizeF& s);
    void SetSize(float w, float h) { SetSize(QSizeF(w, h)); }
    QRectF BoundsRect() const { return {FLeft, FTop, FWidth, FHeight}; }
    void SetBounds(float x, float y, float w, float h);
    // Whole-unit size hint kept for scaling; (0, 0) means none.
    QSize FixedSize() const { return FFixedSize; }
    void SetFixedSize(const QSize& s) { FFixedSize = s; }
    // The area children are arranged in: the local rect less Padding.
    QRectF ContentRect() const;

    // --- appearance and input ---
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    float Opacity() const { return FOpacity; }
    void SetOpacity(float v);
    float RotationAngle() const { return FRotationAngle; }
    void SetRotationAngle(float v);
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool v);
    bool CanFocus() const { return FCanFocus; }
    void SetCanFocus(bool v);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool v) { setEnabled(v); }
    bool ClipChildren() const { return FClipChildren; }
    void SetClipChildren(bool v) { FClipChildren = v; }
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    bool IsPressed() const { return FIsPressed; }
    bool IsMouseOver() const { return FIsMouseOver; }
    bool IsFocused() const { return hasFocus(); }

    // --- children ---
    TControl* ParentControl() const;
    // Where child controls of this control are placed (a scroll box's content).
    virtual TControl* ChildContainer() { return this; }
    // Internal controls (a style's clone, a scroll box's content) are not
    // copied when the owner is cloned.
    bool IsInternal() const { return FInternal; }
    void SetInternal(bool v) { FInternal = v; }
    // Child controls in paint order, first at the bottom (a scroll box's
    // content counts as its child control).
    virtual QList<TControl*> Controls() const;
    int ControlsCount() const { return int(Controls().size()); }
    // Arrange the children now (normally automatic).
    void Realign();
    // Top or bottom of the paint order among the siblings.
    void BringToFront();
    void SendToBack();
    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();

    // --- text settings (controls that show text) ---
    virtual bool HasTextSettings() const { return false; }
    virtual TTextSettings GetTextSettings() const { return {}; }
    virtual void SetTextSettings(const TTextSettings&) {}

    // --- by-name access and cloning ---
    virtual bool SetPropertyValue(const QString& name, const QVariant& value);
    virtual QVariant PropertyValue(const QString& name) const;
    virtual void AssignFrom(const TControl& src);

    // --- handlers ---
    TNotifyEvent OnClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TNotifyEvent OnResize;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TCanFocusEvent OnCanFocus;
    TPaintEvent OnPaint;

    // Geometry as set by a parent's layout (does not ask the parent to re-arrange).
    void SetBoundsFromParent(const QRectF& r);

    // Runs the click behaviour (handlers included) as a press and release would.
    virtual void Click();
    // A press on the control acts (a click or press handler, or a kind that
    // reacts to clicks by itself); such presses wait out the tap guard.
    virtual bool TakesTaps() const { return OnClick || OnMouseDown; }
    // A style-state trigger of the styled control this part belongs to.
    void ApplyTrigger(const QString& trigger, bool value) { StateChanged(trigger, value); }

protected:
    // Draw the control itself (children draw themselves above it).
    virtual void Paint(QPainter& canvas);
    virtual void Resize();
    // Arranges the children; the default is the Align engine.
    virtual void DoRealign();
    // Pressed, mouse-over, focus changes.
    virtual void StateChanged(const QString& trigger, bool value);
    void RequestParentRealign();

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void ApplyGeometry(bool notifyParent);
    void UpdateMouseTransparency();
    void UpdateOpacityEffect();

    TAlignLayout FAlign = TAlignLayout::None;
    TBounds FMargins;
    TBounds FPadding;
    float FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    QSize FFixedSize;
    float FOpacity = 1;
    float FRotationAngle = 0;
    bool FHitTest = true;
    bool FVisible = true;
    bool FInternal = false;
    bool FCanFocus = false;
    bool FClipChildren = false;
    bool FIsPressed = false;
    // A press dropped by the tap guard: its moves and release go nowhere too.
    bool FPressDropped = false;
    // The tap guard's end over the control when the press was taken.
    qint64 FPressGuardEnd = 0;
    bool FIsMouseOver = false;
    bool FSettingGeometry = false;
    bool FRealigning = false;
    bool FRealignPending = false;
    int FUpdating = 0;
    int FTag = 0;
};

// A control whose look is a clone of a style object of the style book, found by
// StyleLookup (or the control kind's default style). The clone is made when
// the control is first shown or a style part is asked for, so a style scaled
// while the screen is being built is cloned scaled.
class TStyledControl : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString StyleLookup READ StyleLookup WRITE SetStyleLookup)
public:
    explicit TStyledControl(QWidget* parent = nullptr);

    QString StyleLookup() const { return FStyleLookup; }
    void SetStyleLookup(const QString& name);
    // Named values: "part.Property" sets a property of a style part ("Self" is
    // the style's root); a name without a dot is a value kept on the control.
    void SetStylesData(const QString& name, const QVariant& value);
    QVariant StylesData(const QString& name) const;
    const QVariantMap& StylesDataMap() const { return FStylesData; }

    // The style name in use: StyleLookup, else the kind's default style.
    QString ResultingStyleLookup() const;
    virtual QString DefaultStyleLookup() const { return {}; }
    // Clone and apply the style now if it is not applied yet.
    void ApplyStyleLookup();
    // Drop the applied style; it is applied again when needed.
    void NeedStyleLookup();
    bool IsStyleApplied() const { return FResourceLink != nullptr; }
    TControl* ResourceLink() const { return FResourceLink; }
    // A named part of the applied style (the style is applied first if needed).
    QObject* FindStyleResource(const QString& partName);
    template <class T> T* FindStyleResource(const QString& partName)
    {
        return qobject_cast<T*>(FindStyleResource(partName));
    }

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;

protected:
    // After the clone was inserted: bind parts, push data into them.
    virtual void ApplyStyle();
    virtual void FreeStyle();
    void StateChanged(const QString& trigger, bool value) override;
    void SendTrigger(const QString& trigger, bool value);
    bool event(QEvent* e) override;

private:
    void ApplyStylesDataEntry(const QString& name, const QVariant& value);

    QString FStyleLookup;
    QVariantMap FStylesData;
    QPointer<TControl> FResourceLink;
    bool FApplying = false;
};

namespace FmxProps {
float ToFloat(const QVariant& v, bool* ok = nullptr);
bool ToBool(const QVariant& v);
// [l, t, r, b], "l,t,r,b" or one number for all four.
bool ToBounds(const QVariant& v, float& l, float& t, float& r, float& b);
// QSizeF, [w, h] or "w,h".
bool ToSize(const QVariant& v, QSizeF& out);
// QRectF or [x, y, w, h].
bool ToRect(const QVariant& v, QRectF& out);
QColor ToColor(const QVariant& v);

// Plain (undotted) properties are Q_PROPERTYs of the framework classes; these
// find them by their exact, case-sensitive name among the properties declared
// from `base` down (QWidget's own lowercase ones are not framework names) and
// convert the value by the property's type: bool by ToBool, float by ToFloat,
// int by toInt, QColor by ToColor, enumerations from their names.
// SetDeclared is false when there is no such property; `ok` says whether the
// value converted (a number that does not parse is written as 0 and reported,
// an unknown colour or enumeration name is not written). Properties a class
// names in Q_CLASSINFO("FmxLenient", "A B") take what any value converts to
// (0, an invalid colour) and always count as set.
bool SetDeclared(QObject* obj, const QMetaObject& base, const QString& name, const QVariant& value,
                 bool& ok);
QVariant DeclaredValue(const QObject* obj, const QMetaObject& base, const QString& name);
// Copies the stored properties that classes derived from `from` declare.
void CopyDeclared(QObject* dst, const QObject* src, const QMetaObject& from);
} // namespace FmxProps

// Finds a descendant object (control or not) by name, depth first.
QObject* FindFmxChild(QObject* root, const QString& name);
