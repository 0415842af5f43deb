#pragma once
// The concrete controls the screens are made of, and the non-visual objects
// that style objects contain (animations, font and brush elements).

#include "FmxControls.h"

#include <QImage>
#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QVariantAnimation;

// A plain container; draws nothing and lets presses through by default.
class TLayout : public TControl
{
    Q_OBJECT
public:
    explicit TLayout(QWidget* parent = nullptr);
};

// A top-level control to use as the program's main form: its children are
// arranged by Align whenever the window system resizes it.
class TForm : public TControl
{
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    QColor Fill() const { return FFill; }
    void SetFill(const QColor& c);
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

protected:
    void Paint(QPainter& canvas) override;

private:
    QColor FFill;
};

// The root of a screen or of a modal frame.
class TFrame : public TControl
{
    Q_OBJECT
public:
    explicit TFrame(QWidget* parent = nullptr);
};

// Fill and stroke.
class TShape : public TControl
{
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);
    TBrush& Fill() { return FFill; }
    const TBrush& Fill() const { return FFill; }
    TStrokeBrush& Stroke() { return FStroke; }
    const TStrokeBrush& Stroke() const { return FStroke; }
    void SetFill(const TBrush& b);
    void SetFillColor(const QColor& c);
    void SetStroke(const TStrokeBrush& s);
    void SetStrokeColor(const QColor& c);
    void SetStrokeThickness(float t);

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;

protected:
    QRectF ShapeRect() const; // local rect less half the stroke
    void FillPath(QPainter& canvas, const QPainterPath& path) const;

private:
    TBrush FFill;
    TStrokeBrush FStroke;
};

class TRectangle : public TShape
{
    Q_OBJECT
    Q_PROPERTY(float XRadius READ XRadius WRITE SetXRadius)
    Q_PROPERTY(float YRadius READ YRadius WRITE SetYRadius)
    Q_PROPERTY(TCorners Corners READ Corners WRITE SetCorners)
    Q_PROPERTY(TSides Sides READ Sides WRITE SetSides)
public:
    explicit TRectangle(QWidget* parent = nullptr);
    float XRadius() const { return FXRadius; }
    float YRadius() const { return FYRadius; }
    void SetXRadius(float v);
    void SetYRadius(float v);
    TCorners Corners() const { return FCorners; }
    void SetCorners(TCorners v);
    TSides Sides() const { return FSides; }
    void SetSides(TSides v);

protected:
    void Paint(QPainter& canvas) override;

private:
    float FXRadius = 0, FYRadius = 0;
    TCorners FCorners = AllCorners;
    TSides FSides = AllSides;
};

class TLine : public TShape
{
    Q_OBJECT
    Q_PROPERTY(TLineType LineType READ LineType WRITE SetLineType)
public:
    explicit TLine(QWidget* parent = nullptr);
    TLineType LineType() const { return FLineType; }
    void SetLineType(TLineType v);

protected:
    void Paint(QPainter& canvas) override;

private:
    TLineType FLineType = TLineType::Diagonal;
};

// The own text settings of a control, set and read by the names forms and
// styles use ("Font.Size", "TextSettings.FontColor", ...); each control
// applies them in its SetTextSettings.
template <class TBase> class TTextSettingsControl : public TBase
{
public:
    using TBase::TBase;
    bool HasTextSettings() const override { return true; }
    TTextSettings GetTextSettings() const override { return FSettings; }

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;

protected:
    TTextSettings FSettings;
};

extern template class TTextSettingsControl<TControl>;
extern template class TTextSettingsControl<TStyledControl>;

// A text primitive: draws its text with its own settings.
class TText : public TTextSettingsControl<TControl>
{
    Q_OBJECT
    // AssignFrom copies the text itself, without change notifications.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
public:
    explicit TText(QWidget* parent = nullptr);
    QString Text() const { return FText; }
    void SetText(const QString& v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);

    void SetTextSettings(const TTextSettings& s) override;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    void AssignFrom(const TControl& src) override;

protected:
    void Paint(QPainter& canvas) override;
    void Resize() override;

private:
    void DoAutoSize();
    QString FText;
    bool FAutoSize = false;
};

// Draws the text in the rectangle with the settings (alignment, wrap, trimming).
void DrawFmxText(QPainter& canvas, const QRectF& rect, const QString& text,
                 const TTextSettings& settings, float opacity = 1);
// The size the text needs; maxWidth <= 0 means unlimited.
QSizeF MeasureFmxText(const QString& text, const TTextSettings& settings, float maxWidth);

class TImage : public TControl
{
    Q_OBJECT
    Q_PROPERTY(TImageWrapMode WrapMode READ WrapMode WRITE SetWrapMode)
public:
    explicit TImage(QWidget* parent = nullptr);
    QPixmap Bitmap() const { return QPixmap::fromImage(FImage); }
    void SetBitmap(const QPixmap& p) { SetImage(p.toImage()); }
    QImage Image() const { return FImage; }
    void SetImage(const QImage& img);
    TImageWrapMode WrapMode() const { return FWrapMode; }
    void SetWrapMode(TImageWrapMode m);

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;

protected:
    void Paint(QPainter& canvas) override;

private:
    QImage FImage;
    TImageWrapMode FWrapMode = TImageWrapMode::Fit;
};

// A styled control showing a text in its style's "text" part.
class TTextControl : public TTextSettingsControl<TStyledControl>
{
    Q_OBJECT
    // AssignFrom copies the text itself, without change notifications.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
public:
    explicit TTextControl(QWidget* parent = nullptr);
    QString Text() const { return FText; }
    void SetText(const QString& v);
    TStyledSettings StyledSettings() const { return FStyledSettings; }
    void SetStyledSettings(TStyledSettings v);
    // Convenience setters of the own text settings.
    void SetFontColor(const QColor& c);
    void SetFontSize(float s);
    void SetFontFamily(const QString& f);
    void SetWordWrap(bool v);
    // The settings in effect: style's where StyledSettings says so, else own.
    TTextSettings ResultingTextSettings() const;

    void SetTextSettings(const TTextSettings& s) override;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    void AssignFrom(const TControl& src) override;

protected:
    void ApplyStyle() override;
    void FreeStyle() override;
    virtual void TextChanged();
    TText* TextObject() const { return FTextObject; }

private:
    void UpdateTextObject();
    QString FText;
    TStyledSettings FStyledSettings = AllStyledSettings;
    QPointer<TText> FTextObject;
    TTextSettings FStyleTextSettings;
    bool FHasStyleText = false;
};

class TLabel : public TTextControl
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("labelstyle"); }
    // The height (and, unless aligned, the width) follows the text.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;

protected:
    void TextChanged() override;
    void ApplyStyle() override;
    void Resize() override;

private:
    void DoAutoSize();
    bool FAutoSize = false;
    bool FSizing = false;
};

class TButton : public TTextControl
{
    Q_OBJECT
    Q_CLASSINFO("FmxLenient", "ModalResult")
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool StaysPressed READ StaysPressed WRITE SetStaysPressed)
public:
    explicit TButton(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("buttonstyle"); }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v) { FModalResult = v; }
    bool StaysPressed() const { return FStaysPressed; }
    void SetStaysPressed(bool v) { FStaysPressed = v; }
    // Pressed state of a button that stays pressed.
    bool IsDown() const { return FIsDown; }
    void SetIsDown(bool v);

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;
    void Click() override;
    bool TakesTaps() const override { return true; }

protected:
    void ApplyStyle() override;

private:
    TModalResult FModalResult = mrNone;
    bool FStaysPressed = false;
    bool FIsDown = false;
};

class TSpeedButton : public TButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("speedbuttonstyle"); }
};

// A row of a list; here a styled text control that can be clicked.
class TListBoxItem : public TTextControl
{
    Q_OBJECT
public:
    explicit TListBoxItem(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("listboxitemstyle"); }
};

// The check state shared by the check box and the switch: the "IsChecked"
// property and style trigger, toggling on a click, copying with the control.
template <class TBase> class TCheckedControl : public TBase
{
public:
    using TBase::TBase;
    bool IsChecked() const { return FIsChecked; }
    void SetIsChecked(bool v);

    void AssignFrom(const TControl& src) override;
    void Click() override;
    bool TakesTaps() const override { return true; }

protected:
    void ApplyStyle() override;
    // Tells the owner's event that the state changed.
    virtual void CheckedChanged() = 0;

private:
    bool FIsChecked = false;
};

extern template class TCheckedControl<TTextControl>;
extern template class TCheckedControl<TStyledControl>;

class TCheckBox : public TCheckedControl<TTextControl>
{
    Q_OBJECT
    // AssignFrom copies the state itself, without a trigger.
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked STORED false)
public:
    explicit TCheckBox(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("checkboxstyle"); }
    TNotifyEvent OnChange;

protected:
    void CheckedChanged() override;
};

class TSwitch : public TCheckedControl<TStyledControl>
{
    Q_OBJECT
    // AssignFrom copies the state itself, without a trigger.
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked STORED false)
public:
    explicit TSwitch(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("switchstyle"); }
    TNotifyEvent OnSwitch;

protected:
    void CheckedChanged() override;
};

class TPanel : public TStyledControl
{
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("panelstyle"); }
};

// One-line text input. The text itself is a QLineEdit placed in the style's
// "content" part, with the font of "font" and the colour of "foreground".
class TEdit : public TTextSettingsControl<TStyledControl>
{
    Q_OBJECT
    // AssignFrom copies the text itself, without change notifications.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    // A clone has neither; AssignFrom never carried them.
    Q_CLASSINFO("FmxLenient", "MaxLength")
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength STORED false)
    Q_PROPERTY(bool Password READ Password WRITE SetPassword STORED false)
    Q_PROPERTY(QString TextPrompt READ TextPrompt WRITE SetTextPrompt)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool KillFocusByReturn READ KillFocusByReturn WRITE SetKillFocusByReturn)
public:
    explicit TEdit(QWidget* parent = nullptr);
    QString DefaultStyleLookup() const override { return QStringLiteral("editstyle"); }
    QString Text() const;
    void SetText(const QString& v);
    QString TextPrompt() const { return FTextPrompt; }
    void SetTextPrompt(const QString& v);
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    int MaxLength() const;
    void SetMaxLength(int v);
    bool Password() const;
    void SetPassword(bool v);
    // Drop the focus when Return is pressed.
    bool KillFocusByReturn() const { return FKillFocusByReturn; }
    void SetKillFocusByReturn(bool v) { FKillFocusByReturn = v; }
    QLineEdit* Editor() const { return FEditor; }
    void SelectAll();

    void SetTextSettings(const TTextSettings& s) override;
    TStyledSettings StyledSettings() const { return FStyledSettings; }
    void SetStyledSettings(TStyledSettings v);

    TNotifyEvent OnChange;
    TNotifyEvent OnChangeTracking;
    TNotifyEvent OnKeyReturn;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    void AssignFrom(const TControl& src) override;

protected:
    void ApplyStyle() override;
    void FreeStyle() override;
    void Resize() override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void PlaceEditor();
    void UpdateEditorLook();
    QLineEdit* FEditor = nullptr;
    QString FTextPrompt;
    TStyledSettings FStyledSettings = AllStyledSettings;
    TFont FStyleFont;
    QColor FStyleColor;
    bool FHasStyleFont = false;
    bool FKillFocusByReturn = false;
    QPointer<TControl> FContent;
};

// Multi-line text (read-only logs here); its own settings, no style.
class TMemo : public TTextSettingsControl<TControl>
{
    Q_OBJECT
    // AssignFrom copies the text itself, without change notifications.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    explicit TMemo(QWidget* parent = nullptr);
    QString Text() const;
    void SetText(const QString& v);
    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    bool WordWrap() const;
    void SetWordWrap(bool v);
    QPlainTextEdit* Editor() const { return FEditor; }

    void SetTextSettings(const TTextSettings& s) override;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    void AssignFrom(const TControl& src) override;

protected:
    void Resize() override;

private:
    QPlainTextEdit* FEditor = nullptr;
};

// Kinetic (touch) scrolling of a scroll box. Setting either flag turns it on;
// OnStart/OnStop (Sender: the scroll box) run when a flick or drag starts and
// when the view has come to rest.
class TAniCalculations
{
public:
    bool AutoShowing() const { return FAutoShowing; }
    void SetAutoShowing(bool v);
    bool BoundsAnimation() const { return FBoundsAnimation; }
    void SetBoundsAnimation(bool v);
    bool Animating() const { return FAnimating; }
    TNotifyEvent OnStart;
    TNotifyEvent OnStop;

private:
    friend class TVertScrollBox;
    std::function<void()> FChanged;
    bool FAutoShowing = false;
    bool FBoundsAnimation = false;
    bool FAnimating = false;
};

// Vertical scrolling: children are placed in Content(), which is as wide as
// the view and as high as its children need (at least the view's height).
class TVertScrollBox : public TControl
{
    Q_OBJECT
    Q_PROPERTY(bool ShowScrollBars READ ShowScrollBars WRITE SetShowScrollBars)
public:
    explicit TVertScrollBox(QWidget* parent = nullptr);
    TControl* Content() const { return FContent; }
    QScrollArea* ScrollArea() const { return FArea; }
    QPointF ViewportPosition() const;
    void SetViewportPosition(const QPointF& p);
    QSizeF ViewportSize() const;
    // The content's size (its children's extent, at least the view).
    QSizeF ContentSize() const;
    TAniCalculations& AniCalculations() { return FAni; }
    QList<TControl*> Controls() const override;
    bool ShowScrollBars() const { return FShowScrollBars; }
    void SetShowScrollBars(bool v);
    std::function<void(TObject* Sender, const QPointF& OldPos, const QPointF& NewPos)>
        OnViewportPositionChange;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;

protected:
    void DoRealign() override;

private:
    void ApplyAniCalculations();
    void UpdateScrollBarPolicy();
    TAniCalculations FAni;
    bool FKinetic = false;
    QScrollArea* FArea = nullptr;
    TControl* FContent = nullptr;
    bool FShowScrollBars = true;
    QPointF FLastPos;
};

class TTabItem : public TTextControl
{
    Q_OBJECT
public:
    explicit TTabItem(QWidget* parent = nullptr);
};

// Pages; only the active one is shown, filling the control (no tab strip).
class TTabControl : public TControl
{
    Q_OBJECT
public:
    explicit TTabControl(QWidget* parent = nullptr);
    int TabIndex() const { return FTabIndex; }
    void SetTabIndex(int v);
    TTabItem* ActiveTab() const;
    void SetActiveTab(TTabItem* t);
    QList<TTabItem*> Tabs() const;
    int TabCount() const { return int(Tabs().size()); }
    TNotifyEvent OnChange;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;

protected:
    void DoRealign() override;

private:
    int FTabIndex = -1;
};

// A spinning busy indicator.
class TAniIndicator : public TControl
{
    Q_OBJECT
    // Spinning is not copied to a clone.
    Q_PROPERTY(bool Enabled READ IsEnabled WRITE SetIsEnabled STORED false)
public:
    explicit TAniIndicator(QWidget* parent = nullptr);
    bool IsEnabled() const { return FEnabled; }
    void SetIsEnabled(bool v);

protected:
    void Paint(QPainter& canvas) override;

private:
    QTimer* FTimer = nullptr;
    bool FEnabled = false;
    int FPhase = 0;
};

// Changes a property of its parent between two values. A trigger
// ("IsPressed=true") sets the stop value when it becomes true and the start
// value on the inverse trigger; a looping animation runs while enabled and
// its parent is visible.
class TFloatAnimation : public TFmxNonVisual
{
    Q_OBJECT
    Q_CLASSINFO("FmxLenient", "StartValue StopValue Duration")
    Q_PROPERTY(float StartValue MEMBER StartValue)
    Q_PROPERTY(float StopValue MEMBER StopValue)
    Q_PROPERTY(float Duration MEMBER Duration)
    Q_PROPERTY(QString PropertyName MEMBER PropertyName)
    Q_PROPERTY(bool Loop MEMBER Loop)
    Q_PROPERTY(bool AutoReverse MEMBER AutoReverse)
    Q_PROPERTY(QString Trigger MEMBER Trigger)
    Q_PROPERTY(QString TriggerInverse MEMBER TriggerInverse)
    // Copied last by AssignFrom: enabling may start it with the values.
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled STORED false)
public:
    explicit TFloatAnimation(QObject* parent = nullptr);
    ~TFloatAnimation() override;
    QString PropertyName;
    float StartValue = 0;
    float StopValue = 0;
    float Duration = 0.2f; // seconds
    bool Loop = false;
    bool AutoReverse = false;
    QString Trigger;
    QString TriggerInverse;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool Running() const;
    void Start();
    void Stop();

    void AssignFrom(const TFmxNonVisual& src) override;
    void TriggerChanged(const QString& trigger, bool value) override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Apply(float v);
    QVariantAnimation* FAnim = nullptr;
    bool FEnabled = false;
};

// The colour form of the above, for fills ("Fill.Color") and text colours.
class TColorAnimation : public TFmxNonVisual
{
    Q_OBJECT
    Q_CLASSINFO("FmxLenient", "StartValue StopValue Duration")
    Q_PROPERTY(QColor StartValue MEMBER StartValue)
    Q_PROPERTY(QColor StopValue MEMBER StopValue)
    Q_PROPERTY(float Duration MEMBER Duration)
    Q_PROPERTY(QString PropertyName MEMBER PropertyName)
    Q_PROPERTY(QString Trigger MEMBER Trigger)
    Q_PROPERTY(QString TriggerInverse MEMBER TriggerInverse)
public:
    explicit TColorAnimation(QObject* parent = nullptr);
    QString PropertyName;
    QColor StartValue;
    QColor StopValue;
    float Duration = 0.2f;
    QString Trigger;
    QString TriggerInverse;

    void TriggerChanged(const QString& trigger, bool value) override;
};

// A style element holding a font (an edit's "font").
class TFontObject : public TFmxNonVisual
{
    Q_OBJECT
public:
    explicit TFontObject(QObject* parent = nullptr);
    TFont Font;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TFmxNonVisual& src) override;
};

// A style element holding a colour (an edit's "foreground", "selection").
class TBrushObject : public TFmxNonVisual
{
    Q_OBJECT
    Q_PROPERTY(QColor Color MEMBER Color)
public:
    explicit TBrushObject(QObject* parent = nullptr);
    QColor Color = Qt::black;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
};

// A button background: one solid colour per state, each read from a rectangle
// of a source image style ("_App"); a state whose rectangle lies outside the
// image shows the normal colour.
class TButtonStyleObject : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Source MEMBER Source)
    Q_PROPERTY(QRectF NormalLink MEMBER NormalLink)
    Q_PROPERTY(QRectF HotLink MEMBER HotLink)
    Q_PROPERTY(QRectF PressedLink MEMBER PressedLink)
    Q_PROPERTY(QRectF FocusedLink MEMBER FocusedLink)
public:
    explicit TButtonStyleObject(QWidget* parent = nullptr);
    QString Source;
    QRectF NormalLink, HotLink, PressedLink, FocusedLink;
    QColor StateColor() const;

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TControl& src) override;

protected:
    void Paint(QPainter& canvas) override;
    void StateChanged(const QString& trigger, bool value) override;

private:
    bool FHot = false, FPressed = false, FFocused = false;
};

// Makes the pixels near a key colour transparent in the picture its parent
// draws (a TImage, or a shape's bitmap fill). Tolerance 0..1 is the largest
// per-channel difference, as a fraction of full scale, that still counts.
class TColorKeyAlphaEffect : public TFmxNonVisual
{
    Q_OBJECT
    Q_PROPERTY(float Tolerance MEMBER Tolerance)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
public:
    explicit TColorKeyAlphaEffect(QObject* parent = nullptr);
    QColor ColorKey = Qt::white;
    float Tolerance = 0;
    bool Enabled = true;
    QImage Apply(const QImage& source) const;
    // The image as the parent's first enabled effect of this kind leaves it.
    static QImage Keyed(const QObject* owner, const QImage& source);

    bool SetPropertyValue(const QString& name, const QVariant& value) override;
    QVariant PropertyValue(const QString& name) const override;
    void AssignFrom(const TFmxNonVisual& src) override;
};

// A timer as a form component.
class TTimer : public TFmxNonVisual
{
    Q_OBJECT
    Q_CLASSINFO("FmxLenient", "Interval")
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    // A clone is made stopped.
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled STORED false)
public:
    explicit TTimer(QObject* parent = nullptr);
    int Interval() const;
    void SetInterval(int ms);
    bool Enabled() const;
    void SetEnabled(bool v);
    TNotifyEvent OnTimer;

private:
    QTimer* FTimer = nullptr;
};

// Registers every class above with the object factory (idempotent).
void RegisterStdControls();
