/*
 * Exercises layout, input, painting and property handling of the Fmx-style control library through
 * QtTest. Most tests build a parent TLayout or TForm on the stack, hang heap-allocated children on
 * it, and read back BoundsRect, geometry or a grabbed image after each change. No explicit
 * relayout call is needed except where a test calls Realign itself, because alignment is expected
 * to follow each setter at once. Data-driven tests pair a *_data method that fills QTest columns
 * with a test method that fetches them by the same names. Property and clone tests call
 * RegisterStdControls before creating objects by class name.
 */
#include "FmxStdCtrls.h"
#include "FmxStyles.h"

#include <QLineEdit>
#include <QtTest>

#include <memory>

// Registers TAlignLayout with QMetaType so it can serve as a QTest column type, be fetched with
// QFETCH and be wrapped by QVariant::fromValue in the property tests.
Q_DECLARE_METATYPE(TAlignLayout)

namespace {
// Creates a named TRectangle owned by parent, so the parent's destruction deletes it. The size is
// set before the alignment, so an aligned child keeps the dimension the layout does not stretch,
// such as the height of a Top child.
TRectangle* Child(TControl* parent, TAlignLayout align, QSizeF size, const char* name = "")
{
    auto c = new TRectangle(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->SetSize(size);
    c->SetAlign(align);
    return c;
}
} // namespace

// Every test owns its parent on the stack; children created with that parent are deleted with it
// unless a test deletes them first.
class tst_TControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failing QVERIFY here stops the whole run, so no text-measuring test runs without the app
    // fonts.
    void initTestCase() { QVERIFY(LoadAppFonts()); }

    // One child, each alignment, with the parent's padding and the child's margins.
    void singleAlignment_data()
    {
        // The column names must match the QFETCH names in singleAlignment.
        QTest::addColumn<TAlignLayout>("align");
        QTest::addColumn<QRectF>("expected");
        // Parent 200 x 100, padding 5; child 40 x 20 at (10, 10), margins 1, 2, 3, 4.
        QTest::newRow("None") << TAlignLayout::None << QRectF(10, 10, 40, 20);
        // Margins().Set takes left, top, right, bottom: x = 5 + 1 = 6, y = 5 + 2 = 7, width = 200
        // - 5 - 5 - 1 - 3 = 186, and the height stays 20.
        QTest::newRow("Top") << TAlignLayout::Top << QRectF(6, 7, 186, 20);
        QTest::newRow("MostTop") << TAlignLayout::MostTop << QRectF(6, 7, 186, 20);
        // y = 100 - 5 (padding) - 4 (bottom margin) - 20 = 71.
        QTest::newRow("Bottom") << TAlignLayout::Bottom << QRectF(6, 71, 186, 20);
        QTest::newRow("MostBottom") << TAlignLayout::MostBottom << QRectF(6, 71, 186, 20);
        // Height = 100 - 5 - 5 - 2 - 4 = 84, and the width stays 40.
        QTest::newRow("Left") << TAlignLayout::Left << QRectF(6, 7, 40, 84);
        QTest::newRow("MostLeft") << TAlignLayout::MostLeft << QRectF(6, 7, 40, 84);
        // x = 200 - 5 (padding) - 3 (right margin) - 40 = 152.
        QTest::newRow("Right") << TAlignLayout::Right << QRectF(152, 7, 40, 84);
        QTest::newRow("MostRight") << TAlignLayout::MostRight << QRectF(152, 7, 40, 84);
        QTest::newRow("Client") << TAlignLayout::Client << QRectF(6, 7, 186, 84);
        QTest::newRow("Contents") << TAlignLayout::Contents << QRectF(6, 7, 186, 84);
        // Centred inside the margin box 6..192 by 7..91: x = (6 + 192) / 2 - 20 = 79, y = (7 + 91)
        // / 2 - 10 = 39.
        QTest::newRow("Center") << TAlignLayout::Center << QRectF(79, 39, 40, 20);
        // VertCenter stretches the width like Top but centres the 20-pixel height at y = 39.
        QTest::newRow("VertCenter") << TAlignLayout::VertCenter << QRectF(6, 39, 186, 20);
        QTest::newRow("HorzCenter") << TAlignLayout::HorzCenter << QRectF(79, 7, 40, 84);
    }
    void singleAlignment()
    {
        QFETCH(TAlignLayout, align);
        QFETCH(QRectF, expected);
        TLayout parent;
        parent.SetSize(200, 100);
        parent.Padding().Set(5, 5, 5, 5);
        // The bounds are set before the alignment, so the None row keeps them unchanged.
        auto c = new TRectangle(&parent);
        c->SetBounds(10, 10, 40, 20);
        c->Margins().Set(1, 2, 3, 4);
        c->SetAlign(align);
        QCOMPARE(c->BoundsRect(), expected);
        // geometry() is the integer widget rectangle; every expected value is whole, so toRect
        // loses nothing.
        QCOMPARE(c->geometry(), expected.toRect());
    }

    // Most* first, then Top, Bottom, Left, Right in child order, then Client;
    // Contents ignores its siblings.
    void alignmentOrder()
    {
        // No padding here; the children are created in a shuffled order to show that the alignment
        // kind, not creation order, decides who is placed first.
        TLayout parent;
        parent.SetSize(200, 100);
        auto left = Child(&parent, TAlignLayout::Left, {30, 1});
        auto top = Child(&parent, TAlignLayout::Top, {1, 10});
        auto client = Child(&parent, TAlignLayout::Client, {1, 1});
        auto mostTop = Child(&parent, TAlignLayout::MostTop, {1, 5});
        auto bottom = Child(&parent, TAlignLayout::Bottom, {1, 15});
        auto contents = Child(&parent, TAlignLayout::Contents, {1, 1});
        auto right1 = Child(&parent, TAlignLayout::Right, {20, 1});
        auto right2 = Child(&parent, TAlignLayout::Right, {10, 1});
        auto mostLeft = Child(&parent, TAlignLayout::MostLeft, {7, 1});
        // MostTop takes the full width before MostLeft, so MostLeft starts below it at y = 5 with
        // height 100 - 5 = 95.
        QCOMPARE(mostTop->BoundsRect(), QRectF(0, 0, 200, 5));
        QCOMPARE(mostLeft->BoundsRect(), QRectF(0, 5, 7, 95));
        // Top and Bottom fill what is left after MostLeft, from x = 7 with width 200 - 7 = 193.
        QCOMPARE(top->BoundsRect(), QRectF(7, 5, 193, 10));
        QCOMPARE(bottom->BoundsRect(), QRectF(7, 85, 193, 15));
        // Left fits between Top and Bottom: y = 5 + 10 = 15, height = 85 - 15 = 70.
        QCOMPARE(left->BoundsRect(), QRectF(7, 15, 30, 70));
        // Rights stack inward in child order: right1 at 200 - 20 = 180, then right2 at 180 - 10 =
        // 170.
        QCOMPARE(right1->BoundsRect(), QRectF(180, 15, 20, 70));
        QCOMPARE(right2->BoundsRect(), QRectF(170, 15, 10, 70));
        // Client takes the remainder, x from 37 to 170, so the width is 133.
        QCOMPARE(client->BoundsRect(), QRectF(37, 15, 133, 70));
        // Contents ignores all siblings and covers the whole parent.
        QCOMPARE(contents->BoundsRect(), QRectF(0, 0, 200, 100));

        // A hidden control takes no room; shown again, it does.
        top->SetVisible(false);
        // With Top hidden, Left starts right under MostTop at y = 5 and runs to Bottom at 85,
        // giving height 80.
        QCOMPARE(left->BoundsRect(), QRectF(7, 5, 30, 80));
        top->SetVisible(true);
        QCOMPARE(left->BoundsRect(), QRectF(7, 15, 30, 70));
        // Size and margin changes re-arrange at once.
        top->SetHeight(20);
        // Client's top moves to 5 (MostTop) + 20 (new Top height) = 25.
        QCOMPARE(client->BoundsRect().top(), 25.0);
        top->Margins().SetBottom(5);
        // Top's bottom margin pushes Client down by 5 more, to 30.
        QCOMPARE(client->BoundsRect().top(), 30.0);
        // So does the parent's size, from the program or the window system.
        parent.SetWidth(300);
        // At width 300 the Rights sit at 280 and 270, so Client spans 37..270 (233 wide) and
        // 30..85 (55 high).
        QCOMPARE(client->BoundsRect(), QRectF(37, 30, 233, 55));
        parent.show();
        // Showing the layout as a top-level window lets the following resize() go through the
        // window system rather than SetSize.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        parent.resize(300, 200);
        // Bottom moves to 200 - 15 = 185 and spans 300 - 7 = 293.
        QCOMPARE(bottom->BoundsRect(), QRectF(7, 185, 293, 15));
        // Moving a control in the paint order changes the order of its kind.
        right2->SendToBack();
        // After SendToBack right2 comes first among the Rights, so it now takes the outermost slot
        // at 300 - 10 = 290.
        QCOMPARE(right2->BoundsRect().left(), 290.0);
    }

    void controlsLeaveRoomWhenRemoved()
    {
        TLayout parent;
        parent.SetSize(100, 100);
        auto top = Child(&parent, TAlignLayout::Top, {1, 30});
        auto client = Child(&parent, TAlignLayout::Client, {1, 1});
        QCOMPARE(client->BoundsRect().top(), 30.0);
        // Deleting a child removes it from the layout at once, with no Realign call.
        delete top;
        QCOMPARE(client->BoundsRect(), QRectF(0, 0, 100, 100));
    }

    void clickNeedsPressAndReleaseInside()
    {
        TForm form;
        form.resize(200, 200);
        auto r = Child(&form, TAlignLayout::None, {100, 100});
        int clicks = 0;
        // The handler checks that the sender passed to OnClick is the clicked rectangle itself.
        r->OnClick = [&](TObject* s) {
            QCOMPARE(s, r);
            ++clicks;
        };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // mouseClick sends a press and a release at the same point, which counts as one click.
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicks, 1);
        QTest::mousePress(r, Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(r->IsPressed());
        // Releasing at (150, 150), outside the 100 by 100 rectangle, ends the press without firing
        // OnClick.
        QTest::mouseRelease(r, Qt::LeftButton, {}, QPoint(150, 150));
        QCOMPARE(clicks, 1);
        QVERIFY(!r->IsPressed());
        // A disabled control receives the click but must not count it.
        r->SetEnabled(false);
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicks, 1);
    }

    // A control that does not take presses lets them through to what is below.
    void hitTestOffPassesPressesOn()
    {
        TForm form;
        form.resize(200, 200);
        auto below = Child(&form, TAlignLayout::Client, {1, 1});
        // Both children fill the form; cover is created later, so it lies above below and receives
        // presses first.
        auto cover = Child(&form, TAlignLayout::Client, {1, 1});
        // coverChild keeps Child's default position, the top-left corner of cover, so (10, 10)
        // falls inside its 20 by 20 bounds.
        auto coverChild = Child(cover, TAlignLayout::None, {20, 20});
        int belowClicks = 0, coverClicks = 0, childClicks = 0;
        below->OnClick = [&](TObject*) { ++belowClicks; };
        cover->OnClick = [&](TObject*) { ++coverClicks; };
        coverChild->OnClick = [&](TObject*) { ++childClicks; };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Clicks go to the window rather than to a widget, so the library's own hit testing
        // chooses the receiver.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(coverClicks, 1);
        cover->SetHitTest(false);
        // A container without hit testing still lets its children take presses.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(childClicks, 1);
        coverChild->SetHitTest(false);
        // The child is both made non-hit-testable and deleted so that nothing of cover can take
        // the next press.
        delete coverChild;
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(belowClicks, 1);
        // cover still counts 1, so the third click went past it to below.
        QCOMPARE(coverClicks, 1);
    }

    void canFocusHandlerDecides_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("allowed") << true;
        QTest::newRow("refused") << false;
    }
    void canFocusHandlerDecides()
    {
        QFETCH(bool, allow);
        TForm form;
        form.resize(200, 200);
        auto b = new TButton(&form);
        b->SetBounds(0, 0, 100, 50);
        int asked = 0;
        // can is an out parameter; the handler overwrites whatever default the button passes in.
        b->OnCanFocus = [&](TObject*, bool& can) {
            ++asked;
            can = allow;
        };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Focus is cleared first so that hasFocus afterwards can only come from the click.
        b->clearFocus();
        QVERIFY(!b->hasFocus());
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
        // Exactly one query per click shows the handler is asked once and its answer is used as
        // is.
        QCOMPARE(asked, 1);
        QCOMPARE(b->hasFocus(), allow);
    }

    void autoSizedLabelPushesSiblings()
    {
        TLayout parent;
        parent.SetSize(200, 400);
        auto label = new TLabel(&parent);
        // Text height depends on the style found by this lookup name, so the bounds below are tied
        // to that style.
        label->SetStyleLookup("lLabel2");
        label->SetAlign(TAlignLayout::Top);
        label->SetAutoSize(true);
        // below is a Top sibling created after the label, so its top edge equals the label's
        // height.
        auto below = Child(&parent, TAlignLayout::Top, {1, 10});
        label->SetText("one");
        const float oneLine = label->Height();
        // A range rather than an exact value, because the line height depends on the loaded font.
        QVERIFY(oneLine > 20 && oneLine < 40);
        QCOMPARE(below->BoundsRect().top(), double(oneLine));
        label->SetText("a long text that has to wrap over several lines in a narrow label");
        // The long text must wrap to at least three lines; the minus one allows for rounding.
        QVERIFY(label->Height() >= 3 * oneLine - 1);
        QCOMPARE(below->BoundsRect().top(), double(label->Height()));
        // Wider parent, fewer lines.
        const float wrapped = label->Height();
        // Widening the parent re-wraps the label and moves below with it.
        parent.SetWidth(1000);
        QVERIFY(label->Height() < wrapped);
        QCOMPARE(below->BoundsRect().top(), double(label->Height()));
    }

    // A long text's measures are kept between layout passes; each width,
    // font and text still gets its own.
    void autoSizedLongLabelFollowsWidthFontAndText()
    {
        QString text;
        // Builds a text of at least 20000 characters from numbered lines ending in CR LF.
        for (int i = 0; text.size() < 20000; ++i)
            text += QStringLiteral("Строка номер %1 текста о приложении\r\n").arg(i);
        TLayout parent;
        parent.SetSize(400, 400);
        auto label = new TLabel(&parent);
        label->SetStyleLookup("lLabel2");
        label->SetAlign(TAlignLayout::Top);
        label->SetAutoSize(true);
        label->SetText(text);
        // Heights are compared exactly below, so a cached measure must give the same value as a
        // fresh one for the same width.
        const float narrow = label->Height();
        parent.SetWidth(1000);
        const float wide = label->Height();
        QVERIFY(wide < narrow);
        parent.SetWidth(400);
        // Going back to width 400 must give the narrow height again, not the wide one kept from
        // the last pass.
        QCOMPARE(label->Height(), narrow);
        // Breaks in place of blanks, same length: more lines.
        QString broken = text;
        // Same length, different content: a cache that only checked the length would return the
        // old height.
        broken.replace(QLatin1Char(' '), QLatin1Char('\n'));
        label->SetText(broken);
        QVERIFY(label->Height() > narrow);
        label->SetText(text);
        // Restoring the original text restores the original height exactly.
        QCOMPARE(label->Height(), narrow);
        // A larger font: more lines at the same width.
        label->SetStyledSettings(label->StyledSettings() & ~TStyledSettings(TStyledSetting::Size));
        label->SetFontSize(label->ResultingTextSettings().Font.Size * 2);
        QVERIFY(label->Height() > narrow);
    }

    // Moving an aligned control (as screens do to restore the order of
    // siblings) puts it back where the layout wants it, also while hidden.
    void movedAlignedControlIsPutBack_data()
    {
        // Each row is run once with the parent visible and once hidden.
        QTest::addColumn<bool>("hidden");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }
    void movedAlignedControlIsPutBack()
    {
        QFETCH(bool, hidden);
        TLayout parent;
        parent.SetSize(200, 400);
        parent.SetVisible(!hidden);
        // a has height 30 and top margin 10, so b, the next Top, starts at 10 + 30 = 40.
        auto a = Child(&parent, TAlignLayout::Top, {1, 30});
        a->Margins().SetTop(10);
        auto b = Child(&parent, TAlignLayout::Top, {1, 50});
        const QRectF wantA = a->BoundsRect();
        const QRectF wantB = b->BoundsRect();
        QCOMPARE(wantB.top(), 40.0);
        // Both moves happen inside one update, so the layout sees them together when EndUpdate
        // runs.
        parent.BeginUpdate();
        a->SetPosition(QPointF(a->Position().x(), 1));
        b->SetPosition(QPointF(b->Position().x(), 2));
        parent.EndUpdate();
        // After EndUpdate both controls are back at the bounds the layout computed before the
        // moves.
        QCOMPARE(a->BoundsRect(), wantA);
        QCOMPARE(b->BoundsRect(), wantB);
        // An unaligned control stays where it is put.
        auto free = Child(&parent, TAlignLayout::None, {20, 20});
        // A None control is not managed by the layout, so its position is kept as set.
        free->SetPosition(QPointF(5, 7));
        QCOMPARE(free->BoundsRect(), QRectF(5, 7, 20, 20));
    }

    // Stretched by the layout in one direction, sized by the text in the other.
    void autoSizedLabelAcross()
    {
        TLayout parent;
        parent.SetSize(480, 50);
        auto label = new TLabel(&parent);
        label->SetStyleLookup("OptionsFrameArrowText");
        // HorzCenter stretches the label to the parent's full height and centres it across,
        // leaving the width to AutoSize.
        label->SetAlign(TAlignLayout::HorzCenter);
        label->SetAutoSize(true);
        label->SetText("Отправка данных");
        const QRectF r = label->BoundsRect();
        // The height is the parent's 50, not the text height, because the layout owns that
        // direction.
        QCOMPARE(r.height(), 50.0);
        QVERIFY(r.width() > 150 && r.width() < 400);
        // Centred: the left edge is half the spare width, (480 - width) / 2.
        QCOMPARE(r.left(), (480 - r.width()) / 2);
        label->SetText("Приём");
        QVERIFY(label->Width() < r.width());
        // A shorter text narrows the label but does not change the height the layout gave it.
        QCOMPARE(label->Height(), 50.0f);
    }

    void scrollBoxContentFollowsChildren()
    {
        TForm form;
        form.resize(200, 100);
        auto box = new TVertScrollBox(&form);
        box->SetAlign(TAlignLayout::Client);
        // Padding is left, top, right, bottom, so rows start at y = 6 and may be at most 200 - 4 -
        // 4 = 192 wide.
        box->Padding().Set(4, 6, 4, 6);
        QList<TRectangle*> rows;
        for (int i = 0; i < 5; ++i)
            rows << Child(box->ChildContainer(), TAlignLayout::Top, {1, 40});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Content height = top padding 6 + 5 rows of 40 + bottom padding 6 = 212.
        QCOMPARE(box->ContentSize().height(), 6 + 5 * 40 + 6.0);
        // The box is transparent: what lies below shows between its rows.
        form.SetFill(QColor(0xFFFF0000));
        rows[0]->Margins().SetBottom(10);
        // A bottom margin of 10 on the first row leaves a gap from y = 46 to 56; the red form fill
        // shows at y = 51, so the box paints nothing there.
        QCOMPARE(form.grab().toImage().pixelColor(50, 51), QColor(0xFFFF0000));
        rows[0]->Margins().SetBottom(0);
        // With the margin back at 0, row 4 starts at 6 + 4 × 40 = 166.
        QCOMPARE(rows[4]->BoundsRect().top(), 166.0);
        QVERIFY(rows[0]->BoundsRect().width() <= 192);
        // Children given to the box itself move into its content.
        auto extra = Child(box, TAlignLayout::Top, {1, 40});
        // Realign moves the child given to the box itself into Content, which the parentWidget
        // check confirms.
        box->Realign();
        QCOMPARE(extra->parentWidget(), box->Content());
        // Six rows now: 6 + 6 × 40 + 6 = 252.
        QCOMPARE(box->ContentSize().height(), 6 + 6 * 40 + 6.0);
        box->SetViewportPosition(QPointF(0, 50));
        // The content is taller than the 100-pixel view, so a position of 50 is kept as given.
        QCOMPARE(box->ViewportPosition().y(), 50.0);
        // Fewer rows than the view: the content is the view's height.
        for (auto r : rows)
            delete r;
        delete extra;
        box->Realign();
        // With no rows left the content is not smaller than the view, whose height is the form's
        // 100.
        QCOMPARE(box->ContentSize().height(), 100.0);
    }

    // Near-white pixels of a bitmap fill become transparent; others stay.
    void colourKeyEffect()
    {
        TForm form;
        form.SetFill(QColor(0xFFFF0000));
        form.resize(40, 20);
        auto r = new TRectangle(&form);
        r->SetAlign(TAlignLayout::Client);
        // With the stroke off, every pixel of the form comes from the fill, so the colour checks
        // are not disturbed by a border.
        r->SetPropertyValue("Stroke.Kind", "None");
        QImage pic(4, 2, QImage::Format_ARGB32);
        pic.fill(QColor(0xFFF0F0F0)); // within 0.3 of white
        pic.setPixelColor(2, 0, QColor(0xFF203040));
        pic.setPixelColor(3, 0, QColor(0xFF203040));
        pic.setPixelColor(2, 1, QColor(0xFFA0A0A0)); // beyond 0.3 of white
        pic.setPixelColor(3, 1, QColor(0xFFA0A0A0));
        // The 4 by 2 image is tile-stretched over the 40 by 20 rectangle, so each image pixel
        // covers a 10 by 10 block.
        QVERIFY(r->SetPropertyValue("Fill.Bitmap", pic));
        QVERIFY(r->SetPropertyValue("Fill.WrapMode", "TileStretch"));
        auto effect = new TColorKeyAlphaEffect(r);
        effect->SetPropertyValue("ColorKey", "#FFFFFFFF");
        effect->SetPropertyValue("Tolerance", 0.3);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QImage img = form.grab().toImage();
        // (5, 5) maps to image pixel (0, 0), which the key makes transparent, so the red form
        // shows through.
        QCOMPARE(img.pixelColor(5, 5), QColor(0xFFFF0000));
        // (35, 5) maps to image pixel (3, 0), a dark colour far from the key, so it stays.
        QCOMPARE(img.pixelColor(35, 5), QColor(0xFF203040));
        // (35, 15) maps to image pixel (3, 1), outside the tolerance, so it stays too.
        QCOMPARE(img.pixelColor(35, 15), QColor(0xFFA0A0A0));
        // With the effect off, the same pixel shows the bitmap's own light grey.
        effect->Enabled = false;
        img = form.grab().toImage();
        QCOMPARE(img.pixelColor(5, 5), QColor(0xFFF0F0F0));
    }

    void tabControlShowsOnePage()
    {
        TTabControl tabs;
        tabs.SetSize(100, 100);
        auto p0 = new TTabItem(&tabs);
        auto p1 = new TTabItem(&tabs);
        auto p2 = new TTabItem(&tabs);
        // Realign settles the initial page: index 0, with only the first item visible.
        tabs.Realign();
        QCOMPARE(tabs.TabIndex(), 0);
        QVERIFY(p0->Visible() && !p1->Visible() && !p2->Visible());
        int changes = 0;
        tabs.OnChange = [&](TObject*) { ++changes; };
        // OnChange is attached after the first Realign, so only this switch is counted.
        tabs.SetTabIndex(2);
        QCOMPARE(changes, 1);
        QCOMPARE(tabs.ActiveTab(), p2);
        QVERIFY(!p0->Visible() && p2->Visible());
        // The active item fills the whole control.
        QCOMPARE(p2->BoundsRect(), QRectF(0, 0, 100, 100));
        // An index past the last item is ignored and the current index stays.
        tabs.SetTabIndex(7);
        QCOMPARE(tabs.TabIndex(), 2);
    }

    void editTextSitsInContentPart_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("with description") << "eSimpleInputValue" << QRect(24, 22, 432, 22);
        // With this style the content part covers the whole edit except its last row, 480 by 79
        // for an edit 80 high.
        QTest::newRow("underlined") << "eSimpleInputValue2" << QRect(0, 0, 480, 79);
    }
    void editTextSitsInContentPart()
    {
        QFETCH(QString, style);
        QFETCH(QRect, expected);
        TLayout parent;
        parent.SetSize(480, 200);
        auto edit = new TEdit(&parent);
        edit->SetStyleLookup(style);
        edit->SetAlign(TAlignLayout::Top);
        edit->SetHeight(80);
        // The style is applied at once so the editor geometry can be read without showing the
        // edit.
        edit->ApplyStyleLookup();
        QCOMPARE(edit->Editor()->geometry(), expected);
        edit->SetHeight(100);
        // The editor's content part grows with the edit: 20 more pixels of height give 20 more
        // pixels of editor.
        QCOMPARE(edit->Editor()->geometry().height(), expected.height() + 20);
    }

    void editDropsFocusOnReturn()
    {
        TForm form;
        form.resize(480, 200);
        auto edit = new TEdit(&form);
        edit->SetStyleLookup("eSimpleInputValue2");
        edit->SetAlign(TAlignLayout::Top);
        edit->SetHeight(80);
        // With this on, Return takes focus away from the edit.
        edit->SetKillFocusByReturn(true);
        int exits = 0, changes = 0;
        edit->OnExit = [&](TObject*) { ++exits; };
        edit->OnChange = [&](TObject*) { ++changes; };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Focus only arrives once the window is active, so it is polled with QTRY_VERIFY rather
        // than checked at once.
        form.activateWindow();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // Keys go to the inner editor widget, and Text reads the result back through the edit.
        QTest::keyClicks(edit->Editor(), "a@b.ru");
        QCOMPARE(edit->Text(), QString("a@b.ru"));
        QTest::keyClick(edit->Editor(), Qt::Key_Return);
        QVERIFY(!edit->hasFocus());
        QCOMPARE(exits, 1);
        // Six typed keys produce one OnChange, and one OnExit follows the lost focus.
        QCOMPARE(changes, 1);
        // The text sits in the style's "content" part, with its font and colour.
        QCOMPARE(edit->Editor()->geometry(), QRect(0, 0, 480, 79));
        // Font size and text colour come from the style's content part, not from the widget
        // defaults.
        QCOMPARE(edit->Editor()->font().pixelSize(), 22);
        QCOMPARE(edit->Editor()->palette().color(QPalette::Text), QColor(0xFF417485));
    }

    // Plain properties by name: exact names only, each value converted by the
    // property's type; a value that does not convert is reported.
    void propertyByName_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("readName");
        QTest::addColumn<QVariant>("expected");
        const QString rect = QStringLiteral("TRectangle");
        // A comma decimal separator is accepted for floats.
        QTest::newRow("float, comma")
            << rect << "Width" << QVariant("12,5") << true << "Width" << QVariant(12.5f);
        // A text that does not convert is reported as not set, yet the property is left at 0.
        QTest::newRow("float, bad is 0")
            << rect << "Opacity" << QVariant("abc") << false << "Opacity" << QVariant(0.0f);
        // Names are matched exactly; the lowercase name fails and Visible keeps its default true.
        QTest::newRow("lowercase is not a name")
            << rect << "visible" << QVariant(false) << false << "Visible" << QVariant(true);
        QTest::newRow("bool, text")
            << rect << "HitTest" << QVariant("FALSE") << true << "HitTest" << QVariant(false);
        QTest::newRow("bool, 1") << rect << "ClipChildren" << QVariant("1") << true
                                 << "ClipChildren" << QVariant(true);
        QTest::newRow("int") << rect << "Tag" << QVariant("7") << true << "Tag" << QVariant(7);
        QTest::newRow("int, bad") << rect << "Tag" << QVariant("x") << false << "Tag"
                                  << QVariant(0);
        QTest::newRow("enum") << rect << "Align" << QVariant("Client") << true << "Align"
                              << QVariant::fromValue(TAlignLayout::Client);
        // An unknown enum name is refused and the previous value None stays.
        QTest::newRow("enum, unknown kept") << rect << "Align" << QVariant("Nowhere") << false
                                            << "Align" << QVariant::fromValue(TAlignLayout::None);
        QTest::newRow("enum, sub-class") << "TLine"
                                         << "LineType" << QVariant("Top") << true << "LineType"
                                         << QVariant::fromValue(TLineType::Top);
        QTest::newRow("sub-class float")
            << rect << "XRadius" << QVariant(3) << true << "XRadius" << QVariant(3.0f);
        // Set as Color but read back as Brush.Color, so the reader resolves a dotted path to the
        // same value.
        QTest::newRow("colour") << "TBrushObject"
                                << "Color" << QVariant("#FF102030") << true << "Brush.Color"
                                << QVariant(QColor(0xFF102030));
        QTest::newRow("colour, bad kept")
            << "TBrushObject"
            << "Color" << QVariant("nocolour") << false << "Color" << QVariant(QColor(Qt::black));
        // A rectangle is written as four numbers in square brackets, read as left, top, width,
        // height.
        QTest::newRow("rect") << "TButtonStyleObject"
                              << "NormalLink" << QVariant("[1,2,3,4]") << true << "NormalLink"
                              << QVariant(QRectF(1, 2, 3, 4));
        // Two numbers without brackets are refused and the empty rectangle stays.
        QTest::newRow("rect, bad kept")
            << "TButtonStyleObject"
            << "HotLink" << QVariant("1,2") << false << "HotLink" << QVariant(QRectF());
        QTest::newRow("string") << "TFloatAnimation"
                                << "Trigger" << QVariant("IsPressed=true") << true << "Trigger"
                                << QVariant("IsPressed=true");
        // Values some classes take as they convert, reporting them set.
        QTest::newRow("lenient float")
            << "TFloatAnimation"
            << "Duration" << QVariant("x") << true << "Duration" << QVariant(0.0f);
        QTest::newRow("lenient colour")
            << "TColorAnimation"
            << "StartValue" << QVariant("nocolour") << true << "StartValue" << QVariant(QColor());
        QTest::newRow("lenient int")
            << "TTimer"
            << "Interval" << QVariant("x") << true << "Interval" << QVariant(0);
        QTest::newRow("lenient in base class")
            << "TTimer"
            << "Tag" << QVariant("x") << true << "Tag" << QVariant(0);
        // An unknown name is refused and reads back as an invalid QVariant.
        QTest::newRow("unknown") << rect << "NoSuchProperty" << QVariant(1) << false
                                 << "NoSuchProperty" << QVariant();
    }
    void propertyByName()
    {
        QFETCH(QString, cls);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(QString, readName);
        QFETCH(QVariant, expected);
        // Registration makes the class names known to CreateFmxObject.
        RegisterStdControls();
        TLayout owner;
        // The unique_ptr deletes the object before owner goes out of scope; a deleted QObject
        // leaves its parent's child list, so owner does not delete it again.
        std::unique_ptr<QObject> obj(CreateFmxObject(cls, &owner));
        QVERIFY(obj);
        QCOMPARE(SetFmxProperty(obj.get(), name, value), accepted);
        // Reading happens even when setting failed, to check what value the property was left
        // with.
        QCOMPARE(GetFmxProperty(obj.get(), readName), expected);
    }

    // A clone carries the plain properties of every class level, but not a
    // running state.
    void cloneCopiesPlainProperties()
    {
        // Cloning by class needs the same registration as creating by name.
        RegisterStdControls();
        TLayout owner;
        auto r = new TRectangle(&owner);
        r->SetXRadius(4);
        r->SetSides(TSides(TSide::Top));
        r->SetTag(3);
        r->SetOpacity(0.5f);
        // Each clone is given the same owner and held by a unique_ptr, so it is deleted before
        // owner.
        std::unique_ptr<QObject> rc(CloneFmxObject(r, &owner));
        auto rcopy = qobject_cast<TRectangle*>(rc.get());
        QVERIFY(rcopy);
        // XRadius and Sides belong to the rectangle class, Tag and Opacity to base levels; all
        // four must be copied.
        QCOMPARE(rcopy->XRadius(), 4.0f);
        QCOMPARE(rcopy->Sides(), TSides(TSide::Top));
        QCOMPARE(rcopy->Tag(), 3);
        QCOMPARE(rcopy->Opacity(), 0.5f);

        auto b = new TButtonStyleObject(&owner);
        // Source and PressedLink are plain fields, yet the clone must copy them as well.
        b->Source = QStringLiteral("_App");
        b->PressedLink = QRectF(1, 2, 3, 4);
        std::unique_ptr<QObject> bc(CloneFmxObject(b, &owner));
        auto bcopy = qobject_cast<TButtonStyleObject*>(bc.get());
        QVERIFY(bcopy);
        QCOMPARE(bcopy->Source, QStringLiteral("_App"));
        QCOMPARE(bcopy->PressedLink, QRectF(1, 2, 3, 4));

        auto t = new TTimer(&owner);
        t->SetInterval(250);
        t->SetEnabled(true);
        std::unique_ptr<QObject> tc(CloneFmxObject(t, &owner));
        auto tcopy = qobject_cast<TTimer*>(tc.get());
        QVERIFY(tcopy);
        QCOMPARE(tcopy->Interval(), 250);
        // Interval is copied but Enabled is not, so the clone's timer does not run.
        QVERIFY(!tcopy->Enabled());

        // The animation is a child of the rectangle, while its clone is owned by owner.
        auto a = new TFloatAnimation(r);
        a->PropertyName = QStringLiteral("Opacity");
        a->Loop = true;
        a->StopValue = 0.25f;
        std::unique_ptr<QObject> ac(CloneFmxObject(a, &owner));
        auto acopy = qobject_cast<TFloatAnimation*>(ac.get());
        QVERIFY(acopy);
        QCOMPARE(acopy->PropertyName, QStringLiteral("Opacity"));
        QVERIFY(acopy->Loop);
        QCOMPARE(acopy->StopValue, 0.25f);
    }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot; the moc
// include after it is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_TControl)
#include "tst_tcontrol.moc"
