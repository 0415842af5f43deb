#include "connectServer.h"

#include "localOptionsUnit.h"
#include "main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <stdexcept>
#include <utility>

// An empty demo address would make every unpaired terminal a demo one and
// silently stop all option saves.
static_assert(sizeof(ORVEL_DEMO_SERVER_ADDR) > 1, "ORVEL_DEMO_SERVER_ADDR must not be empty");

const QString DemoServerAddr = QStringLiteral(ORVEL_DEMO_SERVER_ADDR);
const QString DemoServerPort = QStringLiteral("59083");

namespace {

std::function<QString()>& CurrentServerAddrProvider()
{
    static std::function<QString()> provider;
    return provider;
}

const QString OptServerAddr = QStringLiteral("ServerAddr");
const QString OptRealServerAddr = QStringLiteral("RealServerAddr");
const QString OptServerPort = QStringLiteral("ServerPort");
const QString OptRealServerPort = QStringLiteral("RealServerPort");
const QString OptCookies = QStringLiteral("Cookies");
const QString OptLocalOptions = QStringLiteral("LocalOptions");
const QString OptArmType = QStringLiteral("ArmType");
const QString OptUserName = QStringLiteral("UserName");
const QString OptTimeStart = QStringLiteral("TimeStart");
const QString OptClientGUID = QStringLiteral("ClientGUID");

const QString CRLF = QStringLiteral("\r\n");

// A member of the answer as text. Missing, null, objects and arrays give the
// default; strings as they are; Booleans as "True"/"False" like every other
// Boolean text of the terminal; numbers in their shortest decimal form
// (7 and 7.0 both give "7", since the reader keeps no number text).
QString AnswerText(const QJsonObject& answer, const QString& key, const QString& defaultValue)
{
    const QJsonValue value = answer.value(key);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    default:
        return defaultValue;
    }
}

// The fourth part of an address as a number: an optional sign and decimal
// digits, any number of them; anything else reads as 0. Magnitudes beyond
// 1000 are held at 1000: such a number and its neighbours all lie outside
// 1..255 either way, and nothing can overflow.
int HostNumber(const QString& text)
{
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == QLatin1Char('-');
    if (i < text.size() && (text[i] == QLatin1Char('+') || negative))
        ++i;
    if (i == text.size())
        return 0;
    int n = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        n = std::min(n * 10 + (c - u'0'), 1000);
    }
    return negative ? -n : n;
}

bool IsHostNumber(int n)
{
    return n >= 1 && n <= 255;
}

} // namespace

void SetCurrentServerAddrProvider(std::function<QString()> provider)
{
    CurrentServerAddrProvider() = std::move(provider);
}

QString CurrentServerAddr()
{
    const auto& provider = CurrentServerAddrProvider();
    return provider ? provider() : QString();
}

bool IsDemoServer()
{
    if (CurrentServerAddr() == DemoServerAddr)
        return true;
    const TConnectServerIP* book = ServerIP();
    return book && (book->ManualAddres() == DemoServerAddr || book->RealAddres() == DemoServerAddr);
}

TConnectServerIP::TConnectServerIP(TLocalOptions* ALocalOptions) : FLocalOptions(ALocalOptions)
{
    if (!FLocalOptions)
        throw std::invalid_argument("TConnectServerIP needs an options store");
    const QString empty;
    FManualAddres = FLocalOptions->GetOptionValue(OptServerAddr, empty);
    FRealAddres = FLocalOptions->GetOptionValue(OptRealServerAddr, empty);
    FPort = FLocalOptions->GetOptionValue(OptServerPort, empty);
    if (FPort.isEmpty())
        FPort = FLocalOptions->GetOptionValue(OptRealServerPort, empty);
    FCookies = FLocalOptions->GetOptionValue(OptCookies, empty);
    FLocalOptionNum = FLocalOptions->GetOptionValue(OptLocalOptions, empty);
    FArmType = FLocalOptions->GetOptionValue(OptArmType, empty);
    FUserName = FLocalOptions->GetOptionValue(OptUserName, empty);
    FTimeStart = FLocalOptions->GetOptionValue(OptTimeStart, empty);
}

TConnectServerIP::~TConnectServerIP()
{
    if (!SaveToLocalOptions())
        AddLog(FLocalOptions->SaveFailureText() + QStringLiteral(" (") +
               FLocalOptions->SaveError() + QLatin1Char(')'));
}

// The book's own saves test its own addresses: the destructor runs while its
// owner is letting go of it, when ServerIP() no longer returns it.
bool TConnectServerIP::IsDemoServer() const
{
    return IsDemoBinding(Binding());
}

bool TConnectServerIP::IsDemoBinding(const TServerBinding& Binding) const
{
    return CurrentServerAddr() == DemoServerAddr || Binding.ManualAddres == DemoServerAddr ||
           Binding.RealAddres == DemoServerAddr;
}

TServerBinding TConnectServerIP::Binding() const
{
    return {FManualAddres,   FRealAddres, FPort,     FCookies,
            FLocalOptionNum, FArmType,    FUserName, FTimeStart};
}

bool TConnectServerIP::SaveToLocalOptions()
{
    return CommitBinding(Binding());
}

bool TConnectServerIP::CommitBinding(const TServerBinding& Next)
{
    return CommitBinding(Next, TOptionsEdit());
}

bool TConnectServerIP::CommitBinding(const TServerBinding& Next, const TOptionsEdit& AlsoSave)
{
    return TakeBinding(Next, AlsoSave, !IsDemoBinding(Next));
}

bool TConnectServerIP::TakeBinding(const TServerBinding& Next, const TOptionsEdit& AlsoSave,
                                   bool Write)
{
    TOptionsEdit edit;
    edit.SetOptionValue(OptServerAddr, Next.ManualAddres);
    edit.SetOptionValue(OptServerPort, Next.Port);
    edit.SetOptionValue(OptRealServerAddr, Next.RealAddres);
    edit.SetOptionValue(OptCookies, Next.Cookies);
    edit.SetOptionValue(OptLocalOptions, Next.LocalOptionNum);
    edit.Append(AlsoSave);
    if (!FLocalOptions->Commit(edit, Write))
        return false;
    FManualAddres = Next.ManualAddres;
    FRealAddres = Next.RealAddres;
    FPort = Next.Port;
    FCookies = Next.Cookies;
    FLocalOptionNum = Next.LocalOptionNum;
    FArmType = Next.ArmType;
    FUserName = Next.UserName;
    FTimeStart = Next.TimeStart;
    return true;
}

bool TConnectServerIP::ClearConnection()
{
    return ClearConnection(TOptionsEdit());
}

bool TConnectServerIP::ClearConnection(const TOptionsEdit& AlsoSave)
{
    // The empties come last, so they win over whatever AlsoSave says of
    // the same keys.
    TOptionsEdit edit = AlsoSave;
    for (const QString* name : {&OptServerAddr, &OptServerPort, &OptRealServerAddr, &OptCookies,
                                &OptLocalOptions, &OptClientGUID})
        edit.SetOptionValue(*name, QString());
    // The file still holds the binding and the next start dials it: the
    // terminal stays bound rather than pretend it has let go.
    if (!FLocalOptions->Commit(edit))
        return false;

    FCookies.clear();
    FLocalOptionNum.clear();
    FArmType.clear();
    FUserName.clear();
    FTimeStart.clear();
    FManualAddres.clear();
    FRealAddres.clear();
    FPort.clear();
    FCurrentAddres.clear();
    All_IPs.clear();
    return true;
}

TAnswerCheck TConnectServerIP::CheckAndSaveAnswer(const QString& AAnswer, const QString& AHost,
                                                  const QString& APort)
{
    return CheckAndSaveAnswer(AAnswer, AHost, APort, TOptionsEdit());
}

TAnswerCheck TConnectServerIP::CheckAndSaveAnswer(const QString& AAnswer, const QString& AHost,
                                                  const QString& APort,
                                                  const TOptionsEdit& AlsoSave)
{
    // Anything but a JSON object leaves every member at its default.
    const QJsonObject answer = QJsonDocument::fromJson(AAnswer.toUtf8()).object();

    const QString newOptions = AnswerText(answer, OptLocalOptions, QString());
    const QString armType = AnswerText(answer, OptArmType, QStringLiteral("Неопределено"));

    AddLog(QStringLiteral("Подключились к ") + armType + QStringLiteral(", адрес ") + AHost +
           QLatin1Char(':') + APort + QStringLiteral(". Старые локальные опции \"") +
           FLocalOptionNum + QStringLiteral("\", новые опции \"") + newOptions + QLatin1Char('"'));

    if (!FLocalOptionNum.isEmpty() && FLocalOptionNum != newOptions)
        return {false, false};
    TServerBinding next = Binding();
    next.RealAddres = AHost;
    next.Port = APort;
    next.Cookies = AnswerText(answer, OptCookies, QString());
    next.LocalOptionNum = newOptions;
    next.ArmType = armType;
    next.UserName = AnswerText(answer, OptUserName, QStringLiteral("Неизвестен"));
    next.TimeStart = AnswerText(answer, OptTimeStart, QString());
    if (CommitBinding(next, AlsoSave))
        return {true, true};
    // The back office has answered: the link works on this binding whether
    // or not the file can keep it, so the book and the recovery agree with
    // the connection. It waits in memory, Changed set, for the next save.
    return {TakeBinding(next, AlsoSave, false), false};
}

QString TConnectServerIP::ConnectionInfo() const
{
    QString info;
    if (!FArmType.isEmpty())
        info += QStringLiteral("Приложение:=") + FArmType + CRLF;
    if (!FUserName.isEmpty())
        info += QStringLiteral("Пользователь:=") + FUserName + CRLF;
    if (!FLocalOptionNum.isEmpty())
        info += QStringLiteral("Локальные настройки:=") + FLocalOptionNum + CRLF;
    if (!IsDemoServer())
        info += QStringLiteral("Адрес подключения:=") + FRealAddres + QLatin1Char(':') + FPort +
                QLatin1Char(' ') + CRLF;
    if (!FTimeStart.isEmpty())
        info += QStringLiteral("Время старта приложения:=") + FTimeStart;
    return info;
}

void TConnectServerIP::BuildQueue()
{
    const QStringList parts = FRealAddres.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[3].isEmpty())
        FRealAddres.clear();
    if (parts.size() < 4)
        return;

    const int n = HostNumber(parts[3]);
    const QString prefix = parts.mid(0, 3).join(QLatin1Char('.')) + QLatin1Char('.');

    // The answered address comes back every few candidates.
    const auto reinsert = [this] {
        if (!FRealAddres.isEmpty() && All_IPs.size() % 5 == 0)
            All_IPs.append(FRealAddres);
    };

    int up = n;
    int down = n;
    for (;;) {
        ++up;
        --down;
        reinsert();
        const bool upIn = IsHostNumber(up);
        const bool downIn = IsHostNumber(down);
        if (upIn) {
            reinsert();
            All_IPs.append(prefix + QString::number(up));
        }
        if (downIn) {
            reinsert();
            All_IPs.append(prefix + QString::number(down));
        }
        if (!upIn && !downIn)
            break;
    }
}

bool TConnectServerIP::SetNextServer()
{
    if (All_IPs.isEmpty()) {
        if (FRealAddres.isEmpty())
            FRealAddres = FManualAddres;
        if (FRealAddres.isEmpty())
            return false;
        BuildQueue();
    }
    FCurrentAddres = All_IPs.isEmpty() ? QString() : All_IPs.takeFirst();
    return !FCurrentAddres.isEmpty();
}
