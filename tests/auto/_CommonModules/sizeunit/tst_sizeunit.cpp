/*
 * Unit tests for the scaling helpers. They cover truncating per-value scaling under the global
 * ScaleFactor and ScaleControl over one control or a whole tree. They also cover one-time scaling
 * of style book resources, which are marked by Tag -1 and followed by the StyleScaledHooks, plus
 * InitStyles, SetDesignSize, ForEachControl order and text measurement. init and cleanup reset
 * ScaleFactor, the main form, the hooks and the style books, so each test starts from unscaled
 * styles with Tag 0.
 */
#include "FmxStdCtrls.h"
#include "FmxStyles.h"
#include "sizeUnit.h"

#include <QtTest>

namespace {
// Each hook appends one line here, so a test can check which hooks ran, in what order and for
// which resource.
QStringList gHookCalls;
// Records the object's name as well, or an empty one for a null object, so a test can check which
// object the hook got.
void Hook1(const QString& name, TFmxObject* obj)
{
    gHookCalls << QStringLiteral("1:%1:%2").arg(name, obj ? obj->objectName() : QString());
}
void Hook3(const QString& name, TFmxObject*)
{
    gHookCalls << QStringLiteral("3:%1").arg(name);
}
} // namespace

class tst_SizeUnit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }
    void init()
    {
        ScaleFactor = 1.0f;
        // Reloading the style books gives back the designed sizes and Tag 0 to resources an
        // earlier test scaled.
        ReloadStyleBooks();
        gHookCalls.clear();
    }
    void cleanup()
    {
        ScaleFactor = 1.0f;
        SetMainForm(nullptr);
        // Every slot is cleared, not only the ones a test set, so no hook runs in a later test.
        for (auto& h : StyleScaledHooks)
            h = nullptr;
        ReloadStyleBooks();
    }

    // The rows pin truncation toward zero: 22 * 2.25 = 49.5 gives 49 and -3 * 0.75 = -2.25 gives
    // -2. A value of 1 is never scaled, even at 2.25. A nonzero value whose product truncates to 0
    // keeps its own truncated value: 1.2 * 0.75 = 0.9 gives 1 and 2 * 0.4 = 0.8 gives 2, while 0.5
    // gives 0 since 0.5 truncated is 0 too.
    void scaleValue_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("expected");
        QTest::newRow("2.25: 16") << 2.25f << 16.0f << 36.0f;
        QTest::newRow("2.25: 8") << 2.25f << 8.0f << 18.0f;
        QTest::newRow("2.25: 22 truncated") << 2.25f << 22.0f << 49.0f;
        QTest::newRow("2.25: 0") << 2.25f << 0.0f << 0.0f;
        QTest::newRow("2.25: 1") << 2.25f << 1.0f << 1.0f;
        QTest::newRow("2.25: 0.5") << 2.25f << 0.5f << 1.0f;
        QTest::newRow("2.25: -0.5") << 2.25f << -0.5f << -1.0f;
        QTest::newRow("0.75: 1.2 falls back") << 0.75f << 1.2f << 1.0f;
        QTest::newRow("0.75: 0.5") << 0.75f << 0.5f << 0.0f;
        QTest::newRow("0.75: -3") << 0.75f << -3.0f << -2.0f;
        QTest::newRow("0.75: 1 stays") << 0.75f << 1.0f << 1.0f;
        QTest::newRow("0.4: margin 2 stays") << 0.4f << 2.0f << 2.0f;
        QTest::newRow("0.4: 10") << 0.4f << 10.0f << 4.0f;
        QTest::newRow("1.0: 2.7 loses its fraction") << 1.0f << 2.7f << 2.0f;
    }
    void scaleValue()
    {
        QFETCH(float, factor);
        QFETCH(float, value);
        QFETCH(float, expected);
        ScaleFactor = factor;
        QCOMPARE(ScaleValue(value), expected);
    }

    // The int overload has no such fallback: 2 * 0.4 = 0.8 collapses to 0, and 2 * 0.75 = 1.5
    // gives 1.
    void scaleFixedSize_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("0.75: 2") << 0.75f << 2 << 1;
        QTest::newRow("0.75: 1 stays") << 0.75f << 1 << 1;
        QTest::newRow("0.75: 0 stays") << 0.75f << 0 << 0;
        QTest::newRow("0.4: 2 collapses") << 0.4f << 2 << 0;
        QTest::newRow("2.25: 3") << 2.25f << 3 << 6;
    }
    void scaleFixedSize()
    {
        QFETCH(float, factor);
        QFETCH(int, value);
        QFETCH(int, expected);
        ScaleFactor = factor;
        QCOMPARE(ScaleValue(value), expected);
    }

    void scaleControlProperties()
    {
        ScaleFactor = 2.25f;
        TRectangle r;
        r.SetBounds(10, 12, 100, 22);
        r.Margins().Set(8, 16, 1, 0);
        r.Padding().Set(2, 2, 2, 0.5f);
        r.SetFixedSize(QSize(2, 1));
        r.SetXRadius(4);
        r.SetYRadius(8);
        r.SetStrokeThickness(2);
        r.SetOpacity(0.5f);
        // With false only r is scaled, and each result is truncated: 100 x 22 becomes 225 x 49
        // (49.5), and padding 0.5 becomes 1 (1.125). Fixed size 2 x 1 becomes 4 x 1, and margin
        // and padding values of 1 and 0 stay.
        ScaleControl(&r, false);
        QCOMPARE(r.Size(), QSizeF(225, 49));
        QCOMPARE(r.Margins(), TBounds(18, 36, 1, 0));
        QCOMPARE(r.Padding(), TBounds(4, 4, 4, 1));
        QCOMPARE(r.FixedSize(), QSize(4, 1));
        QCOMPARE(r.XRadius(), 9.0f);
        QCOMPARE(r.YRadius(), 18.0f);
        // Position, stroke and opacity stay as designed.
        QCOMPARE(r.Position(), QPointF(10, 12));
        QCOMPARE(r.Stroke().Thickness, 2.0f);
        QCOMPARE(r.Opacity(), 0.5f);
        // A second pass multiplies again.
        ScaleControl(&r, false);
        // 225 * 2.25 = 506.25 and 49 * 2.25 = 110.25 truncate to 506 x 110: ScaleControl keeps no
        // record of an earlier pass.
        QCOMPARE(r.Size(), QSizeF(506, 110));
    }

    void fixedSizeWithoutFallback()
    {
        ScaleFactor = 0.4f;
        TLayout l;
        l.SetFixedSize(QSize(2, 2));
        l.Margins().Set(2, 2, 2, 2);
        // The fixed size 2 x 2 gives 0.8 and collapses to 0, while the float margins of 2 fall
        // back to 2.
        ScaleControl(&l, false);
        QCOMPARE(l.FixedSize(), QSize(0, 0));
        QCOMPARE(l.Margins(), TBounds(2, 2, 2, 2));
    }

    // Text controls get their font scaled and one OnExit call per pass.
    void textControlsAndOnExit()
    {
        ScaleFactor = 2.0f;
        TFrame frame;
        auto label = new TLabel(&frame);
        label->SetFontSize(20);
        auto edit = new TEdit(&frame);
        TTextSettings ts = edit->GetTextSettings();
        ts.Font.Size = 22;
        edit->SetTextSettings(ts);
        auto rect = new TRectangle(&frame);
        int labelExits = 0, editExits = 0, rectExits = 0;
        label->OnExit = [&](TObject* s) {
            QCOMPARE(s, label);
            ++labelExits;
        };
        edit->OnExit = [&](TObject*) { ++editExits; };
        rect->OnExit = [&](TObject*) { ++rectExits; };
        // With true the pass reaches the frame's children: font sizes double (20 to 40, 22 to 44),
        // and only the text controls get OnExit, once per pass.
        ScaleControl(&frame, true);
        QCOMPARE(label->GetTextSettings().Font.Size, 40.0f);
        QCOMPARE(edit->GetTextSettings().Font.Size, 44.0f);
        QCOMPARE(labelExits, 1);
        QCOMPARE(editExits, 1);
        QCOMPARE(rectExits, 0);
        ScaleControl(&frame, true);
        QCOMPARE(labelExits, 2);
    }

    // Non-control objects are left alone, but controls below them are reached.
    void recursionThroughNonControls()
    {
        ScaleFactor = 2.0f;
        TFrame frame;
        auto box = new TVertScrollBox(&frame);
        auto inBox = new TRectangle(box->Content());
        inBox->SetSize(10, 10);
        auto anim = new TFloatAnimation(inBox);
        anim->StartValue = 3;
        anim->StopValue = 5;
        // With false the pass stops at the frame, so the rectangle keeps 10 x 10. With true it is
        // reached through the scroll box content.
        ScaleControl(&frame, false);
        QCOMPARE(inBox->Size(), QSizeF(10, 10));
        ScaleControl(&frame, true);
        QCOMPARE(inBox->Size(), QSizeF(20, 20));
        // The animation is not a control, so its values stay as they were even though its parent
        // rectangle was scaled.
        QCOMPARE(anim->StartValue, 3.0f);
        QCOMPARE(anim->StopValue, 5.0f);
    }

    void styleResourceScaledOnce()
    {
        ScaleFactor = 2.25f;
        StyleScaledHooks[0] = Hook1;
        StyleScaledHooks[2] = Hook3;
        TControl* bar = FindGlobalStyleResource("ProgressBar");
        auto shape = qobject_cast<TRectangle*>(bar);
        auto msg = qobject_cast<TText*>(FindFmxChild(bar, "Msg"));
        // The first call scales the resource and its parts and sets Tag -1. It then calls the set
        // hooks in slot order, 0 then 2, skipping the empty slot.
        ScaleStyleResource("ProgressBar");
        QCOMPARE(bar->Tag(), -1);
        QCOMPARE(bar->Size(), QSizeF(792, 180));
        QCOMPARE(bar->Margins().Left(), 108.0f);
        QCOMPARE(shape->XRadius(), 9.0f);
        QCOMPARE(shape->Stroke().Thickness, 1.0f); // 1 is never scaled
        QCOMPARE(msg->GetTextSettings().Font.Size, 49.0f);
        QCOMPARE(gHookCalls, QStringList({"1:ProgressBar:ProgressBar", "3:ProgressBar"}));
        // With Tag -1 a second call changes no size and calls no hook.
        ScaleStyleResource("ProgressBar");
        QCOMPARE(bar->Size(), QSizeF(792, 180));
        QCOMPARE(gHookCalls.size(), 2);
        // Nothing happens for an empty or unknown name.
        ScaleStyleResource("");
        ScaleStyleResource("NoSuchStyle");
        QCOMPARE(gHookCalls.size(), 2);
    }

    void styleObjectsScaleStrokesFontsAndNestedStyles()
    {
        ScaleFactor = 3.0f;
        ScaleStyleResource("OptionsFramebtComboSize");
        // Its background panel looks up "_BkDynamicWhite", which is scaled with it.
        QCOMPARE(FindGlobalStyleResource("_BkDynamicWhite")->Tag(), -1);
        QCOMPARE(FindGlobalStyleResource("_BkDynamicWhite")->Size(), QSizeF(216, 216));
        auto line = qobject_cast<TLine*>(
            FindFmxChild(FindGlobalStyleResource("OptionsFramebtComboSize"), "Separator"));
        QCOMPARE(line->Stroke().Thickness, 1.0f);
        ScaleStyleResource("eSimpleInputValue");
        auto font = qobject_cast<TFontObject*>(
            FindFmxChild(FindGlobalStyleResource("eSimpleInputValue"), "font"));
        QCOMPARE(font->Font.Size, 66.0f);
        auto thick = qobject_cast<TRectangle*>(FindGlobalStyleResource("ProgressBar"));
        // ProgressBar is unscaled again here because init reloaded the books; unlike a stroke of
        // 1, a stroke of 2 is scaled (to 6).
        thick->SetStrokeThickness(2);
        ScaleStyleResource("ProgressBar");
        QCOMPARE(thick->Stroke().Thickness, 6.0f);
    }

    void markedStyleNeverScaled()
    {
        ScaleFactor = 2.0f;
        StyleScaledHooks[0] = Hook1;
        TControl* res = FindGlobalStyleResource("lLabel4");
        // A nonzero Tag other than -1 also makes ScaleStyleResource skip the resource: size and
        // Tag stay, and no hook runs.
        res->SetTag(7);
        ScaleStyleResource("lLabel4");
        QCOMPARE(res->Size(), QSizeF(446, 227));
        QCOMPARE(res->Tag(), 7);
        QVERIFY(gHookCalls.isEmpty());
    }

    // Style objects never call OnExit.
    void styleObjectHasNoExitCall()
    {
        ScaleFactor = 2.0f;
        TLabel label;
        int exits = 0;
        label.OnExit = [&](TObject*) { ++exits; };
        label.SetFontSize(10);
        ScaleStyleObject(&label);
        QCOMPARE(label.GetTextSettings().Font.Size, 20.0f);
        QCOMPARE(exits, 0);
    }

    void initStylesScalesWhatControlsUse()
    {
        ScaleFactor = 2.0f;
        TFrame frame;
        auto top = new TLabel(&frame);
        top->SetStyleLookup("lTopLabel");
        auto panel = new TLayout(&frame);
        auto button = new TButton(panel);
        button->SetStyleLookup("btSimple");
        auto plain = new TButton(panel); // default style: not the book's concern
        Q_UNUSED(plain);
        auto box = new TVertScrollBox(&frame);
        auto inBox = new TLabel(box->Content());
        inBox->SetStyleLookup("lLabel1");
        // InitStyles walks the frame, scroll box content included, and scales each resource a
        // control names in StyleLookup, marking it Tag -1. A resource no control names keeps Tag
        // 0.
        InitStyles(&frame);
        QCOMPARE(FindGlobalStyleResource("lTopLabel")->Tag(), -1);
        QCOMPARE(FindGlobalStyleResource("btSimple")->Tag(), -1);
        QCOMPARE(FindGlobalStyleResource("lLabel1")->Tag(), -1);
        QCOMPARE(FindGlobalStyleResource("lLabel3_green")->Tag(), 0);
        // The controls clone the scaled objects when they first show.
        QCOMPARE(button->FindStyleResource<TText>("text")->GetTextSettings().Font.Size, 40.0f);
    }

    void forEachControlOrder()
    {
        TLayout a;
        auto b = new TLayout(&a);
        b->setObjectName("B");
        auto d = new TLayout(b);
        d->setObjectName("D");
        auto e = new TLayout(b);
        e->setObjectName("E");
        auto c = new TLayout(&a);
        c->setObjectName("C");
        QStringList order;
        // The root is not visited. Its children come in reverse order, each after its own
        // children: C, then B's children E and D, then B.
        ForEachControl(&a, [&](TControl* x) { order << x->objectName(); });
        QCOMPARE(order, QStringList({"C", "E", "D", "B"}));
    }

    void setDesignSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<float>("expected");
        // Each row fits the shorter window side divided by the design width 480: 1080 / 480 =
        // 2.25, 360 / 480 = 0.75, and 600 / 480 = 1.25 for the landscape window.
        QTest::newRow("480 wide") << QSize(480, 760) << 1.0f;
        QTest::newRow("full-screen portrait") << QSize(1080, 1920) << 2.25f;
        QTest::newRow("360 wide") << QSize(360, 640) << 0.75f;
        QTest::newRow("landscape uses the height") << QSize(1000, 600) << 1.25f;
    }
    void setDesignSize()
    {
        QFETCH(QSize, window);
        QFETCH(float, expected);
        TForm form;
        form.resize(window);
        SetMainForm(&form);
        SetDesignSize(TSizeF(480, 760));
        QCOMPARE(ScaleFactor, expected);
        // Fixed once: resizing the window later changes nothing by itself.
        form.resize(window * 2);
        QCOMPARE(ScaleFactor, expected);
    }

    void setDesignSizeWithoutMainForm()
    {
        SetMainForm(nullptr);
        // Without a main form the factor stays 1, yet ScaleControl still truncates: 100.6 x 3.2
        // becomes 100 x 3.
        SetDesignSize(TSizeF(480, 760));
        QCOMPARE(ScaleFactor, 1.0f);
        TRectangle r;
        r.SetSize(100.6f, 3.2f);
        ScaleControl(&r, false);
        QCOMPARE(r.Size(), QSizeF(100, 3));
    }

    void screenRectToForm()
    {
        TForm form;
        form.setGeometry(100, 50, 480, 760);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint origin = form.mapToGlobal(QPoint(0, 0));
        // The rectangle is given in screen coordinates, so subtracting the form's screen origin
        // must give back (10, 400).
        const TRectF r =
            ScreenRectToForm(TRectF(origin + QPointF(10, 400), QSizeF(480, 300)), &form);
        QCOMPARE(r, TRectF(10, 400, 480, 300));
    }

    void textMeasurement()
    {
        TFont f;
        f.Family = "Roboto";
        f.Size = 20;
        QCOMPARE(TextWidth(f, ""), 0.0f);
        QCOMPARE(TextHeight(f, "", 100), 0.0f);
        QVERIFY(TextWidth(f, "WWWW") > TextWidth(f, "iiii"));
        // At wrap width 100 the nine words must break into at least three lines of one-word
        // height. At 10000 they fit on one line.
        const float one = TextHeight(f, "word", 100);
        const float many = TextHeight(f, "word word word word word word word word word", 100);
        QVERIFY(one > 0);
        QVERIFY(many >= 3 * one);
        QCOMPARE(TextHeight(f, "word word word word word word word word word", 10000), one);
    }
};

QTEST_MAIN(tst_SizeUnit)
#include "tst_sizeunit.moc"
