#pragma once

// The home screen (ScreenTag::Home): paired or unpaired look, the pairing button and
// the menu overlay. It lives from start-up to exit, so it also listens to the
// server link's websocket and speed-test messages.

#include "ScreenContract.h"
#include "uniFrame.h"

class QJsonObject;
class TLabel;
class TButton;
class TPanel;

// Address of the personal-data page (a build setting, see CMakeLists.txt).
extern const QString PersonalDataUrl;

class TmainFramePanel : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TmainFramePanel(QWidget* AOwner);
    ~TmainFramePanel() override;

    static constexpr int PanelTag = ScreenTag::Home;

    TLabel* lDescription = nullptr;
    TLabel* lEmpty = nullptr;
    TLabel* lTop = nullptr;
    TButton* btMenu = nullptr;
    TPanel* pBottom = nullptr;
    TButton* btGetPhoto = nullptr;
    TButton* btAbout = nullptr;
    TLabel* lVersionInfo = nullptr;
    TPanel* pDopMenu = nullptr;
    TButton* btOptionsMenu = nullptr;
    TButton* btAboutMenu = nullptr;
    TButton* btPersonalData = nullptr;
    TButton* btShowLog = nullptr;
    TButton* btConnectInfo = nullptr;

    bool QRReady() const { return FQRReady; }
    void SetQRReady(bool Value);

    bool BackButton() override;

    int SpeedTestMessageID() const { return FSpeedTestMessageID; }
    int WebSocetConnectMessageEventID() const { return FWebSocetConnectMessageEventID; }

public Q_SLOTS:
    void btGetPhotoClick(QObject* Sender);
    void btMenuClick(QObject* Sender);
    void btOptionsMenuClick(QObject* Sender);
    void btAboutMenuClick(QObject* Sender);
    void btPersonalDataClick(QObject* Sender);
    void btShowLogCanFocus(QObject* Sender, bool& ACanFocus);
    void btConnectInfoClick(QObject* Sender);
    void btAboutClick(QObject* Sender);
    void pDopMenuClick(QObject* Sender);
    void FrameResize(QObject* Sender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    // The link's pairing while another screen is up.
    void ParamChanged() override;
    // The menu goes with the screen, like a receipt screen's boxes.
    void OnHide() override;
    void InitFrameStyles() override;
    void ScaleFrame() override;

private:
    void WebSocetConnectMessage(bool Value);
    void SpeedTestMessage(const QJsonObject& Value);

    bool FQRReady = false;
    int FSpeedTestMessageID = 0;
    int FWebSocetConnectMessageEventID = 0;
};
