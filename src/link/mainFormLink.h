#pragma once

// The main window's side of the server link: the address book, the speed-test
// size and the two operations that start and forget a pairing. The main window
// derives from this class; there is one instance at a time.

#include <QString>

#include <memory>

class TConnectServerIP;
class TLocalOptions;
class TOptionsEdit;

class TmainFormLink
{
public:
    // The first instance becomes the one MainFormLink() returns.
    TmainFormLink();
    // Frees the address book (which saves its final state).
    virtual ~TmainFormLink();
    TmainFormLink(const TmainFormLink&) = delete;
    TmainFormLink& operator=(const TmainFormLink&) = delete;

    // Size of the speed-test upload in megabytes; 0 until the settings set it.
    int fileSize = 0;

    // Creates the address book over the options store (replacing one made
    // earlier).
    void CreateServerIP(TLocalOptions* ALocalOptions);
    void FreeServerIP();

    // Points the server link at ServerAddr:ServerPort with Cookie and starts
    // the connect call; with needRefreshGUI the home screen is shown.
    void TrySendAndConnec(const QString& ServerAddr, const QString& ServerPort,
                          const QString& Cookie, bool needRefreshGUI);
    // Forgets the saved connection and disconnects. When the options cannot
    // be saved, says so (log and message box) and changes nothing: false.
    [[nodiscard]] bool ClearmainConnection();
    // The same, with AlsoSave (options of the caller) written in the one
    // save that forgets the connection: both or neither reach the file.
    [[nodiscard]] bool ClearmainConnection(const TOptionsEdit& AlsoSave);

private:
    friend TConnectServerIP* ServerIP();
    // The one owner of the address book; reached through ServerIP().
    std::unique_ptr<TConnectServerIP> FServerIP;
};

// The main window's link side; null when there is none.
TmainFormLink* MainFormLink();
