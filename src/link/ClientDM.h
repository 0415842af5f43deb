#pragma once

// The server link's data module: the network components that reach the back
// office and the state the rest of the terminal reads from it.

#include "RTCRunTime.h"
#include "Struct.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class QTimer;
class TWSJsonValue;

// A string that the UI thread writes while call threads read it.
class TLockedString
{
public:
    TLockedString& operator=(const QString& value)
    {
        QMutexLocker locker(&FLock);
        FValue = value;
        return *this;
    }
    operator QString() const { return Value(); }
    QString Value() const
    {
        QMutexLocker locker(&FLock);
        return FValue;
    }

private:
    mutable QMutex FLock;
    QString FValue;
};

class TClnDM : public QObject
{
    Q_OBJECT
public:
    // Runs DataModuleCreate; the first instance becomes ClnDM.
    explicit TClnDM(QObject* owner = nullptr);
    ~TClnDM() override;

    // Main client: its address is the terminal's current server; it carries
    // the websocket and is the pattern of every call's client.
    TRtcHttpClient* RtcHttpClient = nullptr;
    // Template of every call's module; never executes a call itself.
    TRtcClientModule* OrvelClientModul = nullptr;
    // The websocket upgrade request on the main client.
    TRtcDataRequest* RtcDataRequest = nullptr;

private:
    QString FContrEmail;
    QString FContrPhone;
    QString FReceiptSVG;
    // The speed test's clock and file size; the demonstration loop's restart timer.
    QElapsedTimer sw;
    qint64 fileSize = 0;
    QTimer* RestartDemoTimer = nullptr;

public:
    // Websocket reconnection, 1000 ms, created switched off.
    QTimer* tWSReconect = nullptr;
    // Sent as the Cookie header of every remote call. Written on the UI
    // thread, read by the threads that send calls.
    TLockedString Cookie;

    QString ContrEmail() const { return FContrEmail; }
    void SetContrEmail(const QString& value);
    QString ContrPhone() const { return FContrPhone; }
    void SetContrPhone(const QString& value) { FContrPhone = value; }
    QString ReceiptSVG() const { return FReceiptSVG; }
    void SetReceiptSVG(const QString& value);

    void DataModuleCreate(QObject* Sender);
    void CreateRunTimeRtcComponents();
    // One call's client and module: the main client's address and time-outs
    // and the template's settings as they are now. The caller owns the client;
    // freeing it frees the module.
    void CloneRunTimeRtcComponents(TRtcHttpClient*& _RtcHttpClient,
                                   TRtcClientModule*& _OrvelClientModul);
    // Request hook of the template and every clone: puts Cookie on the request.
    void BeginRequest(TRtcConnection* Sender);

    // --- websocket command channel (ws) ---
public:
    // (Re)requests the websocket on the main client. UI thread.
    void ConectWebSocket();
    // Events of RtcDataRequest, called on the main client's thread.
    void RtcDataRequestWSConnect(TRtcConnection* Sender);
    void RtcDataRequestWSDataReceived(TRtcConnection* Sender);
    void RtcDataRequestWSDisconnect(TRtcConnection* Sender);
    // Command 1, the customer's signature; points is empty on return.
    bool SendOrvelSign(TOrvelSign& OrvelSign);
    // Command 2, the refusal.
    bool SendOrvelCancelReceipt();
    // Command 4, an employee's signature (points only); points is empty on return.
    bool SendUserSign(TOrvelSign& OrvelSign);
    // OnTimer of tWSReconect.
    void tWSReconectTimer(QObject* Sender);
    // Drops the main client's requests (the websocket included) and the
    // demonstration timer. UI thread.
    void DisconnectAll();
    // The terminal is to answer another back office (or none): the signature
    // and contacts kept for a view-only close of the previous one are
    // forgotten. UI thread.
    void BindingChanged();

private:
    void BindWebSocketHandlers();
    QString BuildWSCommand(const QStringList& names, qint64 number,
                           const QList<TWSJsonValue>& values);
    // Sends one text frame; false unless the websocket is open.
    bool SendWSCommand(const QString& text);
    bool SendHideModal();
    void RestartDemoTimerTick();
    void RearmRestartDemoTimer(int interval);
    // Handles one incoming command; an error text stops it.
    void HandleWSCommand(const QByteArray& payload);
    // sign.svg: BOM + receipt as UTF-8, replaced whole. When it cannot be
    // written the receipt is not taken (ReceiptNotTaken): false.
    [[nodiscard]] bool WriteReceiptFile(const QString& receipt);
    // A receipt that came but cannot be taken: the log line, the receipt in
    // progress dropped and the message box, which the next receipt closes.
    void ReceiptNotTaken(const QString& reason);
    // Runs step on the UI thread and waits for it.
    static void SyncToUi(const std::function<void()>& step);
    // --- end websocket command channel (ws) ---

    // --- pairing, recovery, speed test (pair) ---
public:
    // Longest wait for the connect call's answer.
    static constexpr int ConnectCallTimeoutMs = 5000;
    // Starts the connect call to the main client's address. UI thread.
    void SendOrvelConnectSign();
    // The connect call's answer (an exception value or a record). UI thread.
    void resOrvelConnectReturn(TRtcConnection* Sender, const TRtcValue& Data,
                               const TRtcValue& Result);
    // A remote call failed: log, re-request the websocket every second and
    // dial the next candidate. Any thread.
    void OrvelConnectError();
    // Queues one RealStartConnectAfterError, replacing a pending one, after
    // a pause that grows with each failure in a row.
    void StartConnectAfterError();
    // Pauses between failed dials: doubling from the first to the last, each
    // drawn from its upper half, back to the first after any successful call.
    // The last is short enough for the whole round of five candidates (the
    // answered address comes back every fifth) to fit in two seconds.
    static constexpr int DialPauseFirstMs = 100;
    static constexpr int DialPauseLastMs = 400;
    // Dials the address book's next candidate. UI thread.
    void RealStartConnectAfterError();
    // Uploads the main window's fileSize megabytes as a timed call. UI thread.
    void SendTest();
    // A test that has not ended within SpeedTestTimeoutMs plus
    // SpeedTestTimeoutPerMbMs per megabyte fails as a failed test does.
    int SpeedTestTimeoutMs = 10000;
    int SpeedTestTimeoutPerMbMs = 10000;
    // The speed test's result step; Data is a record with "IsTest". UI thread.
    void resOrvelFileReturn(TRtcConnection* Sender, const TRtcValue& Data, const TRtcValue& Result);
    // Remote calls whose threads have not ended yet.
    int CallsInFlight() const;

private:
    // Lets call threads reach the module only while it exists; the last
    // member, so it lets go before anything else of the module goes.
    class TCallGuard
    {
    public:
        explicit TCallGuard(TClnDM* module);
        ~TCallGuard();
        TCallGuard(const TCallGuard&) = delete;
        TCallGuard& operator=(const TCallGuard&) = delete;
        struct TState;
        std::shared_ptr<TState> State;
        // Call threads started here (UI thread only); ended and waited for
        // when the module goes, so none runs on into the program's exit.
        QList<QPointer<QThread>> Threads;
    };
    // Runs fn(module) under the guard when the module still exists.
    using TWithModule = std::function<void(const std::function<void(TClnDM*)>& fn)>;
    // Runs body on a thread of its own, which owns client (and its module)
    // and frees it when body returns.
    void StartCallThread(TRtcHttpClient* client,
                         std::function<void(const TWithModule& withModule)> body);
    // Points a clone's request hook at BeginRequest through the guard.
    void GuardRequestHook(TRtcClientModule* module);
    quint64 FDialTicket = 0;
    // The pause before the next dial after a failure; 0 after a successful call.
    int FDialPauseMs = 0;
    int NextDialPause();
    // Any call that got an answer: the next failure is dialled after the
    // shortest pause again.
    void CallSucceeded() { FDialPauseMs = 0; }
    // The box about a pairing the options could not keep has been shown
    // since they were last written.
    bool FPairingNotSavedShown = false;
    TCallGuard FCalls{this};
    // --- end pairing, recovery, speed test (pair) ---
};

// The data module, created by the program block before the main window.
extern TClnDM* ClnDM;
