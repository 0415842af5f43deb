// Frames shown while a screen's handler runs belong to that screen and close
// at once when it is taken away; other frames stay.

#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "ModalFrame.h"

#include <QtTest>

#include <memory>

namespace {

// The open message box with this text, or null.
TShowMessageSimple* Box(const QString& text)
{
    for (TModalFrame* f : GetModalFrames())
        if (auto* box = qobject_cast<TShowMessageSimple*>(f); box && box->Msg() == text)
            return box;
    return nullptr;
}

} // namespace

class tst_TModalOriginScope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }
    void init() { FForm = ShowMainForm(); }
    void cleanup()
    {
        CloseModalFrames();
        QTRY_VERIFY(!HasModalFrames());
        FreeMainForm(FForm);
    }

    void framesCloseWithTheirOrigin();
    void closesAtOnceWithOneCallback();
    void scopesNest();

private:
    std::unique_ptr<TForm> FForm;
};

void tst_TModalOriginScope::framesCloseWithTheirOrigin()
{
    QObject screenA, screenB;
    {
        const TModalOriginScope scope(&screenA);
        ShowMessage(QStringLiteral("A1"));
        ShowMessage(QStringLiteral("A2"));
    }
    {
        const TModalOriginScope scope(&screenB);
        ShowMessage(QStringLiteral("B"));
    }
    ShowMessage(QStringLiteral("none"));
    QCOMPARE(Box(QStringLiteral("A1"))->Origin(), &screenA);
    QCOMPARE(Box(QStringLiteral("B"))->Origin(), &screenB);
    QCOMPARE(Box(QStringLiteral("none"))->Origin(), nullptr);

    QList<bool> messages;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TModalMessage>(
        [&](QObject*, const TModalMessage& m) { messages << m.Value; });
    CloseModalFramesOf(&screenA);
    QCOMPARE(GetModalFrames().size(), 2);
    QVERIFY(!Box(QStringLiteral("A1")) && !Box(QStringLiteral("A2")));
    QVERIFY(Box(QStringLiteral("B")) && Box(QStringLiteral("none")));
    // The rest stay open: no "last overlay gone".
    QVERIFY(messages.isEmpty());
    CloseModalFramesOf(nullptr);
    QCOMPARE(GetModalFrames().size(), 2);
    CloseModalFramesOf(&screenB);
    QCOMPARE(GetModalFrames().size(), 1);
    QCOMPARE(Box(QStringLiteral("none"))->Control()->parentWidget(), FForm.get());
    TMessageManager::DefaultManager().Unsubscribe(id);
}

// Closed by the screen's leaving, not a tick later; an answer given just
// before does not call the callback a second time.
void tst_TModalOriginScope::closesAtOnceWithOneCallback()
{
    QObject screen;
    int closed = 0;
    {
        const TModalOriginScope scope(&screen);
        ShowMessage(QStringLiteral("text"), [&](TModalFrame*) { ++closed; });
    }
    QPointer<TShowMessageSimple> box = Box(QStringLiteral("text"));
    QVERIFY(box);
    QPointer<TControl> control = box->Control();
    QVERIFY(control->isVisible());
    box->SetModalResult(mrOk); // answered, its tick not yet run
    CloseModalFramesOf(&screen);
    QCOMPARE(closed, 1);
    QVERIFY(!HasModalFrames());
    QVERIFY(!control || !control->isVisible());
    QTest::qWait(20);
    QCOMPARE(closed, 1);
    QVERIFY(!box);
    // The same text may be shown again at once.
    ShowMessage(QStringLiteral("text"));
    QVERIFY(Box(QStringLiteral("text")));
}

void tst_TModalOriginScope::scopesNest()
{
    QObject outer, inner;
    {
        const TModalOriginScope a(&outer);
        {
            const TModalOriginScope b(&inner);
            ShowMessage(QStringLiteral("inner"));
        }
        ShowMessage(QStringLiteral("outer"));
    }
    ShowMessage(QStringLiteral("after"));
    QCOMPARE(Box(QStringLiteral("inner"))->Origin(), &inner);
    QCOMPARE(Box(QStringLiteral("outer"))->Origin(), &outer);
    QCOMPARE(Box(QStringLiteral("after"))->Origin(), nullptr);
    // A screen destroyed leaves its frames without an origin.
    {
        auto gone = std::make_unique<QObject>();
        const TModalOriginScope scope(gone.get());
        ShowMessage(QStringLiteral("orphan"));
        gone.reset();
        ShowMessage(QStringLiteral("orphan 2"));
    }
    QCOMPARE(Box(QStringLiteral("orphan"))->Origin(), nullptr);
    QCOMPARE(Box(QStringLiteral("orphan 2"))->Origin(), nullptr);
}

QTEST_MAIN(tst_TModalOriginScope)
#include "tst_tmodaloriginscope.moc"
