/*
 * Maps the text-setting names used by forms and styles onto a TTextSettings, turns a
 * styled-settings text into flags, and registers the standard control classes with the object
 * factory. SetTextSetting returns false for names it does not handle, so the caller can pass them
 * elsewhere, while ok reports a value that could not be read. RegisterStdControls runs its body
 * once and keys each class by its Qt meta-object class name.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"

// The controls themselves are in FmxShapes, FmxText, FmxButtons, FmxEdits,
// FmxContainers, FmxAnimations and FmxStyleElements.

using namespace FmxProps;

namespace FmxStdCtrlsImpl {

// Returns true when the name is a text setting, accepting several aliases per field. ok turns
// false only when a size, colour or alignment cannot be read.
bool SetTextSetting(TTextSettings& ts, const QString& name, const QVariant& value, bool& ok)
{
    ok = true;
    QString n = name;
    // Strips the 13-character prefix, so "TextSettings.Font.Size" is handled as "Font.Size".
    if (n.startsWith(QLatin1String("TextSettings.")))
        n = n.mid(13);
    if (Is(n, "Font.Family") || Is(n, "Family")) {
        ts.Font.Family = value.toString();
    } else if (Is(n, "Font.Size") || Is(n, "FontSize")) {
        ts.Font.Size = ToFloat(value, &ok);
    } else if (Is(n, "Font.Style")) {
        const QString s = value.toString();
        // Substring tests, so "[fsBold, fsItalic]" sets both flags, and a style naming neither
        // clears both.
        ts.Font.Bold = s.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
        ts.Font.Italic = s.contains(QLatin1String("Italic"), Qt::CaseInsensitive);
    } else if (Is(n, "FontColor") || Is(n, "Color") || Is(n, "Fill.Color")) {
        const QColor c = ToColor(value);
        // An unreadable colour leaves FontColor unchanged but still counts as handled (returns
        // true, ok false).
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
        // Any other text gives None, with ok left true.
        ts.Trimming = Is(s, "Character") ? TTextTrimming::Character
                      : Is(s, "Word")    ? TTextTrimming::Word
                                         : TTextTrimming::None;
    } else {
        // An unknown name returns false with ok still true.
        return false;
    }
    return true;
}

TStyledSettings StyledSettingsFromText(const QString& t)
{
    TStyledSettings s;
    // Substring tests: "[Family, FontColor]" adds Family and FontColor. Text with no known word
    // gives a default-constructed set.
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

} // namespace FmxStdCtrlsImpl

void RegisterStdControls()
{
    static bool done = false;
    // Later calls return at once, so no class is registered twice.
    if (done)
        return;
    done = true;
    // Takes a type tag, so one lambda serves every class. The factory it registers builds a T with
    // the given parent.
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
