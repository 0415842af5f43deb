#pragma once
// The style book: named style objects (trees of controls and style elements)
// read from JSON. Controls clone their look from these shared objects.

#include "FmxTypes.h"

#include <QHash>
#include <QStringList>

class TControl;
class QWidget;

class TStyleBook
{
public:
    TStyleBook();
    ~TStyleBook();
    TStyleBook(const TStyleBook&) = delete;
    TStyleBook& operator=(const TStyleBook&) = delete;

    // Replaces the content by the style objects of a JSON document
    // ({"styles": [ {"StyleName": ..., "Class": ..., ...}, ... ]}). On a
    // malformed document the book is left empty and the reason is returned.
    bool LoadFromJson(const QByteArray& json, QString* error = nullptr);
    bool LoadFromFile(const QString& fileName, QString* error = nullptr);
    void Clear();

    // The shared style object (not a copy), or null.
    TControl* Resource(const QString& styleName) const;
    QStringList Names() const { return FNames; }
    int Count() const { return int(FNames.size()); }

private:
    QWidget* FContainer = nullptr;
    QHash<QString, TControl*> FResources;
    QStringList FNames;
};

// The application's style book (":/styles/orvel-style.json") and the platform's
// default styles for unstyled controls (":/styles/default-style.json"); both
// are loaded on first use and freed when the application ends.
TStyleBook& AppStyleBook();
TStyleBook& DefaultStyleBook();
// The global lookup: the application's book first, then the default styles.
TControl* FindGlobalStyleResource(const QString& styleName);
// A fresh copy of the named style object as a control tree under parent (the
// shared object is scaled once first); null if there is no such style.
TControl* CloneStyleResource(const QString& styleName, QWidget* parent);
// Reloads both books from the resources (scaled markers start again at 0).
void ReloadStyleBooks();

// Loads the program's fonts from the resources ("Roboto", "Roboto Medium",
// "orvel-icons"); returns false if one is missing. Safe to call again.
bool LoadAppFonts();
