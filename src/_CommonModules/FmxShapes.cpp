/*
 * This file defines layouts, frames, forms and the painted primitives: rectangles, lines and
 * images. Each of these draws itself in Paint from its own fill, stroke or image. SetPropertyValue
 * handles the dotted Fill.* and Stroke.* names and the image values, and passes any other name on
 * to TControl. AssignFrom copies the painting state after the base geometry. Shape bitmap fills
 * and TImage images go through TColorKeyAlphaEffect::Keyed before they are drawn. Two helpers turn
 * property values into images: one takes a QImage, a QPixmap or a file path, and the other lays
 * out a list of colour names as swatches.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"
#include "FmxStyles.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

namespace {
QImage LoadImageValue(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QImage)
        return v.value<QImage>();
    if (v.metaType().id() == QMetaType::QPixmap)
        return v.value<QPixmap>().toImage();
    // Any other value is taken as a file path; a path that does not load gives a null image, which
    // callers test.
    return QImage(v.toString());
}

// An image of solid square swatches, two per row ("Swatches" in style data).
QImage SwatchImage(const QVariant& v, int cell)
{
    const QStringList colours = v.toStringList();
    // The row count rounds up: 5 colours with a cell of 48 make 3 rows, a 96x144 image, whose last
    // right-hand cell stays transparent.
    const int rows = int((colours.size() + 1) / 2);
    QImage img(cell * 2, cell * rows, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int i = 0; i < colours.size(); ++i) {
        const QColor c = ColorFromText(colours[i]);
        // Index i goes to column i % 2 and row i / 2, so i = 3 fills (cell, cell).
        const QRect r((i % 2) * cell, (i / 2) * cell, cell, cell);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                img.setPixel(x, y, c.rgba());
    }
    return img;
}
} // namespace

// ---------------------------------------------------------------------------
// TLayout, TFrame, TForm

TLayout::TLayout(QWidget* parent) : TControl(parent)
{
    // A layout takes no presses itself.
    SetHitTest(false);
}

TFrame::TFrame(QWidget* parent) : TControl(parent) {}

TForm::TForm(QWidget* parent) : TControl(parent) {}

void TForm::SetFill(const QColor& c)
{
    FFill = c;
    update();
}

void TForm::Paint(QPainter& canvas)
{
    // The fill starts invalid, so a form paints nothing until a colour is set.
    if (FFill.isValid())
        canvas.fillRect(rect(), FFill);
}

bool TForm::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "Fill.Color")) {
        // An unknown colour is still stored, clearing any earlier fill, and the call reports
        // false.
        SetFill(ToColor(value));
        return FFill.isValid();
    }
    return TControl::SetPropertyValue(name, value);
}

// ---------------------------------------------------------------------------
// TShape

TShape::TShape(QWidget* parent) : TControl(parent) {}

void TShape::SetFill(const TBrush& b)
{
    FFill = b;
    update();
}

void TShape::SetFillColor(const QColor& c)
{
    FFill.Color = c;
    // Giving a colour to an unfilled shape makes it solid so the colour shows; a Bitmap kind is
    // kept.
    if (FFill.Kind == TBrushKind::None)
        FFill.Kind = TBrushKind::Solid;
    update();
}

void TShape::SetStroke(const TStrokeBrush& s)
{
    FStroke = s;
    update();
}

void TShape::SetStrokeColor(const QColor& c)
{
    FStroke.Color = c;
    update();
}

void TShape::SetStrokeThickness(float t)
{
    FStroke.Thickness = t;
    update();
}

QRectF TShape::ShapeRect() const
{
    QRectF r(0, 0, width(), height());
    // The rect is inset by half the stroke so the pen stays inside the bounds: 100x40 with
    // thickness 2 gives (1, 1, 98, 38).
    if (FStroke.Kind != TBrushKind::None && FStroke.Thickness > 0) {
        const qreal h = FStroke.Thickness / 2.0;
        r.adjust(h, h, -h, -h);
    }
    return r;
}

void TShape::FillPath(QPainter& canvas, const QPainterPath& path) const
{
    // Kind None paints nothing, and a Bitmap kind with a null bitmap paints nothing either.
    if (FFill.Kind == TBrushKind::Solid) {
        canvas.fillPath(path, FFill.Color);
    } else if (FFill.Kind == TBrushKind::Bitmap && !FFill.Bitmap.isNull()) {
        canvas.save();
        canvas.setClipPath(path);
        const QRectF r = path.boundingRect();
        const QImage img = TColorKeyAlphaEffect::Keyed(this, FFill.Bitmap);
        // TileStretch stretches the image over the path's bounding rect, TileOriginal draws it
        // once unscaled at the top-left, and any other mode tiles it as a brush, always clipped to
        // the path.
        if (FFill.WrapMode == TWrapMode::TileStretch)
            canvas.drawImage(r, img);
        else if (FFill.WrapMode == TWrapMode::TileOriginal)
            canvas.drawImage(r.topLeft(), img);
        else
            canvas.fillRect(r, QBrush(img));
        canvas.restore();
    }
}

bool TShape::SetPropertyValue(const QString& name, const QVariant& value)
{
    auto kindOf = [](const QString& s) {
        // Any other name, including an unknown one, counts as Solid.
        return Is(s, "None")     ? TBrushKind::None
               : Is(s, "Bitmap") ? TBrushKind::Bitmap
                                 : TBrushKind::Solid;
    };
    if (Is(name, "Fill.Color")) {
        const QColor c = ToColor(value);
        if (!c.isValid())
            return false;
        SetFillColor(c);
    } else if (Is(name, "Fill.Kind")) {
        FFill.Kind = kindOf(value.toString());
        update();
    } else if (Is(name, "Fill.Bitmap")) {
        FFill.Bitmap = LoadImageValue(value);
        // Loading a bitmap turns a Solid fill into a Bitmap fill; a None fill stays None.
        if (FFill.Kind == TBrushKind::Solid && !FFill.Bitmap.isNull())
            FFill.Kind = TBrushKind::Bitmap;
        update();
    } else if (Is(name, "Fill.WrapMode")) {
        const QString s = value.toString();
        // An unrecognised wrap mode falls back to Tile.
        FFill.WrapMode = Is(s, "TileStretch")    ? TWrapMode::TileStretch
                         : Is(s, "TileOriginal") ? TWrapMode::TileOriginal
                                                 : TWrapMode::Tile;
        update();
    } else if (Is(name, "Stroke.Color")) {
        const QColor c = ToColor(value);
        if (!c.isValid())
            return false;
        SetStrokeColor(c);
    } else if (Is(name, "Stroke.Kind")) {
        FStroke.Kind = kindOf(value.toString());
        update();
    } else if (Is(name, "Stroke.Thickness")) {
        bool ok = false;
        const float t = ToFloat(value, &ok);
        if (!ok)
            return false;
        SetStrokeThickness(t);
    } else {
        return TControl::SetPropertyValue(name, value);
    }
    return true;
}

QVariant TShape::PropertyValue(const QString& name) const
{
    // Only the colours and the thickness read back here; other Fill and Stroke names go to
    // TControl.
    if (Is(name, "Fill.Color"))
        return FFill.Color;
    if (Is(name, "Stroke.Color"))
        return FStroke.Color;
    if (Is(name, "Stroke.Thickness"))
        return FStroke.Thickness;
    return TControl::PropertyValue(name);
}

void TShape::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    if (auto s = qobject_cast<const TShape*>(&src)) {
        FFill = s->FFill;
        FStroke = s->FStroke;
        update();
    }
}

// ---------------------------------------------------------------------------
// TRectangle

TRectangle::TRectangle(QWidget* parent) : TShape(parent) {}

void TRectangle::SetXRadius(float v)
{
    FXRadius = v;
    update();
}

void TRectangle::SetYRadius(float v)
{
    FYRadius = v;
    update();
}

void TRectangle::SetCorners(TCorners v)
{
    FCorners = v;
    update();
}

void TRectangle::SetSides(TSides v)
{
    FSides = v;
    update();
}

void TRectangle::Paint(QPainter& canvas)
{
    const QRectF r = ShapeRect();
    // Each radius is clamped to half the side: XRadius 30 on a width of 40 gives rx 20.
    const qreal rx = std::min<qreal>(FXRadius, r.width() / 2);
    const qreal ry = std::min<qreal>(FYRadius, r.height() / 2);
    QPainterPath path;
    // A corner is rounded only when both radii are positive and its flag is set.
    auto rounded = [&](TCorner c) { return rx > 0 && ry > 0 && FCorners.testFlag(c); };
    // The path runs clockwise from the top edge, and each corner is either an arc or a square
    // point. arcTo angles are degrees anticlockwise from three o'clock, so the negative sweeps
    // turn clockwise.
    path.moveTo(r.left() + (rounded(TCorner::TopLeft) ? rx : 0), r.top());
    if (rounded(TCorner::TopRight)) {
        path.lineTo(r.right() - rx, r.top());
        path.arcTo(QRectF(r.right() - 2 * rx, r.top(), 2 * rx, 2 * ry), 90, -90);
    } else {
        path.lineTo(r.right(), r.top());
    }
    if (rounded(TCorner::BottomRight)) {
        path.lineTo(r.right(), r.bottom() - ry);
        path.arcTo(QRectF(r.right() - 2 * rx, r.bottom() - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    } else {
        path.lineTo(r.right(), r.bottom());
    }
    if (rounded(TCorner::BottomLeft)) {
        path.lineTo(r.left() + rx, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    } else {
        path.lineTo(r.left(), r.bottom());
    }
    if (rounded(TCorner::TopLeft)) {
        path.lineTo(r.left(), r.top() + ry);
        path.arcTo(QRectF(r.left(), r.top(), 2 * rx, 2 * ry), 180, -90);
    } else {
        path.lineTo(r.left(), r.top());
    }
    path.closeSubpath();
    // Whole-unit rectangles without rounding are filled without antialiasing
    // so that one-unit separators stay crisp.
    const bool plain = !(rx > 0 && ry > 0) || !FCorners;
    canvas.setRenderHint(QPainter::Antialiasing, !plain);
    FillPath(canvas, path);
    // Nothing is stroked when the kind is None, the thickness is zero or less, or no side is
    // selected.
    if (Stroke().Kind == TBrushKind::None || Stroke().Thickness <= 0 || !FSides)
        return;
    QPen pen(Stroke().Color, Stroke().Thickness);
    canvas.setPen(pen);
    // With all four sides the outline follows the rounded path. Otherwise each chosen side is a
    // straight line along an edge of r, ignoring the rounding.
    if (FSides == AllSides) {
        canvas.drawPath(path);
        return;
    }
    if (FSides.testFlag(TSide::Top))
        canvas.drawLine(r.topLeft(), r.topRight());
    if (FSides.testFlag(TSide::Bottom))
        canvas.drawLine(r.bottomLeft(), r.bottomRight());
    if (FSides.testFlag(TSide::Left))
        canvas.drawLine(r.topLeft(), r.bottomLeft());
    if (FSides.testFlag(TSide::Right))
        canvas.drawLine(r.topRight(), r.bottomRight());
}

// ---------------------------------------------------------------------------
// TLine

TLine::TLine(QWidget* parent) : TShape(parent) {}

void TLine::SetLineType(TLineType v)
{
    FLineType = v;
    update();
}

void TLine::Paint(QPainter& canvas)
{
    if (Stroke().Kind == TBrushKind::None)
        return;
    const qreal t = Stroke().Thickness;
    // Only the diagonal is antialiased. The edge lines are filled bands of thickness t, and a
    // Bottom line with h 10 and t 1 fills (0, 9, w, 1).
    canvas.setRenderHint(QPainter::Antialiasing, FLineType == TLineType::Diagonal);
    canvas.setPen(Qt::NoPen);
    const qreal w = width(), h = height();
    switch (FLineType) {
    case TLineType::Top:
        canvas.fillRect(QRectF(0, 0, w, t), Stroke().Color);
        break;
    case TLineType::Bottom:
        canvas.fillRect(QRectF(0, h - t, w, t), Stroke().Color);
        break;
    case TLineType::Left:
        canvas.fillRect(QRectF(0, 0, t, h), Stroke().Color);
        break;
    case TLineType::Right:
        canvas.fillRect(QRectF(w - t, 0, t, h), Stroke().Color);
        break;
    case TLineType::Diagonal:
        canvas.setPen(QPen(Stroke().Color, t));
        // The diagonal runs corner to corner with a pen of the stroke thickness.
        canvas.drawLine(QPointF(0, 0), QPointF(w, h));
        break;
    }
}

// ---------------------------------------------------------------------------
// TImage

TImage::TImage(QWidget* parent) : TControl(parent) {}

void TImage::SetImage(const QImage& img)
{
    FImage = img;
    update();
}

void TImage::SetWrapMode(TImageWrapMode m)
{
    FWrapMode = m;
    update();
}

void TImage::Paint(QPainter& canvas)
{
    if (FImage.isNull())
        return;
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(0, 0, width(), height());
    const QImage img = TColorKeyAlphaEffect::Keyed(this, FImage);
    const QSizeF is = img.size();
    switch (FWrapMode) {
    case TImageWrapMode::Stretch:
        canvas.drawImage(area, img);
        break;
    case TImageWrapMode::Original:
    case TImageWrapMode::Place:
        // Original and Place both draw the image unscaled at the top-left.
        canvas.drawImage(QPointF(0, 0), img);
        break;
    case TImageWrapMode::Center:
        // An image larger than the control gets a negative offset, so it is cut equally on both
        // sides.
        canvas.drawImage(
            QPointF((area.width() - is.width()) / 2, (area.height() - is.height()) / 2), img);
        break;
    case TImageWrapMode::Tile:
        canvas.fillRect(area, QBrush(img));
        break;
    case TImageWrapMode::Fit: {
        // The image keeps its aspect ratio and is centred: a 200x100 image in a 100x100 control is
        // drawn at (0, 25) with size 100x50.
        const QSizeF s = is.scaled(area.size(), Qt::KeepAspectRatio);
        canvas.drawImage(
            QRectF(QPointF((area.width() - s.width()) / 2, (area.height() - s.height()) / 2), s),
            img);
        break;
    }
    }
}

bool TImage::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "Bitmap") || Is(name, "MultiResBitmap")) {
        // Both names load the same way. A failed load still replaces the image with a null one and
        // reports false.
        SetImage(LoadImageValue(value));
        return !FImage.isNull();
    }
    if (Is(name, "Swatches")) {
        // Each swatch cell is 48 units square.
        SetImage(SwatchImage(value, 48));
        return true;
    }
    return TControl::SetPropertyValue(name, value);
}

QVariant TImage::PropertyValue(const QString& name) const
{
    if (Is(name, "Bitmap"))
        return FImage;
    return TControl::PropertyValue(name);
}

void TImage::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    if (auto s = qobject_cast<const TImage*>(&src))
        FImage = s->FImage;
}
