/*
 * Applies a connection code from start to finish. The raw text is first logged and broadcast, then
 * read, with the terminal's addresses looked up only when the code asks for them. The fields are
 * laid over a copy of the current binding and committed, which saves them. Analytics events and
 * the connect call follow only after that commit succeeds, so a code that cannot be saved is never
 * dialled.
 */
#include "ConnectionCode.h"

#include "IpScan.h"
#include "MessageManager.h"
#include "Struct.h"
#include "YandexMetrica.h"
#include "connectServer.h"
#include "linkGui.h"
#include "main.h"
#include "mainFormLink.h"

bool ApplyConnectionCode(QObject* Sender, const QString& Code)
{
    AddLog(QStringLiteral("Отсканировали \"%1\"").arg(Code));
    // The message goes out before reading, so listeners hear every scan, even an unreadable one.
    TMessageManager::DefaultManager().SendMessage(Sender, TRawBarcodeMessage(Code));

    const TConnectionCodeReading reading =
        ReadConnectionCode(Code, [] { return TIpScan::LocalIp(); });
    if (reading.LocalIps)
        AddLog(QStringLiteral("Список IP адресов \"%1\"")
                   .arg(reading.LocalIps->join(QLatin1Char(' '))));
    if (!reading.Fields)
        return false;
    TmainFormLink* form = MainFormLink();
    TConnectServerIP* book = ServerIP();
    if (!form || !book) {
        AddLog(QStringLiteral("Код подключения не применён: нет адресной книги сервера"));
        return false;
    }
    const TConnectionCodeFields& f = *reading.Fields;
    // Starting from the current binding keeps the descriptive fields when a text-form code leaves
    // them unset.
    TServerBinding next = book->Binding();
    next.ManualAddres = f.ManualAddres;
    next.Port = f.Port;
    next.Cookies = f.Cookies;
    if (f.HasDescription) {
        next.LocalOptionNum = f.LocalOptionNum;
        next.ArmType = f.ArmType;
        next.UserName = f.UserName;
        next.TimeStart = f.TimeStart;
    }

    // A binding the next start would not know is neither taken, reported
    // nor dialled as if applied.
    if (!book->CommitBinding(next)) {
        LinkReportOptionsNotSaved(book->LocalOptions());
        return false;
    }
    YandexMetricaSource.reportEvent(
        QStringLiteral("Приложение"),
        AnalyticsEventText(ClientGUID, QStringLiteral("Использовать HTTP")));
    YandexMetricaSource.reportEvent(QStringLiteral("Подключение HTTP"),
                                    AnalyticsEventText(ClientGUID, QStringLiteral("False")));
    // Connects with the values read back from the book after the commit, and shows the home
    // screen.
    form->TrySendAndConnec(book->ManualAddres(), book->Port(), book->Cookies(), true);
    return true;
}
