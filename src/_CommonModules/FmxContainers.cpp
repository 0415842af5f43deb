/*
 * Provides a vertical scroll box and a tab control on top of TControl. The scroll box owns a
 * QScrollArea whose widget is a TScrollContent. On each realign, children given to the box are
 * moved into that content, and the content's height becomes the lowest edge of its edge-placed
 * children, never less than the view. Kinetic scrolling comes from QScroller, set up when
 * TAniCalculations reports a change; its drag state turns the scroll bar on and off when bars
 * auto-show. The tab control sizes every TTabItem child to its content rectangle and shows only
 * the active one.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

#include <cmath>

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

// ---------------------------------------------------------------------------
// TVertScrollBox

namespace {
// The scrolled content: as wide as the view, as high as its children need.
class TScrollContent : public TControl
{
public:
    explicit TScrollContent(QWidget* parent) : TControl(parent)
    {
        // Internal, so the box's DoRealign leaves it in place and CloneFmxObject skips it.
        SetInternal(true);
        // With hit test off but widget children, UpdateMouseTransparency keeps it receiving the
        // mouse, so the children stay reachable.
        SetHitTest(false);
    }
    // Set by the box to the view height before each realign, so the content is never shorter than
    // the view.
    float MinHeight = 0;

protected:
    void DoRealign() override
    {
        TControl::DoRealign();
        float need = MinHeight;
        for (TControl* c : Controls()) {
            if (!c->Visible())
                continue;
            // Children placed from the content's own height or bottom are skipped; counting them
            // would feed that height back into itself.
            switch (c->Align()) {
            case TAlignLayout::Client:
            case TAlignLayout::Contents:
            case TAlignLayout::Bottom:
            case TAlignLayout::MostBottom:
            case TAlignLayout::Center:
            case TAlignLayout::VertCenter:
                continue;
            default:
                break;
            }
            // A Top child ending at 300 with bottom margin 10 and bottom padding 5 needs 315,
            // which is used when the view is shorter.
            need = std::max(need, float(c->BoundsRect().bottom()) + c->Margins().Bottom() +
                                      Padding().Bottom());
        }
        // Rounded up so a fractional edge is not cut off, and so later passes compare equal and
        // stop resizing.
        need = float(std::ceil(need));
        if (need != Height())
            SetHeight(need);
    }
};
} // namespace

TVertScrollBox::TVertScrollBox(QWidget* parent) : TControl(parent)
{
    FArea = new QScrollArea(this);
    FArea->setFrameShape(QFrame::NoFrame);
    FArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area does not size the content; DoRealign sets its bounds itself.
    FArea->setWidgetResizable(false);
    FArea->viewport()->setAutoFillBackground(false);
    FArea->setAutoFillBackground(false);
    FArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; setWidget places it in the area's viewport.
    auto content = new TScrollContent(nullptr);
    FContent = content;
    FContent->setObjectName(QStringLiteral("Content"));
    FArea->setWidget(FContent);
    // Scroll boxes are transparent: the area would have the content fill itself.
    FContent->setAutoFillBackground(false);
    FArea->setGeometry(0, 0, width(), height());
    // Any change to the scroll settings applies them again to the scroller.
    FAni.FChanged = [this] { ApplyAniCalculations(); };
    connect(FArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        const QPointF old = FLastPos;
        // Only y is updated, because the horizontal bar is always off.
        FLastPos = QPointF(FLastPos.x(), v);
        if (OnViewportPositionChange)
            OnViewportPositionChange(this, old, FLastPos);
    });
}

QList<TControl*> TVertScrollBox::Controls() const
{
    QList<TControl*> out = TControl::Controls();
    // The content sits in the area's viewport rather than in the box, so it is added to the list
    // the box reports.
    out.prepend(FContent);
    return out;
}

QPointF TVertScrollBox::ViewportPosition() const
{
    return QPointF(FArea->horizontalScrollBar()->value(), FArea->verticalScrollBar()->value());
}

void TVertScrollBox::SetViewportPosition(const QPointF& p)
{
    // Only the vertical position is applied, rounded to whole pixels.
    FArea->verticalScrollBar()->setValue(int(std::lround(p.y())));
}

QSizeF TVertScrollBox::ViewportSize() const
{
    return FArea->viewport()->size();
}

QSizeF TVertScrollBox::ContentSize() const
{
    return FContent->Size();
}

void TVertScrollBox::SetShowScrollBars(bool v)
{
    FShowScrollBars = v;
    UpdateScrollBarPolicy();
    Realign();
}

void TVertScrollBox::UpdateScrollBarPolicy()
{
    // With auto-showing bars the bar appears only while the view moves.
    const bool show = FShowScrollBars && (!FAni.FAutoShowing || FAni.FAnimating);
    FArea->setVerticalScrollBarPolicy(show ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TAniCalculations::SetAutoShowing(bool v)
{
    FAutoShowing = v;
    if (FChanged)
        FChanged();
}

void TAniCalculations::SetBoundsAnimation(bool v)
{
    FBoundsAnimation = v;
    if (FChanged)
        FChanged();
}

void TVertScrollBox::ApplyAniCalculations()
{
    QWidget* vp = FArea->viewport();
    // The gesture is grabbed and the state handler connected once, on the first settings change;
    // until then there is no kinetic scrolling.
    if (!FKinetic) {
        FKinetic = true;
        QScroller::grabGesture(vp, QScroller::LeftMouseButtonGesture);
        connect(QScroller::scroller(vp), &QScroller::stateChanged, this,
                [this](QScroller::State st) {
                    QPointer<TVertScrollBox> self(this);
                    const bool moving = st == QScroller::Dragging || st == QScroller::Scrolling;
                    // States that do not change moving are ignored, so OnStart and OnStop
                    // alternate.
                    if (moving == FAni.FAnimating)
                        return;
                    FAni.FAnimating = moving;
                    UpdateScrollBarPolicy();
                    if (moving && FAni.OnStart)
                        FAni.OnStart(this);
                    else if (self && !moving && FAni.OnStop)
                        FAni.OnStop(this);
                });
    }
    QScrollerProperties props = QScroller::scroller(vp)->scrollerProperties();
    const QVariant policy =
        QVariant::fromValue(FAni.FBoundsAnimation ? QScrollerProperties::OvershootWhenScrollable
                                                  : QScrollerProperties::OvershootAlwaysOff);
    // Overshoot is allowed only vertically and only with bounds animation on; the horizontal axis
    // never overshoots.
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, policy);
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    QScroller::scroller(vp)->setScrollerProperties(props);
    UpdateScrollBarPolicy();
}

void TVertScrollBox::DoRealign()
{
    // Controls given to the box itself belong in its content.
    for (TControl* c : TControl::Controls()) {
        if (c->IsInternal())
            continue;
        // Moving a widget to a new parent hides it, so the visible state is read first and set
        // again afterwards.
        const bool visible = c->Visible();
        c->setParent(FContent);
        c->SetVisible(visible);
    }
    FArea->setGeometry(0, 0, width(), height());
    auto content = static_cast<TScrollContent*>(FContent);
    content->Padding().Assign(Padding());
    const float viewH = float(height());
    // The first pass lays the content out at full width, with the view height as its minimum.
    content->MinHeight = viewH;
    float w = float(width());
    content->SetBounds(0, 0, w, viewH);
    content->Realign();
    // When the content is more than half a pixel taller than the view, a bar will show, so the
    // content is narrowed by the bar's width and laid out again, since its height may change:
    // width 400 with a 12-pixel bar becomes 388.
    if (FShowScrollBars && content->Height() > viewH + 0.5f) {
        w -= float(FArea->verticalScrollBar()->sizeHint().width());
        content->SetBounds(0, 0, std::max(0.0f, w), content->Height());
        content->Realign();
    }
}

bool TVertScrollBox::SetPropertyValue(const QString& name, const QVariant& value)
{
    // The box's padding is copied to the content during realign, so every padding change realigns.
    if (name.startsWith(QLatin1String("Padding"))) {
        const bool ok = TControl::SetPropertyValue(name, value);
        Realign();
        return ok;
    }
    return TControl::SetPropertyValue(name, value);
}

// ---------------------------------------------------------------------------
// TTabControl

TTabItem::TTabItem(QWidget* parent) : TTextControl(parent) {}

TTabControl::TTabControl(QWidget* parent) : TControl(parent) {}

QList<TTabItem*> TTabControl::Tabs() const
{
    QList<TTabItem*> out;
    for (QObject* o : children()) {
        if (auto t = qobject_cast<TTabItem*>(o))
            out << t;
    }
    return out;
}

TTabItem* TTabControl::ActiveTab() const
{
    const auto tabs = Tabs();
    // An index outside the tabs gives null.
    return FTabIndex >= 0 && FTabIndex < tabs.size() ? tabs[FTabIndex] : nullptr;
}

void TTabControl::SetActiveTab(TTabItem* t)
{
    // A tab that is not a child of this control is ignored.
    const int i = int(Tabs().indexOf(t));
    if (i >= 0)
        SetTabIndex(i);
}

void TTabControl::SetTabIndex(int v)
{
    const int count = TabCount();
    // -1, meaning no tab, is accepted; an out-of-range or unchanged index changes nothing and
    // raises no event.
    if (v < -1 || v >= count || v == FTabIndex)
        return;
    FTabIndex = v;
    Realign();
    if (OnChange)
        OnChange(this);
}

void TTabControl::DoRealign()
{
    const auto tabs = Tabs();
    // When there are tabs and none is chosen, the first one becomes active without raising
    // OnChange.
    if (FTabIndex < 0 && !tabs.isEmpty())
        FTabIndex = 0;
    const QRectF r = ContentRect();
    for (int i = 0; i < tabs.size(); ++i) {
        // Every tab fills the padded content rectangle; only the active one is visible.
        tabs[i]->SetBoundsFromParent(r);
        const bool active = i == FTabIndex;
        if (tabs[i]->Visible() != active)
            tabs[i]->SetVisible(active);
    }
    TControl::DoRealign();
}

bool TTabControl::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "TabIndex")) {
        // Realign runs first and picks tab 0 when none is active, so setting 0 at that point
        // raises no OnChange.
        Realign();
        SetTabIndex(value.toInt());
        return true;
    }
    if (Is(name, "TabPosition"))
        return true; // the strip is never shown
    return TControl::SetPropertyValue(name, value);
}

QVariant TTabControl::PropertyValue(const QString& name) const
{
    if (Is(name, "TabIndex"))
        return FTabIndex;
    return TControl::PropertyValue(name);
}

void TTabControl::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
}
