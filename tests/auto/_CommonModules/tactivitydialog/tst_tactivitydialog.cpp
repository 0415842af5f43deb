/*
 * Tests the activity dialog, a busy overlay with a message label put over the main form. It is
 * driven by keyed StartSystemWaitEx/StopSystemWaitEx calls and by ShowMessage, Hide and
 * UpdateZOrder. TMessageLog records each TModalMessage the dialog broadcasts (true on show, false
 * on hide), with its sender and thread. Overlay and ShownText read the current overlay and its Msg
 * text. init gives each test a fresh 480-wide main form. cleanup stops the keys used, hides the
 * overlay and restores the scale factor and dialog class some tests change.
 */
#include "ActivityDialog.h"
#include "Exceptions.h"
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "ModalFrame.h"
#include "sizeUnit.h"
#include "uniFrame.h"

#include <QtTest>

#include <memory>

namespace {

// The handler can run on a worker thread, so it writes under the mutex and Values returns a copy
// taken under it. offUiThread turns true if any delivery happens off the application's main
// thread.
struct TMessageLog
{
    QMutex lock;
    QList<bool> values;
    QList<QObject*> senders;
    bool offUiThread = false;
    int id = 0;
    TMessageLog()
    {
        id = TMessageManager::DefaultManager().SubscribeToMessage<TModalMessage>(
            [this](QObject* sender, const TModalMessage& m) {
                QMutexLocker l(&lock);
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    offUiThread = true;
                values << m.Value;
                senders << sender;
            });
    }
    // Unsubscribing stops a finished test's log from receiving later broadcasts.
    ~TMessageLog() { TMessageManager::DefaultManager().Unsubscribe(id); }
    QList<bool> Values()
    {
        QMutexLocker l(&lock);
        return values;
    }
};

// Null when no dialog exists or the current one is not a TWinActivityDialog.
TMyRectangle* Overlay()
{
    auto* dialog = dynamic_cast<TWinActivityDialog*>(ActivityDialogInstance());
    return dialog ? dialog->Control() : nullptr;
}

// Returns an empty string when nothing is shown, and a marker when the label has no Msg part, so
// neither case looks like a shown message.
QString ShownText()
{
    TMyRectangle* overlay = Overlay();
    if (!overlay || !overlay->TagObject)
        return {};
    auto* msg = overlay->TagObject->FindStyleResource<TText>(QStringLiteral("Msg"));
    return msg ? msg->Text() : QStringLiteral("<no Msg part>");
}

// A modal frame without styles whose control is an overlay; tests use it only to keep a modal
// frame open.
class TShowFrame : public TModalFrame
{
    Q_OBJECT
public:
    TShowFrame() : TModalFrame(nullptr, false, 0) {}

protected:
    void ApplyStyles() override {}
    TControl* CreateControl() override { return CreateOverlay(this); }
};

} // namespace

class tst_TActivityDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void keyedStartAndStop();
    void emptyMessageDoesNothing();
    void keyZero_data();
    void keyZero();
    void stopOfUnknownKey();
    void secondShowKeepsZOrder();
    void hideAndUpdateZOrderWhileHidden();
    void hideWhileModalFrameOpenSendsNothing();
    void overlayCatchesClicks();
    void stopFromWorkerThreadRunsOnUiThread();
    void stopFromWorkerWhileQuittingDoesNotWait();
    void labelGeometry_data();
    void labelGeometry();
    void noClassAssigned();
    void windowFreesTheOverlay();
    void drawsGreyLayerAndWhiteCard();

private:
    void MakeForm(int width);
    std::unique_ptr<TForm> FForm;
};

void tst_TActivityDialog::initTestCase()
{
    QVERIFY(LoadAppFonts());
    QVERIFY(FindGlobalStyleResource(QStringLiteral("ProgressBar")));
}

void tst_TActivityDialog::MakeForm(int width)
{
    // The old form is freed before the new one is shown, so there is at most one main form.
    FreeMainForm(FForm);
    FForm = ShowMainForm(width);
}

void tst_TActivityDialog::init()
{
    MakeForm(480);
}

void tst_TActivityDialog::cleanup()
{
    // Stops both keys the tests use, so no pending wait leaks into the next test.
    for (int key : {101, 102})
        StopSystemWaitEx(key);
    TActivityDialog::Hide();
    ScaleFactor = 1;
    // labelGeometry and noClassAssigned change the class, so the default is put back.
    SetActivityDialogClass(&ActivityDialogClassOf<TWinActivityDialog>);
    FreeMainForm(FForm);
}

void tst_TActivityDialog::keyedStartAndStop()
{
    TMessageLog log;
    // Keyed waits stack: the latest message is shown, and stopping it brings the earlier one back
    // with another true. Stopping the last one hides the overlay, broadcasts false with a null
    // sender and takes the overlay off the form.
    StartSystemWaitEx(QStringLiteral("Проверка скорости"), 101);
    StartSystemWaitEx(QStringLiteral("Отправка"), 102);
    QVERIFY(TActivityDialog::IsShown());
    QCOMPARE(ShownText(), QStringLiteral("Отправка"));
    QCOMPARE(log.Values(), (QList<bool>{true, true}));

    StopSystemWaitEx(102);
    QVERIFY(TActivityDialog::IsShown());
    QCOMPARE(ShownText(), QStringLiteral("Проверка скорости"));
    QCOMPARE(log.Values(), (QList<bool>{true, true, true}));

    StopSystemWaitEx(101);
    QVERIFY(!TActivityDialog::IsShown());
    QCOMPARE(log.Values(), (QList<bool>{true, true, true, false}));
    QCOMPARE(log.senders.last(), nullptr);
    QVERIFY(Overlay()->parentWidget() == nullptr);
}

void tst_TActivityDialog::emptyMessageDoesNothing()
{
    TMessageLog log;
    // An empty message neither shows the overlay nor broadcasts.
    StartSystemWaitEx(QString(), 101);
    QVERIFY(!TActivityDialog::IsShown());
    QVERIFY(log.Values().isEmpty());
    // Nothing was registered under the key either.
    StartSystemWaitEx(QStringLiteral("B"), 102);
    StopSystemWaitEx(102);
    QVERIFY(!TActivityDialog::IsShown());
}

void tst_TActivityDialog::keyZero_data()
{
    QTest::addColumn<bool>("keyPending");
    QTest::addColumn<bool>("shownAfterStop");
    QTest::newRow("nothing keyed") << false << false;
    QTest::newRow("101 pending") << true << true;
}

void tst_TActivityDialog::keyZero()
{
    QFETCH(bool, keyPending);
    QFETCH(bool, shownAfterStop);

    if (keyPending)
        StartSystemWaitEx(QStringLiteral("keyed"), 101);
    // Key 0 shows its text over a pending key. Stopping it hides the overlay only when no key is
    // pending; otherwise the pending text returns.
    StartSystemWaitEx(QStringLiteral("unkeyed"), 0);
    QCOMPARE(ShownText(), QStringLiteral("unkeyed"));
    StopSystemWaitEx(0);
    QCOMPARE(TActivityDialog::IsShown(), shownAfterStop);
    if (shownAfterStop)
        QCOMPARE(ShownText(), QStringLiteral("keyed"));
}

void tst_TActivityDialog::stopOfUnknownKey()
{
    TMessageLog log;
    StopSystemWaitEx(555);
    QVERIFY(!TActivityDialog::IsShown());
    QVERIFY(log.Values().isEmpty());

    StartSystemWaitEx(QStringLiteral("x"), 0);
    // Stopping a key never started does nothing while hidden, but it hides an overlay shown under
    // key 0 and broadcasts false.
    StopSystemWaitEx(555);
    QVERIFY(!TActivityDialog::IsShown());
    QCOMPARE(log.Values(), (QList<bool>{true, false}));
}

void tst_TActivityDialog::secondShowKeepsZOrder()
{
    TMessageLog log;
    TActivityDialog::ShowMessage(QStringLiteral("one"));
    TControl* overlay = Overlay();
    QCOMPARE(overlay->parentWidget(), FForm.get());
    // The overlay is a child of the form and covers all of it.
    QCOMPARE(overlay->geometry(), QRect(0, 0, 480, 760));
    TLayout above(FForm.get());
    above.show();
    above.raise();
    // Showing again only changes the text and broadcasts true; it does not raise the overlay above
    // the layout added since. Only UpdateZOrder does that.
    TActivityDialog::ShowMessage(QStringLiteral("two"));
    QCOMPARE(ShownText(), QStringLiteral("two"));
    QCOMPARE(log.Values(), (QList<bool>{true, true}));
    const QObjectList children = FForm->children();
    QVERIFY(children.indexOf(overlay) < children.indexOf(&above));

    TActivityDialog::UpdateZOrder();
    QVERIFY(FForm->children().indexOf(overlay) > FForm->children().indexOf(&above));
}

void tst_TActivityDialog::hideAndUpdateZOrderWhileHidden()
{
    TMessageLog log;
    TActivityDialog::Hide();
    TActivityDialog::UpdateZOrder();
    QVERIFY(!TActivityDialog::IsShown());
    TActivityDialog::ShowMessage(QStringLiteral("x"));
    TActivityDialog::Hide();
    // Hide and UpdateZOrder do nothing while hidden, and a second Hide broadcasts no second false.
    TActivityDialog::Hide();
    TActivityDialog::UpdateZOrder();
    QVERIFY(!TActivityDialog::IsShown());
    QCOMPARE(log.Values(), (QList<bool>{true, false}));
}

void tst_TActivityDialog::hideWhileModalFrameOpenSendsNothing()
{
    TShowFrame frame;
    frame.ShowModal();
    TActivityDialog::ShowMessage(QStringLiteral("busy"));
    TMessageLog log;
    // With a modal frame open, Hide takes the overlay down at once but holds the false back until
    // the frame has closed.
    TActivityDialog::Hide();
    QVERIFY(!TActivityDialog::IsShown());
    QVERIFY(log.Values().isEmpty());
    frame.Close();
    QTRY_VERIFY(!HasModalFrames());
    QCOMPARE(log.Values(), QList<bool>{false});
}

void tst_TActivityDialog::overlayCatchesClicks()
{
    int clicks = 0;
    TRectangle below(FForm.get());
    below.SetAlign(TAlignLayout::Client);
    below.OnClick = [&](TObject*) { ++clicks; };
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    ClickAt(FForm.get(), QPoint(240, 100));
    QCOMPARE(clicks, 1);

    // Once the overlay is up, clicks at the top and at the centre no longer reach the rectangle
    // below.
    TActivityDialog::ShowMessage(QStringLiteral("busy"));
    ClickAt(FForm.get(), QPoint(240, 100));
    ClickAt(FForm.get(), QPoint(240, 380));
    QCOMPARE(clicks, 1);
}

void tst_TActivityDialog::stopFromWorkerThreadRunsOnUiThread()
{
    StartSystemWaitEx(QStringLiteral("Проверка скорости"), 101);
    TMessageLog log;
    QList<bool> seenByWorker;
    // A stop made off the UI thread returns only after the UI thread has hidden the overlay.
    // QTRY_VERIFY keeps this thread running events so the hand-over can happen.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        StopSystemWaitEx(101);
        // Returned only after the UI thread hid the overlay.
        seenByWorker = log.Values();
    }));
    worker->start();
    QTRY_VERIFY(worker->isFinished());
    QCOMPARE(seenByWorker, QList<bool>{false});
    QVERIFY(!log.offUiThread);
    QVERIFY(!TActivityDialog::IsShown());
}

void tst_TActivityDialog::stopFromWorkerWhileQuittingDoesNotWait()
{
    StartSystemWaitEx(QStringLiteral("Проверка скорости"), 101);
    // With the application marked as terminating, a stop from a worker must return without waiting
    // for the UI thread.
    SetApplicationTerminated(true);
    std::unique_ptr<QThread> worker(QThread::create([] { StopSystemWaitEx(101); }));
    worker->start();
    // This thread runs no events while it waits: a hand-over would never finish.
    const bool finished = worker->wait(QDeadlineTimer(10000));
    // Reset before QVERIFY, which returns on failure and would leave the flag set for later tests.
    SetApplicationTerminated(false);
    QVERIFY(finished);
}

void tst_TActivityDialog::labelGeometry_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<float>("labelHeight");
    QTest::addColumn<float>("margin");

    // Rows expect label height trunc(80 * factor) and margins max(0, (width - trunc(480 * factor))
    // / 2). At 4/3: 106.7 gives 106, and (800 - 640) / 2 = 80. At 1.01: 484.8 gives 484, and (600
    // - 484) / 2 = 58. At 400 wide the negative margin is clamped to 0.
    QTest::newRow("1, 600 wide") << 1.0f << 600 << 80.f << 60.f;
    QTest::newRow("1, 400 wide") << 1.0f << 400 << 80.f << 0.f;
    QTest::newRow("1.5, 900 wide") << 1.5f << 900 << 120.f << 90.f;
    QTest::newRow("1.5, 720 wide") << 1.5f << 720 << 120.f << 0.f;
    QTest::newRow("4/3, 800 wide") << 4.0f / 3.0f << 800 << 106.f << 80.f;
    QTest::newRow("1.01, 600 wide") << 1.01f << 600 << 80.f << 58.f;
}

void tst_TActivityDialog::labelGeometry()
{
    QFETCH(float, factor);
    QFETCH(int, windowWidth);
    QFETCH(float, labelHeight);
    QFETCH(float, margin);

    // A fresh dialog, built at this factor.
    SetActivityDialogClass(nullptr);
    SetActivityDialogClass(&ActivityDialogClassOf<TWinActivityDialog>);
    MakeForm(windowWidth);
    // Set after the new form is made and before ShowMessage builds the overlay.
    ScaleFactor = factor;

    TActivityDialog::ShowMessage(QStringLiteral("Подождите"));
    TMyRectangle* overlay = Overlay();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->Width(), float(windowWidth));
    TLabel* label = overlay->TagObject;
    QVERIFY(label);
    QCOMPARE(label->Height(), labelHeight);
    QCOMPARE(label->Margins().Left(), margin);
    QCOMPARE(label->Margins().Right(), margin);
    QCOMPARE(label->Width(), windowWidth - 2 * margin);
    // Vertically centred.
    QCOMPARE(label->Position().y(), (760 - labelHeight) / 2.0);

    // Follows the window.
    FForm->SetWidth(windowWidth + 100);
    // After the resize the margins follow the same formula with the new width.
    QCOMPARE(label->Margins().Left(),
             std::max(0.f, (windowWidth + 100 - std::trunc(480 * factor)) / 2));
}

void tst_TActivityDialog::noClassAssigned()
{
    SetActivityDialogClass(nullptr);
    try {
        // With no class assigned ShowMessage throws EAssertionFailed, and nothing is shown.
        TActivityDialog::ShowMessage(QStringLiteral("x"));
        QFAIL("no exception");
    } catch (const EAssertionFailed& e) {
        QVERIFY(e.Message().startsWith(QStringLiteral("Not assigned ActivityDialogClass (")));
    }
    QVERIFY(!TActivityDialog::IsShown());
}

void tst_TActivityDialog::windowFreesTheOverlay()
{
    TActivityDialog::ShowMessage(QStringLiteral("busy"));
    QVERIFY(TActivityDialog::IsShown());
    // Reset first, so only the destruction that follows can set it.
    OverlayDestroyed = false;
    SetMainForm(nullptr);
    FForm.reset();
    QVERIFY(OverlayDestroyed);
    QVERIFY(!TActivityDialog::IsShown());

    // A new window gets a new overlay.
    MakeForm(480);
    TActivityDialog::ShowMessage(QStringLiteral("again"));
    QVERIFY(TActivityDialog::IsShown());
    QCOMPARE(Overlay()->parentWidget(), FForm.get());
    QCOMPARE(ShownText(), QStringLiteral("again"));
}

void tst_TActivityDialog::drawsGreyLayerAndWhiteCard()
{
    // A known fill lets the dimmed colour be checked: the red at the corner must lie within 2 of
    // midway between the fill's 0xEF and 0x80.
    FForm->SetFill(QColor(0xEF, 0xF0, 0xF2));
    TActivityDialog::ShowMessage(QStringLiteral("Подождите"));
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    const QImage image = FForm->grab().toImage();

    const QColor dimmed = image.pixelColor(3, 3);
    QVERIFY2(qAbs(dimmed.red() - (0xEF + 0x80) / 2) <= 2, qPrintable(dimmed.name()));
    // The card: 48 in from each side, 80 high, centred; white inside its border.
    QCOMPARE(image.pixelColor(56, 380 - 40 + 6), QColor(Qt::white));
    QCOMPARE(image.pixelColor(424, 380 + 40 - 6), QColor(Qt::white));
    // Beside the card the layer is grey again.
    QCOMPARE(image.pixelColor(24, 380), dimmed);
}

QTEST_MAIN(tst_TActivityDialog)
#include "tst_tactivitydialog.moc"
