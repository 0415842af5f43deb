#pragma once

// The settings screen (tag 101) with its three pages: the terminal's
// switches and the removal of the pairing (page 0), the connection
// information and speed test (page 1, optionsFrameSpeedTest.cpp) and the
// in-memory log with its sending to support (page 2, optionsFrameLog.cpp).

#include "ScreenContract.h"
#include "uniFrame.h"

#include <QPointer>

#include <memory>

class TButton;
class TLabel;
class TLayout;
class TListBoxItem;
class TMemo;
class TOptionsEdit;
class TPanel;
class TTabControl;
class TTabItem;
class TText;
class TTimer;
class TVertScrollBox;
class TInputBlock;
class TSupportLogSend;

class ToptionsFramePanel : public TuniFramePanel, public ISpeedTestResult
{
    Q_OBJECT
public:
    explicit ToptionsFramePanel(QWidget* AOwner);
    ~ToptionsFramePanel() override;

    static constexpr int PanelTag = ScreenTag::Options;

    // Title bar and pages.
    TLabel* lTop = nullptr;
    TButton* btBack = nullptr;
    TButton* btRefresh = nullptr;
    TButton* btSave = nullptr;
    TTabControl* TabControl = nullptr;
    TTabItem* tiMain = nullptr;
    TTabItem* tiConnectITest = nullptr;
    TTabItem* tiLogs = nullptr;

    // Page 0.
    TLayout* lpMainOptions = nullptr;
    TVertScrollBox* vSB = nullptr;
    TLayout* lpAll = nullptr;
    TButton* btSaveConnection = nullptr;
    TButton* btScreenOn = nullptr;
    TButton* btStartAndroidService = nullptr;
    TLayout* lpSign = nullptr;
    TButton* btSendPhone = nullptr;
    TButton* btSendEmail = nullptr;
    TButton* btDelConnection = nullptr;

    // Page 1.
    TLayout* LayoutOutHead = nullptr;
    TLabel* lblOutHeader = nullptr;
    TLayout* LayoutOutSpeed = nullptr;
    TText* SpeedOut = nullptr;
    TLabel* lblOutSize = nullptr;
    TLabel* lblOutTime = nullptr;
    TLabel* lblConnectInfo = nullptr;
    TButton* btTestSize = nullptr;
    TLayout* LayoutInfo = nullptr;
    TButton* btnSpeedTest = nullptr;
    TPanel* pnlFileSizeSelect = nullptr;
    TListBoxItem* btFileSize = nullptr;
    TListBoxItem* btFileSize8 = nullptr;
    TListBoxItem* btFileSize6 = nullptr;
    TListBoxItem* btFileSize4 = nullptr;
    TListBoxItem* btFileSize2 = nullptr;

    // Page 2.
    TButton* btSendLog = nullptr;
    TButton* btCleanLog = nullptr;
    TButton* btStopUpdate = nullptr;
    TMemo* memLog = nullptr;
    TTimer* UpdateLogTimer = nullptr;

    // A sub-panel (the size list) is open, so the back action closes it.
    bool SetTrueBack() const { return FSetTrueBack; }
    void SetSetTrueBack(bool Value);

    bool BackButton() override;

    // Page 0 from the options store and the current connection.
    void LoadOptions();
    // "textValue.Text" from "value_bool".
    void ShowSwitchState(TButton* Button);
    // The two delivery switches into Edit, and their events.
    void SaveSendOptions(TOptionsEdit& Edit);

    // A speed-test result: AFileSize bytes sent in ATime milliseconds.
    void TestResultInfo(qint64 AFileSize, qint64 ATime) override;
    void FillConnectionInfo();
    // A two-part label: the caption as its text, the value in its "Data" part.
    void SetInfoLabel(TLabel* Label, const QString& Caption, const QString& Value);
    void MarkFileSize();
    // The connection-information labels, top to bottom.
    QList<TLabel*> InfoLabels() const;
    QList<TListBoxItem*> FileSizeItems() const;

    // A log send is running: input to the window is held back until it ends.
    bool Sending() const { return FInputBlock != nullptr; }

Q_SIGNALS:
    // A log send is about to start: a receiver may still adjust where it
    // sends (folder, hosts, trusted certificates).
    void LogSendStarting(TSupportLogSend* Send);

public Q_SLOTS:
    void btUniBooleanClick(QObject* Sender);
    void btDelConnectionClick(QObject* Sender);
    void btSaveClick(QObject* Sender);
    void btRefreshClick(QObject* Sender);

    void btTestSizeClick(QObject* Sender);
    void btFileSizeClick(QObject* Sender);
    void pnlFileSizeSelectClick(QObject* Sender);
    void btnSpeedTestClick(QObject* Sender);

    void UpdateLogTimerTimer(QObject* Sender);
    void btStopUpdateClick(QObject* Sender);
    void btCleanLogClick(QObject* Sender);
    void btSendLogClick(QObject* Sender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    void OnHide() override;
    void InitFrameStyles() override;

private:
    void CloseFileSizeSelect();
    void ResetResultLabels();
    void LogSendFinished(bool ok, const QString& errorText);

    bool FSetTrueBack = false;
    QList<QPointer<TLabel>> FInfoLabels;
    std::unique_ptr<TInputBlock> FInputBlock;
};

// Lines of a text as a string list reads them: CR LF, LF and CR each end a
// line, and a break at the very end opens no further line.
QStringList SplitTextLines(const QString& Text);
