#pragma once

#include "MessageManager.h"

#include <QHash>
#include <QString>

class QObject;

// Sent when the interface language changes; every screen re-translates itself.
class TUpdateLangMessage : public TMessageBase
{
public:
    TUpdateLangMessage() = default;
    ~TUpdateLangMessage() override;
};

// Key -> translated text. Keys compare exactly (case-sensitive). Empty at
// start-up.
QHash<QString, QString>& Translations();

// A text beginning with "#" or "$" is a key and is looked up as a whole;
// anything else is returned as written.
QString TranslateText(const QString& AText);
// The dictionary entry for Key, else Key itself.
QString TranslateKey(const QString& Key);

// Called after each style resource has been scaled; nothing is registered
// per style, so it leaves the style as it is.
void LangStyleScaled(const QString& StyleName, QObject* StyleObject);
