#pragma once

#include "SimpleMarshal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// A JSON value that keeps its object members in file order, duplicates
// included, and numbers as they were written. Containers below the root's
// members are kept as their compact text (Raw), so a file nested to any depth
// is never walked recursively.
struct TJsonMember;
struct TJsonValue
{
    enum class TKind
    {
        Null,
        False,
        True,
        Number,
        String,
        Object,
        Array,
        Raw // compact JSON text with only the escapes JSON requires
    };

    TKind Kind = TKind::Null;
    QString Text; // string value, a number's text, or a Raw container's text
    std::vector<TJsonMember> Members;
    std::vector<TJsonValue> Items;

    // Defined below TJsonMember: building a value needs the member type complete.
    static TJsonValue String(const QString& s);
    static TJsonValue Number(qint64 n);
    static TJsonValue Object();
};

struct TJsonMember
{
    QString Name;
    TJsonValue Value;
};

inline TJsonValue TJsonValue::String(const QString& s)
{
    return {TKind::String, s, {}, {}};
}

inline TJsonValue TJsonValue::Number(qint64 n)
{
    return {TKind::Number, QString::number(n), {}, {}};
}

inline TJsonValue TJsonValue::Object()
{
    return {TKind::Object, {}, {}, {}};
}

// Compact JSON. With asciiOnly every character outside 32..127 is written as
// \uXXXX (upper-case hex) apart from \b \t \n \f \r; otherwise only the
// escapes JSON requires.
QString JsonToText(const TJsonValue& value, bool asciiOnly);

// The typed forms of SetOptionValue, shared by the store and an edit: each
// value is kept as its option text (Booleans "True"/"False", numbers as the
// marshalling writes them).
template <class TSelf> class TOptionValueSetters
{
public:
    void SetOptionValue(const QString& Name, const char* Value)
    {
        Self().SetOptionValue(Name, QString::fromUtf8(Value));
    }
    void SetOptionValue(const QString& Name, qint64 Value)
    {
        Self().SetOptionValue(Name, QString::number(Value));
    }
    void SetOptionValue(const QString& Name, int Value)
    {
        Self().SetOptionValue(Name, QString::number(Value));
    }
    void SetOptionValue(const QString& Name, bool Value)
    {
        Self().SetOptionValue(Name, BoolToText(Value));
    }
    void SetOptionValue(const QString& Name, double Value)
    {
        Self().SetOptionValue(Name, FloatToText(Value, MarshalFormatSettings().DecimalSeparator));
    }

private:
    TSelf& Self() { return static_cast<TSelf&>(*this); }
};

// Option values set aside: a store takes them (TLocalOptions::Commit) only
// once the file that keeps them is written, so a failed save changes nothing.
// A later value of the same name wins.
class TOptionsEdit : public TOptionValueSetters<TOptionsEdit>
{
public:
    using TOptionValueSetters::SetOptionValue;
    void SetOptionValue(const QString& Name, const QString& Value);
    // Other's values after these.
    void Append(const TOptionsEdit& Other);

private:
    friend class TLocalOptions;
    std::vector<std::pair<QString, QString>> FValues; // in the order set
};

// The terminal's options, one JSON object of string values in
// "LocalOptions.json" in the working directory.
class TLocalOptions : public TOptionValueSetters<TLocalOptions>
{
public:
    using TClearCacheProc = std::function<void()>;

    explicit TLocalOptions(int versionApp, TClearCacheProc ClearCacheProc = {});
    ~TLocalOptions();
    TLocalOptions(const TLocalOptions&) = delete;
    TLocalOptions& operator=(const TLocalOptions&) = delete;

    // Writes the file when Force or Changed. The file is replaced atomically
    // and synced to disk; false when it could not be written (the previous
    // file stays, Changed stays true, SaveError says why), so a caller tells
    // the user (SaveFailureText). Always false while SavesRefused.
    [[nodiscard]] bool Save(bool Force = false);
    // Takes Edit into the store. With Write, the store with Edit is written
    // first (as Save(Force)) and memory takes it only once the file holds
    // it: after a failed write (false) the store is exactly as before, and
    // no later save of anything writes Edit. Without Write (a caller that
    // skips saving, as on the demo server) Edit changes memory only and
    // waits, Changed set, for the next save.
    [[nodiscard]] bool Commit(const TOptionsEdit& Edit, bool Write = true, bool Force = false);

    QString GetOptionValue(const QString& Name, const QString& DefaultValue) const;
    QString GetOptionValue(const QString& Name, const char* DefaultValue) const
    {
        return GetOptionValue(Name, QString::fromUtf8(DefaultValue));
    }
    qint64 GetOptionValue(const QString& Name, qint64 DefaultValue) const;
    qint64 GetOptionValue(const QString& Name, int DefaultValue) const
    {
        return GetOptionValue(Name, static_cast<qint64>(DefaultValue));
    }
    bool GetOptionValue(const QString& Name, bool DefaultValue) const;
    double GetOptionValue(const QString& Name, double DefaultValue) const;

    using TOptionValueSetters::SetOptionValue;
    void SetOptionValue(const QString& Name, const QString& Value);

    qint64 GetKeyBoardType(const QString& Name, qint64 DefaultValue) const;
    // Saves at once when the value changes; false when that save failed.
    [[nodiscard]] bool SetKeyBoardType(const QString& Name, qint64 Value);

    // Fields of Obj from the options of the same names (UnMarshal).
    void GetOptionValues(void* Obj, const TRttiType* TypeInfo);
    // Fields of Obj into options (Marshal); never saves.
    void SetOptionValues(const void* Obj, const TRttiType* TypeInfo);
    template <class T> void GetOptionValues(T* Obj)
    {
        UnMarshal(Obj, [this](const QString& name, QString& value) {
            return ReadForUnMarshal(name, value);
        });
    }
    template <class T> void SetOptionValues(const T* Obj)
    {
        Marshal(Obj,
                [this](const QString& name, const QString& value) { SetOptionValue(name, value); });
    }

    QString ToJSONString() const;

    bool NewVersion() const { return FNewVersion; }
    bool Changed() const { return FChanged; }
    const QString& FileName() const { return FFilename; }
    // Why the last failed save failed (the file layer's words, for the log).
    const QString& SaveError() const { return FSaveError; }
    // What the user is told after a failed save: the file, by its full path.
    QString SaveFailureText() const;
    // The file is there but could not be read (no permission, an I/O
    // error): it is left as it is and every save is refused, for as long as
    // this store lives, since a save would put the empty store in its place.
    bool SavesRefused() const { return !FLoadError.isEmpty(); }
    // Why, for the start-up message box; empty unless SavesRefused.
    const QString& LoadError() const { return FLoadError; }

    // Marks a stored value that GetOptionValues treats as absent.
    static const QString AbsentSentinel;

    // The most of the file that is read; a bigger one is read as no file.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

private:
    bool LoadOptionsFile();
    void RefuseSaves(const QString& Reason);
    bool SaveOptionsFile(const TJsonValue& Options);
    // Next goes to the file, and memory takes it only once it is there;
    // false, and nothing taken, when the write fails.
    bool WriteThenTake(TJsonValue Next);
    // Next in memory only, waiting for the next save.
    void TakeUnwritten(TJsonValue Next, bool NextChanged);
    bool KeepUnusableFile();
    void ApplyReserveServers();
    const TJsonValue* Find(const QString& name) const;
    bool ReadForUnMarshal(const QString& name, QString& value) const;

    QString FFilename;
    bool FChanged = false;
    TJsonValue JSON;
    bool FNewVersion = false;
    // What was at the file's name was read but is no options file (not
    // JSON, too big, not a regular file): the first save renames it aside.
    bool FUnusable = false;
    // What the name named when it was read (device, inode): another
    // terminal's save may have put its file there since, and that is not
    // the one to keep.
    std::pair<quint64, quint64> FReadObject;
    QString FLoadError;
    QString FSaveError;
};

// The log lives in a layer above this one; it hands its AddLog here. Without
// one, the store's log lines go nowhere.
using TLocalOptionsLogProc = std::function<void(const QString&)>;
void SetLocalOptionsLog(TLocalOptionsLogProc proc);

// The reserve-host groups belong to the server link, a layer above this one;
// it hands its option keys and its SetReserveServers here when it loads.
using TSetReserveServersProc = std::function<QStringList(const QStringList&)>;
void RegisterReserveServers(const QStringList& optionNames, TSetReserveServersProc proc);

// Splits a reserve-host value at runs of blanks; "a b" in double quotes is one item.
QStringList SplitBlankSeparated(const QString& text);

// The process-wide store: owned here, made by the main window on its first
// show (ResetAppLocalOptions), freed at exit without saving. UI thread only.
// Null until made.
TLocalOptions* AppLocalOptions();
// Frees the current store (without saving) and makes a new one.
TLocalOptions* ResetAppLocalOptions(int AVersionApp);
void FreeAppLocalOptions();
