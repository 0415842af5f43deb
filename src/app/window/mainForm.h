#pragma once

// The main window: the one portrait window all screens live on. It starts the
// terminal (options store, interface scale, address book, first connection),
// turns the back and backspace keys into the screens' back action and tells
// the active screen about the virtual keyboard.

#include "FmxStdCtrls.h"
#include "mainFormLink.h"

class TRectangle;
class TTimer;

class TmainForm : public TForm, public TmainFormLink
{
    Q_OBJECT
public:
    // Key codes of the hardware back key and of backspace.
    static constexpr int vkHardwareBack = 137;
    static constexpr int vkBack = 8;

    // Runs FormCreate; the first window becomes mainForm and the main form
    // of the screen framework.
    explicit TmainForm(QWidget* parent = nullptr);
    // Runs FormDestroy; the screens go with the window.
    ~TmainForm() override;

    TRectangle* BkGround = nullptr;
    TTimer* tOnShow = nullptr;

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    // First show: version, options store, scale, address book.
    void FormShow(QObject* Sender);
    void FormResize(QObject* Sender);
    // Key is set to 0 when the key was taken.
    void FormKeyUp(QObject* Sender, int& Key, QChar& KeyChar, TShiftState Shift);
    // Bounds: the keyboard's rectangle in screen coordinates.
    void FormVirtualKeyboardShown(QObject* Sender, bool KeyboardVisible, const TRectF& Bounds);
    void FormVirtualKeyboardHidden(QObject* Sender, bool KeyboardVisible);
    void tOnShowTimer(QObject* Sender);

    // Connects to the saved back office, or shows the home screen unpaired;
    // once, and only while the window is visible.
    void StartConnection();

    // The version number FormShow gave the options store.
    int VersionApp() const { return FVersionApp; }
    bool StartupDone() const { return FStartupDone; }
    bool KeyboardVisible() const { return FKeyboardVisible; }
    int KeyboardScreenTag() const { return FKeyboardScreenTag; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void WatchInputMethod();

    bool FShown = false;
    bool FKeyUpBound = false;
    int FVersionApp = 1;
    // The start-up has run.
    bool FStartupDone = false;
    // The virtual keyboard is reported visible.
    bool FKeyboardVisible = false;
    // The screen that got the last StartShowKeyboard.
    int FKeyboardScreenTag = -1;
};

// The program's main window; null before it is created and after it is gone.
extern TmainForm* mainForm;

// The number of a version text: its dots removed, read as an integer; 1 when
// that is not a number ("25.2.1" gives 2521).
int VersionNumber(const QString& Version);
