#include "ActivityDialog.h"
#include "DemoServer.h"
#include "FakeBackOffice.h"
#include "HomeTestBed.h"
#include "Struct.h"

#include "sizeUnit.h"

#include <QDesktopServices>
#include <QtTest>

namespace {

// Address every fake back office listens on and the home screen dials.
const QString Host = QStringLiteral("127.0.0.1");
// Texts expected in lEmpty for the paired and unpaired looks.
const QString GlyphPaired = QString(QChar(0xE1F6));
const QString GlyphUnpaired = QString(QChar(0xE1FA));
// Log line prefix written when dialling a server; the host follows it, and
// mainButtonPairedDisconnected counts that line.
const QString DialPrefix = QStringLiteral("Пробуем подключиться к ");

// Stand-ins for the settings (101) and about (103) screens: they record how
// they were shown and the speed-test results handed to them.
class TStandInScreen : public TuniFramePanel, public ISpeedTestResult
{
    Q_OBJECT
public:
    explicit TStandInScreen(QWidget* AOwner) : TuniFramePanel(AOwner) {}
    // One entry per OnShow, holding the parameter the screen was shown with. menuActions expects
    // exactly one after a single menu press.
    QList<QVariant> Params;
    // File size and time pairs in arrival order, from the ISpeedTestResult interface.
    QList<QPair<qint64, qint64>> Results;
    void OnShow(TuniFramePanel* PrevFrame) override
    {
        // Recorded before the base OnShow, so the parameter is the one this show was given.
        Params << Param();
        TuniFramePanel::OnShow(PrevFrame);
    }
    void TestResultInfo(qint64 AFileSize, qint64 ATime) override
    {
        Results << qMakePair(AFileSize, ATime);
    }
};

// A screen whose construction fails.
class TFailingScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    // Construction always throws. Tests expect the exception's text in the top message and in the
    // log, and no panel left under the tag.
    explicit TFailingScreen(QWidget* AOwner) : TuniFramePanel(AOwner)
    {
        throw std::runtime_error("Экран не построен");
    }
};

// Tags of the replaced settings and about screens. OtherTag is registered rather than replaced and
// serves as a screen to leave home for.
constexpr int OptionsTag = 101;
constexpr int AboutTag = 103;
constexpr int OtherTag = 310;

TStandInScreen* StandIn(int tag)
{
    return qobject_cast<TStandInScreen*>(GetFramePanel(tag, false));
}

// Records the addresses handed to the system browser.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Each address in the order received; personalData clears the list before its press.
    QList<QUrl> Urls;
public Q_SLOTS:
    // QDesktopServices calls this slot by the name given in setUrlHandler, so renaming it breaks
    // the recording.
    void open(const QUrl& url) { Urls << url; }
};

// Visible menu rows, top to bottom.
QList<TButton*> VisibleRows(TmainFramePanel* home)
{
    // Only the five menu buttons are considered, and hidden ones are dropped.
    QList<TButton*> rows;
    for (TButton* b : {home->btOptionsMenu, home->btAboutMenu, home->btPersonalData,
                       home->btShowLog, home->btConnectInfo})
        if (b->Visible())
            rows << b;
    // Sorting by y makes the list follow what the user sees, whatever order the buttons are listed
    // in.
    std::sort(rows.begin(), rows.end(),
              [](TButton* a, TButton* b) { return a->Position().y() < b->Position().y(); });
    return rows;
}

TCorners StyleCorners(TButton* b)
{
    // Corners are read from the style's root rectangle; without one the fixed value TCorners(0xF)
    // is returned and compared instead.
    auto root = qobject_cast<TRectangle*>(b->ResourceLink());
    return root ? root->Corners() : TCorners(0xF);
}

bool StylePartVisible(TButton* b, const char* part)
{
    // A missing style part counts as not visible, so a row without "iIcon" passes the icon check.
    auto control = b->FindStyleResource<TControl>(QString::fromLatin1(part));
    return control && control->Visible();
}

bool Near(QRgb a, QColor b, int tolerance)
{
    // Alpha is ignored; each colour channel must be within the tolerance on its own.
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// Pixels of the colour in the rectangle, and their bounding box.
int CountColor(const QImage& image, const QRect& area, QColor color, QRect* box = nullptr,
               int tolerance = 3)
{
    // The area is clipped to the image first, so pixel() is only read inside it.
    int n = 0;
    QRect bounds;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Near(image.pixel(x, y), color, tolerance)) {
                ++n;
                // Uniting 1 x 1 rectangles grows the box to cover every match; with no match it
                // stays a null QRect, whose height is 0.
                bounds |= QRect(x, y, 1, 1);
            }
    // The default tolerance is 3; callers pass 8 for anti-aliased text.
    if (box)
        *box = bounds;
    return n;
}

// A translucent colour laid over the window's background.
QColor OverBackground(QRgb translucent)
{
    // Plain alpha blending over 0xEFF0F2. For 0x2600FF00, a = 38 / 255, about 0.149, giving
    // roughly (203, 242, 206).
    const QColor bg = QColor::fromRgba(0xFFEFF0F2);
    const double a = qAlpha(translucent) / 255.0;
    return QColor(qRound(bg.red() * (1 - a) + qRed(translucent) * a),
                  qRound(bg.green() * (1 - a) + qGreen(translucent) * a),
                  qRound(bg.blue() * (1 - a) + qBlue(translucent) * a));
}

} // namespace

// The screenshot slot is declared last on purpose, since slots run in declaration order and it
// leaves the style books and scale changed.
class tst_TmainFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LoadAppFonts());
        // The version is set before any screen exists so construction() can read it in
        // lVersionInfo.
        QCoreApplication::setApplicationVersion(QStringLiteral("25.2.1"));
        ReplacePanel<TStandInScreen>(OptionsTag);
        ReplacePanel<TStandInScreen>(AboutTag);
        RegisterPanel<TStandInScreen>(OtherTag);
        // Every https address the screen opens goes to FUrls.open instead of a browser, until
        // cleanupTestCase removes the handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &FUrls, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void construction();
    void looks_data();
    void looks();
    void onShowParam_data();
    void onShowParam();
    void pairedAfterAcceptance_data();
    void pairedAfterAcceptance();
    void unpairedWhenWebsocketDrops();
    void menuRows_data();
    void menuRows();
    void backKeyClosesMenuOnly();
    void menuActions_data();
    void menuActions();
    void mainButtonUnpaired();
    void mainButtonUnpairedOptionsNotSaved();
    void mainButtonPairedDisconnected();
    void mainButtonPairedConnected();
    void hint();
    void personalData();
    void demonstrationMode();
    void speedTest_data();
    void speedTest();
    void listenersLeaveWithTheScreen();
    void failingScreenFromMenu_data();
    void failingScreenFromMenu();
    // Last: it rebuilds the style book and changes the interface scale.
    void screenshot_data();
    void screenshot();

private:
    TUrlRecorder FUrls;
};

void tst_TmainFramePanel::construction()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    QVERIFY(home);
    // The object name carries the home screen's tag.
    QCOMPARE(home->objectName(), QStringLiteral("TmainFramePanel100"));
    QCOMPARE(home->lVersionInfo->Text(), QStringLiteral("Версия модуля: 25.2.1"));
    QVERIFY(!home->pDopMenu->Visible());
    QCOMPARE(home->btGetPhoto->Text(), QStringLiteral("ПРИВЯЗАТЬ ТЕЛЕФОН"));
    QCOMPARE(home->btMenu->Text(), QString(QChar(0xE002)));
    QCOMPARE(home->btAbout->Text(), QString(QChar(0xE1AA)));
    QVERIFY(!home->btGetPhoto->CanFocus());
    // Layout at 480 x 760: title bar, version line below it, button bar at
    // the bottom with the description above it.
    QCOMPARE(home->lTop->BoundsRect(), QRectF(0, 0, 480, 72));
    QCOMPARE(home->lVersionInfo->BoundsRect(), QRectF(8, 80, 464, 17));
    QCOMPARE(home->pBottom->BoundsRect(), QRectF(0, 688, 480, 72));
    QCOMPARE(home->btAbout->BoundsRect(), QRectF(408, 0, 72, 72));
    // 424 + 56 = 480: the menu button touches the right edge, one unit shorter than the 72-high
    // bar.
    QCOMPARE(home->btMenu->BoundsRect(), QRectF(424, 0, 56, 71));
    const QRectF description = home->lDescription->BoundsRect();
    // The description ends 24 above the bottom bar at 688, i.e. at 664.
    QCOMPARE(description.bottom(), 688.0 - 24);
    // The glyph area runs from 112 to 126 above the window's bottom: 760 - 112 - 126 = 522 high.
    QCOMPARE(home->lEmpty->BoundsRect(), QRectF(0, 112, 480, 760 - 112 - 126));
}

void tst_TmainFramePanel::looks_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QString>("glyphStyle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("buttonStyle");
    QTest::addColumn<bool>("hintShown");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QColor>("descriptionColor");
    // Rows pair each state with its glyph, its title, the main button style and the description
    // colour. The hint button shows only while unpaired.
    QTest::newRow("paired") << true << GlyphPaired << "lLabel3_green"
                            << "Ожидание квитанции"
                            << "btSimpleDisable" << false << "Телефон привязан"
                            << QColor::fromRgba(0xFF333333);
    QTest::newRow("unpaired") << false << GlyphUnpaired << "lLabel3_red"
                              << "Привязка телефона"
                              << "btSimple" << true << "Телефон не привязан"
                              << QColor::fromRgba(0xFFB50000);
}

void tst_TmainFramePanel::looks()
{
    QFETCH(bool, paired);
    QFETCH(QString, glyph);
    QFETCH(QString, glyphStyle);
    QFETCH(QString, title);
    QFETCH(QString, buttonStyle);
    QFETCH(bool, hintShown);
    QFETCH(QString, description);
    QFETCH(QColor, descriptionColor);

    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Through the websocket message, twice so the look is set from both sides.
    TMessageManager::DefaultManager().SendMessage(nullptr, TWebSocetConnectMessage(!paired));
    TMessageManager::DefaultManager().SendMessage(nullptr, TWebSocetConnectMessage(paired));
    // After the two messages the look must match the last one, whatever the start-up state was.
    QCOMPARE(home->QRReady(), paired);
    QCOMPARE(home->lEmpty->Text(), glyph);
    QCOMPARE(home->lEmpty->StyleLookup(), glyphStyle);
    QCOMPARE(home->lTop->Text(), title);
    QCOMPARE(home->btGetPhoto->StyleLookup(), buttonStyle);
    QCOMPARE(home->btGetPhoto->Text(), QStringLiteral("ПРИВЯЗАТЬ ТЕЛЕФОН"));
    QCOMPARE(home->btAbout->Visible(), hintShown);
    QCOMPARE(home->lDescription->Text(), description);
    QCOMPARE(home->lDescription->ResultingTextSettings().FontColor, descriptionColor);
}

void tst_TmainFramePanel::onShowParam_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<bool>("after");
    // Only a bool parameter changes the state; a null, an integer 0 or the text "True" leaves it
    // as it was.
    QTest::newRow("empty keeps paired") << true << QVariant() << true;
    QTest::newRow("empty keeps unpaired") << false << QVariant() << false;
    QTest::newRow("true pairs") << false << QVariant(true) << true;
    QTest::newRow("false unpairs") << true << QVariant(false) << false;
    QTest::newRow("integer ignored") << true << QVariant(0) << true;
    QTest::newRow("text ignored") << false << QVariant(QStringLiteral("True")) << false;
}

void tst_TmainFramePanel::onShowParam()
{
    QFETCH(bool, before);
    QFETCH(QVariant, param);
    QFETCH(bool, after);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    home->SetQRReady(before);
    // Leaving for another screen first makes the next ShowUniForm a real re-entry of home that
    // runs its OnShow.
    ShowUniForm(OtherTag, -1);
    ShowUniForm(TmainFramePanel::PanelTag, -1, param);
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
    QCOMPARE(home->QRReady(), after);
}

void tst_TmainFramePanel::pairedAfterAcceptance_data()
{
    QTest::addColumn<bool>("otherScreen");
    QTest::newRow("home on display") << false;
    QTest::newRow("another screen on display") << true;
}

void tst_TmainFramePanel::pairedAfterAcceptance()
{
    QFETCH(bool, otherScreen);
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(Host)));
    // The office answers the signing request, after which the home screen opens the websocket.
    office.acceptSigning();

    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    QVERIFY(!home->QRReady());
    if (otherScreen)
        ShowUniForm(OtherTag, -1);
    // The look changes even when another screen is on display, and the active screen is not
    // switched to home.
    bed.Form->TrySendAndConnec(Host, office.portText(), QString(), false);
    QTRY_VERIFY(home->QRReady());
    QTRY_VERIFY(office.webSocketOpen());
    QCOMPARE(home->lTop->Text(), QStringLiteral("Ожидание квитанции"));
    const int active = otherScreen ? OtherTag : TmainFramePanel::PanelTag;
    QCOMPARE(FrameManager()->ActiveTag(), active);
    QCOMPARE(home->isVisible(), !otherScreen);
    if (otherScreen) {
        // The paired look is there when the home screen is entered again.
        ShowUniForm(TmainFramePanel::PanelTag, -1);
        QVERIFY(home->QRReady());
        QCOMPARE(home->lEmpty->Text(), GlyphPaired);
    }
}

void tst_TmainFramePanel::unpairedWhenWebsocketDrops()
{
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(Host)));
    office.acceptSigning();
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Unlike pairedAfterAcceptance, the last argument here is true; the test then waits for both
    // the websocket and the paired look.
    bed.Form->TrySendAndConnec(Host, office.portText(), QString(), true);
    QTRY_VERIFY(office.webSocketOpen());
    QTRY_VERIFY(home->QRReady());

    ShowUniForm(OtherTag, -1);
    // The websocket may not come back, so the look stays unpaired.
    office.setWebSocketAccepted(false);
    office.dropWebSocket();
    QTRY_VERIFY(!home->QRReady());
    // The unpaired look is applied while home is hidden, and the active screen is not changed.
    QCOMPARE(home->lEmpty->StyleLookup(), QStringLiteral("lLabel3_red"));
    QCOMPARE(home->lDescription->Text(), QStringLiteral("Телефон не привязан"));
    QCOMPARE(FrameManager()->ActiveTag(), OtherTag);

    // Back again: the paired look returns with the websocket.
    office.setWebSocketAccepted(true);
    // The screen reconnects by itself once the office accepts again; the 10 s timeout leaves room
    // for that retry.
    QTRY_VERIFY_WITH_TIMEOUT(home->QRReady(), 10000);
}

void tst_TmainFramePanel::menuRows_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<QStringList>("rows");
    // The first row's text changes with the state: "Настройки" when paired, "Демонстрационный
    // режим" when not. The speed row is shown only while paired.
    QTest::newRow("paired") << true
                            << QStringList{"Настройки", "О приложении", "О персональных данных",
                                           "Показать лог", "Скорость соединения"};
    QTest::newRow("unpaired") << false
                              << QStringList{"Демонстрационный режим", "О приложении",
                                             "О персональных данных", "Показать лог"};
}

void tst_TmainFramePanel::menuRows()
{
    QFETCH(bool, paired);
    QFETCH(QStringList, rows);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Opened once in the other state first: every opening dresses anew.
    home->SetQRReady(!paired);
    home->btMenu->Click();
    home->pDopMenu->SetVisible(false);
    home->SetQRReady(paired);
    // The second opening must show the rows of the new state, not those of the first.
    home->btMenu->Click();
    QVERIFY(home->pDopMenu->Visible());
    // The rows become visible on their own, so the test polls before reading them.
    QTRY_VERIFY(home->btOptionsMenu->isVisible());

    const QList<TButton*> visible = VisibleRows(home);
    QStringList texts;
    for (TButton* b : visible)
        texts << b->Text();
    QCOMPARE(texts, rows);

    // Rounded top corners on the first row, rounded bottom corners and no
    // bottom line on the last; the rows between are square with a line.
    const TCorners top = TCorner::TopLeft | TCorner::TopRight;
    const TCorners bottom = TCorner::BottomLeft | TCorner::BottomRight;
    for (int i = 0; i < visible.size(); ++i) {
        TButton* b = visible[i];
        const bool last = i == visible.size() - 1;
        // Rows that are both first and last would need both corner pairs; with four or five rows
        // that never arises.
        const TCorners expected = i == 0 ? top : last ? bottom : TCorners();
        QCOMPARE(StyleCorners(b), expected);
        QCOMPARE(StylePartVisible(b, "rBottom"), !last);
        QVERIFY(!StylePartVisible(b, "iIcon"));
    }
    // The list fills the right three quarters, 8 from the right edge, below
    // a gap of 8.
    for (TButton* b : visible) {
        // x 120 is a quarter of 480, and 480 - 120 - 8 = 352 wide leaves 8 at the right.
        QCOMPARE(b->Position().x(), 120.0);
        QCOMPARE(b->Width(), 480.0f - 120 - 8);
        QCOMPARE(b->Height(), 72.0f);
    }
    QCOMPARE(visible.first()->Position().y(), 8.0);
    // Each row starts exactly 72 below the previous, so there are no gaps.
    for (int i = 1; i < visible.size(); ++i)
        QCOMPARE(visible[i]->Position().y(), visible[i - 1]->Position().y() + 72);
}

void tst_TmainFramePanel::backKeyClosesMenuOnly()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    ShowUniForm(OtherTag, -1);
    // Home is shown with OtherTag as its return tag, which the second back key must reach.
    ShowUniForm(TmainFramePanel::PanelTag, OtherTag);
    home->btMenu->Click();
    QVERIFY(home->pDopMenu->Visible());

    int key = TmainForm::vkBack;
    QChar c;
    // FormKeyUp takes the key by reference; setting it to 0 marks it consumed, here by closing the
    // menu.
    bed.Form->FormKeyUp(bed.Form.get(), key, c, {});
    QCOMPARE(key, 0);
    QVERIFY(!home->pDopMenu->Visible());
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
    QVERIFY(!HasModalFrames());

    // With the menu closed the key is the ordinary back action.
    key = TmainForm::vkBack;
    bed.Form->FormKeyUp(bed.Form.get(), key, c, {});
    QCOMPARE(FrameManager()->ActiveTag(), OtherTag);
}

void tst_TmainFramePanel::menuActions_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QVariant>("param");
    // Both the settings row and the speed row open the settings screen, told apart by the
    // parameters 0 and 1; the log row passes 2.
    QTest::newRow("settings") << "btOptionsMenu" << OptionsTag << QVariant(0);
    QTest::newRow("connection speed") << "btConnectInfo" << OptionsTag << QVariant(1);
    QTest::newRow("log (on pressing)") << "btShowLog" << OptionsTag << QVariant(2);
    QTest::newRow("about") << "btAboutMenu" << AboutTag << QVariant();
}

void tst_TmainFramePanel::menuActions()
{
    QFETCH(QString, item);
    QFETCH(int, tag);
    QFETCH(QVariant, param);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Paired, so the settings and speed rows are among the visible ones.
    home->SetQRReady(true);
    home->btMenu->Click();
    auto button = home->findChild<TButton*>(item);
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    // A real press: "Показать лог" acts when it is about to take the focus.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));

    QCOMPARE(FrameManager()->ActiveTag(), tag);
    TStandInScreen* screen = StandIn(tag);
    QCOMPARE(screen->Params.size(), 1);
    QCOMPARE(screen->Params.first(), param);
    // The opened screen returns to home, and the menu is closed before it appears.
    QCOMPARE(screen->returnTag(), TmainFramePanel::PanelTag);
    QVERIFY(!home->pDopMenu->Visible());

    // Back from there: the menu stays closed.
    screen->BackButton();
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
    QVERIFY(!home->pDopMenu->Visible());
}

void tst_TmainFramePanel::failingScreenFromMenu_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("design size") << QSize(480, 760);
    QTest::newRow("full screen") << QSize(1080, 1920);
}

void tst_TmainFramePanel::failingScreenFromMenu()
{
    QFETCH(QSize, size);
    ReplacePanel<TFailingScreen>(AboutTag);
    THomeTestBed bed({}, size);
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Twice: the first failure leaves nothing behind that changes the second.
    for (int round = 1; round <= 2; ++round) {
        home->btMenu->Click();
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        QTest::mouseClick(home->btAboutMenu, Qt::LeftButton, {}, QPoint(20, 20));

        // A failed construction leaves home active with the menu still open.
        QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
        QVERIFY(home->pDopMenu->Visible());
        QCOMPARE(bed.TopMessage(), QStringLiteral("Экран не построен"));
        // The count equals the round number, so each press logs the failure exactly once.
        QCOMPARE(bed.LogCount(QStringLiteral("btAboutMenuClick: Экран не построен")), round);
        // No half-built panel stays registered under the tag.
        QVERIFY(!GetFramePanel(AboutTag, false));
        // All modal frames are closed and the message must vanish before the next round, so round
        // two starts as clean as round one.
        for (TModalFrame* frame : GetModalFrames())
            frame->Close();
        QTRY_VERIFY(bed.TopMessage().isEmpty());
        home->pDopMenu->SetVisible(false);
    }
    ReplacePanel<TStandInScreen>(AboutTag);
}

void tst_TmainFramePanel::mainButtonUnpaired()
{
    // Saved address, port and local options set "4", which start-up dials.
    THomeTestBed bed({{"RealServerAddr", "127.0.0.9"}, {"ServerPort", "1"}, {"LocalOptions", "4"}});
    // Saved address: start-up dials it; the button forgets it.
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    QVERIFY(!home->QRReady());
    // Unpaired, the main button clears the saved address, the options number and the client's
    // server address.
    home->btGetPhoto->Click();
    QVERIFY(ServerIP()->RealAddres().isEmpty());
    QVERIFY(ServerIP()->LocalOptionNum().isEmpty());
    QVERIFY(ClnDM->RtcHttpClient->ServerAddr.isEmpty());
    // The connection-code screen opens, with the home screen to return to.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::BarcodeScan));
    QCOMPARE(GetFramePanel(ScreenTag::BarcodeScan, false)->returnTag(), TmainFramePanel::PanelTag);
    // The scanner gets parameter 0, returns home, and no message is shown.
    QCOMPARE(GetFramePanel(ScreenTag::BarcodeScan, false)->Param(), QVariant(0));
    QVERIFY(bed.TopMessage().isEmpty());
}

// A binding that cannot be forgotten on disk stays, and the scanner does not
// open over it.
void tst_TmainFramePanel::mainButtonUnpairedOptionsNotSaved()
{
    THomeTestBed bed({{"RealServerAddr", "127.0.0.9"}, {"ServerPort", "1"}, {"LocalOptions", "4"}});
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Keep the returned guard alive: the options file stays unwritable until it goes out of scope
    // at the end of the test.
    const auto restore = UnwritableOptionsFile();
    for (int round = 0; round < 2; ++round) {
        home->btGetPhoto->Click();
        QTRY_COMPARE(bed.TopMessage(), OptionsNotSavedText());
        // The log count rises by one per press. The binding and the active screen stay as they
        // were because the clear could not be saved.
        QCOMPARE(bed.LogCount(OptionsNotSavedText()), round + 1);
        QCOMPARE(FrameManager()->ActiveTag(), int(TmainFramePanel::PanelTag));
        QCOMPARE(ServerIP()->RealAddres(), QStringLiteral("127.0.0.9"));
        QCOMPARE(ServerIP()->LocalOptionNum(), QStringLiteral("4"));
        // Closes modal frames one by one, with short waits, until none is left, so the next round
        // starts with no message.
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
    }
}

void tst_TmainFramePanel::mainButtonPairedDisconnected()
{
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(Host)));
    office.acceptSigning();
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Paired look, but the main client is not connected.
    home->SetQRReady(true);
    ClnDM->RtcHttpClient->ServerAddr = Host;
    ClnDM->RtcHttpClient->ServerPort = office.portText();
    QVERIFY(!ClnDM->RtcHttpClient->isConnected());

    // The press drops the paired look, logs the disconnect once and dials the saved host once.
    home->btGetPhoto->Click();
    QVERIFY(!home->QRReady());
    QCOMPARE(bed.LogCount(QStringLiteral(
                 "Пытаемся сделать фото в момент, когда уже отключились от сервера")),
             1);
    QCOMPARE(bed.LogCount(DialPrefix + Host), 1);
    // The answer brings the paired look back.
    QTRY_COMPARE(office.signCalls().size(), 1);
    QTRY_VERIFY(home->QRReady());
}

void tst_TmainFramePanel::mainButtonPairedConnected()
{
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(Host)));
    office.acceptSigning();
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    bed.Form->TrySendAndConnec(Host, office.portText(), QString(), true);
    QTRY_VERIFY(office.webSocketOpen());
    QTRY_VERIFY(ClnDM->RtcHttpClient->isConnected());
    QVERIFY(home->QRReady());
    // Log length is taken after connecting, so any line the press adds shows up in the comparison.
    const int logLines = int(bed.Log().size());

    home->btGetPhoto->Click();
    // Connected and paired, the press does nothing. The 50 ms wait gives a reaction time to show,
    // and the single sign call is still the one from connecting.
    QTest::qWait(50);
    QVERIFY(home->QRReady());
    QCOMPARE(office.signCalls().size(), 1);
    QCOMPARE(int(bed.Log().size()), logLines);
    QVERIFY(!HasModalFrames());
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
}

void tst_TmainFramePanel::hint()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // The hint button is visible because the bed starts unpaired.
    QVERIFY(home->btAbout->Visible());
    home->btAbout->Click();
    QCOMPARE(bed.TopMessage(), QStringLiteral("Привязка телефона нужна, чтобы заказ для росписи "
                                              "попадал в это приложение"));
}

void tst_TmainFramePanel::personalData()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // Cleared because FUrls lives for the whole run and other tests may have recorded links.
    FUrls.Urls.clear();
    home->btMenu->Click();
    home->btPersonalData->Click();
    QVERIFY(!home->pDopMenu->Visible());
    // Exactly one https link is opened; its full text must equal PersonalDataUrl, and the menu
    // closes while home stays active.
    QCOMPARE(FUrls.Urls.size(), 1);
    const QUrl url = FUrls.Urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QVERIFY(!url.host().isEmpty());
    QCOMPARE(url.path(), QStringLiteral("/personal_url/orvel/orvel_sign_personal_data.php"));
    QCOMPARE(url.toString(), PersonalDataUrl);
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
}

void tst_TmainFramePanel::demonstrationMode()
{
    // The demo server is expected on this fixed loopback address.
    QCOMPARE(DemoServerAddr, QStringLiteral("127.0.0.2"));
    TFakeBackOffice demo;
    // ListenAsDemoServer returns a non-empty reason when the test cannot run, and the test is
    // skipped with it.
    if (const QString skip = ListenAsDemoServer(demo); !skip.isEmpty())
        QSKIP(qPrintable(skip));
    AnswerAsDemoServer(demo);

    // Paired with a shop's back office bound to settings set 7.
    TFakeBackOffice shop;
    QVERIFY(shop.listen(QHostAddress(Host)));
    // The shop binds the app to settings set 7; the options carry that set and a shop cookie.
    shop.acceptSigning(QStringLiteral("7"));
    THomeTestBed bed({{"RealServerAddr", Host},
                      {"ServerAddr", Host},
                      {"ServerPort", shop.portText()},
                      {"LocalOptions", "7"},
                      {"Cookies", "orvel=shop"}});
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(shop.webSocketOpen());
    QTRY_VERIFY(home->QRReady());

    // The websocket goes; the menu offers the demonstration mode.
    shop.setWebSocketAccepted(false);
    shop.dropWebSocket();
    QTRY_VERIFY(!home->QRReady());
    // Snapshot of the saved file before the click, to prove the click rewrites it.
    const QByteArray beforeClick = bed.SavedOptions();
    home->btMenu->Click();
    QCOMPARE(home->btOptionsMenu->Text(), QStringLiteral("Демонстрационный режим"));
    home->btOptionsMenu->Click();
    QVERIFY(!home->pDopMenu->Visible());
    // No question asked: the shop's binding is gone at once.
    QVERIFY(!HasModalFrames());
    // The switch happens at once: the client points at the demo address and port, set 7 is
    // forgotten and the shop's websocket is closed.
    QCOMPARE(ClnDM->RtcHttpClient->ServerAddr, DemoServerAddr);
    QCOMPARE(ClnDM->RtcHttpClient->ServerPort, DemoServerPort);
    QVERIFY(ServerIP()->LocalOptionNum().isEmpty());
    QVERIFY(!shop.webSocketOpen());
    const QByteArray afterClear = bed.SavedOptions();
    QVERIFY(afterClear != beforeClick);
    // The rewritten file no longer holds the shop's cookie.
    QVERIFY(!afterClear.contains("orvel=shop"));

    QTRY_COMPARE(demo.signCalls().size(), 1);
    // The demo server gets its signing call without any Cookie header.
    QCOMPARE(demo.signCalls().first().header("Cookie"), QByteArray());
    QTRY_VERIFY(demo.webSocketOpen());
    QTRY_VERIFY(home->QRReady());
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
    QVERIFY(!HasModalFrames());
    QVERIFY(IsDemoServer());
    // Set in the store, never written to the file.
    QCOMPARE(AppLocalOptions()->GetOptionValue(QStringLiteral("ServerAddr"), QString()),
             DemoServerAddr);
    QCOMPARE(bed.SavedOptions(), afterClear);
    QVERIFY(!bed.SavedOptions().contains(DemoServerAddr.toUtf8()));
    // Not even when the window closes.
    bed.Stop();
    bed.Form.reset();
    QVERIFY(!bed.SavedOptions().contains(DemoServerAddr.toUtf8()));
}

void tst_TmainFramePanel::speedTest_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<bool>("handedOver");
    // Type 1 marks a test result. The second row's 5000000000 is beyond 32-bit range, so the size
    // must travel as a 64-bit integer.
    QTest::newRow("test result") << QJsonObject{{"Type", 1}, {"FileSize", 10485760}, {"Time", 2500}}
                                 << true;
    QTest::newRow("large numbers")
        << QJsonObject{{"Type", 1}, {"FileSize", qint64(5000000000)}, {"Time", 0}} << true;
    QTest::newRow("not a test") << QJsonObject{{"Type", 0}, {"FileSize", 1}, {"Time", 2}} << false;
    QTest::newRow("no object") << QJsonObject() << false;
}

void tst_TmainFramePanel::speedTest()
{
    QFETCH(QJsonObject, result);
    QFETCH(bool, handedOver);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    // A wait dialog with identifier 101 stands open, as during a real file upload.
    StartSystemWaitEx(QStringLiteral("Отправка файла"), 101);
    QVERIFY(TActivityDialog::IsShown());

    TMessageManager::DefaultManager().SendMessage(nullptr, TSpeedTestMessage(result));
    // The settings screen is made for the result if it does not exist yet,
    // without being shown.
    TStandInScreen* options = StandIn(OptionsTag);
    QCOMPARE(options != nullptr, handedOver);
    if (handedOver) {
        QCOMPARE(options->Results.size(), 1);
        QCOMPARE(options->Results.first().first, result.value("FileSize").toInteger());
        QCOMPARE(options->Results.first().second, result.value("Time").toInteger());
        QVERIFY(options->Params.isEmpty());
        QTRY_VERIFY(!TActivityDialog::IsShown());
    } else {
        QVERIFY(TActivityDialog::IsShown());
        // Closed here by the same identifier so later tests start without it.
        StopSystemWaitEx(101);
    }
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
}

void tst_TmainFramePanel::listenersLeaveWithTheScreen()
{
    TMessageManager& bus = TMessageManager::DefaultManager();
    // Counts before the bed, since other listeners may exist; the home screen adds exactly one of
    // each kind.
    const int ws = bus.ListenerCount(typeid(TWebSocetConnectMessage));
    const int speed = bus.ListenerCount(typeid(TSpeedTestMessage));
    {
        THomeTestBed bed;
        QVERIFY(bed.Start());
        QCOMPARE(bus.ListenerCount(typeid(TWebSocetConnectMessage)), ws + 1);
        QCOMPARE(bus.ListenerCount(typeid(TSpeedTestMessage)), speed + 1);
    }
    // Destroying the bed at the end of the scope must remove both listeners.
    QCOMPARE(bus.ListenerCount(typeid(TWebSocetConnectMessage)), ws);
    QCOMPARE(bus.ListenerCount(typeid(TSpeedTestMessage)), speed);
    // A message after the screen has gone reaches nobody.
    bus.SendMessage(nullptr, TWebSocetConnectMessage(true));
    bus.SendMessage(nullptr, TSpeedTestMessage(QJsonObject{{"Type", 1}}));
}

void tst_TmainFramePanel::screenshot_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("scale");
    QTest::addColumn<bool>("paired");
    QTest::newRow("480 x 760 unpaired") << QSize(480, 760) << 1.0f << false;
    QTest::newRow("480 x 760 paired") << QSize(480, 760) << 1.0f << true;
    QTest::newRow("1080 x 1920 unpaired") << QSize(1080, 1920) << 2.25f << false;
    QTest::newRow("1080 x 1920 paired") << QSize(1080, 1920) << 2.25f << true;
}

void tst_TmainFramePanel::screenshot()
{
    QFETCH(QSize, size);
    QFETCH(float, scale);
    QFETCH(bool, paired);
    // Every row starts from unscaled styles.
    ReloadStyleBooks();
    ScaleFactor = 1;
    THomeTestBed bed({}, size);
    QVERIFY(bed.Start());
    QCOMPARE(bed.Form->size(), size);
    // The expected scales equal width over 480: 480 gives 1 and 1080 gives 2.25.
    QCOMPARE(ScaleFactor, scale);
    TmainFramePanel* home = bed.Home();
    TMessageManager::DefaultManager().SendMessage(nullptr, TWebSocetConnectMessage(paired));
    QTRY_COMPARE(home->size(), size);
    // Converted to RGB32 so pixel() returns plain opaque values for the colour comparisons.
    const QImage shot = bed.Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), size);

    // Title bar: white, 72 units high, its text in #FF333333.
    const QRect title = home->lTop->geometry();
    // Areas scale with the square of the scale and lengths with the scale, so every threshold is
    // multiplied accordingly.
    QCOMPARE(title.height(), int(72 * scale));
    QCOMPARE(QColor(shot.pixel(4, title.height() / 2)), QColor(Qt::white));
    QRect titleText;
    // Tolerance 8 accepts the anti-aliased edges of the text.
    const int titlePixels = CountColor(shot, title, QColor(0x33, 0x33, 0x33), &titleText, 8);
    QVERIFY2(titlePixels > 40 * scale * scale, qPrintable(QString::number(titlePixels)));
    // Centred and as large as the scaled font (Roboto Medium 22).
    QVERIFY(qAbs(titleText.center().x() - size.width() / 2) < 40 * scale);
    QVERIFY2(titleText.height() >= int(12 * scale) && titleText.height() <= int(24 * scale),
             qPrintable(QString::number(titleText.height())));

    // The big glyph: translucent green when paired, red when not, drawn
    // at the scaled size 440.
    const QColor green = OverBackground(0x2600FF00);
    const QColor red = OverBackground(0x26FF0000);
    const QRect glyphArea = home->lEmpty->geometry();
    QRect glyph;
    const int own = CountColor(shot, glyphArea, paired ? green : red, &glyph);
    const int other = CountColor(shot, glyphArea, paired ? red : green);
    QVERIFY2(own > 2000 * scale * scale, qPrintable(QString::number(own)));
    // Not a single pixel of the other state's colour may appear in the glyph area.
    QCOMPARE(other, 0);
    QVERIFY2(glyph.height() > int(200 * scale) && glyph.height() <= int(440 * scale),
             qPrintable(QString::number(glyph.height())));

    // The description in its own colour.
    const QColor description = paired ? QColor(0x33, 0x33, 0x33) : QColor(0xB5, 0, 0);
    QVERIFY(CountColor(shot, home->lDescription->geometry(), description, nullptr, 8) >
            20 * scale * scale);

    // The main button's caption, faded or not, at the scaled size: its
    // capitals stand out from the button's own colour.
    QRect button(home->btGetPhoto->mapTo(bed.Form.get(), QPoint(0, 0)), home->btGetPhoto->size());
    // The button's rightmost 72 scaled units are cut off, and the caption is searched in the rest.
    button.setRight(button.right() - int(72 * scale));
    // The button's own colour is sampled 2 pixels inside its top-left corner.
    const QRgb back = shot.pixel(button.left() + 2, button.top() + 2);
    QRect caption;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            // A pixel whose channel differences to that colour sum to more than 48 belongs to the
            // caption, and the box grows over it.
            if (qAbs(qRed(c) - qRed(back)) + qAbs(qGreen(c) - qGreen(back)) +
                    qAbs(qBlue(c) - qBlue(back)) >
                48)
                caption |= QRect(x, y, 1, 1);
        }
    // Height and width bounds scale with the interface, so a caption drawn unscaled at 2.25 fails
    // them.
    QVERIFY2(caption.height() >= int(10 * scale) && caption.height() <= int(30 * scale),
             qPrintable(QStringLiteral("caption %1 px high").arg(caption.height())));
    QVERIFY2(caption.width() > int(150 * scale),
             qPrintable(QStringLiteral("caption %1 px wide").arg(caption.width())));
}

// Creates the application object and runs the slots in declaration order, so the screenshot slot
// goes last.
QTEST_MAIN(tst_TmainFramePanel)
#include "tst_tmainframepanel.moc"
