// Pairing and the speed test against the real frame manager, message box and
// busy overlay, with stand-in screens.

#include "ActivityDialog.h"
#include "FakeBackOffice.h"
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "LinkTestBed.h"
#include "ModalFrame.h"
#include "guiUnit.h"
#include "uniFrame.h"

#include <QtTest>

#include <memory>

namespace {

// Screens that record how the link touches them.
class TStandIn : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TStandIn(QWidget* AOwner) : TuniFramePanel(AOwner) {}
    // Records before calling the base class, so the pair holds the Param the panel had when it was
    // shown.
    void OnShow(TuniFramePanel* PrevFrame) override
    {
        Shows << qMakePair(PrevFrame, Param());
        TuniFramePanel::OnShow(PrevFrame);
    }
    void ParamChanged() override
    {
        // Records Param after it changed, one entry per notification.
        ParamChanges << Param();
        TuniFramePanel::ParamChanged();
    }
    // One pair per OnShow: the previous frame passed in and the Param at that moment. The tests
    // expect nullptr when the panel on display is shown again in place.
    QList<QPair<TuniFramePanel*, QVariant>> Shows;
    QVariantList ParamChanges;
};

// A distinct class per tag lets qobject_cast tell the home panel from the settings panel.
class THome : public TStandIn
{
    Q_OBJECT
public:
    using TStandIn::TStandIn;
};

class TSettings : public TStandIn
{
    Q_OBJECT
public:
    using TStandIn::TStandIn;
};

// Gathers the text of every TText named MessageBoxTextStyle across all open modal frames; an empty
// list means no message box is open.
QStringList MessageTexts()
{
    QStringList texts;
    for (TModalFrame* frame : GetModalFrames())
        for (TText* text :
             frame->Control()->findChildren<TText*>(QStringLiteral("MessageBoxTextStyle")))
            texts << text->Text();
    return texts;
}

} // namespace

class tst_TClnDMScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void acceptedAnswerRefreshesHomeInPlace_data();
    void acceptedAnswerRefreshesHomeInPlace();
    void exceptionAnswerShowsMessageBox();
    void failedSpeedTestEndsTheWait();

private:
    std::unique_ptr<TControl> FForm;
    std::unique_ptr<TLinkTestBed> FBed;
};

void tst_TClnDMScreens::initTestCase()
{
    QVERIFY(LoadAppFonts());
    // Panels under tags 100 and 101 become THome and TSettings, as the casts in the tests require.
    ReplacePanel<THome>(100);
    ReplacePanel<TSettings>(101);
}

void tst_TClnDMScreens::init()
{
    FForm = ShowMainForm<TControl>();
    FBed = std::make_unique<TLinkTestBed>();
    // The framework itself, not the recorders.
    SetLinkGuiHooks({});
}

void tst_TClnDMScreens::cleanup()
{
    // The bed stops first, then modal frames are closed and awaited, so the next test's
    // MessageTexts starts empty.
    QVERIFY(FBed->Stop());
    FBed.reset();
    CloseModalFrames();
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
}

void tst_TClnDMScreens::acceptedAnswerRefreshesHomeInPlace_data()
{
    QTest::addColumn<int>("front"); // the screen on display when the answer comes
    QTest::newRow("settings on display") << 101;
    QTest::newRow("home on display") << 100;
}

void tst_TClnDMScreens::acceptedAnswerRefreshesHomeInPlace()
{
    QFETCH(int, front);
    TFakeBackOffice server;
    QVERIFY(server.listen());
    QVERIFY(ShowUniForm(front, -1));
    auto* shown = qobject_cast<TStandIn*>(ActivePanel());
    QVERIFY(shown);
    // Clears the record of the show that ShowUniForm itself caused, leaving only what the answer
    // does.
    shown->Shows.clear();

    FBed->Form->TrySendAndConnec(QStringLiteral("127.0.0.1"), server.portText(), QString(), false);
    // Looked up on every poll, since the home panel may not exist until the answer arrives.
    auto home = [] { return qobject_cast<THome*>(GetFramePanel(100, false)); };
    QTRY_VERIFY(home() && home()->Param() == QVariant(true));
    // Lets remaining queued work finish so the checks see the final state.
    QVERIFY(FBed->Settle());

    // Param True and no switch. The home screen on display is shown again in
    // place (OnShow(nullptr)); behind another screen it only takes the
    // parameter and is not told it is shown.
    QCOMPARE(ActivePanel(), shown);
    if (front == 100) {
        QCOMPARE(home()->Shows.size(), 1);
        QCOMPARE(home()->Shows[0].first, nullptr);
        QCOMPARE(home()->Shows[0].second, QVariant(true));
        QVERIFY(home()->ParamChanges.isEmpty());
    } else {
        QVERIFY(home()->Shows.isEmpty());
        QCOMPARE(home()->ParamChanges, QVariantList{QVariant(true)});
        // Behind another screen the home panel only takes the parameter; it is not brought
        // forward.
        QVERIFY(home()->isHidden());
        QVERIFY(shown->Shows.isEmpty());
    }
    // An accepted answer opens no message box.
    QVERIFY(MessageTexts().isEmpty());
}

void tst_TClnDMScreens::exceptionAnswerShowsMessageBox()
{
    TFakeBackOffice server;
    QVERIFY(server.listen());
    // The sign call answers with an exception, which the link turns into a message box and a
    // switch to home.
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::exception(QStringLiteral("нет")));
    FBed->Form->TrySendAndConnec(QStringLiteral("127.0.0.1"), server.portText(), QString(), true);
    QTRY_VERIFY(!MessageTexts().isEmpty());
    QVERIFY(FBed->Settle());
    QCOMPARE(MessageTexts(),
             QStringList{QStringLiteral("Произошла критическая ошибка при подключении к химчистке. "
                                        "Попробуйте перезапустить приложение")});
    // needRefreshGUI showed the home screen.
    QCOMPARE(FrameManager()->ActiveTag(), 100);
}

void tst_TClnDMScreens::failedSpeedTestEndsTheWait()
{
    FBed->Dm->RtcHttpClient->ServerAddr = QStringLiteral("127.0.0.1");
    // Nothing listens on this port, so the speed test's upload fails on connect.
    FBed->Dm->RtcHttpClient->ServerPort = TLinkTestBed::ClosedPort();
    // fileSize is in megabytes, so the test uploads 1048576 bytes.
    FBed->Form->fileSize = 1;
    // Opens the busy overlay under key 101, the key a failed speed test stops.
    StartSystemWaitEx(QStringLiteral("Отправка файла"), 101);
    QVERIFY(TActivityDialog::IsShown());

    FBed->Dm->SendTest();
    // The failure must close the overlay before it shows the message.
    QTRY_VERIFY(!TActivityDialog::IsShown());
    QTRY_COMPARE(MessageTexts(),
                 QStringList{QStringLiteral("Не удалось проверить скорость соединения")});
}

QTEST_MAIN(tst_TClnDMScreens)
#include "tst_tclndmscreens.moc"
