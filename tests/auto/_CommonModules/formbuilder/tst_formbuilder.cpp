/*
 * Exercises BuildForm through THomeLikeFrame, a frame built from a component table whose event
 * entries name its own slots. Each slot appends to the frame's calls list, so every simulated
 * press can be traced. The tests show the frame in a TForm and compare control rectangles and
 * grabbed pixels with the table and the style books. They also cover scaling, table properties
 * overriding the style, and the exact errors raised for bad tables, mismatched handler signatures
 * and failed Take lookups. initTestCase loads fonts and style books at factor 1. scaledScreen
 * moves the global ScaleFactor to 2 and back. cleanup clears the translation hook after each test.
 */
#include "FmxStdCtrls.h"
#include "FmxStyles.h"
#include "FormBuilder.h"
#include "HandlerBoundary.h"
#include "ModalFrame.h"
#include "sizeUnit.h"

#include <QLineEdit>
#include <QtTest>

// A screen laid out like the home screen, from its transcribed component table.
// Rows of one alignment are arranged in table order, so the bottom bar comes
// before the description that sits above it.
class THomeLikeFrame : public TFrame
{
    Q_OBJECT
public:
    // The "Self" row binds the frame's own OnResize. Rows named with a parent go inside that
    // control, and made maps each row's name to the object built for it.
    explicit THomeLikeFrame(QWidget* parent = nullptr) : TFrame(parent)
    {
        const QString glyphRed = QString(QChar(0xE1FA));
        made = BuildForm(this,
                         {
                             {"Self", "", "", {{"OnResize", "FrameResize"}}},
                             {"lEmpty",
                              "TLabel",
                              "",
                              {{"Align", "Contents"},
                               {"Margins.Top", 112},
                               {"Margins.Bottom", 126},
                               {"StyleLookup", "lLabel3_red"},
                               {"Text", glyphRed}}},
                             {"lTop",
                              "TLabel",
                              "",
                              {{"Align", "MostTop"},
                               {"Height", 72},
                               {"StyleLookup", "lTopLabel"},
                               {"Text", "Привязка телефона"}}},
                             {"btMenu",
                              "TButton",
                              "lTop",
                              {{"Align", "Right"},
                               {"Size", QSizeF(56, 71)},
                               {"Margins.Bottom", 1},
                               {"StyleLookup", "btIconWhite"},
                               {"Text", QString(QChar(0xE002))},
                               {"OnClick", "btMenuClick"}}},
                             {"pBottom",
                              "TPanel",
                              "",
                              {{"Align", "Bottom"}, {"Height", 72}, {"StyleLookup", "p_FF000000"}}},
                             {"btGetPhoto",
                              "TButton",
                              "pBottom",
                              {{"Align", "Client"},
                               {"Size", QSizeF(480, 72)},
                               {"CanFocus", false},
                               {"StyleLookup", "btSimple"},
                               {"Text", "ПРИВЯЗАТЬ ТЕЛЕФОН"}}},
                             {"btAbout",
                              "TButton",
                              "btGetPhoto",
                              {{"Align", "MostRight"},
                               {"Size", QSizeF(72, 72)},
                               {"StyleLookup", "btIconBlack"},
                               {"Text", QString(QChar(0xE1AA))}}},
                             {"lDescription",
                              "TLabel",
                              "",
                              {{"Align", "Bottom"},
                               {"Height", 27},
                               {"Margins.Bottom", 24},
                               {"StyleLookup", "lLabel2"},
                               {"AutoSize", true},
                               {"HorzTextAlign", "Center"},
                               {"FontColor", "#FFB50000"},
                               {"Text", "Телефон не привязан"}}},
                             {"lVersionInfo",
                              "TLabel",
                              "",
                              {{"Align", "Top"},
                               {"Height", 17},
                               {"Margins", "8,8,8,0"},
                               {"StyleLookup", "lLabel4"},
                               {"Text", "#version"}}},
                             {"pDopMenu",
                              "TPanel",
                              "",
                              {{"Align", "Contents"},
                               {"Visible", false},
                               {"StyleLookup", "p_80000000"},
                               {"OnClick", "pDopMenuClick"}}},
                             {"btOptionsMenu",
                              "TButton",
                              "pDopMenu",
                              {{"Align", "MostTop"},
                               {"Height", 72},
                               {"Margins.Top", 8},
                               {"Margins.Right", 8},
                               {"StyleLookup", "btTopMenuButton"},
                               {"Text", "Настройки"}}},
                             {"btShowLog",
                              "TButton",
                              "pDopMenu",
                              {{"Align", "Top"},
                               {"Height", 72},
                               {"Margins.Right", 8},
                               {"StyleLookup", "btTopMenuButton"},
                               {"Text", "Показать лог"},
                               {"OnCanFocus", "btShowLogCanFocus"}}},
                         });
    }
    QHash<QString, QObject*> made;
    // A log of handler runs; the tests compare its last entry after each simulated input.
    QStringList calls;
    // Returns nullptr when the name is absent or the object is of another class, as qobject_cast
    // does.
    template <class T> T* C(const char* name) { return qobject_cast<T*>(made.value(name)); }

public Q_SLOTS:
    void FrameResize(QObject*)
    {
        calls << "FrameResize";
        // Runs on resize: at width 480 the left margin is 120, and with a right margin of 8
        // btOptionsMenu spans 120 to 472, so it is 352 wide.
        for (const char* n : {"btOptionsMenu", "btShowLog"})
            C<TControl>(n)->Margins().SetLeft(Width() / 4);
    }
    void btMenuClick(QObject* Sender)
    {
        // Recording the sender's objectName shows that the table's row name became the control's
        // name.
        calls << "btMenuClick:" + Sender->objectName();
        C<TControl>("pDopMenu")->SetVisible(true);
        C<TStyledControl>("btShowLog")
            ->SetStylesData("Self.Corners", QVariant::fromValue(TCorners(TCorner::BottomLeft |
                                                                         TCorner::BottomRight)));
        C<TStyledControl>("btShowLog")->SetStylesData("rBottom.Visible", false);
    }
    void sbPositionChange(TObject* Sender, const QPointF& OldPos, const QPointF& NewPos)
    {
        // For example, a scroll from 0 to 30 records "sbPositionChange:sbMain:0:30".
        calls << QStringLiteral("sbPositionChange:%1:%2:%3")
                     .arg(Sender->objectName())
                     .arg(OldPos.y())
                     .arg(NewPos.y());
    }
    void pDopMenuClick(QObject*)
    {
        calls << "pDopMenuClick";
        C<TControl>("pDopMenu")->SetVisible(false);
    }
    void btShowLogCanFocus(QObject*, bool& ACanFocus)
    {
        calls << "btShowLogCanFocus";
        // Refusing here is what keeps btShowLog from taking focus when it is pressed.
        ACanFocus = false;
    }
    // Right names, wrong parameter types: binding must refuse them.
    void intClick(int) {}
    // Takes bool by value where OnCanFocus needs bool&.
    void canFocusByValue(QObject*, bool) {}
    // Takes doubles where the mouse event passes floats.
    void mouseInDoubles(QObject*, TMouseButton, TShiftState, double, double) {}
    // Lacks the TShiftState parameter of OnMouseMove.
    void moveWithoutShift(QObject*, int, float, float) {}
    // Takes pointers where the viewport event passes QPointF values.
    void positionAsPointer(QObject*, QPointF*, QPointF*) {}
    // The binding must catch this exception and log it; handlerFailureStaysInTheHandler checks the
    // logged text.
    void throwingClick(QObject*) { throw std::runtime_error("сбой обработчика"); }
};

namespace {
QString TranslateForTest(const QString& text)
{
    return text == QLatin1String("#version") ? QStringLiteral("Версия модуля: -") : QString();
}

// Counts the pixels whose summed red, green and blue differences from colour stay within
// tolerance; alpha is ignored. For example, against 0xFF333333 a pixel 0x403333 differs by 13 and
// counts at tolerance 40. Both edges are included, so a QRect(0, 0, 2, 2) visits 4 pixels.
int CountNear(const QImage& img, const QRect& area, QRgb colour, int tolerance = 40)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour)) <=
                tolerance)
                ++n;
        }
    }
    // Each count is compared with a floor or a ceiling, never with an exact number, so
    // anti-aliasing stays within bounds.
    return n;
}
} // namespace

class tst_FormBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LoadAppFonts());
        // The factor is set before the style books are reloaded; scaledScreen uses the same order
        // at factor 2.
        ScaleFactor = 1.0f;
        ReloadStyleBooks();
    }
    // Runs after every test function, so the translation hook set in one test does not reach the
    // next.
    void cleanup() { CustomTranslateProc = nullptr; }

    void screenDrawsFromTheStyleBook()
    {
        // Turns the "#version" caption into the fixed text checked below.
        CustomTranslateProc = TranslateForTest;
        TForm form;
        // This fill is the window background checked at (2, 100).
        form.SetFill(QColor(0xFFEFF0F2));
        form.resize(480, 760);
        auto frame = new THomeLikeFrame(&form);
        frame->SetAlign(TAlignLayout::Client);
        InitStyles(frame);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Layout as the table says.
        QCOMPARE(frame->C<TControl>("lTop")->BoundsRect(), QRectF(0, 0, 480, 72));
        // Right-aligned inside lTop: 480 - 56 = 424. A height of 71 leaves the bottom row of the
        // title bar free for the separator at y = 71.
        QCOMPARE(frame->C<TControl>("btMenu")->BoundsRect(), QRectF(424, 0, 56, 71));
        // Bottom-aligned: 760 - 72 = 688.
        QCOMPARE(frame->C<TControl>("pBottom")->BoundsRect(), QRectF(0, 688, 480, 72));
        // In btGetPhoto's own coordinates: 480 - 72 = 408 from its left, at its top.
        QCOMPARE(frame->C<TControl>("btAbout")->BoundsRect(), QRectF(408, 0, 72, 72));
        // Margins "8,8,8,0" give x = 8, y = 72 (below lTop) + 8 = 80, and width 480 - 16 = 464.
        QCOMPARE(frame->C<TControl>("lVersionInfo")->BoundsRect(), QRectF(8, 80, 464, 17));
        // Contents alignment ignores the siblings and fills the frame less its margins: 760 - 112
        // - 126 = 522 high.
        QCOMPARE(frame->C<TControl>("lEmpty")->BoundsRect(), QRectF(0, 112, 480, 522));
        const QRectF desc = frame->C<TControl>("lDescription")->BoundsRect();
        // pBottom's row comes first, so the description sits above it: 688 less its own bottom
        // margin of 24.
        QCOMPARE(desc.bottom(), 688.0 - 24);
        // AutoSize takes the height from the font, so only a range is checked, not the table's 27.
        QVERIFY(desc.height() > 20 && desc.height() < 40);
        QCOMPARE(frame->C<TLabel>("lVersionInfo")->Text(), QString("Версия модуля: -"));
        QVERIFY(frame->calls.contains("FrameResize"));

        // The form's own colour stays where the table leaves a font colour.
        auto descText = frame->C<TLabel>("lDescription")->FindStyleResource<TText>("text");
        // The table's font colour wins over the style's, while the size below still comes from the
        // style.
        QCOMPARE(ColorToText(descText->GetTextSettings().FontColor), QString("#FFB50000"));
        QCOMPARE(descText->GetTextSettings().Font.Size, 22.0f);

        const QImage img = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grab is saved in the working directory for inspection; the save itself must succeed.
        QVERIFY(img.save(QStringLiteral("home-like-screen.png")));
        QCOMPARE(img.size(), QSize(480, 760));
        QCOMPARE(img.pixelColor(10, 10), QColor(0xFFFFFFFF)); // title bar
        // The separator runs across the title bar's last row, at both x = 10 and x = 300.
        QCOMPARE(img.pixelColor(10, 71), QColor(0xFFC5C6C8)); // its separator
        QCOMPARE(img.pixelColor(300, 71), QColor(0xFFC5C6C8));
        QCOMPARE(img.pixelColor(2, 100), QColor(0xFFEFF0F2));   // window background
        QCOMPARE(img.pixelColor(10, 750), QColor(0xFF000000));  // bottom bar
        QCOMPARE(img.pixelColor(470, 750), QColor(0xFF000000)); // hint button
        // Captions and icons are drawn in their style's colours.
        QVERIFY(CountNear(img, QRect(100, 20, 280, 35), 0xFF333333, 60) > 50);
        QVERIFY(CountNear(img, QRect(424, 0, 56, 71), 0xFF417485, 30) > 30);
        QVERIFY(CountNear(img, QRect(0, 690, 400, 68), 0xFFFFFFFF, 30) > 100);
        QVERIFY(CountNear(img, desc.toRect(), 0xFFB50000, 60) > 30);
        // The large translucent red glyph tints the middle of the screen.
        QVERIFY(CountNear(img, QRect(0, 200, 480, 300), 0xFFEFF0F2, 0) < 480 * 300 * 9 / 10);

        // A press on the menu button runs its handler, bound by name.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(450, 35));
        QCOMPARE(frame->calls.last(), QString("btMenuClick:btMenu"));
        QVERIFY(frame->C<TControl>("pDopMenu")->Visible());
        const QImage menu = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(menu.save(QStringLiteral("home-like-menu.png")));
        // Half-black overlay over the page; the items sit in the right three quarters.
        const QColor dim = menu.pixelColor(2, 100);
        // A half-black overlay over the 239 grey gives about 119, hence the 100 to 140 range.
        QVERIFY(dim.red() > 100 && dim.red() < 140);
        // Its x of 120 and width of 352 come from FrameResize's quarter-width left margin.
        QCOMPARE(frame->C<TControl>("btOptionsMenu")->BoundsRect(), QRectF(120, 8, 352, 72));
        QCOMPARE(menu.pixelColor(200, 12), QColor(0xFFFFFFFF));
        // The last row has rounded bottom corners and no bottom line.
        QCOMPARE(menu.pixelColor(300, 151), QColor(0xFFFFFFFF));
        QVERIFY(menu.pixelColor(120, 151) != QColor(0xFFFFFFFF));

        // Pressing "show log" asks whether it may take the focus (once the
        // menu has been looked at: a press hard on the heels of its opening is
        // a ghost tap and does nothing).
        AdvanceTapGuardClock(TapGuardMs);
        // (300, 120) lies inside btShowLog, whose rows run from 80 to 152.
        QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, QPoint(300, 120));
        QCOMPARE(frame->calls.last(), QString("btShowLogCanFocus"));
        QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, QPoint(300, 120));
        QVERIFY(!frame->C<TControl>("btShowLog")->hasFocus());
        // A style changed on screen is cloned again and drawn at once.
        const QImage red = form.grab().toImage();
        // Changes the lookup while the control is on screen; the grab that follows must already
        // show the new style.
        frame->C<TLabel>("lEmpty")->SetStyleLookup("lLabel3_green");
        frame->C<TLabel>("lEmpty")->SetText(QString(QChar(0xE1F6)));
        const QImage green = form.grab().toImage();
        QCOMPARE(frame->C<TLabel>("lEmpty")->FindStyleResource<TText>("text")->Text(),
                 QString(QChar(0xE1F6)));
        QVERIFY(red != green);
        QVERIFY(CountNear(green.convertToFormat(QImage::Format_RGB32), QRect(0, 200, 480, 300),
                          0xFF6E8A6E, 60) > 1000);
        // A press outside the items closes the overlay.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(20, 400));
        QCOMPARE(frame->calls.last(), QString("pDopMenuClick"));
        QVERIFY(!frame->C<TControl>("pDopMenu")->Visible());
    }

    void scaledScreen()
    {
        // A screen built at factor 2 and scaled like a base screen does.
        ScaleFactor = 2.0f;
        ReloadStyleBooks();
        TForm form;
        form.resize(960, 1520);
        auto frame = new THomeLikeFrame(&form);
        frame->SetAlign(TAlignLayout::Client);
        InitStyles(frame);
        // Scales the table's sizes by the global factor, as a base screen does.
        ScaleControl(frame, true);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Doubled sizes: 72 → 144 for the title bar; btMenu's 56 x 71 → 112 x 143, placed at 960 -
        // 112 = 848.
        QCOMPARE(frame->C<TControl>("lTop")->BoundsRect(), QRectF(0, 0, 960, 144));
        QCOMPARE(frame->C<TControl>("btMenu")->BoundsRect(), QRectF(848, 0, 112, 143));
        const QImage img = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(img.pixelColor(10, 142), QColor(0xFFFFFFFF));
        // The separator stays one pixel high at factor 2: row 142 is white and row 143 is the
        // line.
        QCOMPARE(img.pixelColor(10, 143), QColor(0xFFC5C6C8)); // 1 stays 1
        auto title = frame->C<TLabel>("lTop")->FindStyleResource<TText>("text");
        // The style's 22 doubled; the style's top margin of 2 likewise becomes 4.
        QCOMPARE(title->GetTextSettings().Font.Size, 44.0f);
        QCOMPARE(title->Margins().Top(), 4.0f);
        ScaleFactor = 1.0f;
        ReloadStyleBooks();
    }

    void scrollHandlerBoundByName()
    {
        TForm form;
        form.resize(200, 100);
        auto frame = new THomeLikeFrame(&form);
        frame->SetAlign(TAlignLayout::Client);
        // A second BuildForm call adds these components to the frame that already holds the
        // home-like table.
        auto made = BuildForm(
            frame, {{"sbMain",
                     "TVertScrollBox",
                     "",
                     {{"Align", "Client"}, {"OnViewportPositionChange", "sbPositionChange"}}},
                    {"rTall", "TRectangle", "sbMain", {{"Align", "Top"}, {"Height", 2000}}}});
        auto box = qobject_cast<TVertScrollBox*>(made.value("sbMain"));
        QVERIFY(box);
        // A row whose parent is a TVertScrollBox is placed in the box's Content, not in the box
        // itself.
        QCOMPARE(made.value("rTall")->parent(), box->Content());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Moving the viewport from y 0 to 30 must call the slot named in the table.
        box->SetViewportPosition(QPointF(0, 30));
        QCOMPARE(frame->calls.last(), QString("sbPositionChange:sbMain:0:30"));
    }

    // A font or layout property in the table takes that setting out of the
    // style's hands; an explicit StyledSettings wins.
    void tableSettingsOverrideTheStyle()
    {
        ScaleFactor = 1.0f;
        THomeLikeFrame frame;
        auto made = BuildForm(
            &frame, {{"lSize", "TLabel", "", {{"StyleLookup", "lLabel2"}, {"Font.Size", 30}}},
                     {"lBoth",
                      "TLabel",
                      "",
                      {{"StyleLookup", "lLabel2"},
                       {"Font.Size", 30},
                       {"FontColor", "#FF00FF00"},
                       {"StyledSettings", "Family, Size, Style, FontColor, Other"}}},
                     {"eMail",
                      "TEdit",
                      "",
                      {{"StyleLookup", "eSimpleInputValue2"},
                       {"Font.Size", 18},
                       {"KeyboardType", "EmailAddress"},
                       {"KillFocusByReturn", true},
                       {"TextPrompt", "E-mail"}}}});
        auto size = qobject_cast<TLabel*>(made.value("lSize"));
        // Font.Size in the table removes only Size from the styled settings.
        QCOMPARE(size->StyledSettings(),
                 AllStyledSettings & ~TStyledSettings(TStyledSetting::Size));
        auto sizeText = size->FindStyleResource<TText>("text")->GetTextSettings();
        QCOMPARE(sizeText.Font.Size, 30.0f);
        // The colour was not given in the table, so it still comes from the style.
        QCOMPARE(ColorToText(sizeText.FontColor), QString("#FF333333"));
        auto both = qobject_cast<TLabel*>(made.value("lBoth"));
        auto bothText = both->FindStyleResource<TText>("text")->GetTextSettings();
        // The explicit StyledSettings keeps every setting styled, so the table's size of 30 and
        // its green colour give way to the style's 22 and #FF333333.
        QCOMPARE(bothText.Font.Size, 22.0f);
        QCOMPARE(ColorToText(bothText.FontColor), QString("#FF333333"));
        auto mail = qobject_cast<TEdit*>(made.value("eMail"));
        // The form is never shown, so the lookup is applied by hand before the inner editor is
        // read.
        mail->ApplyStyleLookup();
        QCOMPARE(mail->Editor()->font().pixelSize(), 18);
        QCOMPARE(mail->Editor()->palette().color(QPalette::Text), QColor(0xFF417485));
        QCOMPARE(mail->Editor()->placeholderText(), QString("E-mail"));
        QVERIFY(mail->Editor()->inputMethodHints() & Qt::ImhEmailCharactersOnly);
        QVERIFY(mail->KillFocusByReturn());
    }

    void tableErrors_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("prop");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        // Each row builds a single control "x" with one property. Its message must appear
        // somewhere in the error text.
        QTest::newRow("class") << "TNoSuch"
                               << ""
                               << "Height" << QVariant(1) << "unknown class";
        QTest::newRow("parent") << "TLabel"
                                << "nobody"
                                << "Height" << QVariant(1) << "unknown parent";
        QTest::newRow("property") << "TLabel"
                                  << ""
                                  << "Colour" << QVariant(1) << "bad property Colour";
        QTest::newRow("align") << "TLabel"
                               << ""
                               << "Align" << QVariant("Middle") << "bad property Align";
        QTest::newRow("handler") << "TButton"
                                 << ""
                                 << "OnClick" << QVariant("btNothing") << "no handler btNothing";
        QTest::newRow("event") << "TLabel"
                               << ""
                               << "OnSwitch" << QVariant("FrameResize") << "no event OnSwitch";
    }
    void handlerTypes_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("message");
        // The message names the row, the event, the frame class and the signature the handler
        // needs. Only a prefix is compared, so the mouse rows stop partway through their parameter
        // lists.
        QTest::newRow("notify") << "TButton"
                                << "OnClick"
                                << "intClick"
                                << "x.OnClick: THomeLikeFrame has no handler intClick(QObject*)";
        QTest::newRow("can focus")
            << "TButton"
            << "OnCanFocus"
            << "canFocusByValue"
            << "x.OnCanFocus: THomeLikeFrame has no handler canFocusByValue(QObject*, bool&)";
        QTest::newRow("mouse down") << "TRectangle"
                                    << "OnMouseDown"
                                    << "mouseInDoubles"
                                    << "x.OnMouseDown: THomeLikeFrame has no handler "
                                       "mouseInDoubles(QObject*, TMouseButton, ";
        QTest::newRow("mouse move") << "TRectangle"
                                    << "OnMouseMove"
                                    << "moveWithoutShift"
                                    << "x.OnMouseMove: THomeLikeFrame has no handler "
                                       "moveWithoutShift(QObject*, ";
        QTest::newRow("viewport") << "TVertScrollBox"
                                  << "OnViewportPositionChange"
                                  << "positionAsPointer"
                                  << "x.OnViewportPositionChange: THomeLikeFrame has no handler "
                                     "positionAsPointer(QObject*, QPointF, QPointF)";
    }
    void handlerTypes()
    {
        QFETCH(QString, cls);
        QFETCH(QString, event);
        QFETCH(QString, handler);
        QFETCH(QString, message);
        THomeLikeFrame frame;
        try {
            BuildForm(&frame, {{"x", cls, "", {{event, handler}}}});
            QFAIL("no error");
        } catch (const EFormBuildError& e) {
            // Anything other than EFormBuildError escapes and fails the test.
            QVERIFY2(QString::fromStdString(e.what()).startsWith(message), e.what());
        }
    }

    void handlerFailureStaysInTheHandler()
    {
        QStringList logged;
        // A captureless lambda is passed, so it reaches the local list through a static pointer.
        static QStringList* sink = nullptr;
        sink = &logged;
        SetHandlerErrorLog([](const QString& line) { *sink << line; });
        THomeLikeFrame frame;
        const auto made = BuildForm(&frame, {{"x", "TButton", "", {{"OnClick", "throwingClick"}}}});
        Take<TButton>(made, QStringLiteral("x"))->Click();
        // The second click must run and log just like the first, so a throwing handler stays
        // bound.
        Take<TButton>(made, QStringLiteral("x"))->Click();
        SetHandlerErrorLog(nullptr);
        // Modal frames still open when the handlers have run are closed, so none outlives the
        // test.
        for (TModalFrame* f : GetModalFrames())
            f->Close();
        // Each log line is the handler's name, a colon and the exception text.
        QCOMPARE(logged, QStringList({QStringLiteral("throwingClick: сбой обработчика"),
                                      QStringLiteral("throwingClick: сбой обработчика")}));
    }

    void takeNamesTheControl_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "lNoSuch"
                                 << "form has no control lNoSuch";
        QTest::newRow("wrong class") << "lTop"
                                     << "control lTop is a TLabel, not a TButton";
    }
    void takeNamesTheControl()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        THomeLikeFrame frame;
        const auto made = BuildForm(&frame, {{"lTop", "TLabel", "", {}}});
        // Take with the right class returns the very pointer stored in the map.
        QCOMPARE(Take<TLabel>(made, QStringLiteral("lTop")), made.value("lTop"));
        try {
            Take<TButton>(made, name);
            QFAIL("no error");
        } catch (const EFormBuildError& e) {
            // The full text is compared: a missing name and a wrong class each get their own
            // wording.
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    void tableErrors()
    {
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(QString, prop);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        THomeLikeFrame frame;
        try {
            BuildForm(&frame, {{"x", cls, parent, {{prop, value}}}});
            QFAIL("no error");
        } catch (const EFormBuildError& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(message), e.what());
        }
    }
};

QTEST_MAIN(tst_FormBuilder)
#include "tst_formbuilder.moc"
