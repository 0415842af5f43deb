/*
 * Tests the receipt-sending screen, TcorrectEmailFramePanel, by driving it inside a TRoadTestBed.
 * The helpers in the anonymous namespace open the screen after seeding ClnDM's contract e-mail and
 * phone. They replace an edit's text by key clicks or by an input-method commit, and tick a check
 * box by tapping its glyph. Each test builds its own bed and starts it, using StartPaired where
 * something must reach the back office, then opens the screen. It then checks layout, prefill,
 * validation messages, what the bed recorded as sent, and where navigation ends. Data-driven tests
 * pair an _data slot with QFETCH rows.
 */
#include "RoadTestBed.h"
#include "correctEmailFrame.h"
#include "sizeUnit.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QtTest>

namespace {

// Return tag handed to ShowUniForm when the screen opens. After a send or refusal, tests expect
// FrameManager's active tag to equal it.
constexpr int HomeTag = 100;

// Three strokes: two points (one with a fractional x), then an empty stroke, then one point.
// Comparisons go through StrokesText, so both the empty stroke and the fraction must survive the
// round trip.
const TArrayOfArrayOfTPointF Signed{{{10, 20}, {30.5f, 40}}, {}, {{100, 200}}};

TcorrectEmailFramePanel* Delivery()
{
    // qobject_cast yields null if the panel under PanelTag is missing or of another class. form()
    // checks that before using it.
    return qobject_cast<TcorrectEmailFramePanel*>(
        GetFramePanel(TcorrectEmailFramePanel::PanelTag, false));
}

// Opens the screen the way the pad does, with the back office's contacts.
TcorrectEmailFramePanel* Open(const QString& email, const QString& phone,
                              const QVariant& strokes = QVariant::fromValue(Signed))
{
    // The contacts are set before ShowUniForm because the screen fills its edits and ticks from
    // them when shown. editsRefilledOnEveryVisit relies on this happening again on each visit.
    ClnDM->SetContrEmail(email);
    ClnDM->SetContrPhone(phone);
    // With the default argument each visit carries Signed. A null QVariant or an empty array
    // exercises the other paths in strokesFromTheParameter.
    ShowUniForm(TcorrectEmailFramePanel::PanelTag, HomeTag, strokes);
    return Delivery();
}

// Replaces an edit's text by typing, as on the keyboard.
void Type(TEdit* edit, const QString& text)
{
    // Focus, select-all and Delete first empty the edit, so the result is the given text alone
    // rather than the prefill plus it. With an empty text nothing is typed afterwards, which is
    // how the "phone ticked and empty" row gets an empty edit.
    edit->Editor()->setFocus();
    edit->Editor()->selectAll();
    QTest::keyClick(edit->Editor(), Qt::Key_Delete);
    // A single code unit at or above 0x80 routes the whole text through an input-method commit.
    // The Cyrillic address row goes this way; everything else is typed key by key.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(edit->Editor(), text);
        return;
    }
    // What the keyboard's input method hands over for other letters.
    QInputMethodEvent commit;
    // The commit string is inserted where the cursor is; the earlier Delete left the edit empty,
    // so it becomes the whole text.
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit->Editor(), &commit);
}

// The check glyph at the box's left, where presses tick and untick it.
void TickTo(TRoadTestBed& bed, TCheckBox* box, bool ticked)
{
    // Taps only when the state differs, so calling it with the current state changes nothing. The
    // tap point (28, 40) is the middle of the 56-wide glyph area of an 80-high box.
    if (box->IsChecked() != ticked)
        bed.Tap(box, QPoint(28, 40));
}

// Pixels of the check glyph (the box's left 56 units) in the glyph's full
// colour, #3F77A1.
int SolidGlyphPixels(TCheckBox* box)
{
    // Grabs the left 56 by the box height, 56 x 80 = 4480 pixels at the sizes form() checks. A
    // pixel counts when every channel is within 11 of 0x3F, 0x77 and 0xA1. prefill() reads more
    // than 300 such pixels as ticked.
    const QImage image = box->grab(QRect(0, 0, 56, int(box->Height()))).toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - 0x3F) < 12 && qAbs(c.green() - 0x77) < 12 &&
                         qAbs(c.blue() - 0xA1) < 12
                     ? 1
                     : 0;
        }
    // Options handed to TRoadTestBed. A "False" value turns one channel off: EmailOnly leaves the
    // e-mail part alone and PhoneOnly the phone part, as the prefill rows show.
    return n;
}

const QJsonObject EmailOnly{{"Options_SendPhone", "False"}};
const QJsonObject PhoneOnly{{"Options_SendEmail", "False"}};
const QJsonObject Off{{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}};

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase once before the rest.
// Each test creates and starts its own bed, so no screen state carries from one slot to the next.
class tst_TcorrectEmailFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Text sizes and label heights below depend on the application fonts, so a failed load stops
    // the whole run here.
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    void form();
    void prompts();
    void prefill_data();
    void prefill();
    void editsRefilledOnEveryVisit();
    void send_data();
    void send();
    void refusal_data();
    void refusal();
    void backKeyWhileTyping_data();
    void backKeyWhileTyping();
    void strokesFromTheParameter();
    void failedSendStays();
    void keyboardShift_data();
    void keyboardShift();
};

void tst_TcorrectEmailFramePanel::form()
{
    // Expected numbers assume the bed's default window, which is 480 wide; the resize at the end
    // doubles nothing but the width check.
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TcorrectEmailFramePanel* d = Open(QString(), QString());
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->lTop->Text(), QStringLiteral("Отправка квитанции"));
    QCOMPARE(d->lTop->Height(), 80.0f);
    // The background panel starts directly under the 80-high title bar.
    QCOMPARE(d->pBackGround->BoundsRect(), QRectF(0, 80, 480, 600));
    QCOMPARE(d->btCancel->Text(), QStringLiteral("ОТКАЗАТЬСЯ"));
    QCOMPARE(d->btSend->Text(), QStringLiteral("ОТПРАВИТЬ"));
    QCOMPARE(d->btCancel->Width(), 240.0f);
    QCOMPARE(d->btSend->BoundsRect(), QRectF(240, 0, 240, 80));
    QCOMPARE(d->btSend->StyleLookup(), QStringLiteral("btSimpleColor"));
    for (TCheckBox* box : {d->chEmail, d->chPhone}) {
        QCOMPARE(box->Height(), 80.0f);
        // 480 - 48 = 432 wide at x 24, i.e. 24 free on each side.
        QCOMPARE(box->Width(), 480.0f - 48);
        QCOMPARE(box->Position().x(), 24.0);
        QCOMPARE(box->StyleLookup(), QStringLiteral("cbWhite1"));
    }
    for (TEdit* e : {d->eEmail, d->ePhone}) {
        // The edit sits inside its check box: x 56 clears the glyph, width 480 - 48 - 56 = 376,
        // and y 2 with height 76 leaves 2 above and below within the box's 80.
        QCOMPARE(e->BoundsRect(), QRectF(56, 2, 480 - 48 - 56, 76));
        QCOMPARE(e->GetTextSettings().Font.Size, 22.0f);
        QVERIFY(e->KillFocusByReturn());
        QCOMPARE(e->StyleLookup(), QStringLiteral("eSimpleInputValue2"));
    }
    QCOMPARE(d->eEmail->TextPrompt(), QStringLiteral("E-mail"));
    QCOMPARE(d->ePhone->TextPrompt(), QStringLiteral("Телефон"));
    // The input-method hints select the e-mail and dial-pad layouts on a virtual keyboard.
    QVERIFY(d->eEmail->Editor()->inputMethodHints() & Qt::ImhEmailCharactersOnly);
    QVERIFY(d->ePhone->Editor()->inputMethodHints() & Qt::ImhDialableCharactersOnly);
    // The window twice as wide: the buttons still share the bar.
    bed.Form->resize(600, 760);
    // QTRY_COMPARE waits for the layout to follow the resize; then each button gets half of 600,
    // i.e. 300.
    QTRY_COMPARE(d->Width(), 600.0f);
    QCOMPARE(d->btCancel->Width(), 300.0f);
}

void tst_TcorrectEmailFramePanel::prompts()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    TcorrectEmailFramePanel* d = Open(QString(), QString());
    // Character 0x0D inside the prompt texts is what breaks each prompt into two lines.
    const QChar cr(0x0D);
    QCOMPARE(d->lDescription->Text(),
             QStringLiteral("Укажите email, на который необходимо") + cr + "отправить квитанцию");
    // The phone prompt's second line starts with a space, kept exactly as the screen sets it.
    QCOMPARE(d->lPhDescription->Text(), QStringLiteral("Укажите номер телефона, на который") + cr +
                                            " необходимо отправить квитанцию");
    // The carriage return breaks the line: each prompt is two lines high.
    const TTextSettings ts = d->lDescription->ResultingTextSettings();
    // One line's height is measured with the label's own text settings, so the bounds 1.5 and 2.5
    // times it accept two lines under any font metrics.
    const float line = float(MeasureFmxText(QStringLiteral("Ук"), ts, 0).height());
    for (TLabel* l : {d->lDescription, d->lPhDescription}) {
        QVERIFY2(l->Height() > 1.5f * line && l->Height() < 2.5f * line,
                 qPrintable(QString::number(l->Height())));
        QCOMPARE(l->Position().x(), 0.0);
        QCOMPARE(l->Width(), 480.0f);
    }
    QCOMPARE(d->lDescription->Position().y(), 32.0);
}

void tst_TcorrectEmailFramePanel::prefill_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("shownEmail");
    QTest::addColumn<QString>("shownPhone");
    QTest::addColumn<bool>("emailPart");
    QTest::addColumn<bool>("phonePart");
    QTest::addColumn<bool>("emailTicked");
    QTest::addColumn<bool>("phoneTicked");

    // Empty options leave both channels on, so both parts are shown and only the contact values
    // decide the ticks.
    const QJsonObject on;
    QTest::newRow("both sent") << on << "a@b.ru"
                               << "+79001234567"
                               << "a@b.ru"
                               << "+79001234567" << true << true << true << true;
    QTest::newRow("neither sent") << on << ""
                                  << ""
                                  << ""
                                  << "" << true << true << false << false;
    QTest::newRow("only the phone sent") << on << ""
                                         << "89001234567"
                                         << ""
                                         << "89001234567" << true << true << false << true;
    // Blanks and control characters such as \x01 are cut from both ends only; "inner blanks stay"
    // shows the middle is left alone.
    QTest::newRow("blanks and control characters around")
        << on << "  a@b.ru \t" << QStringLiteral("\n\x01 123 \r") << "a@b.ru"
        << "123" << true << true << true << true;
    QTest::newRow("blanks only") << on << "   "
                                 << "\t\r\n"
                                 << ""
                                 << "" << true << true << false << false;
    QTest::newRow("inner blanks stay") << on << " a b@c.ru "
                                       << " 8 900 "
                                       << "a b@c.ru"
                                       << "8 900" << true << true << true << true;
    // With a channel switched off, its part is hidden and unticked, yet its edit still holds the
    // trimmed value, e.g. "123" here.
    QTest::newRow("e-mail option only") << EmailOnly << "a@b.ru"
                                        << "123"
                                        << "a@b.ru"
                                        << "123" << true << false << true << false;
    QTest::newRow("phone option only") << PhoneOnly << "a@b.ru"
                                       << "123"
                                       << "a@b.ru"
                                       << "123" << false << true << false << true;
    QTest::newRow("both options off") << Off << "a@b.ru"
                                      << "123"
                                      << "a@b.ru"
                                      << "123" << false << false << false << false;
}

void tst_TcorrectEmailFramePanel::prefill()
{
    QFETCH(QJsonObject, options);
    QFETCH(QString, email);
    QFETCH(QString, phone);
    QFETCH(QString, shownEmail);
    QFETCH(QString, shownPhone);
    QFETCH(bool, emailPart);
    QFETCH(bool, phonePart);
    QFETCH(bool, emailTicked);
    QFETCH(bool, phoneTicked);

    // The options reach the bed before Start, so the screen sees them when it is first shown.
    TRoadTestBed bed(options);
    QVERIFY(bed.Start());
    TcorrectEmailFramePanel* d = Open(email, phone);
    QCOMPARE(d->eEmail->Text(), shownEmail);
    QCOMPARE(d->ePhone->Text(), shownPhone);
    QCOMPARE(d->lDescription->isVisible(), emailPart);
    QCOMPARE(d->chEmail->isVisible(), emailPart);
    QCOMPARE(d->lPhDescription->isVisible(), phonePart);
    QCOMPARE(d->chPhone->isVisible(), phonePart);
    QCOMPARE(d->chEmail->IsChecked(), emailTicked);
    QCOMPARE(d->chPhone->IsChecked(), phoneTicked);
    // The tick shows: the glyph is solid blue only when ticked.
    for (TCheckBox* box : {d->chEmail, d->chPhone})
        if (box->isVisible())
            QCOMPARE(SolidGlyphPixels(box) > 300, box->IsChecked());
    // The contacts are the back office's; the screen does not write them.
    QCOMPARE(ClnDM->ContrEmail(), email);

    // Shown parts stack from the top in their order, with no gap.
    QList<TControl*> shown;
    // Controls are collected in their fixed top-to-bottom order, and hidden ones are left out of
    // the chain.
    for (TControl* c : QList<TControl*>{d->lDescription, d->chEmail, d->lPhDescription, d->chPhone})
        if (c->isVisible())
            shown << c;
    // Each shown control must sit at the running sum of earlier heights plus its own top margin.
    // With the e-mail part first, its label's y is its top margin alone, which prompts() sees as
    // 32.
    float y = 0;
    for (TControl* c : shown) {
        y += c->Margins().Top();
        QCOMPARE(float(c->Position().y()), y);
        y += c->Height();
    }
}

void tst_TcorrectEmailFramePanel::editsRefilledOnEveryVisit()
{
    TRoadTestBed bed;
    QVERIFY(bed.Start());
    // The same panel object is shown again on the later visit, so d stays usable after reopening.
    TcorrectEmailFramePanel* d = Open(QStringLiteral("a@b.ru"), QString());
    Type(d->eEmail, QStringLiteral("typed@x.ru"));
    Type(d->ePhone, QStringLiteral("555"));
    TickTo(bed, d->chEmail, false);
    QVERIFY(!d->chEmail->IsChecked());
    // Leaving for the return tag and reopening with new contacts must discard the typed text and
    // the manual untick.
    ShowUniForm(HomeTag, -1);
    Open(QStringLiteral("c@d.ru"), QString());
    QCOMPARE(d->eEmail->Text(), QStringLiteral("c@d.ru"));
    QCOMPARE(d->ePhone->Text(), QString());
    QVERIFY(d->chEmail->IsChecked());
    QVERIFY(!d->chPhone->IsChecked());
}

void tst_TcorrectEmailFramePanel::send_data()
{
    QTest::addColumn<bool>("tickEmail");
    QTest::addColumn<bool>("tickPhone");
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("typedPhone");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sentEmail");
    QTest::addColumn<QString>("sentPhone");

    // Texts of the three refusals to send. Rows with an empty message column expect a send
    // instead.
    const QString choose = QStringLiteral("Выберите способ отправки квитанции");
    const QString noEmail =
        QStringLiteral("Укажите почтовый адрес на который надо отправить квитанцию");
    const QString noPhone =
        QStringLiteral("Укажите номер телефона на который надо отправить квитанцию");

    QTest::newRow("nothing ticked") << false << false << "a@b.ru"
                                    << "123" << choose << ""
                                    << "";
    // Blanks-only counts as empty after trimming, and the e-mail check answers even though the
    // phone is filled.
    QTest::newRow("e-mail ticked, blanks typed, phone filled") << true << true << "   "
                                                               << "123" << noEmail << ""
                                                               << "";
    QTest::newRow("phone ticked and empty") << false << true << "a@b.ru"
                                            << "" << noPhone << ""
                                            << "";
    QTest::newRow("both ticked and filled") << true << true << " a@b.ru "
                                            << " 8 900 1 " << QString() << "a@b.ru"
                                            << "8 900 1";
    // An unticked channel sends an empty string whatever its edit holds.
    QTest::newRow("e-mail only, phone typed but unticked") << true << false << "a@b.ru"
                                                           << "123" << QString() << "a@b.ru"
                                                           << "";
    QTest::newRow("phone only") << false << true << "a@b.ru"
                                << "+7 900" << QString() << ""
                                << "+7 900";
    // The address format is not checked: any non-blank text is sent as typed.
    QTest::newRow("not validated") << true << false << "not an address"
                                   << "" << QString() << "not an address"
                                   << "";
    QTest::newRow("Cyrillic address") << true << false << "почта@пример.рф"
                                      << "" << QString() << "почта@пример.рф"
                                      << "";
}

void tst_TcorrectEmailFramePanel::send()
{
    QFETCH(bool, tickEmail);
    QFETCH(bool, tickPhone);
    QFETCH(QString, typedEmail);
    QFETCH(QString, typedPhone);
    QFETCH(QString, message);
    QFETCH(QString, sentEmail);
    QFETCH(QString, sentPhone);

    TRoadTestBed bed;
    // Paired start so that a successful send reaches the fake back office and shows up in
    // bed.Sent.
    QVERIFY(bed.StartPaired());
    // Empty contacts start both boxes unticked, so TickTo sets exactly the ticks the row wants.
    TcorrectEmailFramePanel* d = Open(QString(), QString());
    Type(d->eEmail, typedEmail);
    Type(d->ePhone, typedPhone);
    TickTo(bed, d->chEmail, tickEmail);
    TickTo(bed, d->chPhone, tickPhone);
    QCOMPARE(d->chEmail->IsChecked(), tickEmail);
    QCOMPARE(d->chPhone->IsChecked(), tickPhone);

    bed.Tap(d->btSend);
    // A refusal keeps the screen and leaves the untrimmed typed texts in the edits. The 100 ms
    // wait gives a stray send time to arrive before checking that none did.
    if (!message.isEmpty()) {
        QCOMPARE(bed.TopMessage(), message);
        QCOMPARE(FrameManager()->ActiveTag(), TcorrectEmailFramePanel::PanelTag);
        QCOMPARE(d->eEmail->Text(), typedEmail);
        QCOMPARE(d->ePhone->Text(), typedPhone);
        QTest::qWait(100);
        QVERIFY(bed.Sent(1).isEmpty());
        return;
    }
    // Sending is asynchronous, so the count is polled until the one record arrives.
    QTRY_COMPARE(bed.Sent(1).size(), 1);
    const QJsonObject sent = bed.Sent(1).first();
    QCOMPARE(sent.value("email").toString(), sentEmail);
    QCOMPARE(sent.value("phone").toString(), sentPhone);
    // The strokes from the opening parameter go out unchanged alongside the contacts.
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(sent)), StrokesText(Signed));
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
    QVERIFY(!HasModalFrames());
}

void tst_TcorrectEmailFramePanel::refusal_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("ОТКАЗАТЬСЯ") << false << false;
    QTest::newRow("back key") << false << true;
    QTest::newRow("ОТКАЗАТЬСЯ on the demo server") << true << false;
    QTest::newRow("back key on the demo server") << true << true;
}

void tst_TcorrectEmailFramePanel::refusal()
{
    QFETCH(bool, demo);
    QFETCH(bool, byKey);

    TRoadTestBed bed;
    // DemoServerAddr makes the bed's server count as the demo server; IsDemoServer is checked to
    // confirm each row really runs in its mode.
    QVERIFY(bed.StartPaired(QHostAddress(demo ? DemoServerAddr : QStringLiteral("127.0.0.1"))));
    QCOMPARE(IsDemoServer(), demo);
    TcorrectEmailFramePanel* d = Open(QStringLiteral("a@b.ru"), QStringLiteral("123"));
    // Typing first: the refusal works from inside an edit too.
    Type(d->eEmail, QStringLiteral("x@y.ru"));
    if (byKey) {
        // Focus goes to a button before the key, so the back key is not handled by an edit.
        d->btSend->setFocus();
        QTest::keyClick(bed.Form.get(), Qt::Key_Backspace);
    } else {
        bed.Tap(d->btCancel);
    }
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
    // On the demo server a refusal only returns home. Otherwise one record goes out with empty
    // e-mail and phone, not the prefilled or typed values, together with the strokes.
    if (demo) {
        QTest::qWait(100);
        QVERIFY(bed.Sent(1).isEmpty());
        return;
    }
    QTRY_COMPARE(bed.Sent(1).size(), 1);
    const QJsonObject sent = bed.Sent(1).first();
    QCOMPARE(sent.value("email"), QJsonValue(""));
    QCOMPARE(sent.value("phone"), QJsonValue(""));
    QCOMPARE(StrokesText(TRoadTestBed::Strokes(sent)), StrokesText(Signed));
}

void tst_TcorrectEmailFramePanel::backKeyWhileTyping_data()
{
    QTest::addColumn<bool>("demo");
    QTest::newRow("ordinary server") << false;
    QTest::newRow("demo server") << true;
}

void tst_TcorrectEmailFramePanel::backKeyWhileTyping()
{
    QFETCH(bool, demo);

    TRoadTestBed bed;
    QVERIFY(bed.StartPaired(QHostAddress(demo ? DemoServerAddr : QStringLiteral("127.0.0.1"))));
    TcorrectEmailFramePanel* d = Open(QStringLiteral("a@b.ru"), QString());
    Type(d->eEmail, QStringLiteral("x@y.rux"));
    // Backspace in the e-mail field corrects the text and nothing else.
    QTest::keyClick(d->eEmail->Editor(), Qt::Key_Backspace);
    QCOMPARE(d->eEmail->Text(), QStringLiteral("x@y.ru"));
    // The window's back action (the back key's release) is refused while the
    // field has the focus.
    QVERIFY(d->eEmail->Editor()->hasFocus());
    // BackButton returns false while the edit holds the focus, so the screen stays and nothing is
    // sent on either server.
    QVERIFY(!d->BackButton());
    QCOMPARE(FrameManager()->ActiveTag(), TcorrectEmailFramePanel::PanelTag);
    QTest::qWait(100);
    QVERIFY(bed.Sent(1).isEmpty());
}

void tst_TcorrectEmailFramePanel::strokesFromTheParameter()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    TcorrectEmailFramePanel* d = Open(QStringLiteral("a@b.ru"), QString());
    // The first visit takes the strokes from the parameter.
    QCOMPARE(StrokesText(d->SignArray()), StrokesText(Signed));
    ShowUniForm(HomeTag, -1);

    // No parameter: the strokes of the visit before.
    Open(QStringLiteral("a@b.ru"), QString(), QVariant());
    QCOMPARE(StrokesText(d->SignArray()), StrokesText(Signed));
    ShowUniForm(HomeTag, -1);

    // No signature drawn: nothing of an earlier customer goes out.
    Open(QStringLiteral("a@b.ru"), QString(), QVariant::fromValue(TArrayOfArrayOfTPointF()));
    // An empty array replaces the earlier strokes rather than being ignored like a null parameter.
    QVERIFY(d->SignArray().isEmpty());
    bed.Tap(d->btSend);
    QTRY_COMPARE(bed.Sent(1).size(), 1);
    // The send still goes out, with an empty sign array and the prefilled e-mail.
    QCOMPARE(bed.Sent(1).first().value("sign").toArray().size(), 0);
    QCOMPARE(bed.Sent(1).first().value("email").toString(), QStringLiteral("a@b.ru"));
}

void tst_TcorrectEmailFramePanel::failedSendStays()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    TcorrectEmailFramePanel* d = Open(QStringLiteral("a@b.ru"), QStringLiteral("123"));
    // The office stops accepting websockets and drops the open one. The test waits until the home
    // screen shows unpaired, which is the disconnected state the send meets.
    bed.Office.setWebSocketAccepted(false);
    bed.Office.dropWebSocket();
    QTRY_VERIFY(!bed.Home()->QRReady());
    Type(d->ePhone, QStringLiteral("456"));
    bed.Tap(d->btSend);
    // A failed send keeps the screen, the typed phone and the strokes, so the user can try again,
    // and nothing is recorded.
    QCOMPARE(bed.TopMessage(), QStringLiteral("Не удалось отправить подпись на сервер"));
    QCOMPARE(FrameManager()->ActiveTag(), TcorrectEmailFramePanel::PanelTag);
    QCOMPARE(d->ePhone->Text(), QStringLiteral("456"));
    QCOMPARE(StrokesText(d->SignArray()), StrokesText(Signed));
    QVERIFY(bed.Sent(1).isEmpty());
}

void tst_TcorrectEmailFramePanel::keyboardShift_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("keyboard");
    QTest::addColumn<float>("margin");

    // At scale 1 the e-mail field ends 158 below the window's top.
    QTest::newRow("650 high: up by 48") << QSize(480, 760) << 650 << -48.0f;
    QTest::newRow("500 high: stays") << QSize(480, 760) << 500 << 0.0f;
    QTest::newRow("602 high: just fits") << QSize(480, 760) << 602 << 0.0f;
    QTest::newRow("603 high: up by 1") << QSize(480, 760) << 603 << -1.0f;
    // Scale 2: 160 + 4 + 152 = 316.
    QTest::newRow("scale 2") << QSize(960, 1520) << 1300 << -96.0f;
}

void tst_TcorrectEmailFramePanel::keyboardShift()
{
    QFETCH(QSize, window);
    QFETCH(int, keyboard);
    QFETCH(float, margin);

    // The window size is handed to the bed so the interface scale follows it.
    TRoadTestBed bed({}, window);
    QVERIFY(bed.Start());
    TcorrectEmailFramePanel* d = Open(QStringLiteral("a@b.ru"), QString());
    const float title = d->lTop->Height();
    // The platform reports the keyboard in screen coordinates.
    const QPointF topLeft = bed.Form->mapToGlobal(QPointF(0, window.height() - keyboard));
    // The keyboard rectangle spans the window's width and its bottom rows, mapped to screen
    // coordinates.
    bed.Form->FormVirtualKeyboardShown(bed.Form.get(), true,
                                       QRectF(topLeft, QSizeF(window.width(), keyboard)));
    // The shift is carried by the title bar's top margin. The background is laid out under the
    // title, so it moves with it.
    QCOMPARE(d->lTop->Margins().Top(), margin);
    QCOMPARE(float(d->lTop->Position().y()), margin);
    // The panel follows the title bar up.
    QCOMPARE(float(d->pBackGround->Position().y()), margin + title);
    // Hiding the keyboard must put the margin back to zero and the background back under the
    // title.
    bed.Form->FormVirtualKeyboardHidden(bed.Form.get(), false);
    QCOMPARE(d->lTop->Margins().Top(), 0.0f);
    QCOMPARE(float(d->pBackGround->Position().y()), title);
}

// Creates the application object Qt Test needs for widgets and runs the slots above in order.
QTEST_MAIN(tst_TcorrectEmailFramePanel)
#include "tst_tcorrectemailframepanel.moc"
