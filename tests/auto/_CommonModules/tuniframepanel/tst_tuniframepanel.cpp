/*
 * Tests how TuniFramePanel screens are built, translated, navigated and torn down, using small
 * test screens built in code or from a component table. TuniFramePanel::Create runs the subclass
 * constructor first, then TranslateUnit, InitFrameStyles and ScaleFrame. The overrides log each of
 * those steps in the shared Steps list, and FailScaling lets a test make construction fail. init
 * clears that shared state and shows a fresh main form for each test. cleanup restores the scale
 * factor and translate hook, closes modal frames and frees the form.
 */
#include "FmxStyles.h"
#include "FormBuilder.h"
#include "GuiTestBed.h"
#include "Lang.h"
#include "ModalFrame.h"
#include "guiUnit.h"
#include "sizeUnit.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// Records the overridden steps in call order; cleared in init so a test sees only its own screens.
QStringList Steps;
// Counts destructor runs across the whole run and is never reset, so tests compare it against a
// value saved beforehand.
int Destroyed = 0;
// When set, ScaleFrame throws, so tests can check what Create and ShowUniForm do on a failed
// construction.
bool FailScaling = false;

// A screen with a back button, an edit and a memo, built in its constructor.
class TBackScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TBackScreen(QWidget* AOwner) : TuniFramePanel(AOwner)
    {
        btBack = new TButton(this);
        btBack->SetName(QStringLiteral("btBack"));
        btBack->SetAlign(TAlignLayout::Top);
        btBack->SetHeight(50);
        // The backClickTakesFocusFromEdit test checks that the button is still unfocusable after
        // it has been clicked.
        btBack->SetCanFocus(false);
        // The default handler is what makes a click go back to the return tag.
        btBack->OnClick = [this](TObject* Sender) { btBackClickDefault(Sender); };
        eEmail = new TEdit(this);
        eEmail->SetAlign(TAlignLayout::Top);
        eEmail->SetHeight(40);
        mLog = new TMemo(this);
        mLog->SetAlign(TAlignLayout::Client);
    }
    // Lets failedConstructionFreesTheScreen confirm that a screen whose scaling threw is destroyed
    // exactly once.
    ~TBackScreen() override { ++Destroyed; }

    TButton* btBack;
    TEdit* eEmail;
    TMemo* mLog;
    int Translated = 0;

    void TranslateUnit() override
    {
        ++Translated;
        // Logs the child count at this point; the expected 3 proves the subclass constructor ran
        // before the base steps.
        Steps << QStringLiteral("TranslateUnit controls=%1").arg(Controls().size());
        TuniFramePanel::TranslateUnit();
    }

protected:
    void InitFrameStyles() override
    {
        Steps << QStringLiteral("InitFrameStyles");
        TuniFramePanel::InitFrameStyles();
    }
    void ScaleFrame() override
    {
        Steps << QStringLiteral("ScaleFrame");
        if (FailScaling)
            throw std::runtime_error("scaling failed");
        TuniFramePanel::ScaleFrame();
    }
};

// THomeScreen and TOtherScreen are separate types only so that they can be registered under their
// own tags, 300 and 301.
class THomeScreen : public TBackScreen
{
    Q_OBJECT
public:
    using TBackScreen::TBackScreen;
};

class TOtherScreen : public TBackScreen
{
    Q_OBJECT
public:
    using TBackScreen::TBackScreen;
};

// A screen transcribed from a component table; its back button binds the
// default handler by name.
class TTableScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TTableScreen(QWidget* AOwner) : TuniFramePanel(AOwner)
    {
        // Event properties are given as strings naming the default handlers, which are bound by
        // name rather than by code.
        BuildForm(this, {{QStringLiteral("btBack"),
                          QStringLiteral("TButton"),
                          QString(),
                          {{"Align", "Top"},
                           {"Height", 50},
                           {"Text", "Назад"},
                           {"OnClick", "btBackClickDefault"},
                           {"OnMouseDown", "btMouseDownDefault"},
                           {"OnMouseMove", "btMouseMoveDefault"},
                           {"OnMouseEnter", "btMouseEnterDefault"}}},
                         {QStringLiteral("sbMain"),
                          QStringLiteral("TVertScrollBox"),
                          QString(),
                          {{"Align", "Client"},
                           {"OnViewportPositionChange", "sbPositionChangeDefault"}}}});
    }
};

// Each live screen adds one listener for the language message, so this count tracks subscribe and
// unsubscribe.
int LangListeners()
{
    return TMessageManager::DefaultManager().ListenerCount(typeid(TUpdateLangMessage));
}

} // namespace

class tst_TuniFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void constructionOrderAndPlacement();
    void constructionScalesOnce();
    void failedConstructionFreesTheScreen();
    void languageMessageRetranslates();
    void backButton_data();
    void backButton();
    void backClickTakesFocusFromEdit();
    void aliveToken();
    void keyboardNotifications();
    void scrollAnimation();
    void defaultHandlersBindByName();

private:
    std::unique_ptr<TForm> FForm;
};

void tst_TuniFramePanel::initTestCase()
{
    QVERIFY(LoadAppFonts());
    // Tags 300 to 302 are the ones that ShowUniForm and GetFramePanel use in the tests below.
    RegisterPanel<THomeScreen>(300);
    RegisterPanel<TOtherScreen>(301);
    RegisterPanel<TTableScreen>(302);
}

void tst_TuniFramePanel::init()
{
    Steps.clear();
    FailScaling = false;
    FForm = ShowMainForm();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void tst_TuniFramePanel::cleanup()
{
    // These globals are changed by some tests and would otherwise leak into the next one.
    ScaleFactor = 1;
    FrameTranslateProc = nullptr;
    CloseModalFrames();
    // Closing may complete later, so this waits until no modal frame remains before the form is
    // freed.
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
}

void tst_TuniFramePanel::constructionOrderAndPlacement()
{
    std::unique_ptr<TBackScreen> screen(TuniFramePanel::Create<TBackScreen>(FForm.get()));
    // The screen's own controls exist before the base steps run.
    QCOMPARE(Steps, QStringList({"TranslateUnit controls=3", "InitFrameStyles", "ScaleFrame"}));
    // A screen made by Create has no return tag (-1) and no parameter.
    QCOMPARE(screen->returnTag(), -1);
    QVERIFY(!screen->Param().isValid());
    QCOMPARE(screen->parentWidget(), FForm.get());
    screen->show();
    // The screen fills the 480 x 760 main form, and the top-aligned button takes the full width.
    QCOMPARE(screen->geometry(), QRect(0, 0, 480, 760));
    QCOMPARE(screen->btBack->geometry(), QRect(0, 0, 480, 50));
}

void tst_TuniFramePanel::constructionScalesOnce()
{
    ScaleFactor = 2;
    std::unique_ptr<TBackScreen> screen(TuniFramePanel::Create<TBackScreen>(FForm.get()));
    screen->show();
    // 50 and 40 doubled once by ScaleFactor 2 give 100 and 80; 200 or 160 would mean construction
    // scaled twice.
    QCOMPARE(screen->btBack->Height(), 100.f);
    QCOMPARE(screen->eEmail->Height(), 80.f);
}

void tst_TuniFramePanel::failedConstructionFreesTheScreen()
{
    const int listeners = LangListeners();
    const int destroyed = Destroyed;
    FailScaling = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TuniFramePanel::Create<TBackScreen>(FForm.get()));
    // The exception escapes Create, yet the half-built screen is deleted and its language listener
    // removed.
    QCOMPARE(Destroyed, destroyed + 1);
    QCOMPARE(LangListeners(), listeners);

    // Through the frame manager: nothing registered, the caller gets the failure.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ShowUniForm(300, -1));
    // After the throw, tag 300 has no panel and nothing is active.
    QCOMPARE(GetFramePanel(300, false), nullptr);
    QCOMPARE(FrameManager()->ActiveTag(), -1);
}

void tst_TuniFramePanel::languageMessageRetranslates()
{
    const int listeners = LangListeners();
    int procCalls = 0;
    // The captureless lambda reaches the local counter through this static pointer.
    static int* procCounter = nullptr;
    procCounter = &procCalls;
    FrameTranslateProc = [](TuniFramePanel*) { ++*procCounter; };

    auto* one = TuniFramePanel::Create<TBackScreen>(FForm.get());
    auto* two = TuniFramePanel::Create<TBackScreen>(FForm.get());
    QCOMPARE(LangListeners(), listeners + 2);
    // The hook runs once for each Create.
    QCOMPARE(procCalls, 2);

    TMessageManager::DefaultManager().SendMessage(nullptr, TUpdateLangMessage());
    // 2 = one translation during construction plus one for the message.
    QCOMPARE(one->Translated, 2);
    QCOMPARE(two->Translated, 2);
    QCOMPARE(procCalls, 4);

    delete one;
    // Deleting a screen removes its listener, so the next message reaches only two.
    QCOMPARE(LangListeners(), listeners + 1);
    TMessageManager::DefaultManager().SendMessage(nullptr, TUpdateLangMessage());
    QCOMPARE(two->Translated, 3);
    QCOMPARE(procCalls, 5);
    delete two;
    QCOMPARE(LangListeners(), listeners);
}

void tst_TuniFramePanel::backButton_data()
{
    QTest::addColumn<int>("returnTag");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("activeAfter");

    // BackButton returns true and shows the return tag only when the button has the focus; focus
    // in an edit or memo, or no return tag, keeps 301 active.
    QTest::newRow("goes back") << 300 << "button" << true << 300;
    QTest::newRow("edit has the focus") << 300 << "edit" << false << 301;
    QTest::newRow("memo has the focus") << 300 << "memo" << false << 301;
    QTest::newRow("no return tag") << -1 << "none" << false << 301;
}

void tst_TuniFramePanel::backButton()
{
    QFETCH(int, returnTag);
    QFETCH(QString, focus);
    QFETCH(bool, result);
    QFETCH(int, activeAfter);

    // Home gets return tag 999; the last check proves that showing 301 over it does not overwrite
    // it.
    TuniFramePanel* home = ShowUniForm(300, 999);
    auto* other = static_cast<TBackScreen*>(ShowUniForm(301, returnTag));
    // The window must be active for setFocus to take effect.
    FForm->activateWindow();
    if (focus == QLatin1String("edit"))
        other->eEmail->Editor()->setFocus();
    else if (focus == QLatin1String("memo"))
        other->mLog->Editor()->setFocus();
    else if (focus == QLatin1String("button"))
        other->btBack->setFocus();

    QCOMPARE(other->BackButton(), result);
    QCOMPARE(FrameManager()->ActiveTag(), activeAfter);
    // The screen shown keeps its own return tag.
    QCOMPARE(home->returnTag(), 999);
}

void tst_TuniFramePanel::backClickTakesFocusFromEdit()
{
    ShowUniForm(300, -1);
    auto* other = static_cast<TBackScreen*>(ShowUniForm(301, 300));
    FForm->activateWindow();
    other->eEmail->Editor()->setFocus();
    QVERIFY(!other->BackButton());

    // A real click still goes back even though BackButton refused while the edit had the focus.
    QTest::mouseClick(other->btBack, Qt::LeftButton, {}, other->btBack->rect().center());
    QCOMPARE(FrameManager()->ActiveTag(), 300);
    QVERIFY(!other->btBack->CanFocus());
}

void tst_TuniFramePanel::aliveToken()
{
    auto* screen = TuniFramePanel::Create<TBackScreen>(FForm.get());
    IAlivePtr token = screen->Alive();
    QVERIFY(token);
    // Repeated calls return the same shared token.
    QCOMPARE(screen->Alive(), token);
    QVERIFY(token->IsAlive());

    bool seenFromWorker = false;
    // Reads the token from another thread.
    std::unique_ptr<QThread> worker(QThread::create([&] { seenFromWorker = token->IsAlive(); }));
    worker->start();
    QVERIFY(worker->wait());
    QVERIFY(seenFromWorker);

    delete screen;
    // Still a valid object for the task that holds it, and it says the screen is gone.
    QCOMPARE(token.use_count(), 1);
    QVERIFY(!token->IsAlive());
}

void tst_TuniFramePanel::keyboardNotifications()
{
    std::unique_ptr<TBackScreen> screen(TuniFramePanel::Create<TBackScreen>(FForm.get()));
    QVERIFY(!screen->VisKeybord());
    // The rectangle is in window coordinates: the bottom 260 of 760.
    screen->StartShowKeyboard(QRectF(0, 500, 480, 260));
    QVERIFY(screen->VisKeybord());
    screen->EndShowKeyboard();
    QVERIFY(!screen->VisKeybord());
}

void tst_TuniFramePanel::scrollAnimation()
{
    std::unique_ptr<TBackScreen> screen(TuniFramePanel::Create<TBackScreen>(FForm.get()));
    auto* box = new TVertScrollBox(screen.get());
    SetScrollBoxAnimation(box);
    QVERIFY(box->AniCalculations().AutoShowing());
    QVERIFY(box->AniCalculations().BoundsAnimation());

    // Hooks the box's start and stop events so that they drive ScrolAnim.
    screen->TrackScrollAnimation(box);
    QVERIFY(!screen->ScrolAnim());
    box->AniCalculations().OnStart(box);
    QVERIFY(screen->ScrolAnim());
    box->AniCalculations().OnStop(box);
    QVERIFY(!screen->ScrolAnim());
}

void tst_TuniFramePanel::defaultHandlersBindByName()
{
    ShowUniForm(300, -1);
    TuniFramePanel* screen = ShowUniForm(302, 300);
    QCOMPARE(FrameManager()->ActiveTag(), 302);
    auto* box = FindComponent<TVertScrollBox>(screen, QStringLiteral("sbMain"));
    QVERIFY(box && box->OnViewportPositionChange);
    // Calls the bound handler directly with an old and a new viewport position.
    box->OnViewportPositionChange(box, QPointF(0, 0), QPointF(0, 10));
    auto* back = FindComponent<TButton>(screen, QStringLiteral("btBack"));
    QVERIFY(back);
    // Moving first fires the bound enter and move handlers before the click.
    QTest::mouseMove(back, back->rect().center());
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    QCOMPARE(FrameManager()->ActiveTag(), 300);
}

QTEST_MAIN(tst_TuniFramePanel)
#include "tst_tuniframepanel.moc"
