/*
 * Checks the application's style book: which styles it holds and their classes and sizes, the
 * fonts and colours of their text parts, how triggers such as IsPressed recolour parts, how
 * per-control style data reaches the parts of a control's own copy of a style, and that scaling
 * happens once per style. init and cleanup both set the scale to 1 and reload the books, so a test
 * that scales or changes a style leaves nothing behind for the next. brokenBooks checks that a bad
 * JSON book fails with a reason and leaves the book empty, and fontsCoverTheIcons that the icon
 * glyphs the styles use exist in the loaded font.
 */
#include "FmxStdCtrls.h"
#include "FmxStyles.h"
#include "sizeUnit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QtTest>

class tst_TStyleBook : public QObject
{
    Q_OBJECT

private:
    // Looks up the global style by name, then its child part, cast to TText; null when the part is
    // missing or is no TText.
    static TText* TextPart(const QString& style, const QString& part)
    {
        return qobject_cast<TText*>(FindFmxChild(FindGlobalStyleResource(style), part));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }
    void init()
    {
        // A reload after scaling restores the unscaled resources that the size and font checks
        // expect.
        ScaleFactor = 1.0f;
        ReloadStyleBooks();
    }
    void cleanup()
    {
        ScaleFactor = 1.0f;
        ReloadStyleBooks();
    }

    void allStylesPresent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QSizeF>("size");
        // Each row gives a style name, the class name of its root object and its unscaled size.
        const struct
        {
            const char* name;
            const char* cls;
            qreal w, h;
        } rows[] = {
            {"_App", "TImage", 96, 192},
            {"btIconBlack", "TLayout", 97, 130},
            {"btSimple", "TLayout", 97, 130},
            {"p_FF000000", "TRectangle", 50, 50},
            {"lTopLabel", "TRectangle", 480, 80},
            {"btOptions", "TLayout", 480, 80},
            {"MessageBoxTextStyle", "TText", 384, 40},
            {"MessageBoxStyle", "TLayout", 384, 240},
            {"ProgressBar", "TRectangle", 352, 80},
            {"eSimpleInputValue", "TLayout", 480, 80},
            {"lLabel1", "TLayout", 446, 227},
            {"lLabel2", "TLayout", 446, 227},
            {"lLabel3", "TLayout", 446, 227},
            {"btIconWhite", "TLayout", 97, 130},
            {"p_80000000", "TRectangle", 50, 50},
            {"btTopMenuButton", "TRectangle", 480, 72},
            {"btMenuButton", "TRectangle", 480, 72},
            {"btOptionsBool", "TLayout", 480, 80},
            {"lLabel3_green", "TLayout", 446, 227},
            {"lLabel3_red", "TLayout", 446, 227},
            {"MessageBoxButtonStyle", "TRectangle", 354, 60},
            {"btIconNull1", "TLayout", 144, 72},
            {"btSimpleColor", "TLayout", 97, 130},
            {"btSimpleDisable", "TLayout", 97, 130},
            {"cbWhite1", "TLayout", 480, 80},
            {"eSimpleInputValue2", "TLayout", 480, 80},
            {"OptionsFrameArrowText", "TLayout", 496, 51},
            {"OptionsFramebtComboSize", "TLayout", 480, 80},
            {"OptionsFramelbDataSize", "TLayout", 750, 57},
            {"btOptionsNoExtra", "TLayout", 480, 80},
            {"lblConnectInfo", "TLayout", 753, 21},
            {"_BkDynamicWhite", "TRectangle", 72, 72},
            {"btComboBox", "TLayout", 516, 80},
            {"lLabel4", "TLayout", 446, 227},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.cls)
                                  << QSizeF(r.w, r.h);
    }
    void allStylesPresent()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QSizeF, size);
        // The count equals the 34 rows, so adding a style to the book also needs a row here and a
        // new count.
        QCOMPARE(AppStyleBook().Count(), 34);
        TControl* res = AppStyleBook().Resource(name);
        QVERIFY2(res, qPrintable(name));
        QCOMPARE(QString::fromLatin1(res->metaObject()->className()), cls);
        QCOMPARE(res->Size(), size);
        // Tag 0 marks an unscaled style; styleScaledOnceForAllUsers sees -1 after scaling.
        QCOMPARE(res->Tag(), 0);
        QCOMPARE(res->Align(), TAlignLayout::Center);
    }

    void textParts_data()
    {
        // Colours are eight hex digits with alpha first, so "#40FFFFFF" is white at alpha 0x40 and
        // opaque colours start with FF.
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("family");
        QTest::addColumn<float>("size");
        QTest::addColumn<QString>("colour");
        QTest::newRow("btSimple") << "btSimple"
                                  << "text"
                                  << "Roboto Medium" << 20.0f << "#FFFFFFFF";
        QTest::newRow("lTopLabel") << "lTopLabel"
                                   << "text"
                                   << "Roboto Medium" << 22.0f << "#FF333333";
        QTest::newRow("btOptions value") << "btOptions"
                                         << "textValue"
                                         << "Roboto Medium" << 20.0f << "#FF417485";
        QTest::newRow("btOptions caption") << "btOptions"
                                           << "text"
                                           << "Roboto" << 22.0f << "#FF333333";
        QTest::newRow("red glyph") << "lLabel3_red"
                                   << "text"
                                   << "orvel-icons" << 440.0f << "#26FF0000";
        QTest::newRow("spinner") << "ProgressBar"
                                 << "Image"
                                 << "orvel-icons" << 64.0f << "#FF366C96";
        QTest::newRow("disabled") << "btSimpleDisable"
                                  << "text"
                                  << "Roboto Medium" << 20.0f << "#40FFFFFF";
        QTest::newRow("combo icon") << "btComboBox"
                                    << "Icon"
                                    << "orvel-icons" << 48.0f << "#FF67A9DB";
    }
    void textParts()
    {
        QFETCH(QString, style);
        QFETCH(QString, part);
        QFETCH(QString, family);
        QFETCH(float, size);
        QFETCH(QString, colour);
        // A null part fails the QVERIFY before its settings are read.
        TText* t = TextPart(style, part);
        QVERIFY(t);
        const TTextSettings ts = t->GetTextSettings();
        QCOMPARE(ts.Font.Family, family);
        QCOMPARE(ts.Font.Size, size);
        QCOMPARE(ColorToText(ts.FontColor), colour);
    }

    // The row of dashes starts with a dash and is wider than the style itself,
    // so it reaches the value in any row.
    void dashesOfTheDataSizeRow()
    {
        TText* delim = TextPart("OptionsFramelbDataSize", "Delim");
        QVERIFY(delim);
        QVERIFY(delim->Text().startsWith(QLatin1Char('-')));
        // The text holds only dashes and blanks.
        QVERIFY(QRegularExpression(QStringLiteral("^[- ]+$")).match(delim->Text()).hasMatch());
        // Wider than 750, the width of OptionsFramelbDataSize in allStylesPresent.
        QVERIFY(TextWidth(delim->GetTextSettings().Font, delim->Text()) > 750);
        // U+E056 is one of the glyphs fontsCoverTheIcons checks in the icon font.
        QCOMPARE(TextPart("OptionsFrameArrowText", "Data")->Text(), QString(QChar(0xE056)));
        auto info = FindGlobalStyleResource("lblConnectInfo");
        QCOMPARE(info->Margins(), TBounds(20, 5, 20, 0));
    }

    // The size row's white background turns #FFEFF0F2 while the row is pressed;
    // its lines keep their colour.
    void comboSizeRowPressed()
    {
        TButton b;
        b.SetStyleLookup("OptionsFramebtComboSize");
        b.SetText("X");
        // The background panel carries its own style, whose root is reached as "Self".
        auto panel = b.FindStyleResource<TPanel>("background");
        QVERIFY(panel);
        auto fill = panel->FindStyleResource<TRectangle>("Self");
        QVERIFY(fill);
        auto bottom = b.FindStyleResource<TLine>("Separator");
        auto top = b.FindStyleResource<TLine>("Separatorh");
        QVERIFY(bottom && top);
        QCOMPARE(bottom->Align(), TAlignLayout::Bottom);
        QCOMPARE(top->Align(), TAlignLayout::Top);
        QCOMPARE(ColorToText(bottom->Stroke().Color), QString("#FFB2C9DA"));
        QCOMPARE(ColorToText(top->Stroke().Color), QString("#FFB2C9DA"));
        QVERIFY(!panel->HitTest());
        QCOMPARE(ColorToText(fill->Fill().Color), QString("#FFFFFFFF"));
        // The trigger sets the pressed state; passing false restores the normal colours.
        b.ApplyTrigger("IsPressed", true);
        QCOMPARE(ColorToText(fill->Fill().Color), QString("#FFEFF0F2"));
        // The separator lines do not change with the pressed state.
        QCOMPARE(ColorToText(bottom->Stroke().Color), QString("#FFB2C9DA"));
        b.ApplyTrigger("IsPressed", false);
        QCOMPARE(ColorToText(fill->Fill().Color), QString("#FFFFFFFF"));
    }

    void partGeometryAndShapes()
    {
        auto bar = qobject_cast<TRectangle*>(FindGlobalStyleResource("ProgressBar"));
        QVERIFY(bar);
        QCOMPARE(bar->XRadius(), 4.0f);
        QCOMPARE(ColorToText(bar->Stroke().Color), QString("#FFE6E6E6"));
        QCOMPARE(bar->Margins().Left(), 48.0f);
        QCOMPARE(bar->Margins().Right(), 48.0f);
        // A looping animation up to 359 on the progress bar.
        auto anim = qobject_cast<TFloatAnimation*>(FindFmxChild(bar, QStringLiteral("Animation")));
        QVERIFY(anim);
        QCOMPARE(anim->StopValue, 359.0f);
        QVERIFY(anim->Loop);
        auto desc = TextPart("eSimpleInputValue", "description");
        QVERIFY(desc);
        QCOMPARE(desc->Margins().Bottom(), 11.0f);
        QCOMPARE(ColorToText(desc->GetTextSettings().FontColor), QString("#B3333333"));
        auto hiddenLine = qobject_cast<TRectangle*>(
            FindFmxChild(FindGlobalStyleResource("eSimpleInputValue2"), "rBottom"));
        QVERIFY(hiddenLine);
        // In eSimpleInputValue2 the bottom line exists but is hidden.
        QVERIFY(!hiddenLine->Visible());
        auto box = FindGlobalStyleResource("MessageBoxStyle");
        auto ok = qobject_cast<TButton*>(FindFmxChild(box, "btOk"));
        QVERIFY(ok);
        // The OK button answers with 1, the result the message box tests expect for OK.
        QCOMPARE(ok->ModalResult(), 1);
        QCOMPARE(ok->StyleLookup(), QString("MessageBoxButtonStyle"));
        QCOMPARE(ok->Text(), QString("OK"));
    }

    void swatchImage()
    {
        auto app = qobject_cast<TImage*>(FindGlobalStyleResource("_App"));
        QVERIFY(app);
        // Pixels are compared as whole ARGB values, so alpha counts too.
        const QImage img = app->Image();
        QCOMPARE(img.size(), QSize(96, 192));
        QCOMPARE(img.pixel(10, 10), 0xFF000000u);
        // Alpha 0x01, not 0, so the pixel differs from fully transparent black.
        QCOMPARE(img.pixel(60, 10), 0x01000000u);
        QCOMPARE(img.pixel(60, 60), 0xFFEAEAEAu);
        // Several of these swatch colours recur as button colours in buttonStateColours.
        QCOMPARE(img.pixel(60, 180), 0xFF417485u);
    }

    // Only the background follows the state; the caption keeps its colour.
    void buttonStateColours_data()
    {
        // normal and pressed are the background colour in each state, caption the text colour,
        // which must not change.
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("caption");
        QTest::newRow("btSimple") << "btSimple"
                                  << "#FF000000"
                                  << "#FF333333"
                                  << "#FFFFFFFF";
        QTest::newRow("btIconWhite") << "btIconWhite"
                                     << "#FFFFFFFF"
                                     << "#FFEAEAEA"
                                     << "#FF417485";
        QTest::newRow("btSimpleDisable") << "btSimpleDisable"
                                         << "#FF000000"
                                         << "#FF000000"
                                         << "#40FFFFFF";
        // Its pressed rectangle lies outside the image: the normal colour shows.
        QTest::newRow("btSimpleColor") << "btSimpleColor"
                                       << "#FF417485"
                                       << "#FF417485"
                                       << "#FFFFFFFF";
    }
    void buttonStateColours()
    {
        QFETCH(QString, style);
        QFETCH(QString, normal);
        QFETCH(QString, pressed);
        QFETCH(QString, caption);
        TButton b;
        b.SetStyleLookup(style);
        b.SetText("X");
        // The background reports the colour for the current state through StateColor.
        auto bg = b.FindStyleResource<TButtonStyleObject>("background");
        auto text = b.FindStyleResource<TText>("text");
        QVERIFY(bg && text);
        QCOMPARE(ColorToText(bg->StateColor()), normal);
        QCOMPARE(ColorToText(text->GetTextSettings().FontColor), caption);
        QCOMPARE(text->Text(), QString("X"));
        b.ApplyTrigger("IsPressed", true);
        QCOMPARE(ColorToText(bg->StateColor()), pressed);
        QCOMPARE(ColorToText(text->GetTextSettings().FontColor), caption);
        b.ApplyTrigger("IsPressed", false);
        QCOMPARE(ColorToText(bg->StateColor()), normal);
    }

    void stylesDataReachesParts()
    {
        TButton b;
        b.SetStyleLookup("btTopMenuButton");
        // A key of the form "Part.Property" sets that property on the named part of this control's
        // style copy.
        b.SetStylesData("Self.Corners",
                        QVariant::fromValue(TCorners(TCorner::BottomLeft | TCorner::BottomRight)));
        b.SetStylesData("rBottom.Visible", false);
        b.SetStylesData("iIcon.Visible", false);
        // A key without a part name is only stored and read back.
        b.SetStylesData("value_bool", true);
        auto root = qobject_cast<TRectangle*>(b.FindStyleResource("Self"));
        QVERIFY(root);
        QCOMPARE(root->Corners(), TCorners(TCorner::BottomLeft | TCorner::BottomRight));
        // Setting the corners leaves the style's radius of 8 in place.
        QCOMPARE(root->XRadius(), 8.0f);
        QVERIFY(!b.FindStyleResource<TControl>("rBottom")->Visible());
        QVERIFY(!b.FindStyleResource<TControl>("iIcon")->Visible());
        QCOMPARE(b.StylesData("value_bool"), QVariant(true));
        QCOMPARE(b.StylesData("rBottom.Visible").toBool(), false);
        // The data outlives a change of style and applies to the new parts.
        b.SetStyleLookup("btMenuButton");
        QVERIFY(!b.FindStyleResource<TControl>("rBottom")->Visible());
        QCOMPARE(b.FindStyleResource<TRectangle>("Self")->Corners(),
                 TCorners(TCorner::BottomLeft | TCorner::BottomRight));
        // The shared style object is untouched.
        auto shared = qobject_cast<TRectangle*>(FindGlobalStyleResource("btMenuButton"));
        // The global btMenuButton keeps its default corners and a visible rBottom, so the data
        // went only to this control's copy.
        QCOMPARE(shared->Corners(), TCorners());
        QVERIFY(FindFmxChild(shared, "rBottom") &&
                qobject_cast<TControl*>(FindFmxChild(shared, "rBottom"))->Visible());
    }

    // A part's own handler may change the style it belongs to.
    void restyleFromInsideAPart()
    {
        TForm form;
        // Same size as MessageBoxStyle, so the client-aligned panel lays out at the style's own
        // size.
        form.resize(384, 240);
        auto panel = new TPanel(&form);
        panel->SetAlign(TAlignLayout::Client);
        panel->SetStyleLookup("MessageBoxStyle");
        QPointer<TButton> ok = panel->FindStyleResource<TButton>("btOk");
        QVERIFY(ok);
        int clicks = 0;
        ok->OnClick = [&](TObject*) {
            ++clicks;
            panel->SetStyleLookup("lTopLabel");
        };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // At 168 with the 60-pixel MessageBoxButtonStyle height the button spans y 168 to 228, so
        // the click at (190, 200) lands on it.
        QCOMPARE(ok->mapTo(&form, QPoint(0, 0)), QPoint(0, 168));
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(190, 200));
        QCOMPARE(clicks, 1);
        // The new style's parts exist as soon as the handler returns.
        QVERIFY(panel->FindStyleResource<TControl>("rBottom"));
        QVERIFY(!panel->FindStyleResource("btOk"));
        // The old button can outlive its own handler; it is deleted later, hence the wait.
        QTRY_VERIFY(ok.isNull());
    }

    void pressedColourAnimation()
    {
        TButton b;
        b.SetStyleLookup("btTopMenuButton");
        auto root = b.FindStyleResource<TRectangle>("Self");
        QVERIFY(root);
        QCOMPARE(ColorToText(root->Fill().Color), QString("#FFFFFFFF"));
        b.ApplyTrigger("IsPressed", true);
        // The root fill follows IsPressed and returns to white when it is cleared.
        QCOMPARE(ColorToText(root->Fill().Color), QString("#FFE6E6E6"));
        b.ApplyTrigger("IsPressed", false);
        QCOMPARE(ColorToText(root->Fill().Color), QString("#FFFFFFFF"));
    }

    void checkOpacityFollowsState()
    {
        TCheckBox cb;
        cb.SetStyleLookup("cbWhite1");
        auto check = cb.FindStyleResource<TText>("Check");
        QVERIFY(check);
        QCOMPARE(check->Text(), QString(QChar(0xE195)));
        // An unchecked box shows its check glyph at 0.2 opacity; checking it brings 1.
        QCOMPARE(check->Opacity(), 0.2f);
        cb.SetIsChecked(true);
        QCOMPARE(check->Opacity(), 1.0f);
        // A click on a checked box unchecks it and the glyph fades back to 0.2.
        cb.Click();
        QVERIFY(!cb.IsChecked());
        QCOMPARE(check->Opacity(), 0.2f);
    }

    // A style is scaled once, when first used; later users get the scaled object.
    void styleScaledOnceForAllUsers()
    {
        // Scale 2 doubles the lLabel2 font from 22 to 44.
        ScaleFactor = 2.0f;
        TLabel first;
        first.SetStyleLookup("lLabel2");
        // Scaling after the first label took the style still reaches that label's parts.
        ScaleStyleResource("lLabel2");
        QCOMPARE(first.FindStyleResource<TText>("text")->GetTextSettings().Font.Size, 44.0f);
        // A second call does nothing: the size stays 44, not 88.
        ScaleStyleResource("lLabel2");
        TLabel second;
        second.SetStyleLookup("lLabel2");
        QCOMPARE(second.FindStyleResource<TText>("text")->GetTextSettings().Font.Size, 44.0f);
        // Tag -1 marks the shared style as already scaled.
        QCOMPARE(FindGlobalStyleResource("lLabel2")->Tag(), -1);
    }

    void brokenBooks_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        // Each row pairs a bad book with a substring the error text must contain.
        QTest::newRow("not json") << QByteArray("{\"styles\": [") << "JSON error";
        QTest::newRow("no name") << QByteArray(R"({"styles":[{"Class":"TLayout"}]})")
                                 << "without \"StyleName\"";
        QTest::newRow("unknown class")
            << QByteArray(R"({"styles":[{"StyleName":"a","Class":"TNoSuch"}]})") << "unknown class";
        QTest::newRow("bad property")
            << QByteArray(R"({"styles":[{"StyleName":"a","Class":"TLayout","Align":"Sideways"}]})")
            << "bad property \"Align\"";
        // Two styles with the same StyleName.
        QTest::newRow("duplicate") << QByteArray(R"({"styles":[{"StyleName":"a","Class":"TLayout"},
                                                  {"StyleName":"a","Class":"TLayout"}]})")
                                   << "duplicate style";
    }
    void brokenBooks()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        TStyleBook book;
        // A good book loaded first, so the test can show that a failed load drops what was there.
        QVERIFY(book.LoadFromJson(R"({"styles":[{"StyleName":"keep","Class":"TLayout"}]})"));
        QString error;
        QVERIFY(!book.LoadFromJson(json, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // After a failed load the book is empty, not left with its earlier styles.
        QCOMPARE(book.Count(), 0);
        QVERIFY(!book.Resource("keep"));
    }

    void fontsCoverTheIcons()
    {
        QVERIFY(QFontDatabase::families().contains("Roboto"));
        QVERIFY(QFontDatabase::families().contains("orvel-icons"));
        TFont f;
        f.Family = "orvel-icons";
        f.Size = 48;
        // ToQFont turns the style font into a QFont so Qt's metrics can check glyph coverage.
        const QFontMetrics fm(f.ToQFont());
        const char16_t codes[] = {0xE002, 0xE004, 0xE007, 0xE008, 0xE010, 0xE011, 0xE056,
                                  0xE05A, 0xE0CC, 0xE0D0, 0xE195, 0xE1AA, 0xE1B0, 0xE1BF,
                                  0xE1C0, 0xE1C6, 0xE1C7, 0xE1C9, 0xE1D4, 0xE1F6, 0xE1FA};
        // The failure message gives the missing code in hex.
        for (char16_t c : codes)
            QVERIFY2(fm.inFont(QChar(c)), qPrintable(QString::number(c, 16)));
        // "Roboto Medium" is a weight of Roboto.
        TFont medium;
        medium.Family = "Roboto Medium";
        QCOMPARE(medium.ToQFont().weight(), QFont::Medium);
        // QFontInfo reports the family actually matched, which must be Roboto.
        QCOMPARE(QFontInfo(medium.ToQFont()).family(), QString("Roboto"));
    }
};

QTEST_MAIN(tst_TStyleBook)
#include "tst_tstylebook.moc"
