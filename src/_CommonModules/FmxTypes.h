#pragma once
// Basic types of the control model: alignment, bounds, text settings, brushes.
// Sizes are design units (logical pixels of the 480 x 760 window), as floats.

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

// Any framework object (controls, animations, style elements) is a QObject.
using TObject = QObject;
using TFmxObject = QObject;
using TRectF = QRectF;
using TSizeF = QSizeF;

enum class TAlignLayout
{
    None,
    Top,
    Left,
    Right,
    Bottom,
    MostTop,
    MostBottom,
    MostLeft,
    MostRight,
    Client,
    Contents,
    Center,
    VertCenter,
    HorzCenter
};

enum class TCorner
{
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 4,
    BottomRight = 8
};
Q_DECLARE_FLAGS(TCorners, TCorner)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCorners)
inline constexpr TCorners AllCorners = TCorners(0xF);

enum class TSide
{
    Top = 1,
    Left = 2,
    Bottom = 4,
    Right = 8
};
Q_DECLARE_FLAGS(TSides, TSide)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSides)
inline constexpr TSides AllSides = TSides(0xF);

enum class TTextAlign
{
    Center,
    Leading,
    Trailing
};
enum class TTextTrimming
{
    None,
    Character,
    Word
};

// Which font settings a styled text control takes from its style rather than its own.
enum class TStyledSetting
{
    Family = 1,
    Size = 2,
    Style = 4,
    FontColor = 8,
    Other = 16
};
Q_DECLARE_FLAGS(TStyledSettings, TStyledSetting)
Q_DECLARE_OPERATORS_FOR_FLAGS(TStyledSettings)
inline constexpr TStyledSettings AllStyledSettings = TStyledSettings(0x1F);

enum class TMouseButton
{
    mbLeft,
    mbRight,
    mbMiddle
};
using TShiftState = Qt::KeyboardModifiers;

enum class TBrushKind
{
    None,
    Solid,
    Bitmap
};
enum class TWrapMode
{
    Tile,
    TileOriginal,
    TileStretch
};
enum class TImageWrapMode
{
    Fit,
    Stretch,
    Original,
    Center,
    Tile,
    Place
};
enum class TLineType
{
    Diagonal,
    Top,
    Left,
    Bottom,
    Right
};

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;

// Left/top/right/bottom distances (margins, padding). Every change is reported
// through OnChange so the owner can re-arrange.
class TBounds
{
public:
    TBounds() = default;
    TBounds(float l, float t, float r, float b) : FLeft(l), FTop(t), FRight(r), FBottom(b) {}

    float Left() const { return FLeft; }
    float Top() const { return FTop; }
    float Right() const { return FRight; }
    float Bottom() const { return FBottom; }
    void SetLeft(float v) { Set(v, FTop, FRight, FBottom); }
    void SetTop(float v) { Set(FLeft, v, FRight, FBottom); }
    void SetRight(float v) { Set(FLeft, FTop, v, FBottom); }
    void SetBottom(float v) { Set(FLeft, FTop, FRight, v); }
    void Set(float l, float t, float r, float b);
    void Assign(const TBounds& other) { Set(other.FLeft, other.FTop, other.FRight, other.FBottom); }
    bool IsEmpty() const { return FLeft == 0 && FTop == 0 && FRight == 0 && FBottom == 0; }
    bool operator==(const TBounds& o) const
    {
        return FLeft == o.FLeft && FTop == o.FTop && FRight == o.FRight && FBottom == o.FBottom;
    }

    std::function<void()> OnChange;

private:
    float FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
};

struct TFont
{
    QString Family = QStringLiteral("Roboto");
    float Size = 12; // pixel size in design units
    bool Bold = false;
    bool Italic = false;

    // "Roboto Medium" is a family name in the style data; Qt knows it as a weight of "Roboto".
    QFont ToQFont() const;
    bool operator==(const TFont&) const = default;
};

struct TTextSettings
{
    TFont Font;
    QColor FontColor = QColor(Qt::black);
    TTextAlign HorzAlign = TTextAlign::Leading;
    TTextAlign VertAlign = TTextAlign::Center;
    bool WordWrap = false;
    TTextTrimming Trimming = TTextTrimming::None;
    bool operator==(const TTextSettings&) const = default;
};

struct TBrush
{
    TBrushKind Kind = TBrushKind::Solid;
    QColor Color = QColor(Qt::white);
    QImage Bitmap;
    TWrapMode WrapMode = TWrapMode::Tile;
};

struct TStrokeBrush
{
    TBrushKind Kind = TBrushKind::Solid;
    QColor Color = QColor(Qt::black);
    float Thickness = 1;
};

// "#AARRGGBB" (or "#RRGGBB", or an SVG colour name) to a colour; invalid text gives an invalid
// colour.
QColor ColorFromText(const QString& text);
QString ColorToText(const QColor& c);

// Parsing of enumeration texts used in style data and component tables.
TAlignLayout AlignFromText(const QString& text, bool* ok = nullptr);
TTextAlign TextAlignFromText(const QString& text, bool* ok = nullptr);
TCorners CornersFromVariant(const QVariant& v);
TSides SidesFromVariant(const QVariant& v);

// The text translation the framework applies to the texts of forms (captions,
// labels, prompts). Empty by default; an empty result means "no translation".
// A plain pointer, constant-initialised, so a static initialiser may set it.
using TTranslateFunc = QString (*)(const QString&);
extern TTranslateFunc CustomTranslateProc;
QString Translate(const QString& text);
