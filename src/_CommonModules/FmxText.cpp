/*
 * Draws, measures and stores text for the text controls. DrawFmxText and MeasureFmxText turn a
 * TTextSettings into a Qt font with alignment and wrap flags, and the measure keeps a few recent
 * results for long texts. TTextSettingsControl maps named text-setting properties onto
 * SetTextSettings; TText draws its own text, while TTextControl merges its settings with its
 * style's text part and pushes text and merged settings into that part. TLabel sizes itself from
 * the measured text plus the text part's margins, on the sides its alignment leaves free.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"
#include "FmxStyles.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

namespace {
QVariant GetTextSetting(const TTextSettings& ts, const QString& name)
{
    QString n = name;
    // 13 is the length of "TextSettings.", so "TextSettings.FontColor" is looked up as
    // "FontColor".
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
    // An invalid QVariant tells PropertyValue to ask the base class instead.
    return {};
}

// The text part of a style: "text", else "Text".
TText* TextPartOf(QObject* style)
{
    // The lowercase name is tried first; a part that is not a TText gives null.
    QObject* part = FindFmxChild(style, QStringLiteral("text"));
    if (!part)
        part = FindFmxChild(style, QStringLiteral("Text"));
    return qobject_cast<TText*>(part);
}

Qt::Alignment ToQtAlign(const TTextSettings& ts)
{
    Qt::Alignment a;
    // Leading and Trailing map to left/top and right/bottom; every other value centres.
    a |= ts.HorzAlign == TTextAlign::Leading    ? Qt::AlignLeft
         : ts.HorzAlign == TTextAlign::Trailing ? Qt::AlignRight
                                                : Qt::AlignHCenter;
    a |= ts.VertAlign == TTextAlign::Leading    ? Qt::AlignTop
         : ts.VertAlign == TTextAlign::Trailing ? Qt::AlignBottom
                                                : Qt::AlignVCenter;
    return a;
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
    // CR LF must be collapsed before lone CRs are replaced; in the other order "\r\n" would become
    // "\n\n" and draw an empty line.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

void DrawFmxText(QPainter& canvas, const QRectF& rect, const QString& text,
                 const TTextSettings& settings, float opacity)
{
    if (text.isEmpty())
        return;
    // save and restore keep the font, pen and opacity set here out of the caller's painter.
    canvas.save();
    const QFont font = settings.Font.ToQFont();
    canvas.setFont(font);
    QColor c = settings.FontColor;
    canvas.setPen(c);
    if (opacity < 1)
        canvas.setOpacity(canvas.opacity() * opacity);
    int flags = int(ToQtAlign(settings));
    QString shown = LineBreaks(text);
    // Wrapping wins over trimming; any trimming mode other than None elides at the right to the
    // rect's width.
    if (settings.WordWrap) {
        flags |= Qt::TextWordWrap;
    } else if (settings.Trimming != TTextTrimming::None) {
        const QFontMetricsF fm(font);
        shown = fm.elidedText(shown, Qt::ElideRight, rect.width());
    }
    canvas.drawText(rect, flags, shown);
    canvas.restore();
}

namespace {
// A long text (the about text) is measured on every layout pass of its
// scroll box, at the widths with and without the scroll bar; the last few
// measures of long texts are kept.
struct TMeasuredText
{
    QString Text;
    TFont Font;
    bool Wrap = false;
    float MaxWidth = 0;
    QSizeF Size;
};
constexpr qsizetype MeasureKeptFromLength = 4096;
constexpr qsizetype MeasuresKept = 4;
} // namespace

QSizeF MeasureFmxText(const QString& text, const TTextSettings& settings, float maxWidth)
{
    // Wrapping needs both the setting and a positive width; otherwise the text is measured in a
    // 65535-wide box, so only line breaks split it.
    const bool wrap = settings.WordWrap && maxWidth > 0;
    const float width = wrap ? maxWidth : 65535;
    // Per-thread, most recently used first, so no locking is needed.
    thread_local QList<TMeasuredText> kept;
    // Only texts of at least 4096 characters are looked up or stored; shorter ones are measured
    // every time.
    const bool keep = text.size() >= MeasureKeptFromLength;
    if (keep) {
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const TMeasuredText& m = kept[i];
            // The cheap fields are compared before the long text.
            if (m.Wrap == wrap && m.MaxWidth == width && m.Font == settings.Font &&
                m.Text == text) {
                // A hit moves to the front, so the entry dropped on overflow is the least recently
                // used one.
                kept.move(i, 0);
                return kept.first().Size;
            }
        }
    }
    const QFontMetricsF fm(settings.Font.ToQFont());
    if (text.isEmpty())
        return QSizeF(0, fm.height());
    const int flags = wrap ? int(Qt::TextWordWrap) : 0;
    const QSizeF size = fm.boundingRect(QRectF(0, 0, width, 65535), flags, LineBreaks(text)).size();
    if (keep) {
        kept.prepend(TMeasuredText{text, settings.Font, wrap, width, size});
        // At most four entries stay, e.g. one long text measured at two widths keeps both results.
        if (kept.size() > MeasuresKept)
            kept.removeLast();
    }
    return size;
}
// ---------------------------------------------------------------------------
// TTextSettingsControl

template <class TBase>
bool TTextSettingsControl<TBase>::SetPropertyValue(const QString& name, const QVariant& value)
{
    // Works on a copy and goes through the virtual SetTextSettings so each subclass's own
    // reaction, resizing or updating the style part, runs.
    TTextSettings ts = FSettings;
    bool ok = true;
    // Names SetTextSetting does not know go to the base; a known name with a bad value stops here
    // and returns false.
    if (SetTextSetting(ts, name, value, ok)) {
        this->SetTextSettings(ts);
        return ok;
    }
    return TBase::SetPropertyValue(name, value);
}

template <class TBase>
QVariant TTextSettingsControl<TBase>::PropertyValue(const QString& name) const
{
    const QVariant v = GetTextSetting(FSettings, name);
    return v.isValid() ? v : TBase::PropertyValue(name);
}

// The template members are defined in this file, so the two bases in use are instantiated
// explicitly for other units to link against.
template class TTextSettingsControl<TControl>;
template class TTextSettingsControl<TStyledControl>;

// ---------------------------------------------------------------------------
// TText

TText::TText(QWidget* parent) : TTextSettingsControl(parent)
{
    FSettings.HorzAlign = TTextAlign::Center;
}

void TText::SetText(const QString& v)
{
    // The same text skips the resize and repaint.
    if (FText == v)
        return;
    FText = v;
    DoAutoSize();
    update();
}

void TText::SetAutoSize(bool v)
{
    // No equality check: turning AutoSize on always measures again.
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
    // With word wrap the current width is the limit and only the height follows the text; without
    // it both sides follow, rounded up, e.g. 40.2 x 15.6 becomes 41 x 16.
    const QSizeF s = MeasureFmxText(FText, FSettings, FSettings.WordWrap ? Width() : 0);
    if (FSettings.WordWrap)
        SetHeight(float(std::ceil(s.height())));
    else
        SetSize(float(std::ceil(s.width())), float(std::ceil(s.height())));
}

void TText::Resize()
{
    TControl::Resize();
    // Only a wrapping text depends on its width, so only it is measured again after a resize.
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
        // This name is matched case-insensitively, unlike the text-setting names.
        SetAutoSize(ToBool(value));
        return true;
    }
    return TTextSettingsControl::SetPropertyValue(name, value);
}

void TText::AssignFrom(const TControl& src)
{
    TControl::AssignFrom(src);
    if (auto s = qobject_cast<const TText*>(&src)) {
        // Fields are copied directly rather than through the setters, so no auto-size runs here.
        FText = s->FText;
        FSettings = s->FSettings;
        FAutoSize = s->FAutoSize;
        update();
    }
}

// ---------------------------------------------------------------------------
// TTextControl

TTextControl::TTextControl(QWidget* parent) : TTextSettingsControl(parent) {}

void TTextControl::SetText(const QString& v)
{
    if (FText == v)
        return;
    FText = v;
    // The style's text part gets the new text before the TextChanged hook runs.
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
    // Unlike TText there is no equality check, so every call pushes to the text part and fires
    // TextChanged.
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

// Starts from the control's own settings and, for each flag set in StyledSettings, takes the
// matching fields from the style's text part; e.g. with only Family and FontColor set, a style
// family in grey and an own size of 12 give the style family, grey, size 12.
TTextSettings TTextControl::ResultingTextSettings() const
{
    TTextSettings r = FSettings;
    TTextSettings style;
    // An applied style uses the settings cached in ApplyStyle, because the live text part already
    // holds merged values.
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
    // A style without a text part leaves the own settings whole.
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
    // The text part's settings are cached before UpdateTextObject overwrites them with the merged
    // result; in the other order the style's own values would be lost.
    FTextObject = TextPartOf(ResourceLink());
    FHasStyleText = FTextObject != nullptr;
    if (FTextObject)
        FStyleTextSettings = FTextObject->GetTextSettings();
    UpdateTextObject();
    TStyledControl::ApplyStyle();
}

void TTextControl::FreeStyle()
{
    // Clearing the flag makes ResultingTextSettings read the shared style resource again.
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
    // Repaints even when there is no text part.
    update();
}

// Hook for subclasses after text or settings change; it does nothing here.
void TTextControl::TextChanged() {}

bool TTextControl::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (Is(name, "StyledSettings")) {
        // A typed value is taken directly; anything else is parsed as text such as "Family, Size".
        // Either way the property counts as set.
        if (value.metaType() == QMetaType::fromType<TStyledSettings>()) {
            SetStyledSettings(value.value<TStyledSettings>());
            return true;
        }
        SetStyledSettings(StyledSettingsFromText(value.toString()));
        return true;
    }
    return TTextSettingsControl::SetPropertyValue(name, value);
}

void TTextControl::AssignFrom(const TControl& src)
{
    TStyledControl::AssignFrom(src);
    if (auto s = qobject_cast<const TTextControl*>(&src)) {
        FText = s->FText;
        FSettings = s->FSettings;
        FStyledSettings = s->FStyledSettings;
        // TextChanged is not called, so subclasses do not react to an assignment here.
        UpdateTextObject();
    }
}

// ---------------------------------------------------------------------------
// TLabel

TLabel::TLabel(QWidget* parent) : TTextControl(parent)
{
    SetHitTest(false);
    TTextSettings s = GetTextSettings();
    // Labels wrap by default.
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
    // FSizing stops the recursion where SetSize below causes Resize, which calls DoAutoSize again.
    if (!FAutoSize || FSizing)
        return;
    FSizing = true;
    const TTextSettings ts = ResultingTextSettings();
    // The text part's margins inside the style count as part of the label.
    float ml = 0, mt = 0, mr = 0, mb = 0;
    // Margins come from the applied clone when there is one, else from the shared style without
    // cloning it.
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
    // wrapAtWidth keeps the current width; the text itself only wraps when WordWrap is on, since
    // MeasureFmxText ignores the width otherwise.
    const bool wrapAtWidth = widthByLayout || ts.WordWrap;
    const float avail = Width() - ml - mr;
    // The limit is at least 1, so it still counts as a wrap width when the margins eat the whole
    // width.
    const QSizeF s = MeasureFmxText(Text(), ts, wrapAtWidth ? std::max(1.0f, avail) : 0);
    // E.g. margins 4 and 6 on a width of 200 wrap at 190; unwrapped, a text 57.2 wide gives a
    // width of 58 + 10 = 68.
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
    // The getter matches only this exact spelling, while the setter ignores case.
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
