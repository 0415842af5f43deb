#include "HomeTestBed.h"
#include "ScreenContract.h"
#include "aboutFrame.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

TaboutFramePanel* About()
{
    return qobject_cast<TaboutFramePanel*>(GetFramePanel(ScreenTag::About, false));
}

} // namespace

// Each test runs in <tmp>/run/terminal/here, so that "../../../src/about.txt"
// is <tmp>/src/about.txt.
class tst_TaboutFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }
    void init()
    {
        FRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(FRoot->isValid());
        const QString cwd = FRoot->filePath(QStringLiteral("run/terminal/here"));
        QVERIFY(QDir().mkpath(cwd));
        QVERIFY(QDir().mkpath(FRoot->filePath(QStringLiteral("src"))));
        FPrevious = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd));
    }
    void cleanup()
    {
        QDir::setCurrent(FPrevious);
        FRoot.reset();
    }

    void text_data();
    void text();
    void readOnce();
    void missingFile();
    void missingFileNamesResolvedPath_data();
    void missingFileNamesResolvedPath();
    void scrollBackToTop();

private:
    void WriteAbout(const QByteArray& bytes)
    {
        QFile f(FRoot->filePath(QStringLiteral("src/about.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    std::unique_ptr<QTemporaryDir> FRoot;
    QString FPrevious;
};

void tst_TaboutFramePanel::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString twoLines = QStringLiteral("Орвел\r\nПодпись\r\n");
    QTest::newRow("LF") << QByteArray("Орвел\nПодпись\n") << twoLines;
    QTest::newRow("LF, no last break") << QByteArray("Орвел\nПодпись") << twoLines;
    QTest::newRow("CR") << QByteArray("Орвел\rПодпись\r") << twoLines;
    QTest::newRow("CR LF") << QByteArray("Орвел\r\nПодпись\r\n") << twoLines;
    QTest::newRow("signature") << QByteArray("\xEF\xBB\xBFОрвел\nПодпись\n") << twoLines;
    QTest::newRow("signature, CR LF") << QByteArray("\xEF\xBB\xBFОрвел\r\nПодпись") << twoLines;
    QTest::newRow("blank line kept") << QByteArray("a\n\nb") << QStringLiteral("a\r\n\r\nb\r\n");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("signature only") << QByteArray("\xEF\xBB\xBF") << QString();
}

void tst_TaboutFramePanel::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    WriteAbout(bytes);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    ShowUniForm(ScreenTag::About, ScreenTag::Home);
    TaboutFramePanel* about = About();
    QVERIFY(about);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::About));
    QCOMPARE(about->lDescription->Text(), text);
    QCOMPARE(about->lTop->Text(), QStringLiteral("О приложении"));
    QCOMPARE(about->btBack->Text(), QString(QChar(0xE004)));
    QVERIFY(about->vSB->AniCalculations().AutoShowing());
    QVERIFY(about->vSB->AniCalculations().BoundsAnimation());
    if (text.isEmpty())
        QCOMPARE(about->vSB->ContentSize().height(), about->vSB->ViewportSize().height());
}

void tst_TaboutFramePanel::readOnce()
{
    WriteAbout("Первый текст");
    THomeTestBed bed;
    QVERIFY(bed.Start());
    ShowUniForm(ScreenTag::About, ScreenTag::Home);
    TaboutFramePanel* about = About();
    QTest::mouseClick(about->btBack, Qt::LeftButton);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    WriteAbout("Второй текст");
    ShowUniForm(ScreenTag::About, ScreenTag::Home);
    QCOMPARE(About(), about);
    QCOMPARE(about->lDescription->Text(), QStringLiteral("Первый текст\r\n"));
}

void tst_TaboutFramePanel::missingFile()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    home->SetQRReady(true);
    for (int press = 0; press < 2; ++press) {
        if (!home->pDopMenu->Visible())
            QTest::mouseClick(home->btMenu, Qt::LeftButton);
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        QTest::mouseClick(home->btAboutMenu, Qt::LeftButton, {}, QPoint(20, 20));
        // The screen is not made: the menu stays open and the box says why.
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
        QVERIFY(!About());
        QVERIFY(home->pDopMenu->Visible());
        QTRY_VERIFY(bed.TopMessage().contains(QStringLiteral("about.txt")));
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
    }
    // The next press tries again.
    WriteAbout("Текст");
    QTest::mouseClick(home->btAboutMenu, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::About));
    QVERIFY(!home->pDopMenu->Visible());
    QCOMPARE(About()->lDescription->Text(), QStringLiteral("Текст\r\n"));
}

void tst_TaboutFramePanel::missingFileNamesResolvedPath_data()
{
    QTest::addColumn<bool>("atRoot");
    QTest::newRow("three levels deep") << false;
    // Above the root ".." stays at the root.
    QTest::newRow("at the root") << true;
}

void tst_TaboutFramePanel::missingFileNamesResolvedPath()
{
    QFETCH(bool, atRoot);
    const QString root = QDir(FRoot->path()).canonicalPath();
    const QString workingDir = atRoot ? QStringLiteral("/") : QDir::currentPath();
    const QString shownPath =
        atRoot ? QStringLiteral("/src/about.txt") : root + QStringLiteral("/src/about.txt");
    if (QFile::exists(QStringLiteral("/src/about.txt")))
        QSKIP("this machine has a /src/about.txt");
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    QVERIFY(QDir::setCurrent(workingDir));
    for (int visit = 0; visit < 2; ++visit) {
        QTest::mouseClick(home->btMenu, Qt::LeftButton);
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        QTest::mouseClick(home->btAboutMenu, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(!bed.TopMessage().isEmpty());
        QVERIFY2(bed.TopMessage().startsWith(
                     QStringLiteral("Не удалось открыть файл \"%1\": ").arg(shownPath)),
                 qPrintable(bed.TopMessage()));
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
        home->BackButton();
    }
}

void tst_TaboutFramePanel::scrollBackToTop()
{
    QByteArray longText;
    for (int i = 0; i < 120; ++i)
        longText += "Строка номер " + QByteArray::number(i) + " текста о приложении\n";
    WriteAbout(longText);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        ShowUniForm(ScreenTag::About, ScreenTag::Home);
        TaboutFramePanel* about = About();
        QTRY_VERIFY(about->vSB->ContentSize().height() > about->vSB->ViewportSize().height());
        QCOMPARE(about->vSB->ViewportPosition(), QPointF(0, 0));
        about->vSB->SetViewportPosition(QPointF(0, 600));
        QVERIFY(about->vSB->ViewportPosition().y() > 0);
        QTest::mouseClick(about->btBack, Qt::LeftButton);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    }
}

QTEST_MAIN(tst_TaboutFramePanel)
#include "tst_taboutframepanel.moc"
