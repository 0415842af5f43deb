#pragma once

// Helpers the units of the standard controls share; not for other code.

#include "FmxTypes.h"

#include <QString>
#include <QVariant>

namespace FmxStdCtrlsImpl {

inline bool Is(const QString& a, const char* b)
{
    return a == QLatin1String(b);
}

// Sets a text-settings member named as forms and styles write it ("Font.Size",
// "TextSettings.FontColor", ...). False when the name is none; ok tells
// whether the value was usable.
bool SetTextSetting(TTextSettings& ts, const QString& name, const QVariant& value, bool& ok);

// "Family, Size, Style, FontColor, Other" as written in forms and styles.
TStyledSettings StyledSettingsFromText(const QString& t);

} // namespace FmxStdCtrlsImpl
