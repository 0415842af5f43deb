/*
 * Runs the home screen, which shows whether this phone is paired with the back office and offers a
 * staff menu. The constructor builds the form from a row table and subscribes to connection and
 * speed-test messages on the default message bus; the destructor unsubscribes. SetQRReady switches
 * every label and button between the paired and unpaired looks and stores FQRReady, which decides
 * what the bottom button, the menu rows and the settings row do. The staff menu pDopMenu is a
 * hidden overlay: the menu button shows it, and it is hidden again by each row, a tap on the
 * overlay, the back key or the screen being hidden.
 */
#include "mainFrame.h"

#include "ClientDM.h"
#include "FormBuilder.h"
#include "HandlerBoundary.h"
#include "MessageManager.h"
#include "ModalFrame.h"
#include "ScreenContract.h"
#include "Struct.h"
#include "connectServer.h"
#include "funcs.h"
#include "guiUnit.h"
#include "main.h"
#include "mainFormLink.h"
#include "sizeUnit.h"

#include <QCoreApplication>
#include <QJsonObject>

#ifndef ORVEL_PERSONAL_DATA_HOST
// When the build defines no host, this default is used; PersonalDataUrl appends the page path to
// whichever host is in force.
#define ORVEL_PERSONAL_DATA_HOST "https://orvel-online.example"
#endif

const QString PersonalDataUrl = QStringLiteral(ORVEL_PERSONAL_DATA_HOST) +
                                QStringLiteral("/personal_url/orvel/orvel_sign_personal_data.php");

namespace {

const bool Registered = [] {
    RegisterPanel<TmainFramePanel>(TmainFramePanel::PanelTag);
    return true;
}();

// Glyphs of the icon font.
const QString GlyphMenu = QString(QChar(0xE002));
const QString GlyphHint = QString(QChar(0xE1AA));
const QString GlyphPaired = QString(QChar(0xE1F6));
const QString GlyphUnpaired = QString(QChar(0xE1FA));

using P = QList<QPair<QString, QVariant>>;

// The form: children in paint order, except that pBottom comes before
// lDescription, because the layout stacks Bottom-aligned siblings in child
// order (first at the bottom) and the description sits above the button bar.
QList<TComponentRow> FormRows()
{
    // All five menu rows share one style; btMenuClick then sets each row's corners and bottom rule
    // through style data.
    const QString menuRowStyle = QStringLiteral("btTopMenuButton");
    // pDopMenu is a Contents-aligned overlay created after the other controls, so when shown it
    // covers the whole screen.
    return {
        {"pBottom", "TPanel", "",
         P{{"Align", "Bottom"}, {"Height", 72}, {"StyleLookup", "p_FF000000"}}},
        {"lDescription", "TLabel", "",
         P{{"Align", "Bottom"},
           {"AutoSize", true},
           {"Height", 27},
           {"Margins.Bottom", 24},
           {"StyleLookup", "lLabel2"},
           {"StyledSettings", "Family, Size, Style, Other"}}},
        {"lEmpty", "TLabel", "",
         P{{"Align", "Contents"},
           {"Margins.Top", 112},
           {"Margins.Bottom", 126},
           {"StyleLookup", "lLabel3_red"}}},
        {"lTop", "TLabel", "",
         P{{"Align", "MostTop"}, {"Height", 72}, {"StyleLookup", "lTopLabel"}}},
        {"btMenu", "TButton", "lTop",
         P{{"Align", "Right"},
           {"Width", 56},
           {"Height", 71},
           {"Margins.Bottom", 1},
           {"StyleLookup", "btIconWhite"},
           {"Text", GlyphMenu},
           {"OnClick", "btMenuClick"}}},
        {"btGetPhoto", "TButton", "pBottom",
         P{{"Align", "Client"},
           {"Width", 480},
           {"Height", 72},
           {"CanFocus", false},
           {"StyleLookup", "btSimple"},
           {"Text", QString::fromUtf8("ПРИВЯЗАТЬ ТЕЛЕФОН")},
           {"OnClick", "btGetPhotoClick"}}},
        {"btAbout", "TButton", "btGetPhoto",
         P{{"Align", "MostRight"},
           {"Width", 72},
           {"Height", 72},
           {"StyleLookup", "btIconBlack"},
           {"Text", GlyphHint},
           {"OnClick", "btAboutClick"}}},
        {"lVersionInfo", "TLabel", "",
         P{{"Align", "Top"},
           {"Height", 17},
           {"Margins.Left", 8},
           {"Margins.Top", 8},
           {"Margins.Right", 8},
           {"StyleLookup", "lLabel4"},
           {"Text", QString::fromUtf8("Версия модуля: %s")}}},
        {"pDopMenu", "TPanel", "",
         P{{"Align", "Contents"},
           {"Visible", false},
           {"StyleLookup", "p_80000000"},
           {"OnClick", "pDopMenuClick"}}},
        {"btOptionsMenu", "TButton", "pDopMenu",
         P{{"Align", "MostTop"},
           {"Height", 72},
           {"Margins.Top", 8},
           {"Margins.Right", 8},
           {"StyleLookup", menuRowStyle},
           {"Text", QString::fromUtf8("Настройки")},
           {"OnClick", "btOptionsMenuClick"}}},
        {"btAboutMenu", "TButton", "pDopMenu",
         P{{"Align", "Top"},
           {"Height", 72},
           {"Margins.Right", 8},
           {"StyleLookup", menuRowStyle},
           {"Text", QString::fromUtf8("О приложении")},
           {"OnClick", "btAboutMenuClick"}}},
        {"btPersonalData", "TButton", "pDopMenu",
         P{{"Align", "Top"},
           {"Height", 72},
           {"Margins.Right", 8},
           {"StyleLookup", menuRowStyle},
           {"Text", QString::fromUtf8("О персональных данных")},
           {"OnClick", "btPersonalDataClick"}}},
        {"btShowLog", "TButton", "pDopMenu",
         P{{"Align", "Top"},
           {"Height", 72},
           {"Margins.Right", 8},
           {"StyleLookup", menuRowStyle},
           {"Text", QString::fromUtf8("Показать лог")},
           {"OnCanFocus", "btShowLogCanFocus"}}},
        {"btConnectInfo", "TButton", "pDopMenu",
         P{{"Align", "Top"},
           {"Height", 72},
           {"Margins.Right", 8},
           {"StyleLookup", menuRowStyle},
           {"HorzAlign", "Leading"},
           {"Text", QString::fromUtf8("Скорость соединения")},
           {"OnClick", "btConnectInfoClick"}}},
        {"Self", "", "", P{{"OnResize", "FrameResize"}}},
    };
}

// Wraps a corner set in a QVariant so it can be passed to SetStylesData.
QVariant Corners(TCorners c)
{
    return QVariant::fromValue(c);
}

} // namespace

TmainFramePanel::TmainFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("mainFramePanel"));
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    lDescription = Take<TLabel>(c, "lDescription");
    lEmpty = Take<TLabel>(c, "lEmpty");
    lTop = Take<TLabel>(c, "lTop");
    btMenu = Take<TButton>(c, "btMenu");
    pBottom = Take<TPanel>(c, "pBottom");
    btGetPhoto = Take<TButton>(c, "btGetPhoto");
    btAbout = Take<TButton>(c, "btAbout");
    lVersionInfo = Take<TLabel>(c, "lVersionInfo");
    pDopMenu = Take<TPanel>(c, "pDopMenu");
    btOptionsMenu = Take<TButton>(c, "btOptionsMenu");
    btAboutMenu = Take<TButton>(c, "btAboutMenu");
    btPersonalData = Take<TButton>(c, "btPersonalData");
    btShowLog = Take<TButton>(c, "btShowLog");
    btConnectInfo = Take<TButton>(c, "btConnectInfo");

    // The design text is the format; an empty application version counts as
    // none.
    const QString version = QCoreApplication::applicationVersion();
    QString format = lVersionInfo->Text();
    format.replace(QStringLiteral("%s"), version.isEmpty() ? QStringLiteral("-") : version);
    lVersionInfo->SetText(format);

    // The screen starts in the unpaired look until a message or a screen parameter says otherwise.
    SetQRReady(false);

    // Both listeners stay for the screen's whole life; the destructor removes
    // them, since the server link outlives the screens at exit.
    TMessageManager& bus = TMessageManager::DefaultManager();
    // Both lambdas capture this and forward the message's Value to the matching handler.
    FWebSocetConnectMessageEventID = bus.SubscribeToMessage<TWebSocetConnectMessage>(
        [this](QObject*, const TWebSocetConnectMessage& m) { WebSocetConnectMessage(m.Value); });
    FSpeedTestMessageID = bus.SubscribeToMessage<TSpeedTestMessage>(
        [this](QObject*, const TSpeedTestMessage& m) { SpeedTestMessage(m.Value); });
}

TmainFramePanel::~TmainFramePanel()
{
    TMessageManager& bus = TMessageManager::DefaultManager();
    bus.Unsubscribe(FWebSocetConnectMessageEventID);
    bus.Unsubscribe(FSpeedTestMessageID);
}

void TmainFramePanel::InitFrameStyles()
{
    TuniFramePanel::InitFrameStyles();
    // Attached only at run time, so the controls did not name them at creation.
    ScaleStyleResource(QStringLiteral("lLabel3_green"));
    ScaleStyleResource(QStringLiteral("btSimpleDisable"));
}

void TmainFramePanel::ScaleFrame()
{
    TuniFramePanel::ScaleFrame();
    // Scaling resizes the frame before its children, so margins set by the
    // resize would be scaled once more; and a frame already of its final size
    // hears no resize when it is placed.
    FrameResize(this);
}

void TmainFramePanel::SetQRReady(bool Value)
{
    // FQRReady is the state read by btGetPhotoClick, btMenuClick and btOptionsMenuClick.
    FQRReady = Value;
    if (Value) {
        lEmpty->SetText(GlyphPaired);
        lEmpty->SetStyleLookup(QStringLiteral("lLabel3_green"));
        lTop->SetText(QString::fromUtf8("Ожидание квитанции"));
        // In the paired look the bottom button keeps whatever text it has and only gets the
        // disabled style; the unpaired branch restores both text and style.
        btGetPhoto->SetStyleLookup(QStringLiteral("btSimpleDisable"));
        btAbout->SetVisible(false);
        lDescription->SetText(QString::fromUtf8("Телефон привязан"));
        lDescription->SetFontColor(QColor::fromRgba(0xFF333333));
    } else {
        lEmpty->SetText(GlyphUnpaired);
        lEmpty->SetStyleLookup(QStringLiteral("lLabel3_red"));
        lTop->SetText(QString::fromUtf8("Привязка телефона"));
        btGetPhoto->SetText(QString::fromUtf8("ПРИВЯЗАТЬ ТЕЛЕФОН"));
        btGetPhoto->SetStyleLookup(QStringLiteral("btSimple"));
        btAbout->SetVisible(true);
        lDescription->SetText(QString::fromUtf8("Телефон не привязан"));
        lDescription->SetFontColor(QColor::fromRgba(0xFFB50000));
    }
}

void TmainFramePanel::WebSocetConnectMessage(bool Value)
{
    // A connection that came up counts as paired and one that went down as unpaired.
    lEmpty->SetStyleLookup(Value ? QStringLiteral("lLabel3_green") : QStringLiteral("lLabel3_red"));
    SetQRReady(Value);
}

void TmainFramePanel::SpeedTestMessage(const QJsonObject& Value)
{
    // An empty object, or one whose Type is not 1, is ignored and the speed-test wait indicator
    // stays on.
    if (Value.isEmpty())
        return;
    if (Value.value(QStringLiteral("Type")).toInteger() != 1)
        return;
    StopSystemWaitEx(WaitKey::SpeedTest);
    const qint64 fileSize = Value.value(QStringLiteral("FileSize")).toInteger();
    const qint64 time = Value.value(QStringLiteral("Time")).toInteger();
    // The settings screen shows the result; reached through the frame manager
    // by its tag and the result interface, so this screen needs nothing of
    // its class.
    if (auto* options = dynamic_cast<ISpeedTestResult*>(GetFramePanel(ScreenTag::Options, true)))
        options->TestResultInfo(fileSize, time);
}

void TmainFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    // Each showing rereads the pairing state from the screen parameter.
    ParamChanged();
}

void TmainFramePanel::ParamChanged()
{
    bool paired = false;
    // The look changes only when the parameter carries a pairing flag; otherwise the current look
    // stays.
    if (ReadPairedParam(Param(), paired))
        SetQRReady(paired);
}

void TmainFramePanel::OnHide()
{
    TuniFramePanel::OnHide();
    // Taken away by the back office (a receipt, an employee's signature): the
    // staff menu must not wait over the home screen for the next customer.
    pDopMenu->SetVisible(false);
}

bool TmainFramePanel::BackButton()
{
    // The back key closes an open staff menu first and reports the key as handled; only with the
    // menu closed does it reach the base handler.
    if (pDopMenu->Visible()) {
        pDopMenu->SetVisible(false);
        return true;
    }
    return TuniFramePanel::BackButton();
}

void TmainFramePanel::btGetPhotoClick(QObject*)
{
    // Unpaired: the stored connection is cleared first, then the scanner opens with the QR prompt
    // and this screen as the one to return to. Without a main-form link the clearing step is
    // skipped.
    if (!FQRReady) {
        // A binding that cannot be forgotten on disk is not replaced here.
        if (MainFormLink() && !MainFormLink()->ClearmainConnection())
            return;
        ShowUniForm(ScreenTag::BarcodeScan, PanelTag, ScanPromptParam(TScanPrompt::QrCode));
        return;
    }
    // Paired: the button acts only when the HTTP client has dropped, switching to the unpaired
    // look and sending the connect sign again; while connected it does nothing.
    if (ClnDM && !ClnDM->RtcHttpClient->isConnected()) {
        AddLog(
            QString::fromUtf8("Пытаемся сделать фото в момент, когда уже отключились от сервера"));
        SetQRReady(false);
        ClnDM->SendOrvelConnectSign();
    }
}

void TmainFramePanel::btAboutClick(QObject*)
{
    ShowMessage(QString::fromUtf8(
        "Привязка телефона нужна, чтобы заказ для росписи попадал в это приложение"));
}

void TmainFramePanel::btMenuClick(QObject*)
{
    pDopMenu->SetVisible(true);
    // Corners per row: the first row gets the top corners, and the last visible row gets the
    // bottom corners and loses its bottom rule. When paired the connection-speed row is last; when
    // unpaired it is hidden, so the log row is last.
    const TCorners top = TCorner::TopLeft | TCorner::TopRight;
    const TCorners bottom = TCorner::BottomLeft | TCorner::BottomRight;
    if (FQRReady) {
        btOptionsMenu->SetText(QString::fromUtf8("Настройки"));
        btConnectInfo->SetVisible(true);
        btConnectInfo->SetStylesData(QStringLiteral("Self.Corners"), Corners(bottom));
        btConnectInfo->SetStylesData(QStringLiteral("rBottom.Visible"), false);
        btShowLog->SetStylesData(QStringLiteral("Self.Corners"), Corners({}));
        btShowLog->SetStylesData(QStringLiteral("rBottom.Visible"), true);
    } else {
        btOptionsMenu->SetText(QString::fromUtf8("Демонстрационный режим"));
        btConnectInfo->SetVisible(false);
        btConnectInfo->SetStylesData(QStringLiteral("Self.Corners"), Corners({}));
        btConnectInfo->SetStylesData(QStringLiteral("rBottom.Visible"), true);
        btShowLog->SetStylesData(QStringLiteral("Self.Corners"), Corners(bottom));
        btShowLog->SetStylesData(QStringLiteral("rBottom.Visible"), false);
    }
    btOptionsMenu->SetStylesData(QStringLiteral("Self.Corners"), Corners(top));
    // The icon part is hidden on every row, whichever state the menu is in.
    for (TButton* item : {btOptionsMenu, btAboutMenu, btPersonalData, btShowLog, btConnectInfo})
        item->SetStylesData(QStringLiteral("iIcon.Visible"), false);
}

void TmainFramePanel::btOptionsMenuClick(QObject*)
{
    if (FQRReady) {
        // The menu closes once the screen is up: a screen that cannot be
        // built leaves it open.
        ShowUniForm(ScreenTag::Options, PanelTag, OptionsPageParam(TOptionsPage::Settings));
        pDopMenu->SetVisible(false);
        return;
    }
    // The menu closes before the permission request, so it is not left open while the request is
    // pending.
    pDopMenu->SetVisible(false);
    // Demonstration mode: drop the current pairing at once, without asking,
    // and pair with the demonstration back office.
    RequestPermissions([](bool granted) {
        // The callback captures nothing of this screen and looks up the main form afresh when it
        // runs. A refused permission, a missing form or a connection that cannot be cleared stops
        // it before connecting to the demonstration server.
        CallGuarded("RequestPermissions", [granted] {
            TmainFormLink* form = MainFormLink();
            if (!granted || !form)
                return;
            if (!form->ClearmainConnection())
                return;
            form->TrySendAndConnec(DemoServerAddr, DemoServerPort, QString(), false);
        });
    });
}

void TmainFramePanel::btAboutMenuClick(QObject*)
{
    ShowUniForm(ScreenTag::About, PanelTag);
    pDopMenu->SetVisible(false);
}

void TmainFramePanel::btPersonalDataClick(QObject*)
{
    OpenUrl(PersonalDataUrl);
    pDopMenu->SetVisible(false);
}

// This handler is bound to the log row's OnCanFocus event in the form table. It opens the settings
// screen on the log page, closes the menu and leaves the bool argument unchanged.
void TmainFramePanel::btShowLogCanFocus(QObject*, bool&)
{
    ShowUniForm(ScreenTag::Options, PanelTag, OptionsPageParam(TOptionsPage::Log));
    pDopMenu->SetVisible(false);
}

void TmainFramePanel::btConnectInfoClick(QObject*)
{
    ShowUniForm(ScreenTag::Options, PanelTag, OptionsPageParam(TOptionsPage::SpeedTest));
    pDopMenu->SetVisible(false);
}

void TmainFramePanel::pDopMenuClick(QObject*)
{
    pDopMenu->SetVisible(false);
}

void TmainFramePanel::FrameResize(QObject*)
{
    // The rows keep the right three quarters of the width. For example, a width of 480 gives a
    // left margin of 120, and with the right margin of 8 each row is 352 wide.
    const float left = Width() / 4;
    for (TButton* item : {btOptionsMenu, btAboutMenu, btPersonalData, btShowLog, btConnectInfo})
        item->Margins().SetLeft(left);
}
