/*
 * Turns JSON style descriptions into live object trees and keeps them in style books keyed by
 * StyleName. BuildObject creates each object by class name, sets every other key as a property and
 * recurses into Children under the control's child container; LoadFromJson builds each top-level
 * style under one hidden container widget. Two process-wide books, the application's and the
 * defaults, are created together on first lookup, searched in that order, and freed by a Qt post
 * routine.
 */
#include "FmxStyles.h"

#include "FmxControls.h"
#include "FmxStdCtrls.h"
#include "sizeUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {
// Builds one object of the book from its JSON description.
QObject* BuildObject(const QJsonObject& desc, QWidget* parent, QString& error)
{
    const QString cls = desc.value(QLatin1String("Class")).toString();
    QObject* obj = CreateFmxObject(cls, parent);
    if (!obj) {
        error = QStringLiteral("unknown class \"%1\"").arg(cls);
        return nullptr;
    }
    auto control = qobject_cast<TControl*>(obj);
    // Property changes on a control are batched between BeginUpdate and EndUpdate; non-visual
    // objects get no batching.
    if (control)
        control->BeginUpdate();
    for (auto it = desc.constBegin(); it != desc.constEnd(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("Class") || key == QLatin1String("Children"))
            continue;
        if (!SetFmxProperty(obj, key, it.value().toVariant())) {
            // The message names the object by Name, or by StyleName when it has no Name.
            error = QStringLiteral("\"%1\": bad property \"%2\"")
                        .arg(desc.value(QLatin1String("Name"))
                                 .toString(desc.value(QLatin1String("StyleName")).toString()),
                             key);
            delete obj;
            return nullptr;
        }
    }
    const QJsonArray children = desc.value(QLatin1String("Children")).toArray();
    for (const QJsonValue& c : children) {
        // Only a control with a child container can hold children; a non-empty Children array
        // under anything else fails the whole object.
        QWidget* container = control ? control->ChildContainer() : nullptr;
        if (!container) {
            error = QStringLiteral("children under a non-visual object");
            delete obj;
            return nullptr;
        }
        // A failing child aborts its parent too, and its error text is the one reported.
        if (!BuildObject(c.toObject(), container, error)) {
            delete obj;
            return nullptr;
        }
    }
    if (control)
        control->EndUpdate();
    return obj;
}

struct TBooks
{
    std::unique_ptr<TStyleBook> App;
    std::unique_ptr<TStyleBook> Default;
};

TBooks& Books()
{
    static TBooks books;
    return books;
}

void FreeBooks()
{
    Books().App.reset();
    Books().Default.reset();
}

void EnsureBooks()
{
    TBooks& b = Books();
    // Both books are made together, so App alone shows whether they exist; a book that failed to
    // load stays present but empty and is not retried until ReloadStyleBooks.
    if (b.App)
        return;
    b.App = std::make_unique<TStyleBook>();
    b.Default = std::make_unique<TStyleBook>();
    QString error;
    if (!b.App->LoadFromFile(QStringLiteral(":/styles/orvel-style.json"), &error))
        qWarning("style book: %s", qPrintable(error));
    if (!b.Default->LoadFromFile(QStringLiteral(":/styles/default-style.json"), &error))
        qWarning("default styles: %s", qPrintable(error));
    // Widgets must go before the application object does.
    static bool routine = false;
    // The flag keeps FreeBooks registered once even though ReloadStyleBooks frees and rebuilds the
    // books.
    if (!routine) {
        routine = true;
        qAddPostRoutine(FreeBooks);
    }
}
} // namespace

TStyleBook::TStyleBook() = default;

TStyleBook::~TStyleBook()
{
    Clear();
}

void TStyleBook::Clear()
{
    // Deleting the container deletes every style object under it, so the hash holds dangling
    // pointers until the next lines clear it.
    delete FContainer;
    FContainer = nullptr;
    FResources.clear();
    FNames.clear();
}

bool TStyleBook::LoadFromJson(const QByteArray& json, QString* error)
{
    // The old content goes first, so a failed load always leaves the book empty.
    Clear();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    QString err;
    if (doc.isNull()) {
        err = QStringLiteral("JSON error at %1: %2").arg(pe.offset).arg(pe.errorString());
    } else {
        FContainer = new QWidget;
        FContainer->setObjectName(QStringLiteral("StyleContainer"));
        // A root that is not an object, or has no "styles" array, gives an empty book and success.
        const QJsonArray styles = doc.object().value(QLatin1String("styles")).toArray();
        for (const QJsonValue& v : styles) {
            const QJsonObject desc = v.toObject();
            const QString name = desc.value(QLatin1String("StyleName")).toString();
            if (name.isEmpty()) {
                err = QStringLiteral("a style without \"StyleName\"");
                break;
            }
            QObject* obj = BuildObject(desc, FContainer, err);
            auto control = qobject_cast<TControl*>(obj);
            if (!control) {
                // BuildObject's own message is kept; only a silent non-control result is reported
                // as not a control.
                if (err.isEmpty())
                    err = QStringLiteral("\"%1\" is not a control").arg(name);
                delete obj;
                break;
            }
            // Any failure in the list discards every style loaded so far through the Clear below.
            if (FResources.contains(name)) {
                err = QStringLiteral("duplicate style \"%1\"").arg(name);
                break;
            }
            FResources.insert(name, control);
            FNames << name;
        }
    }
    if (!err.isEmpty()) {
        Clear();
        if (error)
            *error = err;
        return false;
    }
    return true;
}

bool TStyleBook::LoadFromFile(const QString& fileName, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Clear();
        if (error)
            *error = QStringLiteral("cannot read %1").arg(fileName);
        return false;
    }
    return LoadFromJson(f.readAll(), error);
}

TControl* TStyleBook::Resource(const QString& styleName) const
{
    return FResources.value(styleName, nullptr);
}

TStyleBook& AppStyleBook()
{
    EnsureBooks();
    return *Books().App;
}

TStyleBook& DefaultStyleBook()
{
    EnsureBooks();
    return *Books().Default;
}

TControl* FindGlobalStyleResource(const QString& styleName)
{
    // An empty name returns null without loading the books.
    if (styleName.isEmpty())
        return nullptr;
    EnsureBooks();
    if (TControl* c = Books().App->Resource(styleName))
        return c;
    return Books().Default->Resource(styleName);
}

TControl* CloneStyleResource(const QString& styleName, QWidget* parent)
{
    TControl* res = FindGlobalStyleResource(styleName);
    if (!res)
        return nullptr;
    // The shared object is scaled before copying, so the clone carries the scaled values.
    ScaleStyleResource(styleName);
    return qobject_cast<TControl*>(CloneFmxObject(res, parent));
}

void ReloadStyleBooks()
{
    FreeBooks();
    EnsureBooks();
}

bool LoadAppFonts()
{
    static const char* const files[] = {":/fonts/Roboto-Regular.ttf", ":/fonts/Roboto-Medium.ttf",
                                        ":/fonts/Roboto-Bold.ttf", ":/fonts/orvel-icons.ttf"};
    static bool loaded = false;
    // loaded is set only when every file was added, so after a failure the next call tries all
    // files again.
    if (loaded)
        return true;
    bool all = true;
    for (const char* f : files) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(f)) < 0) {
            qWarning("font %s could not be loaded", f);
            all = false;
        }
    }
    loaded = all;
    return all;
}
