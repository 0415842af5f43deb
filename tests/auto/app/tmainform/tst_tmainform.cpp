#include "FakeBackOffice.h"
#include "FileFaults.h"
#include "HomeTestBed.h"
#include "ReceiptSteps.h"
#include "RegularFile.h"
#include "RoadTestBed.h"
#include "ScreenContract.h"
#include "Struct.h"
#include "XvfbDisplay.h"
#include "acceptReceiptFrame.h"
#include "signatureFrame.h"
#include "sizeUnit.h"

#include <QLockFile>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

namespace {

const QString Host = QStringLiteral("127.0.0.1");
const QString OtherHost = QStringLiteral("127.0.0.3");
const QString DialPrefix = QStringLiteral("Пробуем подключиться к ");

// A screen that records the window's notifications.
class TProbeScreen : public TuniFramePanel
{
    Q_OBJECT
public:
    explicit TProbeScreen(QWidget* AOwner) : TuniFramePanel(AOwner) {}
    QList<TRectF> KeyboardShown;
    int KeyboardHidden = 0;
    int Backs = 0;
    void StartShowKeyboard(const TRectF& r) override
    {
        KeyboardShown << r;
        TuniFramePanel::StartShowKeyboard(r);
    }
    void EndShowKeyboard() override
    {
        ++KeyboardHidden;
        TuniFramePanel::EndShowKeyboard();
    }
    bool BackButton() override
    {
        ++Backs;
        return TuniFramePanel::BackButton();
    }
};

constexpr int FirstTag = 300;
constexpr int SecondTag = 301;

TProbeScreen* Probe(int tag)
{
    return qobject_cast<TProbeScreen*>(GetFramePanel(tag, false));
}

// Counts what a re-created native window leaves behind: new window ids on the
// widget, surfaces torn down on its window.
class TRecreationWatch : public QObject
{
public:
    int IdChanges = 0;
    int SurfacesDestroyed = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WinIdChange)
            ++IdChanges;
        else if (event->type() == QEvent::PlatformSurface &&
                 static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                     QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            ++SurfacesDestroyed;
        return QObject::eventFilter(watched, event);
    }
};

// The back office pushes a receipt; waits until the customer sees it, loaded
// and painted, so that it takes a tap.
TacceptReceiptFramePanel* PushAndShow(TRoadTestBed& bed)
{
    const QString receipt = TFakeBackOffice::SampleReceipt(0);
    if (!bed.Office.pushCommand(WSCmd::Receipt, receipt))
        return nullptr;
    return ReceiptSteps::WaitShown(bed, receipt);
}

} // namespace

class tst_TmainForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The receipt file lies beside the program: another run from this
        // folder at the same time would write it over this one's.
        FFolderLock = std::make_unique<QLockFile>(QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/tst_tmainform.lock"));
        QVERIFY2(FFolderLock->tryLock(0),
                 "another run of this program from its folder is under way");
        QVERIFY(LoadAppFonts());
        QCoreApplication::setApplicationVersion(QStringLiteral("25.2.1"));
        RegisterPanel<TProbeScreen>(FirstTag);
        RegisterPanel<TProbeScreen>(SecondTag);
    }

    void createAndShow();
    void versionNumber_data();
    void versionNumber();
    void firstStartWithoutAddress();
    void savedAddresses_data();
    void savedAddresses();
    void keys_data();
    void keys();
    void keysWhileKeyboardShown();
    void keyboardNotifications();
    void getPref_data();
    void getPref();
    void requestPermissions();
    void shutDown();
    void optionsFileInAnotherCodePage();
    void unreadableOptionsFileAtStart_data();
    void unreadableOptionsFileAtStart();
    void receiptFileLeftoversRemovedAtStart();
    void firstReceiptKeepsTheWindow_data();
    void firstReceiptKeepsTheWindow();

private:
    std::unique_ptr<QLockFile> FFolderLock;
};

void tst_TmainForm::createAndShow()
{
    THomeTestBed bed;
    QCOMPARE(bed.Form->windowTitle(), QStringLiteral("Орвел Подпись"));
    QCOMPARE(mainForm, bed.Form.get());
    QCOMPARE(MainForm(), bed.Form.get());
    QVERIFY(bed.Form->tOnShow->Enabled());
    QCOMPARE(bed.Form->tOnShow->Interval(), 1);
    // Nothing is read before the first show.
    QVERIFY(!ServerIP());

    QVERIFY(bed.Start());
    QCOMPARE(bed.Form->size(), QSize(480, 760));
    QCOMPARE(bed.Form->VersionApp(), 2521);
    QVERIFY(AppLocalOptions());
    QVERIFY(ServerIP());
    QCOMPARE(MainFormLink(), static_cast<TmainFormLink*>(bed.Form.get()));
    QCOMPARE(ScaleFactor, 1.0f);
    QTRY_VERIFY(!bed.Form->tOnShow->Enabled());
    // The background covers the window behind every screen.
    QCOMPARE(bed.Form->BkGround->BoundsRect(), QRectF(0, 0, 480, 760));
    QCOMPARE(bed.Form->BkGround->Fill().Color, QColor::fromRgba(0xFFEFF0F2));
    QVERIFY(!bed.Form->BkGround->HitTest());
    const QImage shot = bed.Form->grab().toImage();
    QCOMPARE(QColor(shot.pixel(240, 100)), QColor::fromRgba(0xFFEFF0F2));
}

void tst_TmainForm::versionNumber_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("number");
    QTest::newRow("three parts") << "25.2.1" << 2521;
    QTest::newRow("two parts") << "3.10" << 310;
    QTest::newRow("empty (no version)") << "" << 1;
    QTest::newRow("letters") << "25.2.1-beta" << 1;
    QTest::newRow("only dots") << "..." << 1;
    QTest::newRow("too large") << "99999.99999" << 1;
}

void tst_TmainForm::versionNumber()
{
    QFETCH(QString, version);
    QFETCH(int, number);
    QCOMPARE(VersionNumber(version), number);
}

void tst_TmainForm::firstStartWithoutAddress()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
    TmainFramePanel* home = bed.Home();
    QVERIFY(home);
    QVERIFY(home->isVisible());
    QVERIFY(!home->QRReady());
    QCOMPARE(home->lTop->Text(), QStringLiteral("Привязка телефона"));
    QCOMPARE(home->returnTag(), -1);
    QVERIFY(ClnDM->RtcHttpClient->ServerAddr.isEmpty());
    QCOMPARE(ClnDM->CallsInFlight(), 0);
    QCOMPARE(bed.LogCount(DialPrefix), 0);
    QVERIFY(ClientGUID.isEmpty());
    // Nothing new was written.
    QCOMPARE(bed.SavedOptions(), QByteArray("<missing>"));
}

void tst_TmainForm::savedAddresses_data()
{
    QTest::addColumn<bool>("withReal");
    QTest::addColumn<bool>("withManual");
    QTest::addColumn<QString>("expected"); // which server gets the call
    QTest::newRow("last-answering and manual") << true << true << "real";
    QTest::newRow("manual only") << false << true << "manual";
    QTest::newRow("last-answering only") << true << false << "real";
}

void tst_TmainForm::savedAddresses()
{
    QFETCH(bool, withReal);
    QFETCH(bool, withManual);
    QFETCH(QString, expected);

    TFakeBackOffice real;
    QVERIFY(real.listen(QHostAddress(Host)));
    TFakeBackOffice manual;
    QVERIFY(manual.listen(QHostAddress(OtherHost), real.port()));
    for (TFakeBackOffice* office : {&real, &manual})
        office->acceptSigning();

    QJsonObject options{{"ServerPort", real.portText()},
                        {"Cookies", "orvel=saved"},
                        {"ClientGUID", "saved-guid"},
                        {"LocalOptions", "1"}};
    if (withReal)
        options.insert("RealServerAddr", Host);
    if (withManual)
        options.insert("ServerAddr", OtherHost);
    THomeTestBed bed(options);
    QVERIFY(bed.Start());
    QCOMPARE(ClientGUID, QStringLiteral("saved-guid"));

    TFakeBackOffice& target = expected == QLatin1String("real") ? real : manual;
    TFakeBackOffice& other = expected == QLatin1String("real") ? manual : real;
    QTRY_COMPARE(target.signCalls().size(), 1);
    QCOMPARE(target.signCalls().first().header("Cookie"), QByteArray("orvel=saved"));
    QCOMPARE(FrameManager()->ActiveTag(), TmainFramePanel::PanelTag);
    QTRY_VERIFY(bed.Home()->QRReady());
    QTRY_VERIFY(target.webSocketOpen());

    // Resizing after the start-up starts nothing.
    bed.Form->resize(600, 900);
    QTRY_COMPARE(bed.Form->size(), QSize(600, 900));
    bed.Form->resize(480, 760);
    QTest::qWait(100);
    QCOMPARE(target.signCalls().size(), 1);
    QCOMPARE(other.signCalls().size(), 0);
    QCOMPARE(bed.LogCount(DialPrefix), 1);
}

void tst_TmainForm::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("throughQt"); // a real key release rather than the handler
    QTest::addColumn<bool>("withMessage");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("activeAfter");
    QTest::addColumn<bool>("messageOpenAfter");

    const int back = TmainForm::vkHardwareBack;
    const int bs = TmainForm::vkBack;
    QTest::newRow("backspace goes back") << bs << false << false << true << FirstTag << false;
    QTest::newRow("hardware back goes back") << back << false << false << true << FirstTag << false;
    QTest::newRow("backspace closes the message box only")
        << bs << false << true << true << SecondTag << false;
    QTest::newRow("other key ignored") << int('A') << false << true << false << SecondTag << true;
    QTest::newRow("released backspace")
        << int(Qt::Key_Backspace) << true << false << true << FirstTag << false;
    QTest::newRow("released backspace with a box")
        << int(Qt::Key_Backspace) << true << true << true << SecondTag << false;
    QTest::newRow("released other key")
        << int(Qt::Key_Escape) << true << false << false << SecondTag << false;
}

void tst_TmainForm::keys()
{
    QFETCH(int, key);
    QFETCH(bool, throughQt);
    QFETCH(bool, withMessage);
    QFETCH(bool, consumed);
    QFETCH(int, activeAfter);
    QFETCH(bool, messageOpenAfter);

    THomeTestBed bed;
    QVERIFY(bed.Start());
    ShowUniForm(FirstTag, -1);
    ShowUniForm(SecondTag, FirstTag);
    QCOMPARE(FrameManager()->ActiveTag(), SecondTag);
    if (withMessage) {
        ShowMessage(QStringLiteral("Проверка"));
        QVERIFY(HasModalFrames());
    }

    if (throughQt) {
        bed.Form->activateWindow();
        QTest::keyRelease(bed.Form.get(), Qt::Key(key));
    } else {
        int k = key;
        QChar c;
        bed.Form->FormKeyUp(bed.Form.get(), k, c, {});
        QCOMPARE(k == 0, consumed);
    }
    if (withMessage && !messageOpenAfter)
        QTRY_VERIFY(!HasModalFrames());
    QTest::qWait(20);
    QCOMPARE(HasModalFrames(), messageOpenAfter);
    QCOMPARE(FrameManager()->ActiveTag(), activeAfter);
    // The screen's back action runs only when no box was closed.
    QCOMPARE(Probe(SecondTag)->Backs, consumed && !withMessage ? 1 : 0);
    Probe(SecondTag)->Backs = 0;
}

void tst_TmainForm::keysWhileKeyboardShown()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    ShowUniForm(FirstTag, -1);
    ShowUniForm(SecondTag, FirstTag);
    ShowMessage(QStringLiteral("Клавиатура"));
    const QPoint origin = bed.Form->mapToGlobal(QPoint(0, 0));
    bed.Form->FormVirtualKeyboardShown(bed.Form.get(), true,
                                       TRectF(origin + QPointF(0, 500), QSizeF(480, 260)));
    QVERIFY(bed.Form->KeyboardVisible());

    for (int key : {int(TmainForm::vkBack), int(TmainForm::vkHardwareBack)}) {
        int k = key;
        QChar c;
        bed.Form->FormKeyUp(bed.Form.get(), k, c, {});
        QCOMPARE(k, key); // left to the focused control
    }
    QTest::qWait(20);
    QVERIFY(HasModalFrames());
    QCOMPARE(FrameManager()->ActiveTag(), SecondTag);
    QCOMPARE(Probe(SecondTag)->Backs, 0);

    // Once the keyboard has gone the keys work again.
    bed.Form->FormVirtualKeyboardHidden(bed.Form.get(), false);
    int k = TmainForm::vkBack;
    QChar c;
    bed.Form->FormKeyUp(bed.Form.get(), k, c, {});
    QCOMPARE(k, 0);
    QTRY_VERIFY(!HasModalFrames());
}

void tst_TmainForm::keyboardNotifications()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    ShowUniForm(FirstTag, -1);
    TProbeScreen* first = Probe(FirstTag);
    const QPoint origin = bed.Form->mapToGlobal(QPoint(0, 0));

    // Height 0: the keyboard is hidden and the screen hears nothing.
    bed.Form->FormVirtualKeyboardShown(bed.Form.get(), true,
                                       TRectF(origin + QPointF(0, 500), QSizeF(480, 0)));
    QVERIFY(!bed.Form->KeyboardVisible());
    QVERIFY(first->KeyboardShown.isEmpty());
    QCOMPARE(bed.Form->KeyboardScreenTag(), -1);

    // A real keyboard: the screen gets the rectangle in window coordinates.
    bed.Form->FormVirtualKeyboardShown(bed.Form.get(), true,
                                       TRectF(origin + QPointF(0, 500), QSizeF(480, 260)));
    QVERIFY(bed.Form->KeyboardVisible());
    QCOMPARE(bed.Form->KeyboardScreenTag(), FirstTag);
    QCOMPARE(first->KeyboardShown.size(), 1);
    QCOMPARE(first->KeyboardShown.first(), TRectF(0, 500, 480, 260));
    QVERIFY(first->VisKeybord());

    // A hidden report equal to the current state does nothing.
    bed.Form->FormVirtualKeyboardHidden(bed.Form.get(), true);
    QCOMPARE(first->KeyboardHidden, 0);

    // The screen that saw the keyboard hears that it went, even when another
    // screen is active now.
    ShowUniForm(SecondTag, FirstTag);
    bed.Form->FormVirtualKeyboardHidden(bed.Form.get(), false);
    QVERIFY(!bed.Form->KeyboardVisible());
    QCOMPARE(first->KeyboardHidden, 1);
    QCOMPARE(Probe(SecondTag)->KeyboardHidden, 0);
    QVERIFY(!first->VisKeybord());
}

void tst_TmainForm::getPref_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<double>("scaled");
    QTest::newRow("1500") << 1500.0 << "K" << 1.46484375;
    QTest::newRow("512") << 512.0 << "" << 512.0;
    QTest::newRow("1024 stays") << 1024.0 << "" << 1024.0;
    QTest::newRow("1025") << 1025.0 << "K" << 1025.0 / 1024;
    QTest::newRow("1048576 in K") << 1048576.0 << "K" << 1024.0;
    QTest::newRow("10 MB") << 10485760.0 << "M" << 10.0;
    QTest::newRow("0") << 0.0 << "" << 0.0;
}

void tst_TmainForm::getPref()
{
    QFETCH(double, value);
    QFETCH(QString, prefix);
    QFETCH(double, scaled);
    long double v = value;
    QCOMPARE(GetPref(v), prefix);
    QCOMPARE(double(v), scaled);
}

void tst_TmainForm::requestPermissions()
{
    QList<bool> answers;
    RequestPermissions([&answers](bool granted) { answers << granted; });
    // Answered at once, on the calling thread.
    QCOMPARE(answers, QList<bool>{true});
    RequestPermissions({}); // no callback: nothing to call
}

void tst_TmainForm::shutDown()
{
    THomeTestBed bed({{"ServerAddr", "127.0.0.9"}, {"ServerPort", "9"}});
    QVERIFY(bed.Start());
    QVERIFY(bed.Stop());
    QVERIFY(bed.Home());
    ServerIP()->SetCookies(QStringLiteral("orvel=bye"));
    ServerIP()->SetManualAddres(QStringLiteral("127.0.0.8"));

    // The window goes first: its address book writes its fields, its screens
    // go with it; the data module stays until the program block frees it.
    bed.Form.reset();
    QVERIFY(!mainForm);
    QVERIFY(!MainForm());
    QVERIFY(!ServerIP());
    QVERIFY(!GetFramePanel(TmainFramePanel::PanelTag, false));
    QCOMPARE(FrameManager()->ActiveTag(), -1);
    QVERIFY(ClnDM);
    const QJsonObject saved = QJsonDocument::fromJson(bed.SavedOptions()).object();
    QCOMPARE(saved.value("Cookies").toString(), QStringLiteral("orvel=bye"));
    QCOMPARE(saved.value("ServerAddr").toString(), QStringLiteral("127.0.0.8"));
    // A websocket report now reaches no screen.
    TMessageManager::DefaultManager().SendMessage(nullptr, TWebSocetConnectMessage(true));
}

void tst_TmainForm::optionsFileInAnotherCodePage()
{
    // Hand-edited in Windows-1251: "Приёмщик" is not UTF-8.
    const QByteArray edited = "{\"ServerAddr\":\"127.0.0.9\",\"ServerPort\":\"9\","
                              "\"ArmType\":\"\xCF\xF0\xE8\xB8\xEC\xF9\xE8\xEA\"}";
    const QString kept = QStringLiteral("LocalOptions.json.unreadable");
    QFile::remove(kept);
    for (int start = 1; start <= 2; ++start) {
        THomeTestBed bed;
        if (start == 1)
            WriteOptionsFile(edited);
        QVERIFY(bed.Start());
        // Starts with the defaults: unpaired, nothing dialled, the file as it was.
        QVERIFY(!bed.Home()->QRReady());
        QCOMPARE(bed.LogCount(DialPrefix), 0);
        if (start == 1)
            QCOMPARE(bed.SavedOptions(), edited);
        // The first save (the address book's, as the window closes) keeps the
        // old bytes beside; a later start has nothing to keep.
        bed.Form.reset();
        QVERIFY(bed.SavedOptions().startsWith("{\"ServerAddr\":\"\""));
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), edited);
        QCOMPARE(bed.LogCount(QStringLiteral("LocalOptions.json не прочитан")), start == 1 ? 1 : 0);
    }
    QFile::remove(kept);
}

void tst_TmainForm::unreadableOptionsFileAtStart_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("480 x 760") << QSize(480, 760);
    QTest::newRow("1080 x 1920") << QSize(1080, 1920);
}

// An options file the terminal's user cannot read (left by a run with sudo)
// is said on screen at start and outlives the run: closing the window, whose
// address book saves, leaves it byte for byte. Without the capabilities
// that let root past file modes, as the terminal's own user runs.
void tst_TmainForm::unreadableOptionsFileAtStart()
{
    QFETCH(QSize, size);
    const QJsonObject paired{
        {"ServerAddr", "127.0.0.9"}, {"ServerPort", "9"}, {"ClientGUID", "{G}"}};
    const QByteArray name = QFile::encodeName(OptionsFileName);
    QByteArray content;
    for (int start = 1; start <= 2; ++start) {
        {
            TUnreadableFiles user;
            THomeTestBed bed(paired, size);
            if (start == 1)
                content = ReadOptionsFile();
            QVERIFY(TUnreadableFiles::Deny(OptionsFileName));
            QVERIFY(bed.Start());
            const QString why =
                QStringLiteral("Файл настроек \"%1\" не прочитан: отказано в доступе. Настройки "
                               "не будут сохраняться, пока файл нельзя прочитать: исправьте это "
                               "и перезапустите программу.")
                    .arg(QDir::toNativeSeparators(QFileInfo(OptionsFileName).absoluteFilePath()));
            QTRY_COMPARE(bed.TopMessage(), why);
            QCOMPARE(bed.Form->size(), size);
            QCOMPARE(bed.LogCount(why), 1);
            // Unpaired, nothing dialled: the box says why.
            QVERIFY(bed.Home()->isVisible());
            QVERIFY(!bed.Home()->QRReady());
            QCOMPARE(bed.LogCount(DialPrefix), 0);
            bed.Form.reset();
            QCOMPARE(bed.LogCount(OptionsNotSavedText()), 1);
        }
        QCOMPARE(::chmod(name.constData(), 0644), 0);
        QCOMPARE(ReadOptionsFile(), content);
        QVERIFY(!QFileInfo::exists(OptionsFileName + QStringLiteral(".unreadable")));
    }
    // Readable again: the next start is paired and says nothing.
    THomeTestBed bed;
    WriteOptionsFile(content);
    QVERIFY(bed.Start());
    QCOMPARE(AppLocalOptions()->GetOptionValue(QStringLiteral("ClientGUID"), QString()),
             QStringLiteral("{G}"));
    QVERIFY(!AppLocalOptions()->SavesRefused());
    QCOMPARE(bed.LogCount(QStringLiteral("Файл настроек")), 0);
    QCOMPARE(bed.LogCount(DialPrefix), 1);
    QVERIFY(bed.Stop());
}

// The receipt file is written through temporary files beside it; what a
// kill left of them goes at start, as the options file's does.
void tst_TmainForm::receiptFileLeftoversRemovedAtStart()
{
    const QStringList leftovers{SignSvgFileName + QStringLiteral(".tmp"),
                                DurableWriteTempPrefix(SignSvgFileName) +
                                    QStringLiteral("k1lLed00")};
    for (int start = 0; start < 2; ++start) {
        for (const QString& name : leftovers) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("<svg"), 4);
        }
        THomeTestBed bed;
        QVERIFY(bed.Start());
        for (const QString& name : leftovers) {
            QVERIFY(!QFileInfo::exists(name));
            QCOMPARE(bed.Log().count(QStringLiteral("Удалён недописанный временный файл ") + name),
                     1);
        }
        QVERIFY(bed.Stop());
    }
}

void tst_TmainForm::firstReceiptKeepsTheWindow_data()
{
    // Empty: the whole screen, full screen, as a terminal runs.
    QTest::addColumn<QSize>("size");
    QTest::newRow("480 x 760") << QSize(480, 760);
    QTest::newRow("1080 x 1920") << QSize(1080, 1920);
    QTest::newRow("full screen") << QSize();
}

// The first receipt after the start brings the web engine into a window that
// has been on screen since the start: the window stays the same native window
// (no black flash, no lost full-screen state) through it and the next one, and
// stays on the raster backing store, so the pad's strokes repaint only what
// they touch, also where no OpenGL context can be made.
void tst_TmainForm::firstReceiptKeepsTheWindow()
{
    QFETCH(QSize, size);
    const bool fullScreen = size.isEmpty();
    TRoadTestBed bed({{"Options_SendEmail", "False"}, {"Options_SendPhone", "False"}},
                     fullScreen ? QSize(480, 760) : size);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    if (fullScreen) {
        // As the program starts a terminal: sized to the screen, then shown
        // full screen.
        bed.Form->setGeometry(screen->geometry());
        bed.Form->setWindowState(Qt::WindowFullScreen);
    }
    QVERIFY(bed.StartPaired());
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    QWindow* window = bed.Window();
    QVERIFY(window);
    QCOMPARE(window->surfaceType(), QSurface::RasterSurface);
    TRecreationWatch watch;
    bed.Form->installEventFilter(&watch);
    window->installEventFilter(&watch);
    const WId id = bed.Form->internalWinId();
    QVERIFY(id != 0);
    if (fullScreen) {
        QTRY_COMPARE(bed.Form->geometry(), screen->geometry());
        QVERIFY(window->windowStates().testFlag(Qt::WindowFullScreen));
    }
    // The receipt view and its web engine come with the first receipt, not
    // before.
    QVERIFY(!GetFramePanel(ScreenTag::AcceptReceipt, false));
    QVERIFY(bed.Form->findChildren<QWebEngineView*>().isEmpty());

    for (int receipt = 1; receipt <= 2; ++receipt) {
        TacceptReceiptFramePanel* view = PushAndShow(bed);
        QVERIFY2(view, qPrintable(QStringLiteral("receipt %1 not shown (%2)")
                                      .arg(receipt)
                                      .arg(THomeTestBed::TopMessage())));
        QCOMPARE(bed.Window(), window);
        QCOMPARE(bed.Form->internalWinId(), id);
        QCOMPARE(watch.IdChanges, 0);
        QCOMPARE(watch.SurfacesDestroyed, 0);
        QVERIFY(bed.Form->isVisible());
        QCOMPARE(bed.Form->isFullScreen(), fullScreen);
        QCOMPARE(window->windowStates().testFlag(Qt::WindowFullScreen), fullScreen);
        QCOMPARE(bed.Form->geometry().size(), fullScreen ? screen->geometry().size() : size);
        QCOMPARE(window->surfaceType(), QSurface::RasterSurface);

        // The customer signs and the signature goes out.
        bed.Tap(view->btAccept);
        EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Signature));
        auto* pad = qobject_cast<TsignatureFramePanel*>(GetFramePanel(ScreenTag::Signature, false));
        QVERIFY(pad);
        bed.Drag(pad->im, {QPoint(40, 100), QPoint(80, 140), QPoint(120, 130)});
        bed.Tap(pad->btOk);
        EVENTS_TRY_COMPARE(int(bed.Sent(WSCmd::Receipt).size()), receipt);
        EVENTS_TRY_COMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    }
    QCOMPARE(bed.Form->internalWinId(), id);
    QCOMPARE(watch.IdChanges, 0);
    QCOMPARE(watch.SurfacesDestroyed, 0);
    QCOMPARE(bed.Form->isFullScreen(), fullScreen);
}

QTEST_MAIN_ON_OWN_XVFB(tst_TmainForm)
#include "tst_tmainform.moc"
