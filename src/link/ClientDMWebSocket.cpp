// The websocket command channel of the data module.
//
// Threads: the transport delivers the websocket's events on the main client's
// thread, which is the UI thread. Parsing, the write of sign.svg and the
// stores of ReceiptSVG and the contacts therefore run on the UI thread before
// the screen switch, in that order, and nothing else can read them in between.
// SyncToUi keeps the hand-over correct should events ever come from a worker.

#include "ClientDM.h"

#include "HandlerBoundary.h"
#include "ModalFrame.h"
#include "RegularFile.h"
#include "ScreenContract.h"
#include "Signatures.h"
#include "Struct.h"
#include "WSCommand.h"
#include "connectServer.h"
#include "linkGui.h"
#include "main.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

namespace {

const QString MsgSignFailed = QStringLiteral("Не удалось отправить подпись на сервер");
const QString MsgCancelFailed = QStringLiteral("Не удалось отправить отказ от квитанции");
const QString MsgHideModalFailed = QStringLiteral("Не удалось отправить скрытие модальной формы");
const QString MsgUserSignFailed =
    QStringLiteral("Не удалось отправить подпись сотрудника на сервер");
const QString MsgReceiptNotTaken = QStringLiteral("Не удалось принять квитанцию: %1");

constexpr int DemoStartInterval = 5000;
constexpr int DemoViewInterval = 10000;
constexpr int DemoSignedInterval = 15000;

// A receipt that arrives while the receipt view is up replaces the one on
// screen: the frame manager ignores a switch to the active screen, and the
// customer would otherwise sign a receipt that was never shown.
void ShowReceiptView(TReceiptMode mode)
{
    if (LinkActiveTag() == ScreenTag::AcceptReceipt)
        LinkShowPanelInPlace(ScreenTag::AcceptReceipt, ReceiptModeParam(mode));
    else
        LinkShowUniForm(ScreenTag::AcceptReceipt, ScreenTag::Home, ReceiptModeParam(mode));
}

// The same for the pad: an employee's signature asked for while the pad is up
// (a customer's, or another employee's) takes it over, title and strokes.
void ShowEmployeePad()
{
    const QVariant param = SignTypeParam(SignType::Employee);
    if (LinkActiveTag() == ScreenTag::Signature)
        LinkShowPanelInPlace(ScreenTag::Signature, param);
    else
        LinkShowUniForm(ScreenTag::Signature, ScreenTag::Home, param);
}

// The receipt on hand is gone: withdrawn, or a new one could not be taken
// (the back office has moved on to it, and a signature drawn for the previous
// receipt would reach it as the new one's). What was drawn for it stays behind.
void DropReceiptInProgress()
{
    Signatures().RequestEnded();
    LinkShowUniForm(ScreenTag::Home, ScreenTag::None, QVariant());
}

const QString ReasonUnreadable = QStringLiteral("квитанция в команде не читается");
const QString ReasonMissing = QStringLiteral("в команде нет квитанции");

// Trim of characters of code 32 and below only: an e-mail of just a
// no-break space still counts as given.
bool IsBlankText(const QString& text)
{
    for (const QChar ch : text)
        if (ch.unicode() > 32)
            return false;
    return true;
}

} // namespace

void TClnDM::BindWebSocketHandlers()
{
    RtcDataRequest->OnWSConnect = [this](TRtcConnection* Sender) {
        CallGuarded("OnWSConnect", [&] { RtcDataRequestWSConnect(Sender); });
    };
    RtcDataRequest->OnWSDataReceived = [this](TRtcConnection* Sender) {
        CallGuarded("OnWSDataReceived", [&] { RtcDataRequestWSDataReceived(Sender); });
    };
    RtcDataRequest->OnWSDisconnect = [this](TRtcConnection* Sender) {
        CallGuarded("OnWSDisconnect", [&] { RtcDataRequestWSDisconnect(Sender); });
    };
    connect(tWSReconect, &QTimer::timeout, this,
            [this] { CallGuarded("tWSReconectTimer", [this] { tWSReconectTimer(tWSReconect); }); });
}

void TClnDM::SyncToUi(const std::function<void()>& step)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        step();
    else
        QMetaObject::invokeMethod(app, step, Qt::BlockingQueuedConnection);
}

void TClnDM::tWSReconectTimer(QObject*)
{
    ConectWebSocket();
}

void TClnDM::ConectWebSocket()
{
    if (tWSReconect->isActive())
        DisconnectAll();
    RtcDataRequest->Request().URI = QStringLiteral("/orvelwebsocket");
    RtcDataRequest->Request().WSUpgrade = true;
    RtcDataRequest->Post();
}

void TClnDM::DisconnectAll()
{
    const TConnectServerIP* book = ServerIP();
    AddLog(QStringLiteral("DisconnectAll от %1, адрес %2")
               .arg(book ? book->ArmType() : QString(), book ? book->RealAddres() : QString()));
    RtcHttpClient->SkipRequests();
    RtcHttpClient->CancelRequests();
    if (RestartDemoTimer) {
        // Deferred: DisconnectAll may run inside a handler the timer started.
        QTimer* timer = RestartDemoTimer;
        RestartDemoTimer = nullptr;
        timer->stop();
        timer->deleteLater();
    }
}

void TClnDM::BindingChanged()
{
    Signatures().BindingChanged();
    SetContrEmail(QString());
    SetContrPhone(QString());
}

void TClnDM::RtcDataRequestWSConnect(TRtcConnection*)
{
    SyncToUi([this] {
        TMessageManager::DefaultManager().SendMessage(this, TWebSocetConnectMessage(true));
        tWSReconect->stop();
        SendHideModal();
    });
}

void TClnDM::RtcDataRequestWSDisconnect(TRtcConnection*)
{
    SyncToUi([this] {
        TMessageManager::DefaultManager().SendMessage(this, TWebSocetConnectMessage(false));
        tWSReconect->start();
    });
}

void TClnDM::RtcDataRequestWSDataReceived(TRtcConnection* Sender)
{
    if (!Sender)
        return;
    const TRtcWSFrame& frame = Sender->wsFrameIn();
    if (!frame.Complete || frame.waOpcode != wsop_text)
        return;
    try {
        HandleWSCommand(frame.Payload);
    } catch (const std::exception& e) {
        // The transport's event loop must not see it; the log keeps it.
        AddLog(
            QStringLiteral("Ошибка команды с сервера: %1").arg(QString::fromStdString(e.what())));
    }
}

void TClnDM::HandleWSCommand(const QByteArray& payload)
{
    QJsonObject command;
    const int number = WSParseCommand(payload, command);
    // A request starts the moment its command arrives, before anything about
    // it can fail: from then on nothing drawn or sent before travels, even
    // when the receipt cannot be taken.
    switch (number) {
    case WSCmd::Receipt:
    case WSCmd::EmployeeReceipt:
        SyncToUi([this] {
            Signatures().ReceiptToSign();
            // They went with the signature now forgotten; the new receipt
            // brings its own.
            SetContrEmail(QString());
            SetContrPhone(QString());
        });
        break;
    case WSCmd::EmployeeSign:
        SyncToUi([] { Signatures().EmployeeRequest(); });
        break;
    case WSCmd::ViewOnly:
        SyncToUi([] { Signatures().ViewOnlyReceipt(); });
        break;
    default:
        break;
    }

    // Receipt and EmployeeReceipt bring a receipt to sign with the customer's contacts.
    const auto takeReceipt = [this, &command](const QString& receipt) {
        if (!WriteReceiptFile(receipt))
            return;
        SetReceiptSVG(receipt);
        SetContrEmail(WSMemberText(command, QStringLiteral("email")));
        SetContrPhone(WSMemberText(command, QStringLiteral("phone")));
        SyncToUi([this] {
            CloseModalFramesOf(this);
            ShowReceiptView(TReceiptMode::Sign);
        });
    };
    QString receipt;
    switch (number) {
    case WSCmd::Receipt:
        if (!command.contains(QLatin1String("receipt")))
            ReceiptNotTaken(ReasonMissing);
        else
            takeReceipt(WSMemberText(command, QStringLiteral("receipt")));
        break;
    case WSCmd::Refuse:
        SyncToUi([] { DropReceiptInProgress(); });
        break;
    case WSCmd::EmployeeSign:
        SyncToUi([] { ShowEmployeePad(); });
        break;
    case WSCmd::EmployeeReceipt:
        if (!WSUnwrapReceipt(WSMemberText(command, QStringLiteral("receipt")), receipt))
            ReceiptNotTaken(ReasonUnreadable);
        else
            takeReceipt(receipt);
        break;
    case WSCmd::DemoRestart:
        SyncToUi([this] {
            if (RestartDemoTimer)
                return;
            RestartDemoTimer = new QTimer(this);
            RestartDemoTimer->setObjectName(QStringLiteral("RestartDemoTimer"));
            RestartDemoTimer->setInterval(DemoStartInterval);
            connect(RestartDemoTimer, &QTimer::timeout, this, [this] {
                CallGuarded("RestartDemoTimer", [this] { RestartDemoTimerTick(); });
            });
            RestartDemoTimer->start();
        });
        break;
    case WSCmd::ViewOnly:
        if (!WSUnwrapReceipt(WSMemberText(command, QStringLiteral("receipt")), receipt)) {
            ReceiptNotTaken(ReasonUnreadable);
            break;
        }
        if (!WriteReceiptFile(receipt))
            break;
        SetReceiptSVG(receipt);
        SyncToUi([this] {
            RearmRestartDemoTimer(DemoViewInterval);
            CloseModalFramesOf(this);
            ShowReceiptView(TReceiptMode::ViewOnly);
        });
        break;
    default:
        // Not a command of ours: ignored.
        break;
    }
}

bool TClnDM::WriteReceiptFile(const QString& receipt)
{
    QString reason;
    if (WriteFileDurably(SignSvgFileName, QByteArray("\xEF\xBB\xBF") + receipt.toUtf8(), &reason))
        return true;
    ReceiptNotTaken(reason);
    return false;
}

void TClnDM::ReceiptNotTaken(const QString& reason)
{
    // The staff must know the receipt did not arrive: the back office waits
    // for its signature or a refusal.
    const QString text = MsgReceiptNotTaken.arg(reason);
    AddLog(text);
    SyncToUi([this, text] {
        DropReceiptInProgress();
        // The box speaks of this receipt only: the next one closes it, shown
        // or not taken either.
        CloseModalFramesOf(this);
        const TModalOriginScope origin(this);
        LinkShowMessage(text);
    });
}

void TClnDM::RearmRestartDemoTimer(int interval)
{
    if (!RestartDemoTimer)
        return;
    RestartDemoTimer->stop();
    RestartDemoTimer->setInterval(interval);
    RestartDemoTimer->start();
}

QString TClnDM::BuildWSCommand(const QStringList& names, qint64 number,
                               const QList<TWSJsonValue>& values)
{
    return WSCommandText(names, number, values);
}

bool TClnDM::SendWSCommand(const QString& text)
{
    // Pure ASCII by construction, so the text frame is valid UTF-8.
    return RtcHttpClient->isWebSocket() && RtcHttpClient->wSend(wsop_text, text.toLatin1());
}

bool TClnDM::SendOrvelSign(TOrvelSign& OrvelSign)
{
    const QString text = BuildWSCommand(
        {QStringLiteral("sign"), QStringLiteral("email"), QStringLiteral("phone")}, WSCmd::Receipt,
        {TWSJsonValue::Sign(OrvelSign.points), TWSJsonValue::String(OrvelSign.Email),
         TWSJsonValue::String(OrvelSign.Phone)});
    if (!SendWSCommand(text)) {
        LinkShowMessage(MsgSignFailed);
        OrvelSign.points = TArrayOfArrayOfTPointF();
        return false;
    }
    ReportLinkEvent(QStringLiteral("Подписали квитанцию"));
    if (!IsBlankText(OrvelSign.Email))
        ReportLinkEvent(QStringLiteral("Квитанцию отправили на почту"));
    else
        ReportLinkEvent(QStringLiteral("Квитанцию не отправили на почту"));
    OrvelSign.points = TArrayOfArrayOfTPointF();
    RearmRestartDemoTimer(DemoSignedInterval);
    return true;
}

bool TClnDM::SendOrvelCancelReceipt()
{
    if (!SendWSCommand(BuildWSCommand({}, WSCmd::Refuse, {}))) {
        LinkShowMessage(MsgCancelFailed);
        return false;
    }
    ReportLinkEvent(QStringLiteral("Отказ от подписи квитанции"));
    // Strokes drawn for the refused receipt stay behind.
    Signatures().RequestEnded();
    return true;
}

bool TClnDM::SendHideModal()
{
    // Outgoing, the employee-signature number tells the back office to hide
    // its modal form.
    if (!SendWSCommand(BuildWSCommand({}, WSCmd::EmployeeSign, {}))) {
        LinkShowMessage(MsgHideModalFailed);
        return false;
    }
    return true;
}

bool TClnDM::SendUserSign(TOrvelSign& OrvelSign)
{
    const QString text = BuildWSCommand({QStringLiteral("sign")}, WSCmd::EmployeeReceipt,
                                        {TWSJsonValue::Sign(OrvelSign.points)});
    const bool sent = SendWSCommand(text);
    if (!sent)
        LinkShowMessage(MsgUserSignFailed);
    else
        ReportLinkEvent(QStringLiteral("Создали подпись сотрудника"));
    OrvelSign.points = TArrayOfArrayOfTPointF();
    return sent;
}

void TClnDM::RestartDemoTimerTick()
{
    if (LinkActiveTag() == ScreenTag::Home)
        SendWSCommand(BuildWSCommand({}, WSCmd::DemoRestart, {}));
}
