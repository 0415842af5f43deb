#include "FmxStdCtrls.h"

#include "FmxStyles.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

using namespace FmxProps;

namespace {
bool Is(const QString& a, const char* b)
{
    return a == QLatin1String(b);
}

// Text-settings members by name, shared by TText, text controls, edits and memos.
bool SetTextSetting(TTextSettings& ts, const QString& name, const QVariant& value, bool& ok)
{
    ok = true;
    QString n = name;
    if (n.startsWith(QLatin1String("TextSettings.")))
        n = n.mid(13);
    if (Is(n, "Font.Family") || Is(n, "Family")) {
        ts.Font.Family = value.toString();
    } else if (Is(n, "Font.Size") || Is(n, "FontSize")) {
        ts.Font.Size = ToFloat(value, &ok);
    } else if (Is(n, "Font.Style")) {
        const QString s = value.toString();
        ts.Font.Bold = s.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
        ts.Font.Italic = s.contains(QLatin1String("Italic"), Qt::CaseInsensitive);
    } else if (Is(n, "FontColor") || Is(n, "Color") || Is(n, "Fill.Color")) {
        const QColor c = ToColor(value);
        ok = c.isValid();
        if (ok)
            ts.FontColor = c;
    } else if (Is(n, "HorzAlign") || Is(n, "HorzTextAlign") || Is(n, "TextAlign")) {
        ts.HorzAlign = TextAlignFromText(value.toString(), &ok);
    } else if (Is(n, "VertAlign") || Is(n, "VertTextAlign")) {
        ts.VertAlign = TextAlignFromText(value.toString(), &ok);
    } else if (Is(n, "WordWrap")) {
        ts.WordWrap = ToBool(value);
    } else if (Is(n, "Trimming")) {
        const QString s = value.toString();
        ts.Trimming = Is(s, "Character") ? TTextTrimming::Character
                      : Is(s, "Word")    ? TTextTrimming::Word
                                         : TTextTrimming::None;
    } else {
        return false;
    }
    return true;
}

QVariant GetTextSetting(const TTextSettings& ts, const QString& name)
{
    QString n = name;
    if (n.startsWith(QLatin1String("TextSettings.")))
        n = n.mid(13);
    if (Is(n, "Font.Family"))
        return ts.Font.Family;
    if (Is(n, "Font.Size"))
        return ts.Font.Size;
    if (Is(n, "FontColor") || Is(n, "Color"))
        return ts.FontColor;
    if (Is(n, "WordWrap"))
        return ts.WordWrap;
    return {};
}

// "Family, Size, Style, FontColor, Other" as written in forms and styles.
TStyledSettings StyledSettingsFromText(const QString& t)
{
    TStyledSettings s;
    if (t.contains(QLatin1String("Family")))
        s |= TStyledSetting::Family;
    if (t.contains(QLatin1String("Size")))
        s |= TStyledSetting::Size;
    if (t.contains(QLatin1String("Style")))
        s |= TStyledSetting::Style;
    if (t.contains(QLatin1String("FontColor")))
        s |= TStyledSetting::FontColor;
    if (t.contains(QLatin1String("Other")))
        s |= TStyledSetting::Other;
    return s;
}

// The text part of a style: "text", else "Text".
TText* TextPartOf(QObject* style)
{
    QObject* part = FindFmxChild(style, QStringLiteral("text"));
    if (!part)
        part = FindFmxChild(style, QStringLiteral("Text"));
    return qobject_cast<TText*>(part);
}

Qt::Alignment ToQtAlign(const TTextSettings& ts)
{
    Qt::Alignment a;
    a |= ts.HorzAlign == TTextAlign::Leading    ? Qt::AlignLeft
         : ts.HorzAlign == TTextAlign::Trailing ? Qt::AlignRight
                                                : Qt::AlignHCenter;
    a |= ts.VertAlign == TTextAlign::Leading    ? Qt::AlignTop
         : ts.VertAlign == TTextAlign::Trailing ? Qt::AlignBottom
                                                : Qt::AlignVCenter;
    return a;
}

QImage LoadImageValue(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QImage)
        return v.value<QImage>();
    if (v.metaType().id() == QMetaType::QPixmap)
        return v.value<QPixmap>().toImage();
    return QImage(v.toString());
}

// An image of solid square swatches, two per row ("Swatches" in style data).
QImage SwatchImage(const QVariant& v, int cell)
{
    const QStringList colours = v.toStringList();
    const int rows = int((colours.size() + 1) / 2);
    QImage img(cell * 2, cell * rows, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int i = 0; i < colours.size(); ++i) {
        const QColor c = ColorFromText(colours[i]);
        const QRect r((i % 2) * cell, (i / 2) * cell, cell, cell);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                img.setPixel(x, y, c.rgba());
    }
    return img;
}
} // namespace

// ---------------------------------------------------------------------------

// A carriage return breaks the line like a line feed (Qt would draw it as a
// blank); CR LF is one break.
static QString LineBreaks(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

void DrawFmxText(QPainter& canvas, const QRectF& rect, const QString& text,
                 const TTextSettings& settings, float opacity)
{
    if (text.isEmpty())
        return;
    canvas.save();
    const QFont font = settings.Font.ToQFont();
    canvas.setFont(font);
    QColor c = settings.FontColor;
    canvas.setPen(c);
    if (opacity < 1)
        canvas.setOpacity(canvas.opacity() * opacity);
    int flags = int(ToQtAlign(settings));
    QString shown = LineBreaks(text);
    if (settings.WordWrap) {
        flags |= Qt::TextWordWrap;
    } else if (settings.Trimming != TTextTrimming::None) {
        const QFontMetricsF fm(font);
        shown = fm.elidedText(shown, Qt::ElideRight, rect.width());
    }
    canvas.drawText(rect, flags, shown);
    canvas.restore();
}

QSizeF MeasureFmxText(const QString& text, const TTextSettings& settings, float maxWidth)
{
    const QFontMetricsF fm(settings.Font.ToQFont());
    if (text.isEmpty())
        return QSizeF(0, fm.height());
    int flags = 0;
    const bool wrap = settings.WordWrap && maxWidth > 0;
    if (wrap)
        flags |= Qt::TextWordWrap;
    const QRectF br =
        fm.boundingRect(QRectF(0, 0, wrap ? maxWidth : 65535, 65535), flags, LineBreaks(text));
    return br.size();
}

// ---------------------------------------------------------------------------

TLayout::TLayout(QWidget* parent) : TControl(parent)
{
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
    if (FFill.isValid())
        canvas.fillRect(rect(), FFill);
}

bool TForm::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "Fill.Color")) {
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
    if (FStroke.Kind != TBrushKind::None && FStroke.Thickness > 0) {
        const qreal h = FStroke.Thickness / 2.0;
        r.adjust(h, h, -h, -h);
    }
    return r;
}

void TShape::FillPath(QPainter& canvas, const QPainterPath& path) const
{
    if (FFill.Kind == TBrushKind::Solid) {
        canvas.fillPath(path, FFill.Color);
    } else if (FFill.Kind == TBrushKind::Bitmap && !FFill.Bitmap.isNull()) {
        canvas.save();
        canvas.setClipPath(path);
        const QRectF r = path.boundingRect();
        const QImage img = TColorKeyAlphaEffect::Keyed(this, FFill.Bitmap);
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
        if (FFill.Kind == TBrushKind::Solid && !FFill.Bitmap.isNull())
            FFill.Kind = TBrushKind::Bitmap;
        update();
    } else if (Is(name, "Fill.WrapMode")) {
        const QString s = value.toString();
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
    const qreal rx = std::min<qreal>(FXRadius, r.width() / 2);
    const qreal ry = std::min<qreal>(FYRadius, r.height() / 2);
    QPainterPath path;
    auto rounded = [&](TCorner c) { return rx > 0 && ry > 0 && FCorners.testFlag(c); };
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
    if (Stroke().Kind == TBrushKind::None || Stroke().Thickness <= 0 || !FSides)
        return;
    QPen pen(Stroke().Color, Stroke().Thickness);
    canvas.setPen(pen);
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
        canvas.drawLine(QPointF(0, 0), QPointF(w, h));
        break;
    }
}

// ---------------------------------------------------------------------------
// TText

TText::TText(QWidget* parent) : TControl(parent)
{
    FSettings.HorzAlign = TTextAlign::Center;
}

void TText::SetText(const QString& v)
{
    if (FText == v)
        return;
    FText = v;
    DoAutoSize();
    update();
}

void TText::SetAutoSize(bool v)
{
    FAutoSize = v;
    DoAutoSize();
}

void TText::SetTextSettings(const TTextSettings& s)
{
    if (FSettings == s)
        return;
    FSettings = s;
    DoAutoSize();
    update();
}

void TText::DoAutoSize()
{
    if (!FAutoSize)
        return;
    const QSizeF s = MeasureFmxText(FText, FSettings, FSettings.WordWrap ? Width() : 0);
    if (FSettings.WordWrap)
        SetHeight(float(std::ceil(s.height())));
    else
        SetSize(float(std::ceil(s.width())), float(std::ceil(s.height())));
}

void TText::Resize()
{
    TControl::Resize();
    if (FAutoSize && FSettings.WordWrap)
        DoAutoSize();
}

void TText::Paint(QPainter& canvas)
{
    DrawFmxText(canvas, QRectF(0, 0, width(), height()), FText, FSettings);
}

bool TText::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name.compare(QLatin1String("AutoSize"), Qt::CaseInsensitive) == 0) {
        SetAutoSize(ToBool(value));
        return true;
    }
    TTextSettings ts = FSettings;
    bool ok = true;
    if (SetTextSetting(ts, name, value, ok)) {
        SetTextSettings(ts);
        return ok;
    }
    return TControl::SetPropertyValue(name, value);
}

QVariant TText::PropertyValue(const QString& name) const
{
    const QVariant v = GetTextSetting(FSettings, name);
    return v.isValid() ? v : TControl::PropertyValue(name);
}

void TText::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    if (auto s = qobject_cast<const TText*>(&src)) {
        FText = s->FText;
        FSettings = s->FSettings;
        FAutoSize = s->FAutoSize;
        update();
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
        canvas.drawImage(QPointF(0, 0), img);
        break;
    case TImageWrapMode::Center:
        canvas.drawImage(
            QPointF((area.width() - is.width()) / 2, (area.height() - is.height()) / 2), img);
        break;
    case TImageWrapMode::Tile:
        canvas.fillRect(area, QBrush(img));
        break;
    case TImageWrapMode::Fit: {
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
        SetImage(LoadImageValue(value));
        return !FImage.isNull();
    }
    if (Is(name, "Swatches")) {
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

// ---------------------------------------------------------------------------
// TTextControl

TTextControl::TTextControl(QWidget* parent) : TStyledControl(parent) {}

void TTextControl::SetText(const QString& v)
{
    if (FText == v)
        return;
    FText = v;
    UpdateTextObject();
    TextChanged();
}

void TTextControl::SetStyledSettings(TStyledSettings v)
{
    FStyledSettings = v;
    UpdateTextObject();
    TextChanged();
}

void TTextControl::SetTextSettings(const TTextSettings& s)
{
    FSettings = s;
    UpdateTextObject();
    TextChanged();
}

void TTextControl::SetFontColor(const QColor& c)
{
    TTextSettings s = FSettings;
    s.FontColor = c;
    SetTextSettings(s);
}

void TTextControl::SetFontSize(float size)
{
    TTextSettings s = FSettings;
    s.Font.Size = size;
    SetTextSettings(s);
}

void TTextControl::SetFontFamily(const QString& f)
{
    TTextSettings s = FSettings;
    s.Font.Family = f;
    SetTextSettings(s);
}

void TTextControl::SetWordWrap(bool v)
{
    TTextSettings s = FSettings;
    s.WordWrap = v;
    SetTextSettings(s);
}

TTextSettings TTextControl::ResultingTextSettings() const
{
    TTextSettings r = FSettings;
    TTextSettings style;
    bool haveStyle = FHasStyleText;
    if (haveStyle) {
        style = FStyleTextSettings;
    } else if (TControl* res = FindGlobalStyleResource(ResultingStyleLookup())) {
        // Not applied yet: read the shared style's text part without cloning it.
        if (auto t = TextPartOf(res)) {
            style = t->GetTextSettings();
            haveStyle = true;
        }
    }
    if (!haveStyle)
        return r;
    if (FStyledSettings.testFlag(TStyledSetting::Family))
        r.Font.Family = style.Font.Family;
    if (FStyledSettings.testFlag(TStyledSetting::Size))
        r.Font.Size = style.Font.Size;
    if (FStyledSettings.testFlag(TStyledSetting::Style)) {
        r.Font.Bold = style.Font.Bold;
        r.Font.Italic = style.Font.Italic;
    }
    if (FStyledSettings.testFlag(TStyledSetting::FontColor))
        r.FontColor = style.FontColor;
    if (FStyledSettings.testFlag(TStyledSetting::Other)) {
        r.HorzAlign = style.HorzAlign;
        r.VertAlign = style.VertAlign;
        r.WordWrap = style.WordWrap;
        r.Trimming = style.Trimming;
    }
    return r;
}

void TTextControl::ApplyStyle()
{
    FTextObject = TextPartOf(ResourceLink());
    FHasStyleText = FTextObject != nullptr;
    if (FTextObject)
        FStyleTextSettings = FTextObject->GetTextSettings();
    UpdateTextObject();
    TStyledControl::ApplyStyle();
}

void TTextControl::FreeStyle()
{
    FTextObject = nullptr;
    FHasStyleText = false;
    TStyledControl::FreeStyle();
}

void TTextControl::UpdateTextObject()
{
    if (FTextObject) {
        FTextObject->SetText(FText);
        FTextObject->SetTextSettings(ResultingTextSettings());
    }
    update();
}

void TTextControl::TextChanged() {}

bool TTextControl::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "StyledSettings")) {
        if (value.metaType() == QMetaType::fromType<TStyledSettings>()) {
            SetStyledSettings(value.value<TStyledSettings>());
            return true;
        }
        SetStyledSettings(StyledSettingsFromText(value.toString()));
        return true;
    }
    TTextSettings ts = FSettings;
    bool ok = true;
    if (SetTextSetting(ts, name, value, ok)) {
        SetTextSettings(ts);
        return ok;
    }
    return TStyledControl::SetPropertyValue(name, value);
}

QVariant TTextControl::PropertyValue(const QString& name) const
{
    const QVariant v = GetTextSetting(FSettings, name);
    return v.isValid() ? v : TStyledControl::PropertyValue(name);
}

void TTextControl::AssignFrom(const TControl& src)
{
    TStyledControl::AssignFrom(src);
    if (auto s = qobject_cast<const TTextControl*>(&src)) {
        FText = s->FText;
        FSettings = s->FSettings;
        FStyledSettings = s->FStyledSettings;
        UpdateTextObject();
    }
}

// ---------------------------------------------------------------------------
// TLabel

TLabel::TLabel(QWidget* parent) : TTextControl(parent)
{
    SetHitTest(false);
    TTextSettings s = GetTextSettings();
    s.WordWrap = true;
    SetTextSettings(s);
}

void TLabel::SetAutoSize(bool v)
{
    FAutoSize = v;
    DoAutoSize();
}

void TLabel::TextChanged()
{
    DoAutoSize();
}

void TLabel::ApplyStyle()
{
    TTextControl::ApplyStyle();
    DoAutoSize();
}

void TLabel::Resize()
{
    TTextControl::Resize();
    DoAutoSize();
}

void TLabel::DoAutoSize()
{
    if (!FAutoSize || FSizing)
        return;
    FSizing = true;
    const TTextSettings ts = ResultingTextSettings();
    // The text part's margins inside the style count as part of the label.
    float ml = 0, mt = 0, mr = 0, mb = 0;
    TControl* res =
        IsStyleApplied() ? ResourceLink() : FindGlobalStyleResource(ResultingStyleLookup());
    if (res) {
        if (auto t = TextPartOf(res)) {
            ml = t->Margins().Left();
            mt = t->Margins().Top();
            mr = t->Margins().Right();
            mb = t->Margins().Bottom();
        }
    }
    // The layout decides the sides its alignment stretches; the text decides the rest.
    const TAlignLayout a = Align();
    const bool widthByLayout = a == TAlignLayout::Top || a == TAlignLayout::Bottom ||
                               a == TAlignLayout::MostTop || a == TAlignLayout::MostBottom ||
                               a == TAlignLayout::VertCenter || a == TAlignLayout::Client ||
                               a == TAlignLayout::Contents;
    const bool heightByLayout = a == TAlignLayout::Left || a == TAlignLayout::Right ||
                                a == TAlignLayout::MostLeft || a == TAlignLayout::MostRight ||
                                a == TAlignLayout::HorzCenter || a == TAlignLayout::Client ||
                                a == TAlignLayout::Contents;
    const bool wrapAtWidth = widthByLayout || ts.WordWrap;
    const float avail = Width() - ml - mr;
    const QSizeF s = MeasureFmxText(Text(), ts, wrapAtWidth ? std::max(1.0f, avail) : 0);
    const float w = wrapAtWidth ? Width() : float(std::ceil(s.width())) + ml + mr;
    const float h = heightByLayout ? Height() : float(std::ceil(s.height())) + mt + mb;
    SetSize(w, h);
    FSizing = false;
}

bool TLabel::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name.compare(QLatin1String("AutoSize"), Qt::CaseInsensitive) == 0) {
        SetAutoSize(ToBool(value));
        return true;
    }
    return TTextControl::SetPropertyValue(name, value);
}

QVariant TLabel::PropertyValue(const QString& name) const
{
    if (Is(name, "AutoSize"))
        return FAutoSize;
    return TTextControl::PropertyValue(name);
}

void TLabel::AssignFrom(const TControl& src)
{
    TTextControl::AssignFrom(src);
    if (auto s = qobject_cast<const TLabel*>(&src))
        FAutoSize = s->FAutoSize;
}

// ---------------------------------------------------------------------------
// TButton

TButton::TButton(QWidget* parent) : TTextControl(parent)
{
    SetCanFocus(true);
    TTextSettings s = GetTextSettings();
    s.HorzAlign = TTextAlign::Center;
    SetTextSettings(s);
}

void TButton::SetIsDown(bool v)
{
    if (FIsDown == v)
        return;
    FIsDown = v;
    SendTrigger(QStringLiteral("IsPressed"), v);
}

void TButton::Click()
{
    if (FStaysPressed)
        SetIsDown(!FIsDown);
    TTextControl::Click();
}

void TButton::ApplyStyle()
{
    TTextControl::ApplyStyle();
    if (FIsDown)
        SendTrigger(QStringLiteral("IsPressed"), true);
}

bool TButton::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "IsPressed") || Is(name, "IsDown")) {
        SetIsDown(ToBool(value));
        return true;
    }
    return TTextControl::SetPropertyValue(name, value);
}

QVariant TButton::PropertyValue(const QString& name) const
{
    if (Is(name, "IsPressed") || Is(name, "IsDown"))
        return FIsDown;
    return TTextControl::PropertyValue(name);
}

void TButton::AssignFrom(const TControl& src)
{
    TTextControl::AssignFrom(src);
    if (auto s = qobject_cast<const TButton*>(&src))
        FIsDown = s->FIsDown;
}

TSpeedButton::TSpeedButton(QWidget* parent) : TButton(parent) {}

TListBoxItem::TListBoxItem(QWidget* parent) : TTextControl(parent) {}

// ---------------------------------------------------------------------------
// TCheckedControl, TCheckBox, TSwitch

template <class TBase> void TCheckedControl<TBase>::SetIsChecked(bool v)
{
    if (FIsChecked == v)
        return;
    FIsChecked = v;
    this->SendTrigger(QStringLiteral("IsChecked"), v);
    CheckedChanged();
}

template <class TBase> void TCheckedControl<TBase>::Click()
{
    // The change event may free the control.
    QPointer<QObject> self(this);
    SetIsChecked(!FIsChecked);
    if (self)
        TBase::Click();
}

template <class TBase> void TCheckedControl<TBase>::ApplyStyle()
{
    TBase::ApplyStyle();
    this->SendTrigger(QStringLiteral("IsChecked"), FIsChecked);
}

template <class TBase> void TCheckedControl<TBase>::AssignFrom(const TControl& src)
{
    TBase::AssignFrom(src);
    if (auto s = dynamic_cast<const TCheckedControl*>(&src))
        FIsChecked = s->FIsChecked;
}

template class TCheckedControl<TTextControl>;
template class TCheckedControl<TStyledControl>;

TCheckBox::TCheckBox(QWidget* parent) : TCheckedControl(parent)
{
    SetCanFocus(true);
}

void TCheckBox::CheckedChanged()
{
    if (OnChange)
        OnChange(this);
}

TSwitch::TSwitch(QWidget* parent) : TCheckedControl(parent)
{
    SetCanFocus(true);
}

void TSwitch::CheckedChanged()
{
    if (OnSwitch)
        OnSwitch(this);
}

TPanel::TPanel(QWidget* parent) : TStyledControl(parent) {}

// ---------------------------------------------------------------------------
// TEdit

TEdit::TEdit(QWidget* parent) : TStyledControl(parent)
{
    SetCanFocus(true);
    FEditor = new QLineEdit(this);
    FEditor->setFrame(false);
    FEditor->setAttribute(Qt::WA_MacShowFocusRect, false);
    FEditor->setAutoFillBackground(false);
    QPalette pal = FEditor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    FEditor->setPalette(pal);
    FEditor->installEventFilter(this);
    setFocusProxy(FEditor);
    FSettings.Font.Size = 12;
    connect(FEditor, &QLineEdit::textChanged, this, [this] {
        if (OnChangeTracking)
            OnChangeTracking(this);
    });
    connect(FEditor, &QLineEdit::editingFinished, this, [this] {
        if (FEditor->isModified()) {
            FEditor->setModified(false);
            if (OnChange)
                OnChange(this);
        }
    });
    connect(FEditor, &QLineEdit::returnPressed, this, [this] {
        QPointer<TEdit> self(this);
        if (OnKeyReturn)
            OnKeyReturn(this);
        if (self && FKillFocusByReturn && FEditor->hasFocus())
            FEditor->clearFocus();
    });
    PlaceEditor();
    UpdateEditorLook();
}

QString TEdit::Text() const
{
    return FEditor->text();
}

void TEdit::SetText(const QString& v)
{
    if (FEditor->text() == v)
        return;
    FEditor->setText(v);
    FEditor->setModified(false);
    if (OnChange)
        OnChange(this);
}

void TEdit::SetTextPrompt(const QString& v)
{
    FTextPrompt = v;
    FEditor->setPlaceholderText(v);
}

bool TEdit::ReadOnly() const
{
    return FEditor->isReadOnly();
}

void TEdit::SetReadOnly(bool v)
{
    FEditor->setReadOnly(v);
}

int TEdit::MaxLength() const
{
    return FEditor->maxLength() >= 32767 ? 0 : FEditor->maxLength();
}

void TEdit::SetMaxLength(int v)
{
    FEditor->setMaxLength(v <= 0 ? 32767 : v);
}

bool TEdit::Password() const
{
    return FEditor->echoMode() == QLineEdit::Password;
}

void TEdit::SetPassword(bool v)
{
    FEditor->setEchoMode(v ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SelectAll()
{
    FEditor->selectAll();
}

void TEdit::SetTextSettings(const TTextSettings& s)
{
    FSettings = s;
    UpdateEditorLook();
}

void TEdit::SetStyledSettings(TStyledSettings v)
{
    FStyledSettings = v;
    UpdateEditorLook();
}

void TEdit::ApplyStyle()
{
    FContent = qobject_cast<TControl*>(FindFmxChild(ResourceLink(), QStringLiteral("content")));
    FHasStyleFont = false;
    if (auto f = qobject_cast<TFontObject*>(FindFmxChild(ResourceLink(), QStringLiteral("font")))) {
        FStyleFont = f->Font;
        FHasStyleFont = true;
    }
    FStyleColor = QColor();
    if (auto b =
            qobject_cast<TBrushObject*>(FindFmxChild(ResourceLink(), QStringLiteral("foreground"))))
        FStyleColor = b->Color;
    if (auto sel = qobject_cast<TBrushObject*>(
            FindFmxChild(ResourceLink(), QStringLiteral("selection")))) {
        QPalette pal = FEditor->palette();
        pal.setColor(QPalette::Highlight, sel->Color);
        FEditor->setPalette(pal);
    }
    if (FContent) {
        QPointer<TEdit> self(this);
        FContent->OnResize = [self](TObject*) {
            if (self)
                self->PlaceEditor();
        };
    }
    FEditor->raise();
    UpdateEditorLook();
    TStyledControl::ApplyStyle();
    PlaceEditor();
}

void TEdit::FreeStyle()
{
    FContent = nullptr;
    FHasStyleFont = false;
    FStyleColor = QColor();
    TStyledControl::FreeStyle();
}

void TEdit::Resize()
{
    TStyledControl::Resize();
    PlaceEditor();
}

void TEdit::PlaceEditor()
{
    if (FContent) {
        const QPoint tl = FContent->mapTo(this, QPoint(0, 0));
        FEditor->setGeometry(QRect(tl, FContent->size()));
    } else {
        FEditor->setGeometry(0, 0, width(), height());
    }
}

void TEdit::UpdateEditorLook()
{
    TTextSettings r = FSettings;
    if (FHasStyleFont) {
        if (FStyledSettings.testFlag(TStyledSetting::Family))
            r.Font.Family = FStyleFont.Family;
        if (FStyledSettings.testFlag(TStyledSetting::Size))
            r.Font.Size = FStyleFont.Size;
        if (FStyledSettings.testFlag(TStyledSetting::Style)) {
            r.Font.Bold = FStyleFont.Bold;
            r.Font.Italic = FStyleFont.Italic;
        }
    }
    if (FStyleColor.isValid() && FStyledSettings.testFlag(TStyledSetting::FontColor))
        r.FontColor = FStyleColor;
    FEditor->setFont(r.Font.ToQFont());
    QPalette pal = FEditor->palette();
    pal.setColor(QPalette::Text, r.FontColor);
    QColor prompt = r.FontColor;
    prompt.setAlphaF(prompt.alphaF() * 0.5f);
    pal.setColor(QPalette::PlaceholderText, prompt);
    FEditor->setPalette(pal);
    Qt::Alignment a = r.HorzAlign == TTextAlign::Center     ? Qt::AlignHCenter
                      : r.HorzAlign == TTextAlign::Trailing ? Qt::AlignRight
                                                            : Qt::AlignLeft;
    FEditor->setAlignment(a | Qt::AlignVCenter);
}

void TEdit::focusInEvent(QFocusEvent* e)
{
    TStyledControl::focusInEvent(e);
}

bool TEdit::eventFilter(QObject* o, QEvent* e)
{
    if (o == FEditor) {
        if (e->type() == QEvent::FocusIn) {
            StateChanged(QStringLiteral("IsFocused"), true);
            if (OnEnter)
                OnEnter(this);
        } else if (e->type() == QEvent::FocusOut) {
            StateChanged(QStringLiteral("IsFocused"), false);
            if (OnExit)
                OnExit(this);
        }
    }
    return TStyledControl::eventFilter(o, e);
}

bool TEdit::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "KeyboardType")) {
        const QString s = value.toString();
        FEditor->setInputMethodHints(Is(s, "EmailAddress") ? Qt::ImhEmailCharactersOnly
                                     : Is(s, "PhonePad")   ? Qt::ImhDialableCharactersOnly
                                     : Is(s, "NumberPad")  ? Qt::ImhDigitsOnly
                                                           : Qt::ImhNone);
    } else if (Is(name, "StyledSettings")) {
        SetStyledSettings(StyledSettingsFromText(value.toString()));
    } else {
        TTextSettings ts = FSettings;
        bool ok = true;
        if (SetTextSetting(ts, name, value, ok)) {
            SetTextSettings(ts);
            return ok;
        }
        return TStyledControl::SetPropertyValue(name, value);
    }
    return true;
}

QVariant TEdit::PropertyValue(const QString& name) const
{
    const QVariant v = GetTextSetting(FSettings, name);
    return v.isValid() ? v : TStyledControl::PropertyValue(name);
}

void TEdit::AssignFrom(const TControl& src)
{
    TStyledControl::AssignFrom(src);
    if (auto s = qobject_cast<const TEdit*>(&src)) {
        FSettings = s->FSettings;
        FStyledSettings = s->FStyledSettings;
        FEditor->setText(s->Text());
        UpdateEditorLook();
    }
}

// ---------------------------------------------------------------------------
// TMemo

TMemo::TMemo(QWidget* parent) : TControl(parent)
{
    SetCanFocus(true);
    FEditor = new QPlainTextEdit(this);
    FEditor->setFrameShape(QFrame::NoFrame);
    setFocusProxy(FEditor);
    FSettings.Font.Size = 12;
    FSettings.WordWrap = true;
    SetTextSettings(FSettings);
    FEditor->setGeometry(0, 0, width(), height());
}

QString TMemo::Text() const
{
    return FEditor->toPlainText();
}

void TMemo::SetText(const QString& v)
{
    FEditor->setPlainText(v);
}

QStringList TMemo::Lines() const
{
    return Text().split(QLatin1Char('\n'));
}

void TMemo::SetLines(const QStringList& lines)
{
    SetText(lines.join(QLatin1Char('\n')));
}

bool TMemo::ReadOnly() const
{
    return FEditor->isReadOnly();
}

void TMemo::SetReadOnly(bool v)
{
    FEditor->setReadOnly(v);
}

bool TMemo::WordWrap() const
{
    return FSettings.WordWrap;
}

void TMemo::SetWordWrap(bool v)
{
    TTextSettings s = FSettings;
    s.WordWrap = v;
    SetTextSettings(s);
}

void TMemo::SetTextSettings(const TTextSettings& s)
{
    FSettings = s;
    FEditor->setFont(s.Font.ToQFont());
    FEditor->setLineWrapMode(s.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    QPalette pal = FEditor->palette();
    pal.setColor(QPalette::Text, s.FontColor);
    FEditor->setPalette(pal);
}

void TMemo::Resize()
{
    TControl::Resize();
    FEditor->setGeometry(0, 0, width(), height());
}

bool TMemo::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "Lines")) {
        SetLines(value.toStringList());
        return true;
    }
    TTextSettings ts = FSettings;
    bool ok = true;
    if (SetTextSetting(ts, name, value, ok)) {
        SetTextSettings(ts);
        return ok;
    }
    if (Is(name, "StyledSettings"))
        return true; // a memo keeps its own settings
    return TControl::SetPropertyValue(name, value);
}

QVariant TMemo::PropertyValue(const QString& name) const
{
    const QVariant v = GetTextSetting(FSettings, name);
    return v.isValid() ? v : TControl::PropertyValue(name);
}

void TMemo::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    if (auto s = qobject_cast<const TMemo*>(&src)) {
        SetTextSettings(s->FSettings);
        SetText(s->Text());
    }
}

// ---------------------------------------------------------------------------
// TVertScrollBox

namespace {
// The scrolled content: as wide as the view, as high as its children need.
class TScrollContent : public TControl
{
public:
    explicit TScrollContent(QWidget* parent) : TControl(parent)
    {
        SetInternal(true);
        SetHitTest(false);
    }
    float MinHeight = 0;

protected:
    void DoRealign() override
    {
        TControl::DoRealign();
        float need = MinHeight;
        for (TControl* c : Controls()) {
            if (!c->Visible())
                continue;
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
            need = std::max(need, float(c->BoundsRect().bottom()) + c->Margins().Bottom() +
                                      Padding().Bottom());
        }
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
    FArea->setWidgetResizable(false);
    FArea->viewport()->setAutoFillBackground(false);
    FArea->setAutoFillBackground(false);
    FArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto content = new TScrollContent(nullptr);
    FContent = content;
    FContent->setObjectName(QStringLiteral("Content"));
    FArea->setWidget(FContent);
    // Scroll boxes are transparent: the area would have the content fill itself.
    FContent->setAutoFillBackground(false);
    FArea->setGeometry(0, 0, width(), height());
    FAni.FChanged = [this] { ApplyAniCalculations(); };
    connect(FArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        const QPointF old = FLastPos;
        FLastPos = QPointF(FLastPos.x(), v);
        if (OnViewportPositionChange)
            OnViewportPositionChange(this, old, FLastPos);
    });
}

QList<TControl*> TVertScrollBox::Controls() const
{
    QList<TControl*> out = TControl::Controls();
    out.prepend(FContent);
    return out;
}

QPointF TVertScrollBox::ViewportPosition() const
{
    return QPointF(FArea->horizontalScrollBar()->value(), FArea->verticalScrollBar()->value());
}

void TVertScrollBox::SetViewportPosition(const QPointF& p)
{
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
    if (!FKinetic) {
        FKinetic = true;
        QScroller::grabGesture(vp, QScroller::LeftMouseButtonGesture);
        connect(QScroller::scroller(vp), &QScroller::stateChanged, this,
                [this](QScroller::State st) {
                    QPointer<TVertScrollBox> self(this);
                    const bool moving = st == QScroller::Dragging || st == QScroller::Scrolling;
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
        const bool visible = c->Visible();
        c->setParent(FContent);
        c->SetVisible(visible);
    }
    FArea->setGeometry(0, 0, width(), height());
    auto content = static_cast<TScrollContent*>(FContent);
    content->Padding().Assign(Padding());
    const float viewH = float(height());
    content->MinHeight = viewH;
    float w = float(width());
    content->SetBounds(0, 0, w, viewH);
    content->Realign();
    if (FShowScrollBars && content->Height() > viewH + 0.5f) {
        w -= float(FArea->verticalScrollBar()->sizeHint().width());
        content->SetBounds(0, 0, std::max(0.0f, w), content->Height());
        content->Realign();
    }
}

bool TVertScrollBox::SetPropertyValue(const QString& name, const QVariant& value)
{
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
    return FTabIndex >= 0 && FTabIndex < tabs.size() ? tabs[FTabIndex] : nullptr;
}

void TTabControl::SetActiveTab(TTabItem* t)
{
    const int i = int(Tabs().indexOf(t));
    if (i >= 0)
        SetTabIndex(i);
}

void TTabControl::SetTabIndex(int v)
{
    const int count = TabCount();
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
    if (FTabIndex < 0 && !tabs.isEmpty())
        FTabIndex = 0;
    const QRectF r = ContentRect();
    for (int i = 0; i < tabs.size(); ++i) {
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

// ---------------------------------------------------------------------------
// TAniIndicator

TAniIndicator::TAniIndicator(QWidget* parent) : TControl(parent)
{
    FTimer = new QTimer(this);
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FPhase = (FPhase + 30) % 360;
        update();
    });
}

void TAniIndicator::SetIsEnabled(bool v)
{
    FEnabled = v;
    if (v)
        FTimer->start();
    else
        FTimer->stop();
    update();
}

void TAniIndicator::Paint(QPainter& canvas)
{
    if (!FEnabled)
        return;
    const qreal s = std::min(width(), height()) * 0.8;
    const QRectF r((width() - s) / 2, (height() - s) / 2, s, s);
    canvas.setPen(
        QPen(QColor(0xFF417485), std::max<qreal>(2, s / 10), Qt::SolidLine, Qt::RoundCap));
    canvas.drawArc(r, -FPhase * 16, 270 * 16);
}

// ---------------------------------------------------------------------------
// Animations

namespace {
bool MatchTrigger(const QString& condition, const QString& trigger, bool value)
{
    if (condition.isEmpty())
        return false;
    const int eq = condition.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    return condition.left(eq).trimmed() == trigger &&
           ToBool(condition.mid(eq + 1).trimmed().remove(QLatin1Char(';'))) == value;
}
} // namespace

TFloatAnimation::TFloatAnimation(QObject* parent) : TFmxNonVisual(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

TFloatAnimation::~TFloatAnimation() = default;

void TFloatAnimation::Apply(float v)
{
    if (parent())
        SetFmxProperty(parent(), PropertyName, v);
}

bool TFloatAnimation::Running() const
{
    return FAnim && FAnim->state() == QAbstractAnimation::Running;
}

void TFloatAnimation::Start()
{
    if (!FAnim) {
        FAnim = new QVariantAnimation(this);
        connect(FAnim, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { Apply(v.toFloat()); });
    }
    FAnim->stop();
    FAnim->setStartValue(StartValue);
    FAnim->setEndValue(StopValue);
    FAnim->setDuration(std::max(1, int(std::lround(Duration * 1000))));
    FAnim->setLoopCount(Loop ? -1 : 1);
    FAnim->start();
}

void TFloatAnimation::Stop()
{
    if (FAnim)
        FAnim->stop();
}

void TFloatAnimation::SetEnabled(bool v)
{
    FEnabled = v;
    auto w = qobject_cast<QWidget*>(parent());
    if (v && (!w || w->isVisible()))
        Start();
    else if (!v)
        Stop();
}

bool TFloatAnimation::eventFilter(QObject* o, QEvent* e)
{
    if (o == parent() && FEnabled) {
        if (e->type() == QEvent::Show && !Running())
            Start();
        else if (e->type() == QEvent::Hide)
            Stop();
    }
    return false;
}

void TFloatAnimation::TriggerChanged(const QString& trigger, bool value)
{
    if (MatchTrigger(Trigger, trigger, value))
        Apply(StopValue);
    else if (MatchTrigger(TriggerInverse, trigger, value))
        Apply(StartValue);
}

void TFloatAnimation::AssignFrom(const TFmxNonVisual& src)
{
    TFmxNonVisual::AssignFrom(src);
    if (auto s = qobject_cast<const TFloatAnimation*>(&src))
        SetEnabled(s->FEnabled);
}

TColorAnimation::TColorAnimation(QObject* parent) : TFmxNonVisual(parent) {}

void TColorAnimation::TriggerChanged(const QString& trigger, bool value)
{
    if (!parent())
        return;
    if (MatchTrigger(Trigger, trigger, value))
        SetFmxProperty(parent(), PropertyName, StopValue);
    else if (MatchTrigger(TriggerInverse, trigger, value))
        SetFmxProperty(parent(), PropertyName, StartValue);
}

// ---------------------------------------------------------------------------
// Style elements

TFontObject::TFontObject(QObject* parent) : TFmxNonVisual(parent) {}

bool TFontObject::SetPropertyValue(const QString& name, const QVariant& value)
{
    TTextSettings ts;
    ts.Font = Font;
    bool ok = true;
    QString n = name;
    if (!n.startsWith(QLatin1String("Font.")) && (Is(n, "Family") || Is(n, "Size")))
        n = QStringLiteral("Font.") + n;
    if (n.startsWith(QLatin1String("Font.")) && SetTextSetting(ts, n, value, ok)) {
        Font = ts.Font;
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
    auto image = qobject_cast<TImage*>(FindGlobalStyleResource(Source));
    if (!image)
        return Qt::transparent;
    const QImage img = image->Image();
    auto sample = [&](const QRectF& link, bool& ok) {
        const QPoint c = link.center().toPoint();
        ok = !link.isEmpty() && img.rect().contains(link.toAlignedRect());
        return ok ? img.pixelColor(c) : QColor();
    };
    bool ok = false;
    const QColor normal = sample(NormalLink, ok);
    const QRectF& link = FPressed   ? PressedLink
                         : FHot     ? HotLink
                         : FFocused ? FocusedLink
                                    : NormalLink;
    const QColor c = sample(link, ok);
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
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int limit = int(std::lround(std::clamp(Tolerance, 0.0f, 1.0f) * 255));
    const int kr = ColorKey.red(), kg = ColorKey.green(), kb = ColorKey.blue();
    for (int y = 0; y < img.height(); ++y) {
        auto line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - kr) <= limit && std::abs(qGreen(p) - kg) <= limit &&
                std::abs(qBlue(p) - kb) <= limit)
                line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), 0);
        }
    }
    return img;
}

QImage TColorKeyAlphaEffect::Keyed(const QObject* owner, const QImage& source)
{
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

// ---------------------------------------------------------------------------
// TTimer

TTimer::TTimer(QObject* parent) : TFmxNonVisual(parent)
{
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer(this);
    });
}

int TTimer::Interval() const
{
    return FTimer->interval();
}

void TTimer::SetInterval(int ms)
{
    FTimer->setInterval(ms);
}

bool TTimer::Enabled() const
{
    return FTimer->isActive();
}

void TTimer::SetEnabled(bool v)
{
    if (v)
        FTimer->start();
    else
        FTimer->stop();
}

// ---------------------------------------------------------------------------

void RegisterStdControls()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto widget = [](auto tag) {
        using T = typename decltype(tag)::type;
        RegisterFmxClass(QString::fromLatin1(T::staticMetaObject.className()),
                         [](QWidget* parent) -> QObject* { return new T(parent); });
    };
    widget(std::type_identity<TControl>{});
    widget(std::type_identity<TLayout>{});
    widget(std::type_identity<TFrame>{});
    widget(std::type_identity<TForm>{});
    widget(std::type_identity<TRectangle>{});
    widget(std::type_identity<TLine>{});
    widget(std::type_identity<TText>{});
    widget(std::type_identity<TImage>{});
    widget(std::type_identity<TLabel>{});
    widget(std::type_identity<TButton>{});
    widget(std::type_identity<TSpeedButton>{});
    widget(std::type_identity<TListBoxItem>{});
    widget(std::type_identity<TCheckBox>{});
    widget(std::type_identity<TSwitch>{});
    widget(std::type_identity<TPanel>{});
    widget(std::type_identity<TEdit>{});
    widget(std::type_identity<TMemo>{});
    widget(std::type_identity<TVertScrollBox>{});
    widget(std::type_identity<TTabControl>{});
    widget(std::type_identity<TTabItem>{});
    widget(std::type_identity<TAniIndicator>{});
    widget(std::type_identity<TButtonStyleObject>{});
    widget(std::type_identity<TFloatAnimation>{});
    widget(std::type_identity<TColorAnimation>{});
    widget(std::type_identity<TFontObject>{});
    widget(std::type_identity<TBrushObject>{});
    widget(std::type_identity<TTimer>{});
    widget(std::type_identity<TColorKeyAlphaEffect>{});
}
