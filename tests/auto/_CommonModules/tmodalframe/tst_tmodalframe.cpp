/*
 * Tests the stack of open TModalFrame objects. ShowModal raises each frame's z index and keeps the
 * open list and the form's child order in step. A TModalMessage with value true is sent per push,
 * and one with false and a null sender when the last frame closes. A close normally takes effect
 * one event-loop tick later. TTestFrame builds a full-form overlay with one button, and
 * TMessageLog records modal messages from the default manager for its own lifetime. Frames from
 * Kept are owned by the fixture, while frames made with true as the second constructor argument
 * free themselves after closing. init shows a fresh main form; cleanup frees the kept frames,
 * waits until no frame is open, then frees the form.
 */
#include "GuiTestBed.h"
#include "ModalFrame.h"

#include <QLineEdit>

#include <QtTest>

#include <memory>

namespace {

// A frame with a grey overlay and one button that answers 1.
class TTestFrame : public TModalFrame
{
    Q_OBJECT
public:
    using TModalFrame::TModalFrame;
    // Set by CreateControl and null until the frame is first shown.
    TButton* Button = nullptr;
    // Counts CreateControl calls; a frame shown twice still reads 1, so its control is built once
    // and reused.
    int Created = 0;

protected:
    void ApplyStyles() override {}
    TControl* CreateControl() override
    {
        ++Created;
        // The overlay is the frame's control; the button is its child and is centred on it.
        TControl* overlay = CreateOverlay(this);
        Button = new TButton(overlay);
        // Gives the button a result, so clicking it sets the frame's result (read back as 1 in the
        // tests).
        Button->SetModalResult(mrOk);
        Button->SetAlign(TAlignLayout::Center);
        Button->SetSize(100, 40);
        // The QPointer makes a click that arrives after the frame is destroyed do nothing instead
        // of calling into a deleted frame.
        QPointer<TTestFrame> self(this);
        Button->OnClick = [self](TObject* Sender) {
            if (self)
                self->ButtonClick(Sender);
        };
        return overlay;
    }
};

// Subscribes in the constructor and unsubscribes by the saved id in the destructor, so the lambda
// capturing this never outlives the log.
struct TMessageLog
{
    struct Entry
    {
        bool value;
        QObject* sender;
    };
    QList<Entry> entries;
    int id = 0;
    TMessageLog()
    {
        id = TMessageManager::DefaultManager().SubscribeToMessage<TModalMessage>(
            [this](QObject* sender, const TModalMessage& m) {
                // Each entry keeps the message value and the sender passed with it.
                entries.append({m.Value, sender});
            });
    }
    ~TMessageLog() { TMessageManager::DefaultManager().Unsubscribe(id); }
};

// The form's child controls in paint order, bottom first.
QList<QWidget*> PaintOrder(QWidget* form)
{
    QList<QWidget*> out;
    for (QObject* c : form->children()) {
        // Hidden children are skipped, so closed overlays don't count; children() is in stacking
        // order, with raised widgets at the end.
        if (c->isWidgetType() && !static_cast<QWidget*>(c)->isHidden())
            out << static_cast<QWidget*>(c);
    }
    return out;
}

} // namespace

class tst_TModalFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void zIndexArithmetic_data();
    void zIndexArithmetic();
    void zIndexAfterAClose();
    void modalMessagePerPushAndLastClose();
    void closeTopModal_data();
    void closeTopModal();
    void closesOneTickLaterAndReleases();
    void doubleCloseCallsCallbackOnce_data();
    void doubleCloseCallsCallbackOnce();
    void keptFrameShowsAgainWithItsControl();
    void buttonAndOverlayAnswers();
    void realClickOnOverlayAndButton();
    void closeDuringTermination();
    void frameDestroyedWhileOpenLeavesTheList();
    void closeBeforeShowOnlyReleases();
    void showTwiceWhileOpen();
    void keptFrameFreedInItsCallback();

private:
    std::unique_ptr<TForm> FForm;
    // Frames owned by the fixture; cleanup clears this first so destroying them removes them from
    // the open list before the wait.
    std::vector<std::unique_ptr<TTestFrame>> FKept;
    TTestFrame* Kept(int zIndex)
    {
        // false means the frame is not freed on close; the fixture keeps it.
        FKept.push_back(std::make_unique<TTestFrame>(nullptr, false, zIndex));
        return FKept.back().get();
    }
};

void tst_TModalFrame::init()
{
    FForm = ShowMainForm();
}

void tst_TModalFrame::cleanup()
{
    FKept.clear();
    // Auto-freed frames leave a tick after their close, so this waits instead of checking once.
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
    // Undoes the termination flag set by closeDuringTermination.
    SetApplicationTerminated(false);
}

void tst_TModalFrame::zIndexArithmetic_data()
{
    QTest::addColumn<QList<int>>("created");
    QTest::addColumn<QList<int>>("pushed");
    QTest::addColumn<QList<int>>("order"); // indices of frames, bottom first

    // The expected values fit one rule: each ShowModal adds the number of open frames, this one
    // included, to the frame's index. So 0, 0, 0 give 0+1, 0+2, 0+3.
    QTest::newRow("three at 0") << QList<int>{0, 0, 0} << QList<int>{1, 2, 3}
                                << QList<int>{0, 1, 2};
    // 10+1=11, 0+2=2, 0+3=3; the list is sorted by index, so the first frame is on top.
    QTest::newRow("10 first stays on top")
        << QList<int>{10, 0, 0} << QList<int>{11, 2, 3} << QList<int>{1, 2, 0};
    // 0+1=1, 5+2=7, 0+3=3, giving bottom-first order 0, 2, 1.
    QTest::newRow("middle one highest")
        << QList<int>{0, 5, 0} << QList<int>{1, 7, 3} << QList<int>{0, 2, 1};
}

void tst_TModalFrame::zIndexArithmetic()
{
    QFETCH(QList<int>, created);
    QFETCH(QList<int>, pushed);
    QFETCH(QList<int>, order);

    QList<TTestFrame*> frames;
    for (int z : created) {
        frames << Kept(z);
        frames.last()->ShowModal();
    }
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(frames[i]->FZIndex, pushed[i]);

    const QList<TModalFrame*> open = GetModalFrames();
    QCOMPARE(open.size(), frames.size());
    QList<QWidget*> expectedPaint;
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(open[i], frames[order[i]]);
        expectedPaint << frames[order[i]]->Control();
    }
    // The list order is also the stacking order on the form.
    QCOMPARE(PaintOrder(FForm.get()), expectedPaint);
    // Every overlay covers the whole form.
    for (TTestFrame* f : frames)
        QCOMPARE(f->Control()->geometry(), QRect(0, 0, 480, 760));
}

void tst_TModalFrame::zIndexAfterAClose()
{
    TTestFrame* a = Kept(0);
    TTestFrame* b = Kept(0);
    TTestFrame* c = Kept(0);
    a->ShowModal();
    b->ShowModal();
    c->ShowModal();
    // Closing the bottom frame only arms the close; the wait lets its tick run.
    a->Close();
    QTRY_VERIFY(!a->IsOpen());
    TTestFrame* d = Kept(0);
    d->ShowModal();
    // d is pushed with three frames open, so it gets 0+3=3 and ties with c, which keeps 3; b with
    // 2 is at the bottom.
    QCOMPARE(d->FZIndex, 3);
    QCOMPARE(c->FZIndex, 3);
    QCOMPARE(GetModalFrames().size(), 3);
    QCOMPARE(GetModalFrames().first(), b);
}

void tst_TModalFrame::modalMessagePerPushAndLastClose()
{
    TMessageLog log;
    TTestFrame* a = Kept(0);
    TTestFrame* b = Kept(0);
    TTestFrame* c = Kept(0);
    a->ShowModal();
    b->ShowModal();
    c->ShowModal();
    // One true message per push, each sent by the frame being shown.
    QCOMPARE(log.entries.size(), 3);
    QList<TTestFrame*> expected{a, b, c};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(log.entries[i].value);
        QCOMPARE(log.entries[i].sender, expected[i]);
    }

    // Closing the top one re-stacks the others and says nothing.
    c->Close();
    QTRY_VERIFY(!c->IsOpen());
    a->Close();
    QTRY_VERIFY(!a->IsOpen());
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(PaintOrder(FForm.get()), QList<QWidget*>{b->Control()});

    b->Close();
    QTRY_VERIFY(!b->IsOpen());
    // Only closing the last open frame sends a message, with false and no sender.
    QCOMPARE(log.entries.size(), 4);
    QCOMPARE(log.entries.last().value, false);
    QCOMPARE(log.entries.last().sender, nullptr);
}

void tst_TModalFrame::closeTopModal_data()
{
    // Maps the focused control to whether CloseTopModal closes: none or a button closes the top
    // frame; an edit, its inner editor or a memo does not.
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("closes");

    QTest::newRow("no control") << "none" << true;
    QTest::newRow("a button") << "button" << true;
    QTest::newRow("an edit") << "edit" << false;
    QTest::newRow("the editor inside an edit") << "editor" << false;
    QTest::newRow("a memo") << "memo" << false;
}

void tst_TModalFrame::closeTopModal()
{
    QFETCH(QString, focused);
    QFETCH(bool, closes);

    // With no open frames it returns false.
    QVERIFY(!CloseTopModal(nullptr));

    TButton button(FForm.get());
    TEdit edit(FForm.get());
    TMemo memo(FForm.get());
    QObject* control = nullptr;
    if (focused == QLatin1String("button"))
        control = &button;
    else if (focused == QLatin1String("edit"))
        control = &edit;
    else if (focused == QLatin1String("editor"))
        control = edit.Editor();
    else if (focused == QLatin1String("memo"))
        control = &memo;

    TTestFrame* lower = Kept(0);
    TTestFrame* top = Kept(0);
    lower->ShowModal();
    top->ShowModal();
    // Setting a result arms a close by itself, so the top frame closes in every row. If
    // CloseTopModal acts, it replaces the result with 3; otherwise 1 stays.
    top->SetModalResult(1); // the close below sets its own result
    QCOMPARE(CloseTopModal(control), closes);
    // Nothing disappears before the tick.
    QVERIFY(top->IsOpen());
    QVERIFY(lower->IsOpen());
    QTRY_COMPARE(top->IsOpen(), false);
    QVERIFY(lower->IsOpen());
    // The result is 3 if CloseTopModal closed the frame, or the 1 set above if it did not.
    QCOMPARE(top->ModalResult(), closes ? 3 : 1);
}

void tst_TModalFrame::closesOneTickLaterAndReleases()
{
    int calls = 0;
    TModalResult seen = -1;
    // true makes the frame delete itself after closing; the QPointer shows when that happens.
    QPointer<TTestFrame> frame = new TTestFrame(nullptr, true, 0);
    frame->OnCloseProc = [&](TModalFrame* f) {
        ++calls;
        seen = f->ModalResult();
    };
    frame->ShowModal();
    QPointer<TControl> control = frame->Control();
    // While shown, the overlay is a child of the main form.
    QCOMPARE(control->parentWidget(), FForm.get());

    frame->Close();
    // Close only arms the close: the frame, its overlay and its callback are untouched until the
    // tick.
    QVERIFY(frame->IsOpen());
    QVERIFY(control->isVisible());
    QCOMPARE(calls, 0);

    QTRY_VERIFY(frame.isNull());
    QCOMPARE(calls, 1);
    // A plain Close reports result 3, the same as CloseTopModal.
    QCOMPARE(seen, 3);
    // The overlay is destroyed together with the auto-freed frame.
    QVERIFY(control.isNull());
    QVERIFY(!HasModalFrames());
}

void tst_TModalFrame::doubleCloseCallsCallbackOnce_data()
{
    QTest::addColumn<bool>("autoFree");
    QTest::newRow("auto free") << true;
    QTest::newRow("kept by its creator") << false;
}

void tst_TModalFrame::doubleCloseCallsCallbackOnce()
{
    QFETCH(bool, autoFree);

    TMessageLog log;
    int calls = 0;
    TModalResult seen = -1;
    TTestFrame* raw = autoFree ? new TTestFrame(nullptr, true, 0) : Kept(0);
    QPointer<TTestFrame> frame = raw;
    frame->OnCloseProc = [&](TModalFrame* f) {
        ++calls;
        seen = f->ModalResult();
    };
    frame->ShowModal();
    // A second result arrives while a close is already armed. The callback runs once and sees the
    // later result, 2.
    frame->SetModalResult(1);
    frame->SetModalResult(2);
    QTRY_COMPARE(calls, 1);
    QCOMPARE(seen, 2);
    if (autoFree)
        QTRY_VERIFY(frame.isNull());
    // Give every armed timer its tick.
    QTest::qWait(20);
    QCOMPARE(calls, 1);
    QCOMPARE(log.entries.size(), 2); // one True, one False
    QCOMPARE(log.entries.last().value, false);
}

void tst_TModalFrame::keptFrameShowsAgainWithItsControl()
{
    TTestFrame* frame = Kept(0);
    frame->ShowModal();
    TControl* control = frame->Control();
    frame->Close();
    QTRY_VERIFY(!frame->IsOpen());
    // After closing, a kept frame's overlay is hidden and taken off the form but not destroyed.
    QVERIFY(control->parentWidget() == nullptr);
    QVERIFY(control->isHidden());

    frame->ShowModal();
    QCOMPARE(frame->Created, 1);
    QCOMPARE(frame->Control(), control);
    QVERIFY(frame->IsOpen());
    QVERIFY(control->isVisible());
    QCOMPARE(frame->FZIndex, 2); // raised again, never lowered
}

void tst_TModalFrame::buttonAndOverlayAnswers()
{
    TTestFrame* frame = Kept(0);
    frame->ShowModal();
    frame->Button->Click();
    QCOMPARE(frame->ModalResult(), 1);
    // The button's own result is reset to mrNone after the click, so clicking it on a re-shown
    // frame sets nothing and the frame stays open.
    QCOMPARE(frame->Button->ModalResult(), mrNone);
    QTRY_VERIFY(!frame->IsOpen());

    // The button was used up; a second click on a re-shown frame does nothing.
    frame->ShowModal();
    frame->Button->Click();
    QTest::qWait(20);
    QVERIFY(frame->IsOpen());

    // A click on the overlay itself gives result 2.
    frame->Control()->Click();
    QCOMPARE(frame->ModalResult(), 2);
    QTRY_VERIFY(!frame->IsOpen());
}

void tst_TModalFrame::realClickOnOverlayAndButton()
{
    TTestFrame* frame = Kept(0);
    frame->ShowModal();
    // Real mouse clicks need the window to be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));

    ClickAt(FForm.get(), frame->Button->geometry().center());
    QTRY_VERIFY(!frame->IsOpen());
    QCOMPARE(frame->ModalResult(), 1);

    TTestFrame* other = Kept(0);
    other->ShowModal();
    // (5,5) lies outside the centred 100 by 40 button, so the click lands on the overlay.
    ClickAt(FForm.get(), QPoint(5, 5));
    QTRY_VERIFY(!other->IsOpen());
    QCOMPARE(other->ModalResult(), 2);
}

void tst_TModalFrame::closeDuringTermination()
{
    int calls = 0;
    QPointer<TTestFrame> frame = new TTestFrame(nullptr, true, 0);
    frame->OnCloseProc = [&](TModalFrame*) { ++calls; };
    frame->ShowModal();
    QPointer<TControl> control = frame->Control();

    // While terminating, Close acts at once: the callback runs and the overlay is hidden and
    // detached before returning. Only deleting the frame still waits.
    SetApplicationTerminated(true);
    frame->Close();
    QCOMPARE(calls, 1);
    QVERIFY(!HasModalFrames());
    QVERIFY(control->isHidden());
    QVERIFY(control->parentWidget() == nullptr);
    QTRY_VERIFY(frame.isNull());
}

void tst_TModalFrame::frameDestroyedWhileOpenLeavesTheList()
{
    TMessageLog log;
    auto frame = std::make_unique<TTestFrame>(nullptr, false, 0);
    frame->ShowModal();
    QVERIFY(HasModalFrames());
    // Destroying an open kept frame removes it from the list right away and sends the false
    // message. The later calls check that nothing still points at it.
    frame.reset();
    QVERIFY(!HasModalFrames());
    QCOMPARE(log.entries.size(), 2);
    QCOMPARE(log.entries.last().value, false);
    // Nothing dangles: the list and the re-stacking work on.
    BringModalsToFront();
    QVERIFY(!CloseTopModal(nullptr));
}

void tst_TModalFrame::closeBeforeShowOnlyReleases()
{
    TMessageLog log;
    int calls = 0;
    QPointer<TTestFrame> frame = new TTestFrame(nullptr, true, 0);
    frame->OnCloseProc = [&](TModalFrame*) { ++calls; };
    // Closing a frame that was never shown only frees it: no callback and no messages.
    frame->Close();
    QTRY_VERIFY(frame.isNull());
    QCOMPARE(calls, 0);
    QVERIFY(log.entries.isEmpty());
}

void tst_TModalFrame::showTwiceWhileOpen()
{
    TMessageLog log;
    TTestFrame* frame = Kept(0);
    frame->ShowModal();
    // Showing an open frame again adds no second list entry but raises its index to 1+1=2 and
    // sends another true message, so closing gives three entries.
    frame->ShowModal();
    QCOMPARE(GetModalFrames().size(), 1);
    QCOMPARE(frame->FZIndex, 2);
    frame->Close();
    QTRY_VERIFY(!HasModalFrames());
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(log.entries.last().value, false);
}

void tst_TModalFrame::keptFrameFreedInItsCallback()
{
    auto* frame = new TTestFrame(nullptr, false, 0);
    QPointer<TTestFrame> watch(frame);
    // A frame that is not auto-freed is deleted by its own callback, with two results armed before
    // the tick; the frame must end up deleted and out of the open list.
    frame->OnCloseProc = [](TModalFrame* f) { delete f; };
    frame->ShowModal();
    frame->SetModalResult(1);
    frame->SetModalResult(2);
    QTRY_VERIFY(watch.isNull());
    QVERIFY(!HasModalFrames());
}

QTEST_MAIN(tst_TModalFrame)
#include "tst_tmodalframe.moc"
