#include "Lang.h"

#include "FmxTypes.h"
#include "sizeUnit.h"

// Out of line on purpose: the class's type information lives in this file, so
// any program that subscribes to the message also links this unit and its
// start-up installation below.
TUpdateLangMessage::~TUpdateLangMessage() = default;

QHash<QString, QString>& Translations()
{
    static QHash<QString, QString> dictionary;
    return dictionary;
}

QString TranslateKey(const QString& Key)
{
    const auto it = Translations().constFind(Key);
    return it != Translations().constEnd() ? it.value() : Key;
}

QString TranslateText(const QString& AText)
{
    if (AText.startsWith(QLatin1Char('#')) || AText.startsWith(QLatin1Char('$')))
        return TranslateKey(AText);
    return AText;
}

void LangStyleScaled(const QString& StyleName, QObject* StyleObject)
{
    Q_UNUSED(StyleName);
    Q_UNUSED(StyleObject);
}

namespace {

// Installed before any window exists; removed when the program ends.
struct TLangUnit
{
    TLangUnit()
    {
        Translations();
        CustomTranslateProc = &TranslateText;
        StyleScaledHooks[0] = &LangStyleScaled;
    }
    ~TLangUnit()
    {
        CustomTranslateProc = nullptr;
        StyleScaledHooks[0] = nullptr;
    }
};

const TLangUnit LangUnit;

} // namespace
