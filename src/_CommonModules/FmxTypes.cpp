/*
 * Holds the value helpers the controls and the style loader share: an optional translation hook,
 * bounds with a change callback, conversion of TFont to QFont, and parsing of colours, alignments
 * and flag sets from form and style text. The parsers report failure through an optional ok
 * pointer or by skipping unknown names, and fall back to a default value.
 */
#include "FmxTypes.h"

#include <QRegularExpression>
#include <QVariant>

#include <cmath>
#include <initializer_list>
#include <utility>

// Null until the program installs a translator; Translate returns text unchanged while it is null.
TTranslateFunc CustomTranslateProc = nullptr;

QString Translate(const QString& text)
{
    if (text.isEmpty() || !CustomTranslateProc)
        return text;
    const QString result = CustomTranslateProc(text);
    // An empty translation counts as none, so the source text is kept.
    return result.isEmpty() ? text : result;
}

void TBounds::Set(float l, float t, float r, float b)
{
    // Exact comparison; OnChange fires only when at least one side really changes.
    if (l == FLeft && t == FTop && r == FRight && b == FBottom)
        return;
    FLeft = l;
    FTop = t;
    FRight = r;
    FBottom = b;
    if (OnChange)
        OnChange();
}

QFont TFont::ToQFont() const
{
    QFont f;
    QString family = Family;
    QFont::Weight weight = Bold ? QFont::Bold : QFont::Normal;
    // The medium family name maps to the base family at Medium weight, and Bold still wins over
    // Medium.
    if (family.compare(QLatin1String("Roboto Medium"), Qt::CaseInsensitive) == 0) {
        family = QStringLiteral("Roboto");
        if (!Bold)
            weight = QFont::Medium;
    }
    f.setFamilies({family});
    f.setWeight(weight);
    f.setItalic(Italic);
    // The pixel size rounds to the nearest integer with a floor of 1: 10.5 gives 11, 0.3 gives 1.
    f.setPixelSize(std::max(1, int(std::lround(Size))));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QColor ColorFromText(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression argb(QStringLiteral("^#([0-9A-Fa-f]{8})$"));
    const auto m = argb.match(t);
    // Eight hex digits are AARRGGBB, e.g. "#80FF0000" is half-transparent red; other forms go to
    // QColor::fromString, which gives an invalid colour for unknown text.
    if (m.hasMatch()) {
        const uint v = m.captured(1).toUInt(nullptr, 16);
        return QColor::fromRgba(QRgb(v));
    }
    if (t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return QColor(0, 0, 0, 0);
    return QColor::fromString(t);
}

QString ColorToText(const QColor& c)
{
    // Always eight uppercase digits in AARRGGBB order, so the text parses back through
    // ColorFromText.
    return QStringLiteral("#%1").arg(uint(c.rgba()), 8, 16, QLatin1Char('0')).toUpper();
}

namespace {
struct AlignName
{
    const char* name;
    TAlignLayout value;
};
const AlignName kAligns[] = {
    {"None", TAlignLayout::None},
    {"Top", TAlignLayout::Top},
    {"Left", TAlignLayout::Left},
    {"Right", TAlignLayout::Right},
    {"Bottom", TAlignLayout::Bottom},
    {"MostTop", TAlignLayout::MostTop},
    {"MostBottom", TAlignLayout::MostBottom},
    {"MostLeft", TAlignLayout::MostLeft},
    {"MostRight", TAlignLayout::MostRight},
    {"Client", TAlignLayout::Client},
    {"Contents", TAlignLayout::Contents},
    {"Center", TAlignLayout::Center},
    {"VertCenter", TAlignLayout::VertCenter},
    {"HorzCenter", TAlignLayout::HorzCenter},
};
} // namespace

TAlignLayout AlignFromText(const QString& text, bool* ok)
{
    for (const auto& a : kAligns) {
        // Names compare case-insensitively; unknown text gives None with ok false.
        if (text.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            return a.value;
        }
    }
    if (ok)
        *ok = false;
    return TAlignLayout::None;
}

TTextAlign TextAlignFromText(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    if (text.compare(QLatin1String("Leading"), Qt::CaseInsensitive) == 0)
        return TTextAlign::Leading;
    if (text.compare(QLatin1String("Trailing"), Qt::CaseInsensitive) == 0)
        return TTextAlign::Trailing;
    // ok is set true up front and cleared only for text that is none of the three names, which
    // still returns Center.
    if (text.compare(QLatin1String("Center"), Qt::CaseInsensitive) != 0 && ok)
        *ok = false;
    return TTextAlign::Center;
}

namespace {
QStringList NamesOf(const QVariant& v)
{
    // String and variant lists are taken as they are; any other value is read as text.
    if (v.metaType().id() == QMetaType::QStringList || v.metaType().id() == QMetaType::QVariantList)
        return v.toStringList();
    QString s = v.toString();
    // "[Top, Left]" becomes "Top" and "Left"; empty pieces are dropped and the rest trimmed.
    s.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    QStringList out;
    for (const QString& part : s.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.trimmed();
    return out;
}

// Flags from their own type, a number, a list of names or "[A, B]"; unknown
// names are skipped.
template <class TFlags, class TFlag>
TFlags FlagsFromVariant(const QVariant& v,
                        std::initializer_list<std::pair<const char*, TFlag>> names)
{
    if (v.metaType() == QMetaType::fromType<TFlags>())
        return v.value<TFlags>();
    if (v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::UInt)
        return TFlags(v.toInt() & 0xF);
    TFlags out;
    for (const QString& n : NamesOf(v)) {
        for (const auto& [name, flag] : names) {
            // Names must match exactly, case included.
            if (n == QLatin1String(name))
                out |= flag;
        }
    }
    return out;
}
} // namespace

TCorners CornersFromVariant(const QVariant& v)
{
    return FlagsFromVariant<TCorners, TCorner>(v, {{"TopLeft", TCorner::TopLeft},
                                                   {"TopRight", TCorner::TopRight},
                                                   {"BottomLeft", TCorner::BottomLeft},
                                                   {"BottomRight", TCorner::BottomRight}});
}

TSides SidesFromVariant(const QVariant& v)
{
    return FlagsFromVariant<TSides, TSide>(v, {{"Top", TSide::Top},
                                               {"Left", TSide::Left},
                                               {"Bottom", TSide::Bottom},
                                               {"Right", TSide::Right}});
}
