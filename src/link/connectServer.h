#pragma once

// The server address book: the terminal's binding to one back office, the
// candidate addresses tried after a failed call, and the demo-server test.

#include <QString>
#include <QStringList>

#include <functional>

class TLocalOptions;
class TOptionsEdit;

// The public demonstration back office. The address is configuration of the
// build (CMake cache variable ORVEL_DEMO_SERVER_ADDR).
extern const QString DemoServerAddr;
extern const QString DemoServerPort; // "59083"

// The binding the book keeps in the options, as a value: a change is made on
// a copy (Binding()) and taken into the book by CommitBinding.
struct TServerBinding
{
    QString ManualAddres;
    QString RealAddres;
    QString Port;
    QString Cookies;
    QString LocalOptionNum;
    QString ArmType;
    QString UserName;
    QString TimeStart;
};

// What became of a connect call's answer: Accepted when it belongs to the
// stored settings set (or none is stored), and then the book and the options
// hold it; Saved when the file keeps it too (on the demo server: always). An
// accepted answer that could not be saved waits in memory for the next save.
struct [[nodiscard]] TAnswerCheck
{
    bool Accepted = false;
    bool Saved = false;
};

class TConnectServerIP
{
public:
    // Loads the saved binding from ALocalOptions, which must outlive the book
    // (not owned). Throws std::invalid_argument for a null store.
    explicit TConnectServerIP(TLocalOptions* ALocalOptions);
    // Writes the final state through SaveToLocalOptions (a failed save is
    // logged: nobody is left to show it to).
    ~TConnectServerIP();
    TConnectServerIP(const TConnectServerIP&) = delete;
    TConnectServerIP& operator=(const TConnectServerIP&) = delete;

    // Writes the binding into the options and saves them, unless the demo
    // server is in use (the values then wait in memory for the next save).
    // False when the save failed: the options are as before.
    [[nodiscard]] bool SaveToLocalOptions();
    // The binding as it stands, to change aside.
    TServerBinding Binding() const;
    // Writes Next into the options, with AlsoSave (options of other owners
    // that belong with it) after it, and saves them unless Next is on the
    // demo server. The book and the options take Next only when that save
    // worked; false, and nothing changed anywhere, when it failed.
    [[nodiscard]] bool CommitBinding(const TServerBinding& Next, const TOptionsEdit& AlsoSave);
    [[nodiscard]] bool CommitBinding(const TServerBinding& Next);
    // Forgets the binding, in the options (saved even on the demo server,
    // with AlsoSave before it in the same save) and here, the candidate
    // queue included. False when the save failed: the book and the options
    // then keep the binding the file still holds, and AlsoSave is dropped.
    [[nodiscard]] bool ClearConnection();
    [[nodiscard]] bool ClearConnection(const TOptionsEdit& AlsoSave);
    // Takes the connect call's answer (JSON text) from AHost:APort; an
    // accepted one is committed with AlsoSave (CommitBinding). The answer is
    // what the back office says the binding is, not a request: when its
    // save is refused the book and the options take it all the same, unsaved.
    TAnswerCheck CheckAndSaveAnswer(const QString& AAnswer, const QString& AHost,
                                    const QString& APort);
    TAnswerCheck CheckAndSaveAnswer(const QString& AAnswer, const QString& AHost,
                                    const QString& APort, const TOptionsEdit& AlsoSave);
    // Description of the connection, lines ending in CR LF.
    QString ConnectionInfo() const;
    // Moves the next candidate address into CurrentAddres; false when there
    // is none.
    bool SetNextServer();

    const QString& Cookies() const { return FCookies; }
    void SetCookies(const QString& Value) { FCookies = Value; }
    const QString& LocalOptionNum() const { return FLocalOptionNum; }
    void SetLocalOptionNum(const QString& Value) { FLocalOptionNum = Value; }
    const QString& ArmType() const { return FArmType; }
    void SetArmType(const QString& Value) { FArmType = Value; }
    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& Value) { FUserName = Value; }
    const QString& TimeStart() const { return FTimeStart; }
    void SetTimeStart(const QString& Value) { FTimeStart = Value; }
    const QString& ManualAddres() const { return FManualAddres; }
    void SetManualAddres(const QString& Value) { FManualAddres = Value; }
    const QString& RealAddres() const { return FRealAddres; }
    void SetRealAddres(const QString& Value) { FRealAddres = Value; }
    const QString& Port() const { return FPort; }
    void SetPort(const QString& Value) { FPort = Value; }
    const QString& CurrentAddres() const { return FCurrentAddres; }
    void SetCurrentAddres(const QString& Value) { FCurrentAddres = Value; }

    // The store the book loads from and saves to.
    const TLocalOptions& LocalOptions() const { return *FLocalOptions; }

    // The demo-server test against this book's addresses.
    bool IsDemoServer() const;

private:
    void BuildQueue();
    bool IsDemoBinding(const TServerBinding& Binding) const;
    // The options and then the book take Next with AlsoSave; written first
    // when Write, and nothing taken when that write fails.
    bool TakeBinding(const TServerBinding& Next, const TOptionsEdit& AlsoSave, bool Write);

    QStringList All_IPs; // candidates; the front one is next
    QString FCookies;
    QString FLocalOptionNum;
    QString FArmType;
    QString FUserName;
    QString FTimeStart;
    TLocalOptions* FLocalOptions;
    QString FManualAddres;
    QString FRealAddres;
    QString FPort;
    QString FCurrentAddres;
};

// The book in use, owned by the main window's link side (TmainFormLink),
// which makes it on the window's first show; null before that and after the
// window is gone. UI thread only.
TConnectServerIP* ServerIP();

// The address the server link's main client currently points at. The data
// module installs the provider when it is created; without one the address
// counts as empty. UI thread only.
void SetCurrentServerAddrProvider(std::function<QString()> provider);
QString CurrentServerAddr();

// True when the server link's current address, or ServerIP()'s ManualAddres or
// RealAddres, is exactly DemoServerAddr. UI thread only.
bool IsDemoServer();
