// The settings screen: title bar, page choice and page 0 (switches and the
// removal of the pairing).

#include "optionsFrame.h"

#include "ClientDM.h"
#include "FormBuilder.h"
#include "HandlerBoundary.h"
#include "InputBlock.h"
#include "RtcHttpClient.h"
#include "YandexMetrica.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "linkGui.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "mainFormLink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Runs once during static initialization, before main, and hands this panel class and its tag to
// RegisterPanel. The bool exists only so the call has an initializer to live in.
const bool Registered = [] {
    RegisterPanel<ToptionsFramePanel>(ToptionsFramePanel::PanelTag);
    return true;
}();

// Single-character texts for the icon-styled buttons. The title's back button switches between
// GlyphBack and GlyphCloseSub in SetSetTrueBack, so it always shows one of the two.
const QString GlyphBack = QString(QChar(0xE004));
const QString GlyphCloseSub = QString(QChar(0xE007));
const QString GlyphRefresh = QString(QChar(0xE1C9));
const QString GlyphSave = QString(QChar(0xE008));
const QString GlyphClean = QString(QChar(0xE1B0));
const QString GlyphPaused = QString(QChar(0xE0CC));

// Style-data keys. ValueBool holds a switch's in-screen state, and on btDelConnection it holds a
// requested removal. NeedRefresh marks btDelConnection after a save has removed the pairing.
const QString ValueBool = QStringLiteral("value_bool");
const QString NeedRefresh = QStringLiteral("need_refresh");

// Keys in the local options store. LoadOptions reads four of them. btSaveClick writes them, but
// the ScreenOn and StartAndroidService keys only while their rows are visible, and InitFrameStyles
// hides both rows.
const QString KeySaveConnection = QStringLiteral("Options_SaveConnection");
const QString KeyScreenOn = QStringLiteral("Options_ScreenOn");
const QString KeyStartAndroidService = QStringLiteral("StartAndroidService");
const QString KeySendEmail = QStringLiteral("Options_SendEmail");
const QString KeySendPhone = QStringLiteral("Options_SendPhone");
const QString KeyServerAddr = QStringLiteral("ServerAddr");
const QString KeyServerPort = QStringLiteral("ServerPort");

// Used by BackButton both as an event name and as the value under the client GUID.
const QString DisconnectedEvent = QString::fromUtf8("Отключились от химчистки");

using P = QList<QPair<QString, QVariant>>;

// Builds one form row for a boolean switch, whose clicks go to btUniBooleanClick. Only the two
// delivery switches pass withMouse, which adds the default mouse handlers.
TComponentRow SwitchRow(const char* name, const char* parent, const char* caption, bool visible,
                        bool withMouse)
{
    // Long captions take a second line rather than running under the state.
    P props{{"Align", "Top"},
            {"Height", 80},
            {"StyleLookup", "btOptionsBool"},
            {"WordWrap", true},
            {"HorzTextAlign", "Leading"},
            {"Text", QString::fromUtf8(caption)},
            {"OnClick", "btUniBooleanClick"}};
    // The Visible property is added only when false, so visible rows keep the default visibility.
    if (!visible)
        props << qMakePair(QStringLiteral("Visible"), QVariant(false));
    if (withMouse)
        props << P{{"OnMouseDown", "btMouseDownDefault"},
                   {"OnMouseMove", "btMouseMoveDefault"},
                   {"OnMouseEnter", "btMouseEnterDefault"}};
    // Names and parents are plain Latin-1 identifiers. The caption is decoded as UTF-8 because it
    // carries Cyrillic text.
    return {QString::fromLatin1(name), "TButton", QString::fromLatin1(parent), props};
}

// A glyph button 80 wide at one end of a bar, one unit above its bottom line.
TComponentRow GlyphButton(const char* name, const char* parent, const char* align, int height,
                          const char* style, const QString& glyph, const char* handler)
{
    // Shared by the title buttons (height 71 on lTop) and the two log-bar buttons (height 79 on
    // btSendLog).
    return {QString::fromLatin1(name), "TButton", QString::fromLatin1(parent),
            P{{"Align", align},
              {"Width", 80},
              {"Height", height},
              {"Margins.Bottom", 1},
              {"StyleLookup", style},
              {"Text", glyph},
              {"OnClick", handler}}};
}

// With height 71 plus the 1-unit bottom margin, each title button takes 72, the same height as
// lTop in FormRows.
TComponentRow TitleButton(const char* name, const char* align, const QString& glyph,
                          const char* handler)
{
    return GlyphButton(name, "lTop", align, 71, "btIconWhite", glyph, handler);
}

// One entry of the test-file size list in pnlFileSizeSelect. The size rides in Tag as a number and
// in the text, so FileSizeRow("btFileSize8", 8) gives Tag 8 and text "8 MB".
TComponentRow FileSizeRow(const char* name, int megabytes)
{
    return {QString::fromLatin1(name), "TListBoxItem", "pnlFileSizeSelect",
            P{{"Align", "Top"},
              {"Height", 72},
              {"Margins.Left", 8},
              {"Margins.Right", 8},
              {"Tag", megabytes},
              {"StyleLookup", "btMenuButton"},
              {"Text", QStringLiteral("%1 MB").arg(megabytes)},
              {"OnClick", "btFileSizeClick"},
              {"OnMouseDown", "btMouseDownDefault"},
              {"OnMouseMove", "btMouseMoveDefault"},
              {"OnMouseEnter", "btMouseEnterDefault"}}};
}

// The photo, scanner and photo-quality components of the settings form stay
// hidden on this platform and carry no behaviour, so they are not built.
QList<TComponentRow> FormRows()
{
    // Each row's parent is listed above it, so lTop comes before the title buttons, TabControl
    // before its three pages, and each page before its contents. lTop and UpdateLogTimer have an
    // empty parent.
    return {
        {"lTop", "TLabel", "", P{{"Align", "Top"}, {"Height", 72}, {"StyleLookup", "lTopLabel"}}},
        TitleButton("btBack", "Left", GlyphBack, "btBackClickDefault"),
        TitleButton("btRefresh", "Right", GlyphRefresh, "btRefreshClick"),
        TitleButton("btSave", "MostRight", GlyphSave, "btSaveClick"),
        // The tab control has no tab strip: the pages are chosen by the caller.
        {"TabControl", "TTabControl", "", P{{"Align", "Client"}}},
        {"tiMain", "TTabItem", "TabControl", P{}},
        {"tiConnectITest", "TTabItem", "TabControl", P{}},
        {"tiLogs", "TTabItem", "TabControl", P{}},

        // Page 0.
        {"lpMainOptions", "TLayout", "tiMain", P{{"Align", "Client"}}},
        {"vSB", "TVertScrollBox", "lpMainOptions",
         P{{"Align", "Client"},
           {"HitTest", false},
           {"OnViewportPositionChange", "sbPositionChangeDefault"}}},
        {"lpAll", "TLayout", "vSB", P{{"Align", "MostTop"}, {"Margins.Top", 8}}},
        SwitchRow("btSaveConnection", "lpAll", "Сохранять параметры подкючения к серверу", true,
                  false),
        SwitchRow("btScreenOn", "lpAll", "Держать экран включенным", false, false),
        SwitchRow("btStartAndroidService", "lpAll", "Запускать фоновую службу", false, false),
        {"lpSign", "TLayout", "vSB", P{{"Align", "Top"}, {"Margins.Top", 8}}},
        SwitchRow("btSendPhone", "lpSign", "Предлагать отправлять квитанцию на телефон", true,
                  true),
        SwitchRow("btSendEmail", "lpSign", "Предлагать отправлять квитанцию на почту", true, true),
        {"btDelConnection", "TButton", "lpMainOptions",
         P{{"Align", "Bottom"},
           {"Height", 80},
           {"Margins.Top", 8},
           {"StyleLookup", "btSimple"},
           {"Text", QString::fromUtf8("Удалить привязку")},
           {"OnClick", "btDelConnectionClick"}}},

        // Page 1.
        {"LayoutOutHead", "TLayout", "tiConnectITest",
         P{{"Align", "MostTop"},
           {"Height", 50},
           {"Margins.Left", 20},
           {"Margins.Top", 15},
           {"Margins.Right", 20}}},
        // Sized by SetInfoLabel: the label's automatic width would leave out
        // the glyph part beside the caption.
        {"lblOutHeader", "TLabel", "LayoutOutHead",
         P{{"Align", "HorzCenter"}, {"Height", 50}, {"StyleLookup", "OptionsFrameArrowText"}}},
        {"LayoutOutSpeed", "TLayout", "tiConnectITest",
         P{{"Align", "Top"},
           {"Height", 181},
           {"Margins.Left", 20},
           {"Margins.Top", 3},
           {"Margins.Right", 20},
           {"Margins.Bottom", 20}}},
        {"SpeedOut", "TText", "LayoutOutSpeed",
         P{{"Align", "Top"},
           {"Height", 86},
           {"Margins", 3},
           {"Font.Family", "Roboto"},
           {"Font.Size", 52},
           {"Font.Style", "Bold"},
           {"Color", "#FF3F77A1"},
           {"HorzTextAlign", "Center"},
           {"Text", "0 Kb/s"}}},
        {"lblOutSize", "TLabel", "LayoutOutSpeed",
         P{{"Align", "Top"}, {"Height", 40}, {"StyleLookup", "OptionsFramelbDataSize"}}},
        {"lblOutTime", "TLabel", "LayoutOutSpeed",
         P{{"Align", "Top"}, {"Height", 40}, {"StyleLookup", "OptionsFramelbDataSize"}}},
        // Never shown: it makes the information labels' style scale with the
        // screen before they are created.
        {"lblConnectInfo", "TLabel", "tiConnectITest",
         P{{"Align", "Top"},
           {"Visible", false},
           {"AutoSize", true},
           {"StyleLookup", "lblConnectInfo"}}},
        {"btTestSize", "TButton", "tiConnectITest",
         P{{"Align", "Top"},
           {"Height", 72},
           {"Margins.Left", 20},
           {"Margins.Top", 5},
           {"Margins.Right", 20},
           {"Margins.Bottom", 10},
           {"StyleLookup", "OptionsFramebtComboSize"},
           {"HorzTextAlign", "Leading"},
           {"Text", QString::fromUtf8("Размер тестового файла")},
           {"OnClick", "btTestSizeClick"}}},
        {"LayoutInfo", "TLayout", "tiConnectITest", P{{"Align", "Client"}, {"Margins.Bottom", 20}}},
        {"btnSpeedTest", "TButton", "tiConnectITest",
         P{{"Align", "Bottom"},
           {"Height", 80},
           {"StyleLookup", "btSimple"},
           {"Text", QString::fromUtf8("Тест соединения")},
           {"OnClick", "btnSpeedTestClick"}}},
        {"pnlFileSizeSelect", "TPanel", "tiConnectITest",
         P{{"Align", "Contents"},
           {"Visible", false},
           {"StyleLookup", "p_80000000"},
           {"OnClick", "pnlFileSizeSelectClick"}}},
        FileSizeRow("btFileSize", 10),
        FileSizeRow("btFileSize8", 8),
        FileSizeRow("btFileSize6", 6),
        FileSizeRow("btFileSize4", 4),
        FileSizeRow("btFileSize2", 2),

        // Page 2.
        {"btSendLog", "TButton", "tiLogs",
         P{{"Align", "Bottom"},
           {"Height", 80},
           {"StyleLookup", "btSimple"},
           {"Text", QString::fromUtf8("Отправить лог")},
           {"OnClick", "btSendLogClick"}}},
        // On the two ends of the wide send button.
        GlyphButton("btCleanLog", "btSendLog", "Left", 79, "btIconBlack", GlyphClean,
                    "btCleanLogClick"),
        GlyphButton("btStopUpdate", "btSendLog", "Right", 79, "btIconBlack", GlyphPaused,
                    "btStopUpdateClick"),
        {"memLog", "TMemo", "tiLogs",
         P{{"Align", "Client"},
           {"Margins.Left", 10},
           {"Margins.Top", 5},
           {"Margins.Right", 10},
           {"Margins.Bottom", 5},
           {"ReadOnly", true},
           {"WordWrap", true},
           {"Font.Family", "Roboto"},
           {"Font.Size", 16}}},
        {"UpdateLogTimer", "TTimer", "",
         P{{"Interval", 1000}, {"Enabled", false}, {"OnTimer", "UpdateLogTimerTimer"}}},
    };
}

// The "True"/"False" spelling that every settings event carries.
QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Compact JSON, one line with no indentation, used as the payload text of the metrics events.
QString JsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// {"<GUID>":{"Настройки":{"<caption>":"True"}}}
void ReportSetting(const QString& caption, bool value)
{
    // For example, caption "Отправлять на почту" with value true nests as {"Отправлять на
    // почту":"True"} inside "Настройки", inside the client GUID key.
    const QJsonObject setting{{caption, BoolText(value)}};
    const QJsonObject settings{{QString::fromUtf8("Настройки"), setting}};
    YandexMetricaSource.reportEvent(QString::fromUtf8("Приложение"),
                                    JsonText(QJsonObject{{ClientGUID, settings}}));
}

// Reads the state kept in the button's style data. A button that never had ValueBool set reads
// false, because an invalid QVariant converts to false.
bool SwitchValue(const TButton* button)
{
    return button->StylesData(ValueBool).toBool();
}

// Null when there is no ClnDM. LoadOptions then treats the address as empty, and btSaveClick
// writes blank address and port.
TRtcHttpClient* MainClient()
{
    return ClnDM ? ClnDM->RtcHttpClient : nullptr;
}

} // namespace

// The alternation tries "\r\n" first, so CR LF counts as one break. For example, "a\r\nb\n" splits
// to ["a","b",""], and dropping the empty tail gives ["a","b"]. For "a\n\n" the result is
// ["a",""]. An empty text splits to [""] and ends as an empty list.
QStringList SplitTextLines(const QString& Text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = Text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Builds every component from FormRows, then takes each one from the returned name map into its
// typed field. Take's handling of a missing name is not shown here.
ToptionsFramePanel::ToptionsFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("optionsFramePanel"));
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    lTop = Take<TLabel>(c, QStringLiteral("lTop"));
    btBack = Take<TButton>(c, QStringLiteral("btBack"));
    btRefresh = Take<TButton>(c, QStringLiteral("btRefresh"));
    btSave = Take<TButton>(c, QStringLiteral("btSave"));
    TabControl = Take<TTabControl>(c, QStringLiteral("TabControl"));
    tiMain = Take<TTabItem>(c, QStringLiteral("tiMain"));
    tiConnectITest = Take<TTabItem>(c, QStringLiteral("tiConnectITest"));
    tiLogs = Take<TTabItem>(c, QStringLiteral("tiLogs"));
    lpMainOptions = Take<TLayout>(c, QStringLiteral("lpMainOptions"));
    vSB = Take<TVertScrollBox>(c, QStringLiteral("vSB"));
    lpAll = Take<TLayout>(c, QStringLiteral("lpAll"));
    btSaveConnection = Take<TButton>(c, QStringLiteral("btSaveConnection"));
    btScreenOn = Take<TButton>(c, QStringLiteral("btScreenOn"));
    btStartAndroidService = Take<TButton>(c, QStringLiteral("btStartAndroidService"));
    lpSign = Take<TLayout>(c, QStringLiteral("lpSign"));
    btSendPhone = Take<TButton>(c, QStringLiteral("btSendPhone"));
    btSendEmail = Take<TButton>(c, QStringLiteral("btSendEmail"));
    btDelConnection = Take<TButton>(c, QStringLiteral("btDelConnection"));
    LayoutOutHead = Take<TLayout>(c, QStringLiteral("LayoutOutHead"));
    lblOutHeader = Take<TLabel>(c, QStringLiteral("lblOutHeader"));
    LayoutOutSpeed = Take<TLayout>(c, QStringLiteral("LayoutOutSpeed"));
    SpeedOut = Take<TText>(c, QStringLiteral("SpeedOut"));
    lblOutSize = Take<TLabel>(c, QStringLiteral("lblOutSize"));
    lblOutTime = Take<TLabel>(c, QStringLiteral("lblOutTime"));
    lblConnectInfo = Take<TLabel>(c, QStringLiteral("lblConnectInfo"));
    btTestSize = Take<TButton>(c, QStringLiteral("btTestSize"));
    LayoutInfo = Take<TLayout>(c, QStringLiteral("LayoutInfo"));
    btnSpeedTest = Take<TButton>(c, QStringLiteral("btnSpeedTest"));
    pnlFileSizeSelect = Take<TPanel>(c, QStringLiteral("pnlFileSizeSelect"));
    btFileSize = Take<TListBoxItem>(c, QStringLiteral("btFileSize"));
    btFileSize8 = Take<TListBoxItem>(c, QStringLiteral("btFileSize8"));
    btFileSize6 = Take<TListBoxItem>(c, QStringLiteral("btFileSize6"));
    btFileSize4 = Take<TListBoxItem>(c, QStringLiteral("btFileSize4"));
    btFileSize2 = Take<TListBoxItem>(c, QStringLiteral("btFileSize2"));
    btSendLog = Take<TButton>(c, QStringLiteral("btSendLog"));
    btCleanLog = Take<TButton>(c, QStringLiteral("btCleanLog"));
    btStopUpdate = Take<TButton>(c, QStringLiteral("btStopUpdate"));
    memLog = Take<TMemo>(c, QStringLiteral("memLog"));
    UpdateLogTimer = Take<TTimer>(c, QStringLiteral("UpdateLogTimer"));

    // Must come after the Take calls, because SetSetTrueBack writes the texts of btBack and lTop.
    TabControl->SetTabIndex(0);
    SetSetTrueBack(false);
}

// Releases the input block of a running log send first, then deletes the information labels. A
// label already destroyed reads as null through its QPointer, and deleting null does nothing.
ToptionsFramePanel::~ToptionsFramePanel()
{
    FInputBlock.reset();
    for (const QPointer<TLabel>& label : std::as_const(FInfoLabels))
        delete label.data();
}

// The base styles come first, so the per-row settings below override them.
void ToptionsFramePanel::InitFrameStyles()
{
    TuniFramePanel::InitFrameStyles();

    // Each group is framed by one top line and the rows' bottom lines.
    btSaveConnection->SetStylesData(QStringLiteral("rTop.Visible"), true);
    // The first visible row of each group draws the group's top line. The other rows rely on their
    // own bottom lines.
    btSendPhone->SetStylesData(QStringLiteral("rTop.Visible"), true);
    for (TButton* b : {btScreenOn, btStartAndroidService, btSendEmail})
        b->SetStylesData(QStringLiteral("rTop.Visible"), false);

    // These two rows stay hidden on every show, which is why btSaveClick never writes their keys.
    btScreenOn->SetVisible(false);
    btStartAndroidService->SetVisible(false);
    lpSign->SetVisible(true);

    // Only visible rows count toward a group's height. lpSign gets 80 + 80 = 160, and lpAll gets
    // 80 + 0 + 0 = 80 because two of its rows are hidden.
    auto visibleHeight = [](std::initializer_list<TButton*> rows) {
        float h = 0;
        for (TButton* b : rows)
            h += b->Visible() ? b->Height() : 0;
        return h;
    };
    lpSign->SetHeight(visibleHeight({btSendPhone, btSendEmail}));
    lpAll->SetHeight(visibleHeight({btSaveConnection, btScreenOn, btStartAndroidService}));

    // The size list: rounded top corners on the first item, bottom corners
    // and no bottom line on the last.
    const QList<TListBoxItem*> items = FileSizeItems();
    // With five items, item 0 gets the top corners and item 4 the bottom corners with no bottom
    // line. Items 1 to 3 get no corners and keep their lines. A single item would get all four
    // corners.
    for (qsizetype i = 0; i < items.size(); ++i) {
        TCorners corners;
        if (i == 0)
            corners |= TCorner::TopLeft | TCorner::TopRight;
        if (i == items.size() - 1)
            corners |= TCorner::BottomLeft | TCorner::BottomRight;
        items[i]->SetStylesData(QStringLiteral("Self.Corners"), QVariant::fromValue(corners));
        items[i]->SetStylesData(QStringLiteral("rBottom.Visible"), i != items.size() - 1);
    }

    TrackScrollAnimation(vSB);
}

// Besides the back glyph, this rewrites the title. So any title set before a call to this is lost,
// which is why OnShow sets the log title after calling it.
void ToptionsFramePanel::SetSetTrueBack(bool Value)
{
    FSetTrueBack = Value;
    btBack->SetText(Value ? GlyphCloseSub : GlyphBack);
    lTop->SetText(Value ? QString::fromUtf8("Пользовательские настройки")
                        : QString::fromUtf8("Настройки"));
}

// The page comes from the screen parameter. Each branch picks the tab and decides whether Save
// shows.
void ToptionsFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    const TOptionsPage page = ReadOptionsPage(Param());

    // Each time the log page opens, the timer starts and btStopUpdateClick runs with Tag 1 on its
    // button. Every other page stops the timer.
    if (page == TOptionsPage::Log) {
        UpdateLogTimer->SetEnabled(true);
        btStopUpdate->SetTag(1);
        btStopUpdateClick(btStopUpdate);
    } else {
        UpdateLogTimer->SetEnabled(false);
    }

    switch (page) {
    case TOptionsPage::Settings:
        lTop->SetText(QString::fromUtf8("Настройки"));
        btSave->SetVisible(true);
        TabControl->SetActiveTab(tiMain);
        break;
    case TOptionsPage::SpeedTest: {
        // FillConnectionInfo is queued, so it runs after OnShow returns. The QPointer skips the
        // call if the panel is destroyed before then, and CallGuarded wraps the call under the
        // given name.
        QPointer<ToptionsFramePanel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                CallGuarded("ToptionsFramePanel::FillConnectionInfo", [&] {
                    if (self)
                        self->FillConnectionInfo();
                });
            },
            Qt::QueuedConnection);
        btSave->SetVisible(false);
        TabControl->SetActiveTab(tiConnectITest);
        break;
    }
    case TOptionsPage::Log:
        // Fills the log once right away instead of waiting a full 1000 ms timer interval.
        UpdateLogTimerTimer(UpdateLogTimer);
        btSave->SetVisible(false);
        TabControl->SetActiveTab(tiLogs);
        break;
    }
    // Save and refresh belong to page 0 only.
    btRefresh->SetVisible(btSave->Visible());

    // Every show resets the test size to 10 MB, both in the button's extra text and in the main
    // form's fileSize. This matches the first size row.
    btTestSize->SetStylesData(QStringLiteral("Extra.Text"), QStringLiteral("10 MB"));
    if (TmainFormLink* form = MainFormLink())
        form->fileSize = 10;

    // This also resets the title, so the log page's own title has to be set again on the next
    // line.
    SetSetTrueBack(false);
    if (page == TOptionsPage::Log)
        lTop->SetText(QString::fromUtf8("Лог работы"));

    lpMainOptions->SetVisible(true);
    // A size list left open when another screen took over would otherwise
    // come back without its back state.
    pnlFileSizeSelect->SetVisible(false);

    // Reloading on every show drops any switch change made on an earlier visit and never saved,
    // along with a pending removal request.
    ResetResultLabels();
    LoadOptions();
}

// Stops the log refresh while the screen is hidden. OnShow starts it again only for the log page.
void ToptionsFramePanel::OnHide()
{
    TuniFramePanel::OnHide();
    UpdateLogTimer->SetEnabled(false);
}

// Returns true when the back action is handled here. A completed removal takes priority and leaves
// for the unpaired home screen. Next, an open size list is closed. Otherwise the base handler
// runs.
bool ToptionsFramePanel::BackButton()
{
    if (btDelConnection->StylesData(NeedRefresh).toBool()) {
        // The save has forgotten the connection already.
        const QString json = JsonText(QJsonObject{{ClientGUID, DisconnectedEvent}});
        YandexMetricaSource.reportEvent(QString::fromUtf8("Приложение"), json);
        YandexMetricaSource.reportEvent(DisconnectedEvent, json);
        ShowUniForm(ScreenTag::Home, ScreenTag::None, PairedParam(false));
        return true;
    }
    if (pnlFileSizeSelect->Visible()) {
        CloseFileSizeSelect();
        return true;
    }
    return TuniFramePanel::BackButton();
}

// When there is no options store, every switch shows as on, because true is also the read default.
// The delete button shows only when both address and port are non-empty.
void ToptionsFramePanel::LoadOptions()
{
    const QList<QPair<TButton*, QString>> switches{{btSaveConnection, KeySaveConnection},
                                                   {btScreenOn, KeyScreenOn},
                                                   {btSendEmail, KeySendEmail},
                                                   {btSendPhone, KeySendPhone}};
    TLocalOptions* options = AppLocalOptions();
    for (const auto& [button, key] : switches) {
        const bool value = options ? options->GetOptionValue(key, true) : true;
        button->SetStylesData(ValueBool, value);
        ShowSwitchState(button);
    }

    TRtcHttpClient* client = MainClient();
    const QString addr = client ? client->ServerAddr : QString();
    const QString port = client ? client->ServerPort : QString();
    if (!addr.isEmpty() && !port.isEmpty()) {
        btDelConnection->SetVisible(true);
        // The link never encrypts its calls, so the address reads "http://".
        btDelConnection->SetText(IsDemoServer() ? QString::fromUtf8("Отключиться от Демо сервера")
                                                : QString::fromUtf8("Отключиться от ") +
                                                      QStringLiteral("http://") + addr +
                                                      QLatin1Char(':') + port);
    } else {
        btDelConnection->SetVisible(false);
    }
    // Clears both a removal request and the mark of a completed removal, so the delete button
    // starts each visit unarmed.
    btDelConnection->SetStylesData(ValueBool, false);
    btDelConnection->SetStylesData(NeedRefresh, false);
}

// Writes "ВКЛ" or "ВЫКЛ" into the button's textValue part, according to the current ValueBool.
void ToptionsFramePanel::ShowSwitchState(TButton* Button)
{
    Button->SetStylesData(QStringLiteral("textValue.Text"), SwitchValue(Button)
                                                                ? QString::fromUtf8("ВКЛ")
                                                                : QString::fromUtf8("ВЫКЛ"));
}

// Only flips the in-screen state. Nothing reaches the options store until btSaveClick.
void ToptionsFramePanel::btUniBooleanClick(QObject* Sender)
{
    auto button = qobject_cast<TButton*>(Sender);
    if (!button)
        return;
    button->SetStylesData(ValueBool, !SwitchValue(button));
    ShowSwitchState(button);
}

// Only records the request and asks the user to save. The binding is cleared by btSaveClick.
void ToptionsFramePanel::btDelConnectionClick(QObject*)
{
    btDelConnection->SetStylesData(ValueBool, true);
    btDelConnection->SetText(QString::fromUtf8("Сохраните изменения"));
}

// The metrics events go out as the values are put into Edit, before the caller commits it.
void ToptionsFramePanel::SaveSendOptions(TOptionsEdit& Edit)
{
    const bool email = SwitchValue(btSendEmail);
    const bool phone = SwitchValue(btSendPhone);
    Edit.SetOptionValue(KeySendEmail, email);
    Edit.SetOptionValue(KeySendPhone, phone);
    ReportSetting(QString::fromUtf8("Отправлять на почту"), email);
    ReportSetting(QString::fromUtf8("Отправлять на телефон"), phone);
}

// Collects every choice into one edit. A removal request blanks the address and port even when
// saving the connection is on. A removal with a form and a server IP goes through
// ClearmainConnection; every other case commits to the store, asking for a file write only off the
// demo server. Any failure returns and leaves the screen as it is.
void ToptionsFramePanel::btSaveClick(QObject*)
{
    const bool saveConnection = SwitchValue(btSaveConnection);
    TLocalOptions* options = AppLocalOptions();
    // Built aside: the store takes it only with the save that keeps it.
    TOptionsEdit edit;
    edit.SetOptionValue(KeySaveConnection, saveConnection);
    TRtcHttpClient* client = MainClient();
    if (saveConnection && client) {
        edit.SetOptionValue(KeyServerAddr, client->ServerAddr);
        edit.SetOptionValue(KeyServerPort, client->ServerPort);
    } else {
        edit.SetOptionValue(KeyServerAddr, QString());
        edit.SetOptionValue(KeyServerPort, QString());
    }
    if (btScreenOn->Visible())
        edit.SetOptionValue(KeyScreenOn, SwitchValue(btScreenOn));
    if (btStartAndroidService->Visible())
        edit.SetOptionValue(KeyStartAndroidService, SwitchValue(btStartAndroidService));

    SaveSendOptions(edit);

    // Checked after the address and port were set above, so a removal always wins over the
    // save-connection switch.
    const bool removal = btDelConnection->StylesData(ValueBool).toBool();
    if (removal) {
        edit.SetOptionValue(KeyServerAddr, QString());
        edit.SetOptionValue(KeyServerPort, QString());
    }

    const bool demo = IsDemoServer();
    // Nothing after a failed save may look like success: the screen stays
    // with the user's choices, and a removal waits for the next save. On the
    // demo server the values wait in memory for the next save.
    TmainFormLink* form = MainFormLink();
    if (removal && form && ServerIP()) {
        // The switches and the forgotten binding go in one save (written
        // even on the demo server): a refused one leaves the pairing whole
        // in the file, and the terminal connected. Said already when refused.
        if (!form->ClearmainConnection(edit))
            return;
    } else if (options && !options->Commit(edit, !demo)) {
        LinkReportOptionsNotSaved(*options);
        return;
    }
    // The settings events are sent only off the demo server. On the demo server a removal's save
    // is still written, through ClearmainConnection.
    if (!demo) {
        ReportSetting(QString::fromUtf8("Сохранять подключение"), saveConnection);
        YandexMetricaSource.reportEvent(
            QString::fromUtf8("Настройки"),
            JsonText(QJsonObject{
                {QString::fromUtf8("Сохранять подключение"), BoolText(saveConnection)}}));
    }

    // BackButton reads this mark and sends the user to the unpaired home screen instead of the
    // default back.
    if (removal)
        btDelConnection->SetStylesData(NeedRefresh, true);
    btBackClickDefault(btBack);
}

// Writes true for the four switch keys and commits, then reloads page 0. A failed commit leaves
// the screen as it was. With no store, the reload alone shows every switch as on.
void ToptionsFramePanel::btRefreshClick(QObject*)
{
    if (TLocalOptions* options = AppLocalOptions()) {
        TOptionsEdit edit;
        for (const QString& key : {KeySaveConnection, KeyScreenOn, KeySendEmail, KeySendPhone})
            edit.SetOptionValue(key, true);
        if (!options->Commit(edit)) {
            LinkReportOptionsNotSaved(*options);
            return;
        }
    }
    LoadOptions();
}
