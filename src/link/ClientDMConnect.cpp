// The connect call, its answer and the recovery after a failed call.

#include "ClientDM.h"

#include "HandlerBoundary.h"
#include "ScreenContract.h"
#include "YandexMetrica.h"
#include "connectServer.h"
#include "linkGui.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "mainFormLink.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace {
// Longest wait for one call thread when the data module goes.
constexpr int CallThreadExitWaitMs = 10000;
} // namespace

struct TClnDM::TCallGuard::TState
{
    QMutex Lock;
    TClnDM* Module = nullptr;
    QAtomicInt InFlight;
};

TClnDM::TCallGuard::TCallGuard(TClnDM* module) : State(std::make_shared<TState>())
{
    State->Module = module;
    // The demo-server test reads the address the data module points at.
    SetCurrentServerAddrProvider([] {
        return ClnDM && ClnDM->RtcHttpClient ? ClnDM->RtcHttpClient->ServerAddr : QString();
    });
}

TClnDM::TCallGuard::~TCallGuard()
{
    {
        QMutexLocker locker(&State->Lock);
        State->Module = nullptr;
    }
    // A call may wait without a time-out (the speed test); quitting the
    // thread ends its exchange at once. Bounded, so a stuck thread cannot
    // hold up the exit.
    for (const QPointer<QThread>& thread : std::as_const(Threads)) {
        if (!thread)
            continue;
        thread->quit();
        thread->wait(QDeadlineTimer(CallThreadExitWaitMs));
    }
}

int TClnDM::CallsInFlight() const
{
    return FCalls.State->InFlight.loadAcquire();
}

void TClnDM::StartCallThread(TRtcHttpClient* client,
                             std::function<void(const TWithModule& withModule)> body)
{
    std::shared_ptr<TCallGuard::TState> state = FCalls.State;
    state->InFlight.ref();
    QThread* thread = QThread::create([state, client, body = std::move(body)] {
        const TWithModule withModule = [state](const std::function<void(TClnDM*)>& fn) {
            QMutexLocker locker(&state->Lock);
            if (state->Module)
                fn(state->Module);
        };
        {
            // The call's result is a value of its own, so the clone can go
            // as soon as the call has returned.
            std::unique_ptr<TRtcHttpClient> owner(client);
            body(withModule);
        }
        state->InFlight.deref();
    });
    // The thread frees the clone, so the clone lives there.
    client->moveToThread(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    FCalls.Threads.removeIf([](const QPointer<QThread>& t) { return t.isNull(); });
    FCalls.Threads.append(thread);
    thread->start();
}

void TClnDM::GuardRequestHook(TRtcClientModule* module)
{
    // The call may outlive the module, so Cookie is read through the guard.
    std::shared_ptr<TCallGuard::TState> state = FCalls.State;
    module->OnBeginRequest = [state](TRtcConnection* Sender) {
        QMutexLocker locker(&state->Lock);
        if (state->Module)
            state->Module->BeginRequest(Sender);
    };
}

namespace {

// The settings text arrives as bytes. The back office writes it as UTF-8, so
// read it that way when it is valid UTF-8 (ASCII reads the same either way);
// anything else is taken one character per byte.
QString ServerParamsText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

void TClnDM::SendOrvelConnectSign()
{
    OrvelClientModul->ModuleFileName = QStringLiteral("/$ORVEL_SIGN");
    AddLog(QStringLiteral("Пробуем подключиться к %1").arg(RtcHttpClient->ServerAddr));

    TRtcHttpClient* client = nullptr;
    TRtcClientModule* module = nullptr;
    CloneRunTimeRtcComponents(client, module);
    // The options store has no lock: read it here, before the thread starts.
    const qint64 version =
        AppLocalOptions()
            ? AppLocalOptions()->GetOptionValue(QStringLiteral("VersionApp"), qint64(0))
            : 0;
    GuardRequestHook(module);

    StartCallThread(client, [module, version, addr = client->ServerAddr,
                             port = client->ServerPort](const TWithModule& withModule) {
        module->Prepare(QStringLiteral("OrvelConnectSign"))
            .set(QStringLiteral("VersionApp"), TRtcValue::fromString(QString::number(version)));
        TRtcValue result;
        bool failed = false;
        try {
            result = module->Execute(ConnectCallTimeoutMs);
        } catch (const std::exception&) {
            // Not shown and not logged: the recovery says what matters.
            failed = true;
        }
        withModule([failed, result, addr, port](TClnDM* dm) {
            QMetaObject::invokeMethod(
                dm,
                [dm, failed, result, addr, port] {
                    CallGuarded("OrvelConnectSign", [&] {
                        // A call overtaken by a new dial or by a forgotten
                        // pairing no longer speaks for the main client's
                        // address: its answer must not bind that address,
                        // nor its failure start a second dialling chain.
                        if (addr != dm->RtcHttpClient->ServerAddr ||
                            port != dm->RtcHttpClient->ServerPort) {
                            AddLog(
                                QStringLiteral("Ответ %1:%2 пропущен: адрес подключения сменился")
                                    .arg(addr, port));
                            return;
                        }
                        if (failed) {
                            dm->OrvelConnectError();
                            return;
                        }
                        dm->CallSucceeded();
                        dm->resOrvelConnectReturn(nullptr, TRtcValue(), result);
                    });
                },
                Qt::QueuedConnection);
        });
    });
}

void TClnDM::resOrvelConnectReturn(TRtcConnection*, const TRtcValue&, const TRtcValue& Result)
{
    if (Result.isException()) {
        LinkShowMessage(QStringLiteral("Произошла критическая ошибка при подключении к химчистке. "
                                       "Попробуйте перезапустить приложение"));
        return;
    }
    AddLog(QStringLiteral("Подключились к %1").arg(RtcHttpClient->ServerAddr));

    QString answer;
    const bool demoServer =
        RtcHttpClient->ServerAddr == DemoServerAddr && RtcHttpClient->ServerPort == DemoServerPort;
    if (!demoServer) {
        const TRtcValue params = Result.field(QStringLiteral("ServerParamsNG"));
        if (params.isNull())
            LinkShowMessage(QStringLiteral("Рекомендуем обновить программу Орвел Химчистка"));
        else
            answer = ServerParamsText(params.asBytes());
    }

    TConnectServerIP* book = ServerIP();
    if (!book) {
        AddLog(QStringLiteral("Нет адресной книги сервера: ответ не сохранён"));
        return;
    }
    const QString guid = Result.field(QStringLiteral("ClientGUID")).asString();
    TLocalOptions* options = AppLocalOptions();
    TOptionsEdit pairing;
    if (options && options->GetOptionValue(QStringLiteral("Options_SaveConnection"), true)) {
        pairing.SetOptionValue(QStringLiteral("ClientGUID"), guid);
        pairing.SetOptionValue(QStringLiteral("ServerAddr"), RtcHttpClient->ServerAddr);
        pairing.SetOptionValue(QStringLiteral("ServerPort"), RtcHttpClient->ServerPort);
        pairing.SetOptionValue(QStringLiteral("Cookies"), Cookie.Value());
    }
    // Written since the box was shown: a new failure is said again.
    if (!book->LocalOptions().Changed())
        FPairingNotSavedShown = false;
    // One save for the book's binding and these. An answer is the back
    // office's word, not a request: when the file cannot keep it the
    // terminal works on it all the same, says so once, and the next save of
    // anything (the book's at exit included) writes it.
    const TAnswerCheck checked = book->CheckAndSaveAnswer(answer, RtcHttpClient->ServerAddr,
                                                          RtcHttpClient->ServerPort, pairing);
    if (!checked.Accepted) {
        DisconnectAll();
        StartConnectAfterError();
        return;
    }
    if (checked.Saved) {
        FPairingNotSavedShown = false;
    } else {
        LinkReportPairingNotSaved(book->LocalOptions(), !FPairingNotSavedShown);
        FPairingNotSavedShown = true;
    }
    ClientGUID = guid;
    RtcHttpClient->Connect();
    LinkShowPanelInPlace(ScreenTag::Home, PairedParam(true));
    const QString event = QStringLiteral("Подключение к химчистке");
    const QString json = QStringLiteral("{\"") + ClientGUID + QStringLiteral("\":\"") + event +
                         QStringLiteral("\"}");
    YandexMetricaSource.reportEvent(QStringLiteral("Приложение"), json);
    YandexMetricaSource.reportEvent(event, json);
    ConectWebSocket();
}

void TClnDM::OrvelConnectError()
{
    // The main client's address is written on the UI thread only, so it is
    // read (and logged) there.
    const auto recover = [this] {
        AddLog(QStringLiteral("Отключились от %1").arg(RtcHttpClient->ServerAddr));
        if (!tWSReconect->isActive())
            tWSReconect->start();
        StartConnectAfterError();
    };
    if (QThread::currentThread() == thread())
        recover();
    else
        QMetaObject::invokeMethod(
            this, [recover] { CallGuarded("OrvelConnectError", recover); }, Qt::QueuedConnection);
}

int TClnDM::NextDialPause()
{
    FDialPauseMs = FDialPauseMs == 0 ? DialPauseFirstMs : qMin(FDialPauseMs * 2, DialPauseLastMs);
    // Jittered, so that terminals that lost the same back office do not all
    // come back in step.
    const int half = FDialPauseMs / 2;
    return half + int(QRandomGenerator::global()->bounded(quint32(FDialPauseMs - half + 1)));
}

void TClnDM::StartConnectAfterError()
{
    // Only the latest queued dial runs: failures that come close together
    // lead to one dial. The pause keeps a back office that fails every call
    // (or neighbours that refuse at once) from being dialled hundreds of
    // times a second; the candidate order is the address book's as ever.
    const quint64 ticket = ++FDialTicket;
    QTimer::singleShot(NextDialPause(), this, [this, ticket] {
        CallGuarded("StartConnectAfterError", [&] {
            if (ticket == FDialTicket)
                RealStartConnectAfterError();
        });
    });
}

void TClnDM::RealStartConnectAfterError()
{
    TConnectServerIP* book = ServerIP();
    TmainFormLink* form = MainFormLink();
    if (!book || !form)
        return;
    if (book->SetNextServer())
        form->TrySendAndConnec(book->CurrentAddres(), book->Port(), book->Cookies(), false);
}
