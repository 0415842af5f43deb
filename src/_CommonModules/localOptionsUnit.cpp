#include "localOptionsUnit.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

const QString TLocalOptions::AbsentSentinel =
    QStringLiteral("{47D1A3C7-0A5D-46B2-AEAF-7BFFD3386DC5}");

namespace {

struct TReserveServersHook
{
    QStringList OptionNames;
    TSetReserveServersProc Proc;
};

TReserveServersHook& ReserveServersHook()
{
    static TReserveServersHook hook;
    return hook;
}

TLocalOptionsLogProc& LocalOptionsLog()
{
    static TLocalOptionsLogProc proc;
    return proc;
}

void Log(const QString& text)
{
    if (const TLocalOptionsLogProc& proc = LocalOptionsLog())
        proc(text);
}

// The one owner of the process-wide store; freed when the program's units go
// away, after the main window.
std::unique_ptr<TLocalOptions>& AppLocalOptionsHolder()
{
    static std::unique_ptr<TLocalOptions> store;
    return store;
}

void AppendQuoted(QString& out, const QString& s, bool asciiOnly);

// Builds the ordered value tree from the parser's events; every pair is
// seen, so duplicate names survive. The tree is at most two containers deep
// (the root and its members' values); anything deeper is written into its
// member's Raw text as it comes, so no depth of input costs stack.
class TJsonBuilder
{
public:
    using json = nlohmann::json;

    std::optional<TJsonValue> Root;

    bool null() { return Scalar(TJsonValue::TKind::Null, QStringLiteral("null")); }
    bool boolean(bool v)
    {
        return v ? Scalar(TJsonValue::TKind::True, QStringLiteral("true"))
                 : Scalar(TJsonValue::TKind::False, QStringLiteral("false"));
    }
    bool number_integer(json::number_integer_t v)
    {
        return Scalar(TJsonValue::TKind::Number, QString::number(v));
    }
    bool number_unsigned(json::number_unsigned_t v)
    {
        return Scalar(TJsonValue::TKind::Number, QString::number(v));
    }
    bool number_float(json::number_float_t, const json::string_t& text)
    {
        return Scalar(TJsonValue::TKind::Number, QString::fromStdString(text));
    }
    bool string(json::string_t& v)
    {
        const QString text = QString::fromStdString(v);
        if (!InRaw())
            return Append(TJsonValue::String(text));
        RawSeparator();
        AppendQuoted(FRaw, text, false);
        return true;
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return Open(TJsonValue::TKind::Object); }
    bool key(json::string_t& name)
    {
        if (!InRaw()) {
            FKey = QString::fromStdString(name);
            return true;
        }
        RawSeparator();
        AppendQuoted(FRaw, QString::fromStdString(name), false);
        FRaw += QLatin1Char(':');
        FRawAfterKey = true;
        return true;
    }
    bool end_object() { return Close(QLatin1Char('}')); }
    bool start_array(std::size_t) { return Open(TJsonValue::TKind::Array); }
    bool end_array() { return Close(QLatin1Char(']')); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

private:
    // Containers the tree holds: the root object and its members' values.
    static constexpr std::size_t TreeDepth = 2;

    bool InRaw() const { return !FRawOpen.empty(); }
    // The comma before a value or key inside Raw text.
    void RawSeparator()
    {
        if (FRawAfterKey) {
            FRawAfterKey = false;
            return;
        }
        if (FRawHasItems.back())
            FRaw += QLatin1Char(',');
        FRawHasItems.back() = true;
    }
    bool Scalar(TJsonValue::TKind kind, const QString& text)
    {
        if (!InRaw())
            return Append({kind, kind == TJsonValue::TKind::Number ? text : QString(), {}, {}});
        RawSeparator();
        FRaw += text;
        return true;
    }
    bool Append(TJsonValue v) { return Add(std::move(v)) != nullptr; }
    TJsonValue* Add(TJsonValue v)
    {
        if (FStack.empty()) {
            Root = std::move(v);
            return &*Root;
        }
        TJsonValue* parent = FStack.back();
        if (parent->Kind == TJsonValue::TKind::Object) {
            parent->Members.push_back({FKey, std::move(v)});
            return &parent->Members.back().Value;
        }
        parent->Items.push_back(std::move(v));
        return &parent->Items.back();
    }
    bool Open(TJsonValue::TKind kind)
    {
        if (InRaw() || FStack.size() >= TreeDepth) {
            if (InRaw())
                RawSeparator();
            FRawOpen.push_back(kind == TJsonValue::TKind::Object ? '}' : ']');
            FRawHasItems.push_back(false);
            FRaw += QLatin1Char(kind == TJsonValue::TKind::Object ? '{' : '[');
            return true;
        }
        FStack.push_back(Add(TJsonValue{kind, {}, {}, {}}));
        return true;
    }
    bool Close(QLatin1Char bracket)
    {
        if (!InRaw()) {
            FStack.pop_back();
            return true;
        }
        FRaw += bracket;
        FRawOpen.pop_back();
        FRawHasItems.pop_back();
        if (InRaw())
            return true;
        return Append({TJsonValue::TKind::Raw, std::exchange(FRaw, QString()), {}, {}});
    }

    // Ancestors of the value being built; only the innermost container grows,
    // so these pointers stay valid.
    std::vector<TJsonValue*> FStack;
    QString FKey;
    // The Raw text being written and, per open container in it, its closing
    // bracket and whether it has an item yet.
    QString FRaw;
    std::vector<char> FRawOpen;
    std::vector<bool> FRawHasItems;
    bool FRawAfterKey = false;
};

void AppendQuoted(QString& out, const QString& s, bool asciiOnly)
{
    static const char hex[] = "0123456789ABCDEF";
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        char16_t c = s.at(i).unicode();
        // A lone surrogate cannot be read back by any strict reader.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
                if (!asciiOnly) {
                    out += s.at(i);
                    out += s.at(++i);
                    continue;
                }
            } else {
                c = 0xFFFD;
            }
        } else if (QChar::isLowSurrogate(c) &&
                   !(i > 0 && QChar::isHighSurrogate(s.at(i - 1).unicode()))) {
            c = 0xFFFD;
        }
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        default:
            break;
        }
        if (c < 32 || (asciiOnly && c > 127)) {
            out += QLatin1String("\\u");
            out += QLatin1Char(hex[(c >> 12) & 0xF]);
            out += QLatin1Char(hex[(c >> 8) & 0xF]);
            out += QLatin1Char(hex[(c >> 4) & 0xF]);
            out += QLatin1Char(hex[c & 0xF]);
        } else {
            out += QChar(c);
        }
    }
    out += QLatin1Char('"');
}

// Raw text holds characters above 127 only inside strings, every other
// escape already made, so ASCII output escapes just those.
void AppendRaw(QString& out, const QString& raw, bool asciiOnly)
{
    if (!asciiOnly) {
        out += raw;
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + raw.size());
    for (const QChar ch : raw) {
        const char16_t c = ch.unicode();
        if (c <= 127) {
            out += ch;
            continue;
        }
        out += QLatin1String("\\u");
        out += QLatin1Char(hex[(c >> 12) & 0xF]);
        out += QLatin1Char(hex[(c >> 8) & 0xF]);
        out += QLatin1Char(hex[(c >> 4) & 0xF]);
        out += QLatin1Char(hex[c & 0xF]);
    }
}

void AppendJson(QString& out, const TJsonValue& v, bool asciiOnly)
{
    switch (v.Kind) {
    case TJsonValue::TKind::Null:
        out += QLatin1String("null");
        break;
    case TJsonValue::TKind::False:
        out += QLatin1String("false");
        break;
    case TJsonValue::TKind::True:
        out += QLatin1String("true");
        break;
    case TJsonValue::TKind::Number:
        out += v.Text;
        break;
    case TJsonValue::TKind::String:
        AppendQuoted(out, v.Text, asciiOnly);
        break;
    case TJsonValue::TKind::Raw:
        AppendRaw(out, v.Text, asciiOnly);
        break;
    case TJsonValue::TKind::Object:
        out += QLatin1Char('{');
        for (std::size_t i = 0; i < v.Members.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            AppendQuoted(out, v.Members[i].Name, asciiOnly);
            out += QLatin1Char(':');
            AppendJson(out, v.Members[i].Value, asciiOnly);
        }
        out += QLatin1Char('}');
        break;
    case TJsonValue::TKind::Array:
        out += QLatin1Char('[');
        for (std::size_t i = 0; i < v.Items.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            AppendJson(out, v.Items[i], asciiOnly);
        }
        out += QLatin1Char(']');
        break;
    }
}

TJsonMember* FindMember(TJsonValue& object, const QString& name)
{
    for (TJsonMember& m : object.Members) {
        if (m.Name == name)
            return &m;
    }
    return nullptr;
}

const TJsonMember* FindMember(const TJsonValue& object, const QString& name)
{
    return FindMember(const_cast<TJsonValue&>(object), name);
}

// The string setter's rule on Options: true when it changed anything.
bool SetString(TJsonValue& Options, const QString& Name, const QString& Value)
{
    TJsonMember* m = FindMember(Options, Name);
    if (m && m->Value.Kind == TJsonValue::TKind::String && m->Value.Text == Value)
        return false;
    if (m)
        m->Value = TJsonValue::String(Value);
    else
        Options.Members.push_back({Name, TJsonValue::String(Value)});
    return true;
}

// A whole number under "KeyBoardsType".
std::optional<qint64> NumberValue(const TJsonValue& v)
{
    qint64 n = 0;
    if (v.Kind == TJsonValue::TKind::Number && TryTextToInt64(v.Text, n))
        return n;
    return std::nullopt;
}

const QString KeyBoardsTypeKey = QStringLiteral("KeyBoardsType");

// The device and inode of the name's own entry (a link, not what it leads
// to: a rename moves the link); zeros when there is none.
std::pair<quint64, quint64> NamedObject(const QString& Name)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(Name).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace

QString JsonToText(const TJsonValue& value, bool asciiOnly)
{
    QString out;
    AppendJson(out, value, asciiOnly);
    return out;
}

void SetLocalOptionsLog(TLocalOptionsLogProc proc)
{
    LocalOptionsLog() = std::move(proc);
}

void RegisterReserveServers(const QStringList& optionNames, TSetReserveServersProc proc)
{
    ReserveServersHook() = {optionNames, std::move(proc)};
}

QStringList SplitBlankSeparated(const QString& text)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto blank = [&](qsizetype k) { return text.at(k).unicode() <= u' '; };
    while (true) {
        while (i < n && blank(i))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            // Quoted item; a doubled quote stands for one.
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            while (i < n && !blank(i))
                item += text.at(i++);
        }
        items << item;
    }
    return items;
}

TLocalOptions::TLocalOptions(int versionApp, TClearCacheProc ClearCacheProc)
    : FFilename(QStringLiteral("LocalOptions.json")), JSON(TJsonValue::Object())
{
    FChanged = false;
    // A save killed between writing and renaming left its temporary file;
    // the options file itself is whole, old or new.
    for (const QString& leftover : RemoveDurableWriteLeftovers(FFilename))
        Log(QStringLiteral("Удалён недописанный временный файл %1").arg(leftover));
    if (!LoadOptionsFile()) {
        JSON = TJsonValue::Object();
        FChanged = true;
    }
    const qint64 stored = GetOptionValue(QStringLiteral("VersionApp"), qint64(0));
    FNewVersion = stored != static_cast<qint64>(versionApp);
    if (FNewVersion && stored != 0 && ClearCacheProc)
        ClearCacheProc();
    ApplyReserveServers();
}

TLocalOptions::~TLocalOptions() = default;

bool TLocalOptions::LoadOptionsFile()
{
    // Opened only when it is a regular file: a FIFO or a device in its place
    // would hang the start or read without end.
    QFile file;
    FReadObject = NamedObject(FFilename);
    const TRegularOpenResult opened =
        OpenRegularFile(file, FFilename, QIODevice::ReadOnly, TLinks::Follow);
    if (!opened.Opened()) {
        if (opened.Status == TRegularOpen::Failed && opened.Error == ENOENT)
            return false;
        Log(QStringLiteral("Файл настроек %1 не прочитан: %2").arg(FFilename, opened.Reason()));
        // A link that leads round in circles is as unusable as a FIFO; it
        // is renamed aside like one, and nothing behind it is touched.
        if (opened.Status == TRegularOpen::NotRegular || opened.Error == ELOOP)
            FUnusable = true;
        else
            RefuseSaves(opened.Reason());
        return false;
    }
    QByteArray data(MaxFileSize + 1, Qt::Uninitialized);
    qint64 size = 0;
    while (size < data.size()) {
        const ssize_t n = ::read(file.handle(), data.data() + size, size_t(data.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const QString reason = SystemErrorText(errno);
            Log(QStringLiteral("Файл настроек %1 не прочитан: %2").arg(FFilename, reason));
            RefuseSaves(reason);
            return false;
        }
        if (n == 0)
            break;
        size += n;
    }
    data.truncate(size);
    // From here the file was read: whatever makes it no options file, it is
    // kept aside before a save replaces it (a hand edit in another code
    // page must not cost every option). An empty one holds nothing to keep.
    FUnusable = size > 0;
    if (size > MaxFileSize) {
        Log(QStringLiteral("Файл настроек %1 не прочитан: больше %2 байт")
                .arg(FFilename)
                .arg(MaxFileSize));
        return false;
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    TJsonBuilder builder;
    if (!nlohmann::json::sax_parse(data.constBegin(), data.constEnd(), &builder) || !builder.Root ||
        builder.Root->Kind != TJsonValue::TKind::Object)
        return false;
    JSON = std::move(*builder.Root);
    FUnusable = false;
    return true;
}

void TLocalOptions::RefuseSaves(const QString& Reason)
{
    FLoadError =
        QStringLiteral("Файл настроек \"%1\" не прочитан: %2. Настройки не будут сохраняться, "
                       "пока файл нельзя прочитать: исправьте это и перезапустите программу.")
            .arg(QDir::toNativeSeparators(QFileInfo(FFilename).absoluteFilePath()), Reason);
}

bool TLocalOptions::KeepUnusableFile()
{
    const QByteArray name = QFile::encodeName(FFilename);
    const QString kept = FFilename + QStringLiteral(".unreadable");
    const QByteArray keptName = QFile::encodeName(kept);
    // Another terminal in this folder has kept it aside and saved since:
    // what is there now is that terminal's file, not the one read.
    const std::pair<quint64, quint64> now = NamedObject(FFilename);
    if (FReadObject.second != 0 && now.second != 0 && now != FReadObject) {
        FUnusable = false;
        return true;
    }
    // Renamed, never copied: one step, no room on the disk, whatever its size.
    int result = ::rename(name.constData(), keptName.constData());
    if (result != 0 &&
        (errno == EISDIR || errno == ENOTDIR || errno == ENOTEMPTY || errno == EEXIST)) {
        // An older copy of another kind is in the way; it gives way.
        struct stat st = {};
        if (::lstat(keptName.constData(), &st) == 0)
            (void)(S_ISDIR(st.st_mode) ? ::rmdir(keptName.constData())
                                       : ::unlink(keptName.constData()));
        result = ::rename(name.constData(), keptName.constData());
    }
    if (result != 0 && errno != ENOENT) {
        FSaveError = QStringLiteral("нечитаемый файл не удалось переименовать в %1: %2")
                         .arg(kept, SystemErrorText(errno));
        Log(QStringLiteral("Не удалось сохранить нечитаемый %1 как %2: настройки не записаны")
                .arg(FFilename, kept));
        return false;
    }
    // Gone meanwhile: nothing left to keep.
    if (result == 0)
        Log(QStringLiteral("%1 не прочитан: прежний файл сохранён как %2").arg(FFilename, kept));
    FUnusable = false;
    return true;
}

bool TLocalOptions::SaveOptionsFile(const TJsonValue& Options)
{
    if (SavesRefused()) {
        FSaveError = FLoadError;
        return false;
    }
    if (FUnusable && !KeepUnusableFile())
        return false;
    // Pure ASCII by construction.
    const QByteArray bytes = JsonToText(Options, true).toLatin1();
    // A failure part-way leaves the previous options in place; success is
    // on disk, rename included, unless the warning says otherwise.
    QString warning;
    if (!WriteFileDurably(FFilename, bytes, &FSaveError, &warning))
        return false;
    if (!warning.isEmpty())
        Log(warning);
    return true;
}

bool TLocalOptions::WriteThenTake(TJsonValue Next)
{
    if (!SaveOptionsFile(Next))
        return false;
    FSaveError.clear();
    TakeUnwritten(std::move(Next), false);
    return true;
}

void TLocalOptions::TakeUnwritten(TJsonValue Next, bool NextChanged)
{
    JSON = std::move(Next);
    FChanged = NextChanged;
}

bool TLocalOptions::Save(bool Force)
{
    if (!Force && !FChanged)
        return true;
    return WriteThenTake(JSON);
}

bool TLocalOptions::Commit(const TOptionsEdit& Edit, bool Write, bool Force)
{
    // Built aside: memory takes it only by Take, after the write.
    TJsonValue next = JSON;
    bool changed = FChanged;
    for (const auto& [name, value] : Edit.FValues)
        changed = SetString(next, name, value) || changed;
    if (!Write || (!Force && !changed)) {
        TakeUnwritten(std::move(next), changed);
        return true;
    }
    return WriteThenTake(std::move(next));
}

QString TLocalOptions::SaveFailureText() const
{
    return QStringLiteral("Не удалось сохранить настройки: файл \"%1\" не записан.")
        .arg(QDir::toNativeSeparators(QFileInfo(FFilename).absoluteFilePath()));
}

const TJsonValue* TLocalOptions::Find(const QString& name) const
{
    const TJsonMember* m = FindMember(JSON, name);
    return m ? &m->Value : nullptr;
}

QString TLocalOptions::GetOptionValue(const QString& Name, const QString& DefaultValue) const
{
    const TJsonValue* v = Find(Name);
    return v && v->Kind == TJsonValue::TKind::String ? v->Text : DefaultValue;
}

qint64 TLocalOptions::GetOptionValue(const QString& Name, qint64 DefaultValue) const
{
    qint64 n = 0;
    return TryTextToInt64(GetOptionValue(Name, QString()), n) ? n : DefaultValue;
}

bool TLocalOptions::GetOptionValue(const QString& Name, bool DefaultValue) const
{
    bool b = false;
    return TryTextToBool(GetOptionValue(Name, QString()), b) ? b : DefaultValue;
}

double TLocalOptions::GetOptionValue(const QString& Name, double DefaultValue) const
{
    double d = 0;
    return TryTextToFloat(GetOptionValue(Name, QString()), d,
                          MarshalFormatSettings().DecimalSeparator)
               ? d
               : DefaultValue;
}

void TLocalOptions::SetOptionValue(const QString& Name, const QString& Value)
{
    if (SetString(JSON, Name, Value))
        FChanged = true;
}

void TOptionsEdit::SetOptionValue(const QString& Name, const QString& Value)
{
    FValues.emplace_back(Name, Value);
}

void TOptionsEdit::Append(const TOptionsEdit& Other)
{
    FValues.insert(FValues.end(), Other.FValues.begin(), Other.FValues.end());
}

qint64 TLocalOptions::GetKeyBoardType(const QString& Name, qint64 DefaultValue) const
{
    const TJsonValue* types = Find(KeyBoardsTypeKey);
    if (!types || types->Kind != TJsonValue::TKind::Object)
        return DefaultValue;
    const TJsonMember* m = FindMember(*types, Name);
    if (!m)
        return DefaultValue;
    return NumberValue(m->Value).value_or(DefaultValue);
}

bool TLocalOptions::SetKeyBoardType(const QString& Name, qint64 Value)
{
    TJsonValue next = JSON;
    auto it = std::find_if(next.Members.begin(), next.Members.end(),
                           [](const TJsonMember& m) { return m.Name == KeyBoardsTypeKey; });
    if (it != next.Members.end() && it->Value.Kind != TJsonValue::TKind::Object) {
        next.Members.erase(it);
        it = next.Members.end();
    }
    if (it == next.Members.end()) {
        next.Members.push_back({KeyBoardsTypeKey, TJsonValue::Object()});
        it = std::prev(next.Members.end());
    }
    TJsonValue& types = it->Value;
    TJsonMember* m = FindMember(types, Name);
    if (m && NumberValue(m->Value) == Value)
        return true;
    if (m)
        m->Value = TJsonValue::Number(Value);
    else
        types.Members.push_back({Name, TJsonValue::Number(Value)});
    return WriteThenTake(std::move(next));
}

bool TLocalOptions::ReadForUnMarshal(const QString& name, QString& value) const
{
    value = GetOptionValue(name, AbsentSentinel);
    return value != AbsentSentinel;
}

void TLocalOptions::GetOptionValues(void* Obj, const TRttiType* TypeInfo)
{
    UnMarshal(Obj, TypeInfo, [this](const QString& name, QString& value) {
        return ReadForUnMarshal(name, value);
    });
}

void TLocalOptions::SetOptionValues(const void* Obj, const TRttiType* TypeInfo)
{
    Marshal(Obj, TypeInfo,
            [this](const QString& name, const QString& value) { SetOptionValue(name, value); });
}

QString TLocalOptions::ToJSONString() const
{
    return JsonToText(JSON, false);
}

void TLocalOptions::ApplyReserveServers()
{
    const TReserveServersHook& hook = ReserveServersHook();
    if (!hook.Proc)
        return;
    for (const QString& key : hook.OptionNames) {
        const QString value = GetOptionValue(key, QString());
        if (!value.isEmpty())
            hook.Proc(SplitBlankSeparated(value));
    }
}

TLocalOptions* AppLocalOptions()
{
    return AppLocalOptionsHolder().get();
}

TLocalOptions* ResetAppLocalOptions(int AVersionApp)
{
    // The old store goes first: the new one reads the file it may not have
    // saved, exactly as a fresh start would.
    AppLocalOptionsHolder().reset();
    AppLocalOptionsHolder() = std::make_unique<TLocalOptions>(AVersionApp);
    return AppLocalOptionsHolder().get();
}

void FreeAppLocalOptions()
{
    AppLocalOptionsHolder().reset();
}
