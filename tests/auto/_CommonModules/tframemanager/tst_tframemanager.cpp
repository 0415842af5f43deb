/*
 * Exercises the frame manager that swaps full-screen panels by integer tag on the main form. Every
 * test screen derives from TLoggingScreen, which adds one line to the shared Log per notification,
 * so a test can compare the exact call sequence. Each line also records the active tag, visibility
 * and how modal frames and the busy overlay are stacked. File-scope switches steer the special
 * screens: ThrowIn picks where TScreenG throws, and SwitchFromOnShow makes TScreenF switch again
 * from inside its own OnShow. Tags are registered once for the whole run in initTestCase; init
 * resets Log and the switches and opens a fresh main form, and cleanup clears overlays and modals
 * before freeing it.
 */
#include "ActivityDialog.h"
#include "Exceptions.h"
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "ModalFrame.h"
#include "guiUnit.h"

#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// Lines appended by the logging screens' notifications and compared whole by the tests; init
// empties it before each test.
QStringList Log;
// The value "int" makes OnShow throw a plain int instead; init empties it, so no screen fails
// unless a test asks for it.
QString ThrowIn;           // "OnHide", "OnShow", "OnAfterShow": where TScreenG fails
// init puts it back to -1 before each test; only TScreenF reads it.
int SwitchFromOnShow = -1; // TScreenF's OnShow switches to this tag

QString NameOf(const QObject* o)
{
    // Takes the eighth character of the class name, so "TScreenA" gives "A"; a null object, such
    // as a missing previous screen, gives "-".
    return o ? QString::fromLatin1(o->metaObject()->className()).mid(7, 1) : QStringLiteral("-");
}

// Index of w among the main form's visible children (bottom first), -1 if absent.
int ZOf(const QWidget* w)
{
    // Hidden children take no place in the count, so the index reflects only what is on screen.
    int i = 0;
    for (QObject* c : MainForm()->children()) {
        if (!c->isWidgetType() || static_cast<QWidget*>(c)->isHidden())
            continue;
        if (c == w)
            return i;
        ++i;
    }
    return -1;
}

// Highest stacking index among the open modal frames, or -1 when none is open or none is visible
// on the main form.
int TopModalZ()
{
    int z = -1;
    for (TModalFrame* f : GetModalFrames())
        z = std::max(z, ZOf(f->Control()));
    return z;
}

// Stacking index of the busy overlay, or -1 when there is no dialog of that kind or it has no
// control.
int OverlayZ()
{
    auto* dialog = dynamic_cast<TWinActivityDialog*>(ActivityDialogInstance());
    return dialog && dialog->Control() ? ZOf(dialog->Control()) : -1;
}

// Base of every test screen: each notification logs one line naming the screen by its letter and
// stating what it can see at that moment.
class TLoggingScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TLoggingScreen(QWidget* AOwner) : TuniFramePanel(AOwner) {}

    void OnShow(TuniFramePanel* PrevFrame) override
    {
        // prevVisible is -1 without a previous screen; otherwise it is 0 or 1, telling whether the
        // old screen was already hidden when OnShow ran.
        Log << QStringLiteral("%1.OnShow(%2) active=%3 prevVisible=%4")
                   .arg(NameOf(this), NameOf(PrevFrame))
                   .arg(FrameManager()->ActiveTag())
                   .arg(PrevFrame ? int(PrevFrame->Visible()) : -1);
    }
    void OnAfterShow() override
    {
        // modalAbove is 1 when some modal frame sits above this screen; overlayAbove is 1 when the
        // overlay sits above every modal frame.
        const int z = ZOf(this);
        Log << QStringLiteral("%1.OnAfterShow visible=%2 modalAbove=%3 overlayAbove=%4")
                   .arg(NameOf(this))
                   .arg(int(isVisible()))
                   .arg(int(TopModalZ() > z))
                   .arg(int(OverlayZ() > TopModalZ()));
    }
    void OnHide() override
    {
        Log << QStringLiteral("%1.OnHide visible=%2").arg(NameOf(this)).arg(int(Visible()));
    }
    // Logs the new parameter and whether the screen is visible when it arrives.
    void ParamChanged() override
    {
        Log << QStringLiteral("%1.ParamChanged(%2) visible=%3")
                   .arg(NameOf(this), Param().toString())
                   .arg(int(isVisible()));
    }
};

// Plain logging screens that differ only in class, so NameOf tells them apart as A, B and C.
class TScreenA : public TLoggingScreen
{
    Q_OBJECT
public:
    using TLoggingScreen::TLoggingScreen;
};

class TScreenB : public TLoggingScreen
{
    Q_OBJECT
public:
    using TLoggingScreen::TLoggingScreen;
};

class TScreenC : public TLoggingScreen
{
    Q_OBJECT
public:
    using TLoggingScreen::TLoggingScreen;
};

class TScreenD : public TLoggingScreen
{
    Q_OBJECT
public:
    // Always throws from its constructor, so showing tag 203 tests what a failed creation leaves
    // behind.
    explicit TScreenD(QWidget* AOwner) : TLoggingScreen(AOwner)
    {
        throw std::runtime_error("constructor failed");
    }
};

class TScreenF : public TLoggingScreen
{
    Q_OBJECT
public:
    using TLoggingScreen::TLoggingScreen;
    void OnShow(TuniFramePanel* PrevFrame) override
    {
        TLoggingScreen::OnShow(PrevFrame);
        // Switches away while the manager is still inside the show of this screen;
        // SwitchFromOnShow picks the target tag.
        ShowUniForm(SwitchFromOnShow, -1);
    }
};

class TScreenG : public TLoggingScreen
{
    Q_OBJECT
public:
    using TLoggingScreen::TLoggingScreen;
    // Each failing notification logs first, so the Log still shows the call was made before it
    // threw.
    void OnShow(TuniFramePanel* PrevFrame) override
    {
        TLoggingScreen::OnShow(PrevFrame);
        if (ThrowIn == QLatin1String("OnShow"))
            throw std::runtime_error("сбой OnShow");
        // A non-standard exception, used to check that only some kinds of failure become a message
        // box.
        if (ThrowIn == QLatin1String("int"))
            throw 42;
    }
    void OnAfterShow() override
    {
        TLoggingScreen::OnAfterShow();
        if (ThrowIn == QLatin1String("OnAfterShow"))
            throw std::runtime_error("сбой OnAfterShow");
    }
    void OnHide() override
    {
        TLoggingScreen::OnHide();
        if (ThrowIn == QLatin1String("OnHide"))
            throw std::runtime_error("сбой OnHide");
    }
};

// Texts of the open modal frames that are simple message boxes, in GetModalFrames order; other
// modal frames are skipped.
QStringList BoxTexts()
{
    QStringList out;
    for (TModalFrame* f : GetModalFrames()) {
        if (auto* box = qobject_cast<TShowMessageSimple*>(f))
            out << box->Msg();
    }
    return out;
}

} // namespace

class tst_TFrameManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void duplicateRegistrationFails();
    void getFramePanelCreatesOnDemand();
    void notificationOrder();
    void sameTagIsNoOp();
    void showInPlace();
    void returnTagAndParam_data();
    void returnTagAndParam();
    void onShowThatSwitchesAway();
    void unregisteredTagShowsOneMessageBox();
    void failingNotification_data();
    void failingNotification();
    void otherExceptionsPassThrough();
    void constructorFailureReachesCaller();
    void destroyingActiveScreen();
    void replacePanel();

private:
    // Main form of the current test, made in init and handed to FreeMainForm in cleanup.
    std::unique_ptr<TForm> FForm;
};

void tst_TFrameManager::initTestCase()
{
    QVERIFY(LoadAppFonts());
    // Registrations last for the whole run: tag 200 stays TScreenA's, which
    // duplicateRegistrationFails relies on, and 203 always fails to construct.
    RegisterPanel<TScreenA>(200);
    RegisterPanel<TScreenB>(201);
    RegisterPanel<TScreenC>(202);
    RegisterPanel<TScreenD>(203);
    RegisterPanel<TScreenF>(205);
    RegisterPanel<TScreenG>(206);
}

void tst_TFrameManager::init()
{
    Log.clear();
    ThrowIn.clear();
    SwitchFromOnShow = -1;
    FForm = ShowMainForm();
}

void tst_TFrameManager::cleanup()
{
    // The overlay and modal frames go first, so nothing is left above a form that is about to be
    // freed.
    TActivityDialog::Hide();
    CloseModalFrames();
    // Polls, processing events, until no modal frame remains, and fails the test on timeout.
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
    // Freeing the form must leave the manager with no active tag.
    QCOMPARE(FrameManager()->ActiveTag(), -1);
}

void tst_TFrameManager::duplicateRegistrationFails()
{
    try {
        // Tag 200 already belongs to TScreenA from initTestCase, so this registration must throw.
        RegisterPanel<TScreenB>(200);
        QFAIL("no exception");
    } catch (const EAssertionFailed& e) {
        // The message must hold the tag and a source location with some line number, and nothing
        // more.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Повторная регистрация фрейма: Tag= 200 \\(guiUnit\\.cpp, "
                                    "line \\d+\\)$"))
                     .match(e.Message())
                     .hasMatch(),
                 qPrintable(e.Message()));
    }
    // The first registration stands.
    QCOMPARE(GetFramePanel(200, true)->metaObject()->className(), "TScreenA");
}

void tst_TFrameManager::replacePanel()
{
    // A test's stand-in takes the place of a registered screen...
    RegisterPanel<TScreenA>(208);
    // Unlike RegisterPanel, replacing is allowed both over an existing registration and over a
    // free tag.
    ReplacePanel<TScreenB>(208);
    // ...and of a tag nobody registered.
    ReplacePanel<TScreenA>(209);
    QCOMPARE(GetFramePanel(208, true)->metaObject()->className(), "TScreenB");
    QCOMPARE(GetFramePanel(209, true)->metaObject()->className(), "TScreenA");
    // Not once the screen exists.
    QVERIFY(!FrameManager()->UnregisterPanel(208));
    // A tag nobody registered cannot be unregistered either.
    QVERIFY(!FrameManager()->UnregisterPanel(210));
    // The refused call left 208 registered.
    QVERIFY(FrameManager()->IsRegistered(208));
}

void tst_TFrameManager::getFramePanelCreatesOnDemand()
{
    // Without the create flag nothing is made; an unregistered tag gives null even with it.
    QCOMPARE(GetFramePanel(201, false), nullptr);
    QCOMPARE(GetFramePanel(999, true), nullptr);
    TuniFramePanel* b = GetFramePanel(201, true);
    QVERIFY(b);
    // The made screen is named by class plus tag, parented to the main form and left hidden;
    // creating it is no show, so nothing is active and nothing is logged.
    QCOMPARE(b->objectName(), QStringLiteral("TScreenB201"));
    QCOMPARE(b->Tag(), 201);
    QCOMPARE(b->parentWidget(), FForm.get());
    QVERIFY(!b->isVisible());
    QCOMPARE(GetFramePanel(201, false), b);
    QCOMPARE(ActivePanel(), nullptr);
    QVERIFY(Log.isEmpty());
}

void tst_TFrameManager::notificationOrder()
{
    // First show: there is no previous screen, and the new tag is already active inside OnShow.
    TuniFramePanel* a = ShowUniForm(200, -1);
    QCOMPARE(Log, QStringList({"A.OnShow(-) active=200 prevVisible=-1",
                               "A.OnAfterShow visible=1 modalAbove=0 overlayAbove=0"}));
    QCOMPARE(ActivePanel(), a);
    QCOMPARE(a->geometry(), QRect(0, 0, 480, 760));

    // A message box and the busy overlay are up when the screen changes.
    TActivityDialog::ShowMessage(QStringLiteral("busy"));
    ShowMessage(QStringLiteral("box"));
    // The box must start above the overlay, so the later flags tell whether the new screen was
    // placed beneath both.
    QVERIFY(TopModalZ() > OverlayZ());
    Log.clear();
    TuniFramePanel* b = ShowUniForm(201, 200, QStringLiteral("p"));
    // Expected order: the old screen's OnHide while it is still visible, then the new screen's
    // OnShow with the old one already hidden and the new tag active, then OnAfterShow with the box
    // and overlay still above.
    QCOMPARE(Log, QStringList({"A.OnHide visible=1", "B.OnShow(A) active=201 prevVisible=0",
                               "B.OnAfterShow visible=1 modalAbove=1 overlayAbove=1"}));
    QCOMPARE(ActivePanel(), b);
    QVERIFY(a->isHidden());
    QVERIFY(b->isVisible());
}

void tst_TFrameManager::sameTagIsNoOp()
{
    TuniFramePanel* a = ShowUniForm(200, 202, QStringLiteral("first"));
    Log.clear();
    // Showing the active tag again returns the same screen without notifications and ignores the
    // new return tag and parameter.
    QCOMPARE(ShowUniForm(200, 201, QStringLiteral("second")), a);
    QVERIFY(Log.isEmpty());
    QCOMPARE(a->returnTag(), 202);
    QCOMPARE(a->Param(), QVariant(QStringLiteral("first")));
}

// The active screen shown again without a switch: only OnShow, with no
// previous screen; the return tag stays and nothing else moves. A screen
// behind it is never told it is shown: it takes a parameter instead.
void tst_TFrameManager::showInPlace()
{
    TuniFramePanel* a = ShowUniForm(200, 202, QStringLiteral("first"));
    Log.clear();
    QCOMPARE(ShowPanelInPlace(200, QStringLiteral("second")), a);
    QCOMPARE(Log, QStringList({"A.OnShow(-) active=200 prevVisible=-1"}));
    QCOMPARE(a->Param(), QVariant(QStringLiteral("second")));
    QCOMPARE(a->returnTag(), 202);
    QCOMPARE(ActivePanel(), a);
    QVERIFY(a->isVisible());
    // The active screen takes no parameter behind its own back.
    Log.clear();
    QCOMPARE(SetPanelParam(200, QStringLiteral("third")), nullptr);
    QVERIFY(Log.isEmpty());
    QCOMPARE(a->Param(), QVariant(QStringLiteral("second")));

    // A screen behind the active one, made if need be: not shown in place,
    // but given its parameter, and it stays hidden.
    Log.clear();
    // An in-place show of a screen that is not active is refused and logs nothing; the screen may
    // not have been made yet, hence the null-tolerant check below.
    QCOMPARE(ShowPanelInPlace(201, 7), nullptr);
    QVERIFY(Log.isEmpty());
    TuniFramePanel* b = GetFramePanel(201, false);
    QVERIFY(!b || b->Param().isNull());
    // SetPanelParam makes the screen if needed and tells it through ParamChanged while it stays
    // hidden.
    b = SetPanelParam(201, 7);
    QVERIFY(b);
    QCOMPARE(Log, QStringList({"B.ParamChanged(7) visible=0"}));
    QCOMPARE(b->Param(), QVariant(7));
    QVERIFY(b->isHidden());
    QCOMPARE(ActivePanel(), a);
    QCOMPARE(b->returnTag(), -1);
    // Its next showing brings its own parameter.
    Log.clear();
    // Shown with no parameter, so the 7 set earlier is replaced by a null one.
    QCOMPARE(ShowUniForm(201, 200), b);
    QCOMPARE(Log, QStringList({"A.OnHide visible=1", "B.OnShow(A) active=201 prevVisible=0",
                               "B.OnAfterShow visible=1 modalAbove=0 overlayAbove=0"}));
    QVERIFY(b->Param().isNull());
    // Unknown tags give null from both calls.
    QCOMPARE(ShowPanelInPlace(999, QVariant()), nullptr);
    QCOMPARE(SetPanelParam(999, QVariant()), nullptr);

    // A failing OnShow reaches the caller (no box, no switch), and what it got
    // to change holds taps back like the rest.
    TuniFramePanel* g = ShowUniForm(206, -1);
    // Moves the guard clock on by a full guard period, so any guard still left afterwards comes
    // from the failed in-place show.
    AdvanceTapGuardClock(TapGuardMs);
    ThrowIn = QStringLiteral("OnShow");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ShowPanelInPlace(206, QVariant()));
    QVERIFY(BoxTexts().isEmpty());
    QCOMPARE(ActivePanel(), g);
    QVERIFY(TapGuardLeft(g) > 0);
}

void tst_TFrameManager::returnTagAndParam_data()
{
    QTest::addColumn<int>("firstReturn");
    QTest::addColumn<int>("secondReturn");
    QTest::addColumn<int>("expected");

    // -1 as the second return tag keeps the stored one: the first row keeps 100, the second
    // replaces it with 202, the third never has one.
    QTest::newRow("100 then -1 keeps 100") << 100 << -1 << 100;
    QTest::newRow("100 then 202") << 100 << 202 << 202;
    QTest::newRow("never given") << -1 << -1 << -1;
}

void tst_TFrameManager::returnTagAndParam()
{
    QFETCH(int, firstReturn);
    QFETCH(int, secondReturn);
    QFETCH(int, expected);

    TuniFramePanel* a = ShowUniForm(200, firstReturn, 7);
    QCOMPARE(a->returnTag(), firstReturn);
    QCOMPARE(a->Param(), QVariant(7));
    ShowUniForm(201, -1);
    // Shown again with no parameter, so the stored 7 becomes an invalid QVariant.
    ShowUniForm(200, secondReturn);
    QCOMPARE(a->returnTag(), expected);
    // The parameter is replaced every time, also by an empty one.
    QVERIFY(!a->Param().isValid());
}

void tst_TFrameManager::onShowThatSwitchesAway()
{
    TuniFramePanel* a = ShowUniForm(200, -1);
    SwitchFromOnShow = 202;
    Log.clear();
    // F's OnShow switches to 202 before F's show completes: F gets OnHide but never OnAfterShow, C
    // sees F as its previous screen, and the outer call returns C, the screen finally active.
    TuniFramePanel* result = ShowUniForm(205, 200);
    TuniFramePanel* c = GetFramePanel(202, false);
    TuniFramePanel* f = GetFramePanel(205, false);
    QCOMPARE(Log, QStringList({"A.OnHide visible=1", "F.OnShow(A) active=205 prevVisible=0",
                               "F.OnHide visible=1", "C.OnShow(F) active=202 prevVisible=0",
                               "C.OnAfterShow visible=1 modalAbove=0 overlayAbove=0"}));
    QCOMPARE(FrameManager()->ActiveTag(), 202);
    QCOMPARE(result, c);
    QVERIFY(c->isVisible());
    QVERIFY(f->isHidden());
    QVERIFY(a->isHidden());
    // F keeps the return tag it was shown with, although it was left at once.
    QCOMPARE(f->returnTag(), 200);
}

void tst_TFrameManager::unregisteredTagShowsOneMessageBox()
{
    TuniFramePanel* a = ShowUniForm(200, -1);
    Log.clear();
    // An unregistered tag keeps the current screen, sends no notification and returns the current
    // screen.
    QCOMPARE(ShowUniForm(999, 100), a);
    QCOMPARE(FrameManager()->ActiveTag(), 200);
    QVERIFY(a->isVisible());
    QVERIFY(Log.isEmpty());
    const QStringList texts = BoxTexts();
    QCOMPARE(texts.size(), 1);
    // The box text names the call with its arguments and quotes the error with its source
    // location.
    QVERIFY2(QRegularExpression(QStringLiteral("^ShowUniForm\\(999,100\\) raise \"Не найден фрейм "
                                               "для отображения: Tag= 999 \\(guiUnit\\.cpp, line "
                                               "\\d+\\)\"$"))
                 .match(texts.first())
                 .hasMatch(),
             qPrintable(texts.first()));

    // A repeat adds no second box: the list of box texts stays the same.
    QCOMPARE(ShowUniForm(999, 100), a);
    QCOMPARE(BoxTexts(), texts);
}

void tst_TFrameManager::failingNotification_data()
{
    QTest::addColumn<QString>("throwIn");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("active");

    // In the first row G's OnHide fails while leaving G for A, and G stays active. In the other
    // rows the failure is in G's OnShow or OnAfterShow while switching from A, and the switch
    // still completes.
    QTest::newRow("old screen's OnHide") << "OnHide" << 206 << 200 << 206;
    QTest::newRow("new screen's OnShow") << "OnShow" << 200 << 206 << 206;
    QTest::newRow("new screen's OnAfterShow") << "OnAfterShow" << 200 << 206 << 206;
}

void tst_TFrameManager::failingNotification()
{
    QFETCH(QString, throwIn);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, active);

    ShowUniForm(first, -1);
    ThrowIn = throwIn;
    // The manager catches the failure: the call returns the active screen, visible under the form,
    // and exactly one box quotes the call and the exception text.
    TuniFramePanel* result = ShowUniForm(second, -1);
    QCOMPARE(FrameManager()->ActiveTag(), active);
    QCOMPARE(result, ActivePanel());
    QVERIFY(result->isVisible());
    QCOMPARE(result->parentWidget(), FForm.get());
    QCOMPARE(BoxTexts(),
             QStringList(
                 QStringLiteral("ShowUniForm(%1,-1) raise \"сбой %2\"").arg(second).arg(throwIn)));
}

void tst_TFrameManager::otherExceptionsPassThrough()
{
    ShowUniForm(200, -1);
    ThrowIn = QStringLiteral("int");
    // A thrown int leaves ShowUniForm untouched and opens no box.
    QVERIFY_THROWS_EXCEPTION(int, ShowUniForm(206, -1));
    QVERIFY(BoxTexts().isEmpty());
}

void tst_TFrameManager::constructorFailureReachesCaller()
{
    TuniFramePanel* a = ShowUniForm(200, -1);
    // The form's child count before the failed creation, to show that nothing half-built stays
    // under it.
    const int children = int(FForm->children().size());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ShowUniForm(203, 200));
    QCOMPARE(GetFramePanel(203, false), nullptr);
    QCOMPARE(ActivePanel(), a);
    QVERIFY(a->isVisible());
    QVERIFY(BoxTexts().isEmpty());
    QCOMPARE(int(FForm->children().size()), children);
}

void tst_TFrameManager::destroyingActiveScreen()
{
    // Deletes the active screen directly, without going through the manager.
    delete ShowUniForm(200, -1);
    // The manager must forget both the active tag and the made screen.
    QCOMPARE(FrameManager()->ActiveTag(), -1);
    QCOMPARE(ActivePanel(), nullptr);
    QCOMPARE(GetFramePanel(200, false), nullptr);
    Log.clear();
    ShowUniForm(201, -1);
    // The next show has no previous screen to hand over.
    QCOMPARE(Log.first(), QStringLiteral("B.OnShow(-) active=201 prevVisible=-1"));
    // The destroyed screen is made again on demand.
    TuniFramePanel* again = GetFramePanel(200, true);
    QVERIFY(again);
    QCOMPARE(again->objectName(), QStringLiteral("TScreenA200"));
}

QTEST_MAIN(tst_TFrameManager)
#include "tst_tframemanager.moc"
