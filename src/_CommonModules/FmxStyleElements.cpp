/*
 * Implements the style elements that style books build: a font holder, a brush holder, a button
 * look taken from pixels of a style image, and an effect that makes pixels near a key colour
 * transparent. The classes answer named properties through SetPropertyValue and PropertyValue,
 * handling their own names and passing the rest to the base, and where AssignFrom is extended it
 * copies its own fields after the base ones. The button look paints from pressed, hover and focus
 * flags that StateChanged sets and that choose which image region is sampled.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"
#include "FmxStyles.h"

#include <QPainter>

#include <cmath>

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

// ---------------------------------------------------------------------------
// Style elements

TFontObject::TFontObject(QObject* parent) : TFmxNonVisual(parent) {}

bool TFontObject::SetPropertyValue(const QString& name, const QVariant& value)
{
    // A throwaway text-settings copy holding only the current font lets SetTextSetting's font
    // parsing be reused; only its Font is copied back.
    TTextSettings ts;
    ts.Font = Font;
    bool ok = true;
    QString n = name;
    // Bare "Family" and "Size" get the "Font." prefix, e.g. "Size" becomes "Font.Size"; other
    // names go to the base with their original spelling.
    if (!n.startsWith(QLatin1String("Font.")) && (Is(n, "Family") || Is(n, "Size")))
        n = QStringLiteral("Font.") + n;
    if (n.startsWith(QLatin1String("Font.")) && SetTextSetting(ts, n, value, ok)) {
        Font = ts.Font;
        // The name was recognised, so the base is not tried even when ok reports an unusable
        // value.
        return ok;
    }
    return TFmxNonVisual::SetPropertyValue(name, value);
}

QVariant TFontObject::PropertyValue(const QString& name) const
{
    if (Is(name, "Font.Size") || Is(name, "Size"))
        return Font.Size;
    if (Is(name, "Font.Family") || Is(name, "Family"))
        return Font.Family;
    return TFmxNonVisual::PropertyValue(name);
}

void TFontObject::AssignFrom(const TFmxNonVisual& src)
{
    TFmxNonVisual::AssignFrom(src);
    if (auto s = qobject_cast<const TFontObject*>(&src))
        Font = s->Font;
}

TBrushObject::TBrushObject(QObject* parent) : TFmxNonVisual(parent) {}

bool TBrushObject::SetPropertyValue(const QString& name, const QVariant& value)
{
    // "Brush.Color" names the same colour.
    return TFmxNonVisual::SetPropertyValue(Is(name, "Brush.Color") ? QStringLiteral("Color") : name,
                                           value);
}

QVariant TBrushObject::PropertyValue(const QString& name) const
{
    return TFmxNonVisual::PropertyValue(Is(name, "Brush.Color") ? QStringLiteral("Color") : name);
}

TButtonStyleObject::TButtonStyleObject(QWidget* parent) : TControl(parent)
{
    SetHitTest(false);
}

QColor TButtonStyleObject::StateColor() const
{
    // Source names a TImage in the global style lookup; a missing or different resource gives
    // transparent.
    auto image = qobject_cast<TImage*>(FindGlobalStyleResource(Source));
    if (!image)
        return Qt::transparent;
    const QImage img = image->Image();
    // A link is usable only when non-empty and wholly inside the image; its colour is the one
    // pixel at its centre.
    auto sample = [&](const QRectF& link, bool& ok) {
        const QPoint c = link.center().toPoint();
        ok = !link.isEmpty() && img.rect().contains(link.toAlignedRect());
        return ok ? img.pixelColor(c) : QColor();
    };
    bool ok = false;
    const QColor normal = sample(NormalLink, ok);
    // Pressed outranks hover and hover outranks focus; with no flag set the normal link is sampled
    // again.
    const QRectF& link = FPressed   ? PressedLink
                         : FHot     ? HotLink
                         : FFocused ? FocusedLink
                                    : NormalLink;
    const QColor c = sample(link, ok);
    // An unusable state link falls back to the normal colour, which is invalid when the normal
    // link is unusable too, and Paint then draws nothing.
    return ok ? c : normal;
}

void TButtonStyleObject::Paint(QPainter& canvas)
{
    const QColor c = StateColor();
    if (c.isValid())
        canvas.fillRect(rect(), c);
}

void TButtonStyleObject::StateChanged(const QString& trigger, bool value)
{
    // Other triggers leave the flags alone and skip the repaint.
    if (Is(trigger, "IsPressed"))
        FPressed = value;
    else if (Is(trigger, "IsMouseOver"))
        FHot = value;
    else if (Is(trigger, "IsFocused"))
        FFocused = value;
    else
        return;
    update();
}

bool TButtonStyleObject::SetPropertyValue(const QString& name, const QVariant& value)
{
    return TControl::SetPropertyValue(name, value);
}

QVariant TButtonStyleObject::PropertyValue(const QString& name) const
{
    // Color is read back as the current state's colour, not a stored value.
    if (Is(name, "Color"))
        return StateColor();
    return TControl::PropertyValue(name);
}

void TButtonStyleObject::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
}

// ---------------------------------------------------------------------------
// TColorKeyAlphaEffect

TColorKeyAlphaEffect::TColorKeyAlphaEffect(QObject* parent) : TFmxNonVisual(parent) {}

QImage TColorKeyAlphaEffect::Apply(const QImage& source) const
{
    if (!Enabled || source.isNull())
        return source;
    // ARGB32 is not premultiplied, so zeroing the alpha below keeps each pixel's RGB.
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    // Tolerance is clamped to 0..1 and scaled to a per-channel distance, e.g. 0.1 gives
    // lround(25.5) = 26.
    const int limit = int(std::lround(std::clamp(Tolerance, 0.0f, 1.0f) * 255));
    const int kr = ColorKey.red(), kg = ColorKey.green(), kb = ColorKey.blue();
    for (int y = 0; y < img.height(); ++y) {
        auto line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // A pixel is keyed only when all three channels lie within limit of the key; its old
            // alpha is ignored.
            if (std::abs(qRed(p) - kr) <= limit && std::abs(qGreen(p) - kg) <= limit &&
                std::abs(qBlue(p) - kb) <= limit)
                line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), 0);
        }
    }
    return img;
}

QImage TColorKeyAlphaEffect::Keyed(const QObject* owner, const QImage& source)
{
    // Only the first enabled effect among the owner's direct children is applied; with none the
    // source comes back unchanged.
    for (QObject* child : owner->children()) {
        if (auto e = qobject_cast<TColorKeyAlphaEffect*>(child); e && e->Enabled)
            return e->Apply(source);
    }
    return source;
}

bool TColorKeyAlphaEffect::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "ColorKey")) {
        ColorKey = ToColor(value);
        // An unparsable colour is still stored, and the property reports failure.
        return ColorKey.isValid();
    }
    return TFmxNonVisual::SetPropertyValue(name, value);
}

QVariant TColorKeyAlphaEffect::PropertyValue(const QString& name) const
{
    if (Is(name, "ColorKey"))
        return ColorKey;
    return TFmxNonVisual::PropertyValue(name);
}

void TColorKeyAlphaEffect::AssignFrom(const TFmxNonVisual& src)
{
    TFmxNonVisual::AssignFrom(src);
    if (auto s = qobject_cast<const TColorKeyAlphaEffect*>(&src))
        ColorKey = s->ColorKey;
}
