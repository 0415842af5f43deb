// The ghost-tap guard of the screen framework, on the guard's own clock: what
// a press does on a screen or box just put up, and when the guard ends.

#include "ActivityDialog.h"
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "guiUnit.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

constexpr int TapTag = 300;
constexpr int OtherTag = 301;
constexpr int SlowTag = 302;
constexpr int ScrollTag = 303;

// One control of each kind a press can meet, each counting what it heard.
class TTapScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TTapScreen(QWidget* AOwner) : TuniFramePanel(AOwner)
    {
        Button = new TButton(this);
        Button->SetBounds(20, 20, 200, 80);
        Button->OnClick = [this](TObject*) { ++Heard["button"]; };
        Button->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, float, float) {
            ++Heard["button down"];
        };
        Check = new TCheckBox(this);
        Check->SetBounds(20, 120, 200, 80);
        Check->OnChange = [this](TObject*) { ++Heard["check box"]; };
        Panel = new TRectangle(this);
        Panel->SetBounds(20, 220, 200, 80);
        Panel->OnClick = [this](TObject*) { ++Heard["panel"]; };
        Area = new TRectangle(this);
        Area->SetBounds(20, 320, 400, 300);
        Area->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, float, float) {
            ++Heard["drawing area"];
        };
        Area->OnMouseMove = [this](TObject*, TShiftState, float, float) { ++Heard["move"]; };
    }

    TControl* Named(const QString& name) const
    {
        return name == QLatin1String("button")      ? static_cast<TControl*>(Button)
               : name == QLatin1String("check box") ? static_cast<TControl*>(Check)
               : name == QLatin1String("panel")     ? static_cast<TControl*>(Panel)
                                                    : static_cast<TControl*>(Area);
    }

    TButton* Button = nullptr;
    TCheckBox* Check = nullptr;
    TRectangle* Panel = nullptr;
    TRectangle* Area = nullptr;
    QHash<QString, int> Heard;
};

class TOtherScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    using TuniFramePanel::TuniFramePanel;
};

// A kinetic scroll box full of buttons.
class TScrollScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TScrollScreen(QWidget* AOwner) : TuniFramePanel(AOwner)
    {
        Box = new TVertScrollBox(this);
        Box->SetBounds(0, 0, 480, 400);
        SetScrollBoxAnimation(Box);
        for (int i = 0; i < 20; ++i) {
            auto* row = new TButton(Box->Content());
            row->SetBounds(0, i * 80, 480, 70);
            row->OnClick = [this](TObject*) { ++Clicks; };
        }
    }
    TVertScrollBox* Box = nullptr;
    int Clicks = 0;
};

// Its OnAfterShow takes a while.
class TSlowScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    using TuniFramePanel::TuniFramePanel;
    void OnAfterShow() override { AdvanceTapGuardClock(TapGuardMs - 50); }
};

TTapScreen* Tap()
{
    return qobject_cast<TTapScreen*>(GetFramePanel(TapTag, false));
}

} // namespace

class tst_TapGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void pressRightAfterTheScreenCameUp_data();
    void pressRightAfterTheScreenCameUp();
    void countedFromTheEndOfTheSwitch();
    void boxJustOpenedAndScreenUncovered();
    void busyOverlayLifted();
    void pressHeldWhileTheLayerChanged_data();
    void pressHeldWhileTheLayerChanged();
    void menuJustOpened();
    void dragOnAButtonScrollsAtOnce();

private:
    void Click(QWidget* w) const
    {
        QTest::mouseClick(FForm->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(FForm.get(), w->rect().center()));
    }
    std::unique_ptr<TForm> FForm;
};

void tst_TapGuard::initTestCase()
{
    QVERIFY(LoadAppFonts());
    RegisterPanel<TTapScreen>(TapTag);
    RegisterPanel<TOtherScreen>(OtherTag);
    RegisterPanel<TSlowScreen>(SlowTag);
    RegisterPanel<TScrollScreen>(ScrollTag);
}

void tst_TapGuard::init()
{
    FForm = ShowMainForm();
}

void tst_TapGuard::cleanup()
{
    CloseModalFrames();
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
}

void tst_TapGuard::pressRightAfterTheScreenCameUp_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("held"); // the guard holds its presses back
    // How the screen came up: switched to, or shown again in place while up
    // (a new receipt on the receipt view, an employee's signature on the pad).
    QTest::addColumn<bool>("inPlace");
    const struct
    {
        const char* name;
        const char* control;
        bool held;
    } controls[] = {{"button", "button", true},
                    {"check box", "check box", true},
                    {"panel with a click handler", "panel", true},
                    {"drawing area", "drawing area", true}};
    for (const auto& c : controls) {
        QTest::addRow("%s, switch", c.name) << QString::fromUtf8(c.control) << c.held << false;
        QTest::addRow("%s, in place", c.name) << QString::fromUtf8(c.control) << c.held << true;
    }
}

void tst_TapGuard::pressRightAfterTheScreenCameUp()
{
    QFETCH(QString, control);
    QFETCH(bool, held);
    QFETCH(bool, inPlace);
    TTouchesInRealTime realTime;
    QWindow* window = FForm->windowHandle();

    // Twice: a screen first shown, then shown again.
    for (int visit = 0; visit < 2; ++visit) {
        ShowUniForm(OtherTag, -1);
        ShowUniForm(TapTag, -1);
        if (inPlace) {
            AdvanceTapGuardClock(TapGuardMs);
            QCOMPARE(TapGuardLeft(Tap()->Button), 0);
            // A screen behind the active one is not shown in place; given a
            // parameter it puts up nothing.
            QCOMPARE(ShowPanelInPlace(OtherTag, QVariant()), nullptr);
            QVERIFY(SetPanelParam(OtherTag, QVariant(visit)));
            QCOMPARE(TapGuardLeft(Tap()->Button), 0);
            QCOMPARE(ShowPanelInPlace(TapTag, QVariant(visit)), Tap());
            QCOMPARE(Tap()->Param(), QVariant(visit));
            QCOMPARE(ActivePanel(), Tap());
        }
        TTapScreen* s = Tap();
        TControl* target = s->Named(control);
        s->Heard.clear();
        const QPoint at = target->mapTo(FForm.get(), target->rect().center());

        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(s->Heard.value(control), held ? 0 : 1);
        QCOMPARE(s->Heard.value("button down"), 0);
        QVERIFY(!target->IsPressed());
        QVERIFY(TapGuardLeft(target) > TapGuardMs - 100);
        // A press made inside the guard stays dropped when the finger lifts
        // after it: neither its moves nor its release act.
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        AdvanceTapGuardClock(TapGuardMs);
        QCOMPARE(TapGuardLeft(target), 0);
        const int moves = s->Heard.value("move");
        QTest::mouseMove(window, at + QPoint(3, 3));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(3, 3));
        QCOMPARE(s->Heard.value(control), held ? 0 : 2);
        QCOMPARE(s->Heard.value("move") > moves, !held);

        // Once the guard has passed the same tap acts.
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(s->Heard.value(control), held ? 1 : 3);
        QCOMPARE(s->Heard.value("button down"), control == QLatin1String("button") ? 1 : 0);
        // Showing the active screen again is no switch and puts up nothing.
        ShowUniForm(TapTag, -1);
        QCOMPARE(TapGuardLeft(target), 0);
    }
}

// A tap that came in while the screen was being shown reaches it only after
// the switch: the guard counts from there.
void tst_TapGuard::countedFromTheEndOfTheSwitch()
{
    TuniFramePanel* slow = ShowUniForm(SlowTag, -1);
    QVERIFY(TapGuardLeft(slow) > TapGuardMs - 40);
}

void tst_TapGuard::boxJustOpenedAndScreenUncovered()
{
    TTouchesInRealTime realTime;
    ShowUniForm(OtherTag, -1);
    ShowUniForm(TapTag, -1);
    TTapScreen* s = Tap();
    s->Heard.clear();
    AdvanceTapGuardClock(TapGuardMs);

    for (int box = 0; box < 2; ++box) {
        ShowMessage(QStringLiteral("Квитанция отозвана"));
        TControl* overlay = GetModalFrames().last()->Control();
        QVERIFY(overlay->isVisible());
        // A tap on the dimmed window closes a box, but not one just put up;
        // nor does its "OK".
        Click(s->Button);
        QTest::mouseClick(FForm->windowHandle(), Qt::LeftButton, {},
                          overlay->mapTo(FForm.get(), overlay->rect().center()));
        QTest::qWait(20);
        QVERIFY(HasModalFrames());
        AdvanceTapGuardClock(TapGuardLeft(overlay));
        Click(s->Button);
        QTRY_VERIFY(!HasModalFrames());
        // The screen under it is uncovered: the second tap of a double tap
        // reaches neither its button nor its drawing area.
        Click(s->Button);
        QCOMPARE(s->Heard.value("button"), box);
        Click(s->Area);
        QCOMPARE(s->Heard.value("drawing area"), 0);
        AdvanceTapGuardClock(TapGuardLeft(s->Button));
        Click(s->Button);
        QCOMPARE(s->Heard.value("button"), box + 1);
    }
}

// The busy overlay goes when the work behind it is done: a tap meant for the
// overlay does not reach the screen it uncovers.
void tst_TapGuard::busyOverlayLifted()
{
    TTouchesInRealTime realTime;
    ShowUniForm(OtherTag, -1);
    ShowUniForm(TapTag, -1);
    TTapScreen* s = Tap();
    const auto pressesHeard = [s] {
        return s->Heard.value("button down") + s->Heard.value("button") +
               s->Heard.value("drawing area");
    };
    for (int round = 0; round < 2; ++round) {
        s->Heard.clear();
        TActivityDialog::ShowMessage(QStringLiteral("Отправка файла"));
        QVERIFY(TActivityDialog::IsShown());
        // The work takes a while; taps meanwhile land on the overlay.
        AdvanceTapGuardClock(TapGuardMs);
        Click(s->Button);
        Click(s->Area);
        QCOMPARE(pressesHeard(), 0);
        TActivityDialog::Hide();
        Click(s->Button);
        Click(s->Area);
        QCOMPARE(pressesHeard(), 0);
        AdvanceTapGuardClock(TapGuardLeft(s->Button));
        Click(s->Button);
        QCOMPARE(s->Heard.value("button"), 1);
    }
}

void tst_TapGuard::pressHeldWhileTheLayerChanged_data()
{
    QTest::addColumn<QString>("control");
    for (const char* control : {"button", "check box", "panel"})
        QTest::newRow(control) << QString::fromLatin1(control);
}

// A finger already down when what lies under it changes (the screen shown
// again in place) meant what was there before: lifted, it is no click. With
// nothing changed under it, the same press and release is one.
void tst_TapGuard::pressHeldWhileTheLayerChanged()
{
    QFETCH(QString, control);
    TTouchesInRealTime realTime;
    ShowUniForm(OtherTag, -1);
    ShowUniForm(TapTag, -1);
    TTapScreen* s = Tap();
    QWidget* target = s->Named(control);
    const QPoint at = target->mapTo(FForm.get(), target->rect().center());
    QWindow* window = FForm->windowHandle();
    for (int round = 0; round < 2; ++round) {
        s->Heard.clear();
        AdvanceTapGuardClock(TapGuardLeft(target));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QCOMPARE(ShowPanelInPlace(TapTag, QVariant(round)), s);
        AdvanceTapGuardClock(TapGuardLeft(target));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        QCOMPARE(s->Heard.value(control), 0);

        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        QCOMPARE(s->Heard.value(control), 1);
    }
}

// A menu a button opens over itself: the second tap of a double tap on the
// button does not pick the item that came up under it.
void tst_TapGuard::menuJustOpened()
{
    TTouchesInRealTime realTime;
    ShowUniForm(OtherTag, -1);
    ShowUniForm(TapTag, -1);
    TTapScreen* s = Tap();
    AdvanceTapGuardClock(TapGuardMs);
    auto* menu = new TRectangle(s);
    menu->SetBounds(0, 0, 480, 400);
    menu->SetVisible(false);
    auto* item = new TButton(menu);
    item->SetBounds(0, 10, 400, 100);
    int picked = 0;
    item->OnClick = [&picked](TObject*) { ++picked; };
    menu->OnClick = [menu](TObject*) { menu->SetVisible(false); };
    s->Button->OnClick = [menu](TObject*) { menu->SetVisible(true); };

    for (int round = 1; round <= 2; ++round) {
        Click(s->Button);
        QVERIFY(menu->isVisible());
        QWidget* under = FForm->childAt(s->Button->mapTo(FForm.get(), s->Button->rect().center()));
        while (under && under != item)
            under = under->parentWidget();
        QVERIFY(under == item);
        Click(s->Button);
        QCOMPARE(picked, round - 1);
        AdvanceTapGuardClock(TapGuardLeft(item));
        Click(s->Button);
        QCOMPARE(picked, round);
        // Closed again for the next round.
        menu->SetVisible(false);
    }
    delete menu;
}

// A finger that lands on a row of a list just shown and moves scrolls the
// list at once; the row is not clicked.
void tst_TapGuard::dragOnAButtonScrollsAtOnce()
{
    TTouchesInRealTime realTime;
    auto* s = qobject_cast<TScrollScreen*>(ShowUniForm(ScrollTag, -1));
    QVERIFY(s);
    QScrollBar* bar = s->Box->ScrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    QWindow* window = FForm->windowHandle();
    const QPoint start = s->Box->mapTo(FForm.get(), QPoint(240, 300));
    QVERIFY(TapGuardLeft(FForm->childAt(start)) > 0);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int dy = 10; dy <= 200; dy += 10) {
        QTest::qWait(15);
        QTest::mouseMove(window, start - QPoint(0, dy));
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(0, 200), 15);
    QTRY_VERIFY2(bar->value() > 50, qPrintable(QString::number(bar->value())));
    QCOMPARE(s->Clicks, 0);
}

QTEST_MAIN(tst_TapGuard)
#include "tst_tapguard.moc"
