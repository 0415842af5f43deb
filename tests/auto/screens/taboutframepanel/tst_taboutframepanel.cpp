/*
 * Tests the about screen, whose text comes from an about.txt file in a temporary tree made fresh
 * for each test. The tests check that line breaks become CR LF and a leading UTF-8 signature is
 * dropped, that the file is read only when the panel is first made, and that a missing or unusable
 * file is refused with a Russian message while the menu stays open. They also check the largest
 * allowed size and that the scroll position is reset. init builds the tree with no file; each test
 * writes the file through WriteAbout, starts a THomeTestBed, and opens the screen by ShowUniForm
 * or by pressing menu buttons. TFifoWatch keeps a FIFO-backed about file from hanging a reader.
 */
#include "AboutTextTree.h"
#include "FmxStyles.h"
#include "HomeTestBed.h"
#include "ScreenContract.h"
#include "aboutFrame.h"
#include "sizeUnit.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TaboutFramePanel* About()
{
    // The false argument keeps the panel from being made here, so a test can see null after a
    // refusal.
    return qobject_cast<TaboutFramePanel*>(GetFramePanel(ScreenTag::About, false));
}

// Watches a FIFO for a reader: a reader that waits in its open lets a
// writer in, so the watcher notes it and lets it go with an empty file
// instead of leaving the test hanging.
class TFifoWatch
{
public:
    explicit TFifoWatch(const QString& path) : FPath(QFile::encodeName(path))
    {
        // A non-blocking write-only open of a FIFO fails while no reader has it open, so a success
        // means some reader opened it; closing the write end at once gives that reader end-of-file
        // instead of a wait.
        FThread = std::thread([this] {
            while (!FStop) {
                const int fd = ::open(FPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    FOpened = true;
                    ::close(fd);
                }
                // Polls every 20 ms, so a blocked reader waits at most about that long.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~TFifoWatch()
    {
        // Must be set before join, or the loop never ends and join never returns.
        FStop = true;
        FThread.join();
    }
    bool Opened() const { return FOpened; }

private:
    QByteArray FPath;
    std::atomic<bool> FStop{false};
    // Written by the thread and read by the test thread, hence atomic.
    std::atomic<bool> FOpened{false};
    std::thread FThread;
};

// A press through the window, as the platform delivers it.
void Tap(THomeTestBed& bed, QWidget* w)
{
    // Goes through the window handle, so the press reaches whatever widget is on top at that
    // point, as a real press would, rather than being sent to w directly.
    QTest::mouseClick(bed.Form->windowHandle(), Qt::LeftButton, {},
                      w->mapTo(bed.Form.get(), w->rect().center()));
}

// The text without the path it names: Russian letters, digits and marks only.
bool ReadsInRussian(const QString& text, const QString& path)
{
    QString rest = text;
    // The path may hold Latin letters, so it is cut out first. For example, "Не удалось открыть
    // файл \"/tmp/a/about.txt\": отказано в доступе" leaves no Latin letter and passes.
    rest.remove(path);
    return !rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

// Each test runs in a tree of its own, <tmp>/run/terminal/here beside
// <tmp>/src/about.txt, wherever the build is.
class tst_TaboutFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadAppFonts()); }
    void init()
    {
        // The tree starts with no about file, which missingFile relies on; tests that need text
        // write it themselves.
        FTree = std::make_unique<TAboutTextTree>(QByteArray(), TAboutTextTree::Missing);
        QVERIFY(FTree->IsValid());
    }
    void cleanup() { FTree.reset(); }

    void text_data();
    void text();
    void readOnce();
    void missingFile();
    void missingFileNamesResolvedPath_data();
    void missingFileNamesResolvedPath();
    void unusableFile_data();
    void unusableFile();
    void largestFileShown();
    void scrollBackToTop();

private:
    // Can be called after the bed has started, so a test can change the file while the panel
    // exists.
    void WriteAbout(const QByteArray& bytes) { QVERIFY(FTree->Write(bytes)); }
    std::unique_ptr<TAboutTextTree> FTree;
};

void tst_TaboutFramePanel::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Every line, the last included, ends in CR LF in the shown text.
    const QString twoLines = QStringLiteral("Орвел\r\nПодпись\r\n");
    QTest::newRow("LF") << QByteArray("Орвел\nПодпись\n") << twoLines;
    QTest::newRow("LF, no last break") << QByteArray("Орвел\nПодпись") << twoLines;
    QTest::newRow("CR") << QByteArray("Орвел\rПодпись\r") << twoLines;
    QTest::newRow("CR LF") << QByteArray("Орвел\r\nПодпись\r\n") << twoLines;
    // The leading bytes are the UTF-8 byte order mark, which must not reach the label.
    QTest::newRow("signature") << QByteArray("\xEF\xBB\xBFОрвел\nПодпись\n") << twoLines;
    QTest::newRow("signature, CR LF") << QByteArray("\xEF\xBB\xBFОрвел\r\nПодпись") << twoLines;
    QTest::newRow("blank line kept") << QByteArray("a\n\nb") << QStringLiteral("a\r\n\r\nb\r\n");
    // Both an empty file and a file holding only the signature show an empty text.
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
    // With no text the content is exactly the viewport's height, leaving nothing to scroll.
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
    // The file changes after the panel was made; the same panel comes back with the first text, so
    // the file is read only once per panel.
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
    // Two presses show that a refusal does not stop the next press from trying again.
    for (int press = 0; press < 2; ++press) {
        // A refusal leaves the menu open, and pressing btMenu again would toggle it, so it is
        // pressed only when closed.
        if (!home->pDopMenu->Visible())
            QTest::mouseClick(home->btMenu, Qt::LeftButton);
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        QTest::mouseClick(home->btAboutMenu, Qt::LeftButton, {}, QPoint(20, 20));
        // The screen is not made: the menu stays open and the box says why.
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
        QVERIFY(!About());
        QVERIFY(home->pDopMenu->Visible());
        QTRY_VERIFY(bed.TopMessage().contains(QStringLiteral("about.txt")));
        // Closes modals one by one until none is left.
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
    }
    // The next press tries again.
    WriteAbout("Текст");
    // The menu is still open from the last refusal, so the about button is pressed directly.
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
    // At "/" every ".." in the file's path stays at the root, so the shown path ends at
    // /src/about.txt.
    const QString workingDir = atRoot ? QStringLiteral("/") : QDir::currentPath();
    const QString shownPath = atRoot ? QStringLiteral("/src/about.txt") : FTree->AboutFile();
    // If that file exists it would be found, and there would be no error to check.
    if (QFile::exists(QStringLiteral("/src/about.txt")))
        QSKIP("this machine has a /src/about.txt");
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    // The working directory changes after the bed starts, yet the message names the path under the
    // new one, so the path is resolved at each press.
    QVERIFY(QDir::setCurrent(workingDir));
    for (int visit = 0; visit < 2; ++visit) {
        QTest::mouseClick(home->btMenu, Qt::LeftButton);
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        QTest::mouseClick(home->btAboutMenu, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(!bed.TopMessage().isEmpty());
        // The system's reason, in the interface's language.
        QCOMPARE(bed.TopMessage(),
                 QStringLiteral("Не удалось открыть файл \"%1\": нет такого файла или каталога")
                     .arg(shownPath));
        QVERIFY(ReadsInRussian(bed.TopMessage(), shownPath));
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
        home->BackButton();
    }
}

void tst_TaboutFramePanel::unusableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("reason");
    const QString notRegular = QStringLiteral("это не обычный файл");
    const QString tooLarge = QStringLiteral("файл больше 1 МБ");
    // Each case runs at the default 480-wide window and at full 1080 by 1920.
    for (const QSize& size : {QSize(480, 760), QSize(1080, 1920)}) {
        const QByteArray at = QByteArray(" at ") + QByteArray::number(size.width());
        QTest::newRow("FIFO" + at) << "fifo" << size << notRegular;
        QTest::newRow("link to a FIFO" + at) << "link to fifo" << size << notRegular;
        QTest::newRow("link to a device" + at) << "link to device" << size << notRegular;
        QTest::newRow("directory" + at)
            << "directory" << size << QStringLiteral("это каталог, а не файл");
        QTest::newRow("100 MB" + at) << "100 MB" << size << tooLarge;
        // The file is one byte over the limit that largestFileShown shows whole.
        QTest::newRow("one byte too many" + at) << "over the bound" << size << tooLarge;
        QTest::newRow("unreadable" + at)
            << "unreadable" << size << QStringLiteral("отказано в доступе");
    }
}

// What is not a regular file of a sensible size is refused at once, as a
// missing file is: the box says why in Russian, the menu stays open, and the
// window goes on answering.
void tst_TaboutFramePanel::unusableFile()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(QString, reason);
    const QString path = FTree->AboutFile();
    const QByteArray name = QFile::encodeName(path);
    const QString pipe = FTree->Root() + QStringLiteral("/pipe");
    std::unique_ptr<TFifoWatch> watch;
    if (kind == QLatin1String("fifo")) {
        // The watcher starts right after the FIFO exists, so a reader opening it would not block
        // the test.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        watch = std::make_unique<TFifoWatch>(path);
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, path));
        watch = std::make_unique<TFifoWatch>(pipe);
    } else if (kind == QLatin1String("link to device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("100 MB")) {
        const QByteArray chunk = TextOfSize(1024 * 1024);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(f.write(chunk), chunk.size());
    } else if (kind == QLatin1String("over the bound")) {
        WriteAbout(TextOfSize(TaboutFramePanel::MaxFileSize + 1));
    } else if (kind == QLatin1String("unreadable")) {
        // The superuser passes permission checks, so the read would not fail.
        if (::geteuid() == 0)
            QSKIP("the superuser reads any file");
        WriteAbout("Текст");
        // Only the owner write bit is left, so opening for reading is refused.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }

    ReloadStyleBooks();
    ScaleFactor = 1;
    // The bed is built at the row's size, so the refusal is checked at both sizes.
    THomeTestBed bed(QJsonObject(), size);
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    for (int press = 0; press < 2; ++press) {
        Tap(bed, home->btMenu);
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        Tap(bed, home->btAboutMenu);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
        QVERIFY(!About());
        QVERIFY(home->pDopMenu->Visible());
        QTRY_VERIFY(!bed.TopMessage().isEmpty());
        QCOMPARE(bed.TopMessage(),
                 QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(path, reason));
        QVERIFY(ReadsInRussian(bed.TopMessage(), path));
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
        // The menu is still open and answers: its dimmed area closes it.
        QVERIFY(home->pDopMenu->Visible());
        // (5, 5) inside pDopMenu falls in its dimmed area, which closes the menu when pressed.
        QTest::mouseClick(bed.Form->windowHandle(), Qt::LeftButton, {},
                          home->pDopMenu->mapTo(bed.Form.get(), QPoint(5, 5)));
        QTRY_VERIFY(!home->pDopMenu->Visible());
    }
    // After both presses nothing opened the FIFO for reading, so the kind of file was found
    // without opening it.
    if (watch)
        QVERIFY2(!watch->Opened(), "the FIFO was opened for reading");

    // The next press tries again and finds a file it can show.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QVERIFY(QDir(path).removeRecursively());
    else
        QVERIFY(QFile::remove(path));
    WriteAbout("Текст");
    Tap(bed, home->btMenu);
    QTRY_VERIFY(home->btAboutMenu->isVisible());
    Tap(bed, home->btAboutMenu);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::About));
    QVERIFY(!home->pDopMenu->Visible());
    QCOMPARE(About()->lDescription->Text(), QStringLiteral("Текст\r\n"));
}

// A file of the largest size allowed is shown whole.
void tst_TaboutFramePanel::largestFileShown()
{
    // Exactly MaxFileSize bytes; one more is refused in unusableFile.
    const QByteArray text = TextOfSize(TaboutFramePanel::MaxFileSize);
    WriteAbout(text);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TmainFramePanel* home = bed.Home();
    for (int visit = 0; visit < 2; ++visit) {
        Tap(bed, home->btMenu);
        QTRY_VERIFY(home->btAboutMenu->isVisible());
        Tap(bed, home->btAboutMenu);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::About));
        TaboutFramePanel* about = About();
        QCOMPARE(about->lDescription->Text(), AboutTextFromBytes(text));
        // A file this large must overflow the view, so it can be scrolled.
        QVERIFY(about->vSB->ContentSize().height() > about->vSB->ViewportSize().height());
        Tap(bed, about->btBack);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    }
}

void tst_TaboutFramePanel::scrollBackToTop()
{
    QByteArray longText;
    // 120 lines make the text taller than the view.
    for (int i = 0; i < 120; ++i)
        longText += "Строка номер " + QByteArray::number(i) + " текста о приложении\n";
    WriteAbout(longText);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        ShowUniForm(ScreenTag::About, ScreenTag::Home);
        TaboutFramePanel* about = About();
        // Waited for, since the layout may not be done when the screen appears.
        QTRY_VERIFY(about->vSB->ContentSize().height() > about->vSB->ViewportSize().height());
        // Checked on both visits; the second follows a scroll to 600, so leaving and coming back
        // resets the position to the top.
        QCOMPARE(about->vSB->ViewportPosition(), QPointF(0, 0));
        about->vSB->SetViewportPosition(QPointF(0, 600));
        QVERIFY(about->vSB->ViewportPosition().y() > 0);
        QTest::mouseClick(about->btBack, Qt::LeftButton);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    }
}

QTEST_MAIN(tst_TaboutFramePanel)
#include "tst_taboutframepanel.moc"
