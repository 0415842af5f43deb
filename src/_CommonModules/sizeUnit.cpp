/*
 * Scales the interface by one process-wide factor, taken from the main form's size against a
 * design width. SetDesignSize must run first; until then the factor stays 1.0 and every scaled
 * value is only truncated. ScaleControl scales a control and, if asked, everything below it in the
 * object tree. ScaleStyleObject always descends, and any styled control it meets pulls in its
 * lookup resource through ScaleStyleResource. That resource is marked in its Tag so it is scaled
 * only once, and the registered hooks then run. Text measurement and screen-to-form mapping also
 * live here.
 */
#include "sizeUnit.h"

#include "FmxControls.h"
#include "FmxStdCtrls.h"
#include "FmxStyles.h"

#include <QWidget>

#include <cmath>

float ScaleFactor = 1.0f;
TStyleScaledProc StyleScaledHooks[3] = {nullptr, nullptr, nullptr};

// Worked example with ScaleFactor 0.5: 10 becomes 5. For 1.5, trunc(0.75) is 0, which is below 1,
// so it falls back to trunc(1.5) = 1. A non-zero size therefore does not collapse to 0 here.
float ScaleValue(float v)
{
    if (v == 0.0f || v == 1.0f)
        return std::trunc(v);
    const float r = std::trunc(v * ScaleFactor);
    if (std::fabs(r) < 1.0f)
        return std::trunc(v);
    return r;
}

// Unlike the float form there is no fallback. With a factor of 0.25, 3 becomes trunc(0.75) = 0.
int ScaleValue(int v)
{
    if (v == 0 || v == 1)
        return v;
    return int(std::trunc(float(v) * ScaleFactor));
}

void SetDesignSize(const TSizeF& DesignSize)
{
    QWidget* form = MainForm();
    // Without a main form or a positive design width the factor is left as it was, which also
    // avoids dividing by zero.
    if (!form || DesignSize.width() <= 0)
        return;
    // Client width, and the height of the whole window with its frame.
    const int w = form->width();
    const int h = form->frameGeometry().height();
    // Width and height are both measured against the design width. For a 720 by 1280 window and a
    // design width of 480, min is 720, so the factor is 1.5.
    ScaleFactor = float(std::min(w, h)) / float(DesignSize.width());
}

namespace {
void ScaleBounds(TBounds& b)
{
    b.Set(ScaleValue(b.Left()), ScaleValue(b.Top()), ScaleValue(b.Right()), ScaleValue(b.Bottom()));
}

// The steps shared by controls and style objects: margins, padding, fixed
// size, size, font size.
void ScaleControlCommon(TControl* c)
{
    ScaleBounds(c->Margins());
    ScaleBounds(c->Padding());
    const QSize fs = c->FixedSize();
    c->SetFixedSize(QSize(ScaleValue(fs.width()), ScaleValue(fs.height())));
    const QSizeF s = c->Size();
    c->SetSize(ScaleValue(float(s.width())), ScaleValue(float(s.height())));
    if (c->HasTextSettings()) {
        TTextSettings ts = c->GetTextSettings();
        ts.Font.Size = ScaleValue(ts.Font.Size);
        c->SetTextSettings(ts);
    }
}

QList<QObject*> ChildrenOf(QObject* obj)
{
    // A scroll box keeps its children in its content, below internal widgets;
    // the plain object tree reaches them all.
    return obj->children();
}
} // namespace

void ScaleControl(TFmxObject* Obj, bool Recursive)
{
    if (!Obj)
        return;
    if (auto c = qobject_cast<TControl*>(Obj)) {
        c->BeginUpdate();
        ScaleControlCommon(c);
        // Runs the control's own OnExit handler, with the control as sender, after its scaled font
        // has been set.
        if (c->HasTextSettings() && c->OnExit)
            c->OnExit(c);
        if (auto r = qobject_cast<TRectangle*>(c)) {
            r->SetXRadius(ScaleValue(r->XRadius()));
            r->SetYRadius(ScaleValue(r->YRadius()));
        }
        c->EndUpdate();
    }
    if (Recursive) {
        // The object tree also holds non-control objects. They are recursed into, but the
        // qobject_cast above skips scaling them.
        const QList<QObject*> children = ChildrenOf(Obj);
        const int count = int(children.size());
        for (int i = 0; i < count; ++i)
            ScaleControl(children[i], Recursive);
    }
}

void ScaleStyleObject(TFmxObject* Obj)
{
    if (!Obj)
        return;
    if (auto c = qobject_cast<TControl*>(Obj)) {
        c->BeginUpdate();
        ScaleControlCommon(c);
        if (auto s = qobject_cast<TShape*>(c))
            s->SetStrokeThickness(ScaleValue(s->Stroke().Thickness));
        if (auto r = qobject_cast<TRectangle*>(c)) {
            r->SetXRadius(ScaleValue(r->XRadius()));
            r->SetYRadius(ScaleValue(r->YRadius()));
        }
        c->EndUpdate();
        // Chains into the shared style resource. The Tag check in ScaleStyleResource stops a
        // resource that is reached again from being scaled twice.
        if (auto sc = qobject_cast<TStyledControl*>(c); sc && !sc->StyleLookup().isEmpty())
            ScaleStyleResource(sc->StyleLookup());
    }
    if (auto f = qobject_cast<TFontObject*>(Obj))
        f->Font.Size = ScaleValue(f->Font.Size);
    const QList<QObject*> children = ChildrenOf(Obj);
    const int count = int(children.size());
    for (int i = 0; i < count; ++i)
        ScaleStyleObject(children[i]);
}

void ScaleStyleResource(const QString& StyleName)
{
    if (StyleName.isEmpty())
        return;
    TControl* obj = FindGlobalStyleResource(StyleName);
    if (!obj)
        return;
    // Any non-zero Tag counts as already scaled. Setting -1 before ScaleStyleObject also stops a
    // resource that refers back to itself during its own descent.
    if (obj->Tag() != 0)
        return;
    obj->SetTag(-1);
    ScaleStyleObject(obj);
    for (TStyleScaledProc hook : StyleScaledHooks) {
        if (hook)
            hook(StyleName, obj);
    }
}

void ForEachControl(TControl* Control, const std::function<void(TControl*)>& Proc)
{
    if (!Control)
        return;
    const QList<TControl*> controls = Control->Controls();
    // Walks children last to first, and each child's own children are handled before the child
    // itself.
    for (int i = int(controls.size()) - 1; i >= 0; --i) {
        TControl* child = controls[i];
        if (!child->Controls().isEmpty())
            ForEachControl(child, Proc);
        Proc(child);
    }
}

void InitStyles(TControl* Frame)
{
    ForEachControl(Frame, [](TControl* child) {
        if (auto sc = qobject_cast<TStyledControl*>(child); sc && !sc->StyleLookup().isEmpty())
            ScaleStyleResource(sc->StyleLookup());
    });
}

TRectF ScreenRectToForm(const TRectF& R, QWidget* Form)
{
    if (!Form)
        return R;
    // R is taken in global screen coordinates.
    const QPointF tl = Form->mapFromGlobal(R.topLeft());
    const QPointF br = Form->mapFromGlobal(R.bottomRight());
    return TRectF(tl, br);
}

float TextWidth(const TFont& Font, const QString& Text)
{
    if (Text.isEmpty())
        return 0;
    TTextSettings ts;
    ts.Font = Font;
    ts.WordWrap = false;
    // Word wrap is off, so the result is the width of the text on a single line.
    return float(MeasureFmxText(Text, ts, 0).width());
}

float TextHeight(const TFont& Font, const QString& Text, float MaxWidth)
{
    if (Text.isEmpty())
        return 0;
    TTextSettings ts;
    ts.Font = Font;
    ts.WordWrap = true;
    return float(MeasureFmxText(Text, ts, MaxWidth).height());
}
