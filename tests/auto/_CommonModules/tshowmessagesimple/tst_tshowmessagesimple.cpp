/*
 * Exercises the message box that ShowMessage opens, driven through the Qt Test framework:
 * suppression of repeated texts, the card's size for a given text height, the three ways to answer
 * it, stacking, drawing and drag scrolling. init shows a fresh main form and cleanup closes every
 * modal frame, waiting until none are left before freeing the form, so each test starts with no
 * boxes. Boxes, Card and TextOf find the open message boxes and their card and text parts by
 * object name. TFixedHeightBox replaces the text measurement so the sizing rule can be checked
 * against exact heights.
 */
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "ModalFrame.h"
#include "sizeUnit.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// A box whose text measures as high as the test says.
class TFixedHeightBox : public TShowMessageSimple
{
    Q_OBJECT
public:
    // Every measurement of this box returns the given height, whatever the text.
    TFixedHeightBox(float height) : TShowMessageSimple(nullptr, true, 0), FHeight(height) {}
    // Stays -1 until the box measures its text, so a box that never measured fails the comparison
    // with 352 in sizingRule.
    float MeasuredWidth = -1;

protected:
    // Ignores the text and records the width the box offered, so the test can check both the width
    // used and the card built from a known height.
    float MeasureMessage(TText*, const QString&, float MaxWidth) override
    {
        MeasuredWidth = MaxWidth;
        return FHeight;
    }

private:
    float FHeight;
};

// Keeps only TShowMessageSimple frames, in the order GetModalFrames gives them; the tests take the
// last one as the box on top.
QList<TShowMessageSimple*> Boxes()
{
    QList<TShowMessageSimple*> out;
    for (TModalFrame* f : GetModalFrames()) {
        if (auto* box = qobject_cast<TShowMessageSimple*>(f))
            out << box;
    }
    return out;
}

TControl* Card(TModalFrame* box)
{
    // Null when the control has no such child or it is not a TControl.
    return qobject_cast<TControl*>(FindFmxChild(box->Control(), QStringLiteral("MessageBoxStyle")));
}

TText* TextOf(TModalFrame* box)
{
    // Null when the box holds no text part of that name, so callers can QVERIFY the result.
    const auto texts = box->Control()->findChildren<TText*>(QStringLiteral("MessageBoxTextStyle"));
    return texts.isEmpty() ? nullptr : texts.first();
}

} // namespace

class tst_TShowMessageSimple : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void duplicateSuppression_data();
    void duplicateSuppression();
    void sizingRule_data();
    void sizingRule();
    void emptyMessageStandardCard();
    void answers_data();
    void answers();
    void clickOnCardDoesNothing();
    void twoMessagesStackAndOkOnTopLeavesOther();
    void sameTextWithinTheCloseTick();
    void measuredHeightGrowsWithText();
    void drawsGreyOverlayAndWhiteCard();
    void longTextScrollsWhenDragged();

private:
    // Created in init and freed in cleanup, after all boxes over it have gone.
    std::unique_ptr<TForm> FForm;
};

void tst_TShowMessageSimple::initTestCase()
{
    QVERIFY(LoadAppFonts());
    QVERIFY(FindGlobalStyleResource(QStringLiteral("MessageBoxStyle")));
}

void tst_TShowMessageSimple::init()
{
    FForm = ShowMainForm();
}

void tst_TShowMessageSimple::cleanup()
{
    CloseModalFrames();
    // Frames close on a later tick, not inside CloseModalFrames, hence the wait.
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
}

void tst_TShowMessageSimple::duplicateSuppression_data()
{
    // Per these rows, matching ignores case only for Latin letters: "Error" and "ERROR" give 1
    // box, "ошибка" and "ОШИБКА" give 2, and a trailing blank makes texts differ.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("boxes");

    QTest::newRow("Latin case differs") << "Error"
                                        << "ERROR" << 1;
    QTest::newRow("same text") << "Нет связи"
                               << "Нет связи" << 1;
    QTest::newRow("mixed, Latin case only") << "Ошибка: Timeout"
                                            << "Ошибка: TIMEOUT" << 1;
    QTest::newRow("Cyrillic case differs") << "ошибка"
                                           << "ОШИБКА" << 2;
    QTest::newRow("different texts") << "one"
                                     << "two" << 2;
    QTest::newRow("trailing blank") << "Error"
                                    << "Error " << 2;
}

void tst_TShowMessageSimple::duplicateSuppression()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, boxes);

    ShowMessage(first);
    TModalFrame* calledWith = nullptr;
    int calls = 0;
    // This callback is for the second text; whether it runs now depends on whether that text was
    // suppressed.
    ShowMessage(second, [&](TModalFrame* f) {
        ++calls;
        calledWith = f;
    });
    const QList<TShowMessageSimple*> open = Boxes();
    QCOMPARE(open.size(), boxes);
    if (boxes == 1) {
        // The callback got the box already on screen, at once.
        QCOMPARE(calls, 1);
        QCOMPARE(calledWith, open.first());
        QCOMPARE(open.first()->Msg(), first);
    } else {
        // The new box's callback waits for that box to close, so nothing has run yet.
        QCOMPARE(calls, 0);
        QCOMPARE(open.last()->Msg(), second);
    }
    // The callback refers to this function's locals: let it run here.
    CloseModalFrames();
    QTRY_VERIFY(!HasModalFrames());
    // In both cases exactly one call: either the immediate one for a suppressed text or the one on
    // closing the second box.
    QCOMPARE(calls, 1);
}

void tst_TShowMessageSimple::sizingRule_data()
{
    // From these rows, texts up to 152 keep the 240 card with the text filling it; above that the
    // card is text plus 104 (153 gives 257, 319 gives 423), and from 320 it stays 408 and the
    // content scrolls.
    QTest::addColumn<float>("textHeight");
    QTest::addColumn<float>("cardHeight");
    QTest::addColumn<bool>("alignedTop");

    QTest::newRow("152 fits") << 152.f << 240.f << false;
    QTest::newRow("153 grows") << 153.f << 257.f << true;
    QTest::newRow("200 grows by 64") << 200.f << 304.f << true;
    QTest::newRow("319 grows") << 319.f << 423.f << true;
    QTest::newRow("320 stops growing") << 320.f << 408.f << true;
    QTest::newRow("900 scrolls") << 900.f << 408.f << true;
}

void tst_TShowMessageSimple::sizingRule()
{
    QFETCH(float, textHeight);
    QFETCH(float, cardHeight);
    QFETCH(bool, alignedTop);

    // The expected sizes are unscaled, so they only hold at scale 1.
    QCOMPARE(ScaleFactor, 1.0f);
    auto* box = new TFixedHeightBox(textHeight);
    box->SetMsg(QStringLiteral("text"));
    box->ShowModal();
    TControl* card = Card(box);
    QVERIFY(card);
    TText* text = TextOf(box);
    QVERIFY(text);

    // The text is measured at 352 inside the 384-wide card.
    QCOMPARE(box->MeasuredWidth, 352.f);
    QCOMPARE(card->Width(), 384.f);
    QCOMPARE(card->Height(), cardHeight);
    QCOMPARE(text->Align(), alignedTop ? TAlignLayout::Top : TAlignLayout::Client);
    if (alignedTop)
        QCOMPARE(text->Height(), 8 + textHeight + 8);

    auto* content = qobject_cast<TVertScrollBox*>(FindFmxChild(card, QStringLiteral("content")));
    QVERIFY(content);
    // The 0.5 allows for float rounding of the two heights.
    const bool scrolls = content->ContentSize().height() > content->ViewportSize().height() + 0.5;
    // The text with its margins outgrows "content" only once the card stops growing.
    QCOMPARE(scrolls, textHeight >= 320);
    // The card is centred on the window.
    QCOMPARE(card->Position().x(), (480 - 384) / 2.0);
    // A 240 card sits at (760 - 240) / 2 = 260 from the top.
    QCOMPARE(card->Position().y(), (760 - cardHeight) / 2.0);
}

void tst_TShowMessageSimple::emptyMessageStandardCard()
{
    // Empty text gets the same standard 240 card and Client alignment as a short one.
    ShowMessage(QString());
    QCOMPARE(Boxes().size(), 1);
    TModalFrame* box = Boxes().first();
    QCOMPARE(Card(box)->Height(), 240.f);
    QCOMPARE(TextOf(box)->Text(), QString());
    QCOMPARE(TextOf(box)->Align(), TAlignLayout::Client);
}

void tst_TShowMessageSimple::answers_data()
{
    // Each way of closing yields its own result: OK gives 1, a click on the grey area 2, the back
    // key 3.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "ok" << 1;
    QTest::newRow("grey area") << "overlay" << 2;
    QTest::newRow("back key") << "back" << 3;
}

void tst_TShowMessageSimple::answers()
{
    QFETCH(QString, how);
    QFETCH(int, result);

    int calls = 0;
    TModalResult seen = -1;
    ShowMessage(QStringLiteral("Готово"), [&](TModalFrame* f) {
        ++calls;
        seen = f->ModalResult();
    });
    // QPointer turns null once the frame is deleted, which is how the test knows the box has gone.
    QPointer<TModalFrame> box = Boxes().first();
    // Clicks need the window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    auto* ok = qobject_cast<TButton*>(FindFmxChild(box->Control(), QStringLiteral("btOk")));
    QVERIFY(ok);
    QCOMPARE(ok->Text(), QStringLiteral("OK"));

    if (how == QLatin1String("ok"))
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    else if (how == QLatin1String("overlay"))
        ClickAt(FForm.get(), QPoint(3, 3));
    else
        QVERIFY(CloseTopModal(nullptr));

    QTRY_VERIFY(box.isNull());
    // Exactly one call, whichever way the box was answered.
    QCOMPARE(calls, 1);
    QCOMPARE(seen, result);
}

void tst_TShowMessageSimple::clickOnCardDoesNothing()
{
    ShowMessage(QStringLiteral("Нажмите OK"));
    TModalFrame* box = Boxes().first();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    TControl* card = Card(box);
    // A point 10 pixels into the card, in form coordinates, so the click lands on the card and not
    // on the grey area.
    const QPoint onCard = card->mapTo(FForm.get(), QPoint(10, 10));
    ClickAt(FForm.get(), onCard);
    // Leaves time for any deferred close before checking.
    QTest::qWait(20);
    QVERIFY(box->IsOpen());
    // Still open, with 3, the value answers_data expects for the back key.
    QCOMPARE(box->ModalResult(), 3);
}

void tst_TShowMessageSimple::twoMessagesStackAndOkOnTopLeavesOther()
{
    ShowMessage(QStringLiteral("first"));
    ShowMessage(QStringLiteral("second"));
    QList<TShowMessageSimple*> open = Boxes();
    QCOMPARE(open.size(), 2);
    QCOMPARE(open.last()->Msg(), QStringLiteral("second"));
    QPointer<TModalFrame> top = open.last();
    TModalFrame* lower = open.first();

    auto* ok = qobject_cast<TButton*>(FindFmxChild(top->Control(), QStringLiteral("btOk")));
    // Clicking the button directly, with no window exposure needed.
    ok->Click();
    QTRY_VERIFY(top.isNull());
    QCOMPARE(Boxes().size(), 1);
    QCOMPARE(Boxes().first(), lower);
    // The lower box stays shown once the top one has gone.
    QVERIFY(lower->Control()->isVisible());
}

void tst_TShowMessageSimple::sameTextWithinTheCloseTick()
{
    ShowMessage(QStringLiteral("Повтор"));
    QPointer<TModalFrame> box = Boxes().first();
    // Answered, so it will close on its next tick.
    box->SetModalResult(1);
    // Answered, but still open until its tick: suppressed.
    ShowMessage(QStringLiteral("Повтор"));
    // Counts every modal frame, so no box of any kind was added.
    QCOMPARE(GetModalFrames().size(), 1);
    QTRY_VERIFY(box.isNull());
    // Once the answered box is deleted the same text shows again, since only open boxes suppress
    // it.
    ShowMessage(QStringLiteral("Повтор"));
    QCOMPARE(Boxes().size(), 1);
}

void tst_TShowMessageSimple::measuredHeightGrowsWithText()
{
    TText text;
    TTextSettings s = text.GetTextSettings();
    s.Font.Family = QStringLiteral("Roboto");
    s.Font.Size = 20;
    s.WordWrap = true;
    text.SetTextSettings(s);
    // Empty text measures 0, the case that keeps the standard card.
    QCOMPARE(MessageTextHeight(&text, QString(), 352), 0.f);
    const float one = MessageTextHeight(&text, QStringLiteral("Короткий текст"), 352);
    const float many =
        MessageTextHeight(&text, QString(QStringLiteral("Длинный текст ")).repeated(30), 352);
    QVERIFY(one > 0);
    // Thirty repeats at width 352 must wrap to more than four times the single-line height.
    QVERIFY2(many > 4 * one, qPrintable(QStringLiteral("%1 vs %2").arg(many).arg(one)));
}

void tst_TShowMessageSimple::drawsGreyOverlayAndWhiteCard()
{
    FForm->SetFill(QColor(0xEF, 0xF0, 0xF2));
    ShowMessage(QStringLiteral("Проверка"));
    TModalFrame* box = Boxes().first();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    const QImage image = FForm->grab().toImage();

    // Outside the card: the window's colour under grey at half opacity.
    const QColor dimmed = image.pixelColor(3, 3);
    // With #80 grey at half opacity, red should be (239 + 128) / 2 = 183 and blue (242 + 128) / 2
    // = 185, within 2 for blending rounding.
    QVERIFY2(qAbs(dimmed.red() - (0xEF + 0x80) / 2) <= 2 &&
                 qAbs(dimmed.blue() - (0xF2 + 0x80) / 2) <= 2,
             qPrintable(dimmed.name()));
    // Inside the card, in the text area and in the button row, away from
    // the text: white.
    for (int y : {4, 100, 200}) {
        // x 4 keeps clear of the text; y 4, 100 and 200 all lie within the card's least height of
        // 240.
        const QPoint inCard = Card(box)->mapTo(FForm.get(), QPoint(4, y));
        QCOMPARE(image.pixelColor(inCard), QColor(Qt::white));
    }
}

// A finger on a long text scrolls it, as in the screens' scroll boxes.
void tst_TShowMessageSimple::longTextScrollsWhenDragged()
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("Строка %1 длинного сообщения").arg(i);
    ShowMessage(lines.join(QLatin1Char('\n')));
    QCOMPARE(Boxes().size(), 1);
    auto* content =
        Boxes().first()->Control()->findChild<TVertScrollBox*>(QStringLiteral("content"));
    QVERIFY(content);
    QScrollBar* bar = content->ScrollArea()->verticalScrollBar();
    // The scroll range appears only after layout, hence the wait.
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    QWindow* window = FForm->windowHandle();
    QVERIFY(window);
    // Starts 80 pixels below the centre so a 200-pixel upward drag stays over the content.
    const QPoint start = content->mapTo(FForm.get(), content->rect().center() + QPoint(0, 80));
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Steps of 10 pixels with 15 ms pauses give a drag, not a jump.
    for (int dy = 10; dy <= 200; dy += 10) {
        QTest::qWait(15);
        QTest::mouseMove(window, start - QPoint(0, dy));
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(0, 200), 15);
    // More than 50 pixels of scroll shows the drag moved the text.
    QTRY_VERIFY2(bar->value() > 50, qPrintable(QString::number(bar->value())));
    // Still open: a drag is no answer.
    QCOMPARE(Boxes().size(), 1);
}

QTEST_MAIN(tst_TShowMessageSimple)
#include "tst_tshowmessagesimple.moc"
