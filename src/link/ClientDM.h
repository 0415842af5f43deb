#pragma once

// The server link's data module: the network components that reach the back
// office and the state the rest of the terminal reads from it.

#include "RTCRunTime.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>

class QTimer;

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
    // Speed test and demonstration loop; their users come with the websocket
    // commands and the speed test.
    [[maybe_unused]] QElapsedTimer sw;
    [[maybe_unused]] qint64 fileSize = 0;
    [[maybe_unused]] QTimer* RestartDemoTimer = nullptr;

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
};

// The data module, created by the program block before the main window.
extern TClnDM* ClnDM;
