// The receipt view: loading and zooming the receipt file, sign and view-only
// modes, the snapshot under overlays, refusal and close, and that a receipt
// can neither run scripts nor fetch or open anything.

#include "ActivityDialog.h"
#include "FakeBackOffice.h"
#include "FmxWebBrowser.h"
#include "HomeTestBed.h"
#include "Signatures.h"
#include "Struct.h"
#include "acceptReceiptFrame.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

namespace {

const QString Host = QStringLiteral("127.0.0.1");
constexpr int HomeTag = 100;
constexpr int ReceiptTag = 105;
constexpr int SignatureTag = 106;
constexpr int DeliveryTag = 107;
const QString CancelFailed = QStringLiteral("Не удалось отправить отказ от квитанции");

// A black block in the top left corner of the receipt.
const QString BlackBlock =
    QStringLiteral("<rect x=\"0\" y=\"0\" width=\"200\" height=\"200\" fill=\"#000\"/>");

QString Receipt(const QString& rootAttributes, const QString& body = BlackBlock)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" %1>%2</svg>")
        .arg(rootAttributes, body);
}

QUrl ReceiptUrl()
{
    return QUrl::fromLocalFile(SignSvgFileName);
}

// The file an address of the view loads; each receipt comes under an address
// of its own (a query the file does not see).
QUrl FileOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery);
}

// What the server link does with a pushed receipt before it switches screens.
void PutReceipt(const QString& svg)
{
    ClnDM->SetReceiptSVG(svg);
    QFile file(SignSvgFileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray("\xEF\xBB\xBF") + svg.toUtf8()) > 0);
}

TacceptReceiptFramePanel* Panel()
{
    return qobject_cast<TacceptReceiptFramePanel*>(GetFramePanel(ReceiptTag, true));
}

// Load starts and ends of a browser, with the address at each end.
class TLoadWatch : public QObject
{
public:
    explicit TLoadWatch(TWebBrowser* wb)
    {
        QWebEngineView* view = wb->View();
        connect(view, &QWebEngineView::loadStarted, this, [this] { ++Starts; });
        connect(view, &QWebEngineView::loadFinished, this,
                [this, view](bool ok) { Ends << qMakePair(ok, view->url()); });
    }
    int Starts = 0;
    QList<QPair<bool, QUrl>> Ends;
};

// Every load has ended, the last one at the receipt file, the fit after it
// has run and the receipt is on screen.
bool Settled(TacceptReceiptFramePanel* panel, const TLoadWatch& watch)
{
    return watch.Starts > 0 && watch.Ends.size() >= watch.Starts &&
           FileOf(watch.Ends.last().second) == ReceiptUrl() && !panel->AfterLoadTimer->Enabled() &&
           !panel->Loading();
}

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool IsDark(QColor c)
{
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

bool IsRed(QColor c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// The receipt area of the whole window, as the customer sees it.
QImage WindowPicture(THomeTestBed& bed)
{
    return bed.Form->grab().toImage();
}

QList<int> CommandsFromTerminal(const TFakeBackOffice& office)
{
    QList<int> numbers;
    for (const TFakeFrame& frame : office.terminalFrames())
        numbers << QJsonDocument::fromJson(frame.Payload).object().value("command_number").toInt();
    return numbers;
}

// Web engine processes this test program has started.
int WebProcesses()
{
    int n = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString text = QString::fromLocal8Bit(stat.readAll());
        const QStringList rest = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(' ');
        if (rest.value(1) == self && text.contains(QLatin1String("QtWebEngine")))
            ++n;
    }
    return n;
}

} // namespace

class tst_TacceptReceiptFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void construction();
    void modes_data();
    void modes();
    void zoom_data();
    void zoom();
    void zoomAfterOutOfRange_data();
    void zoomAfterOutOfRange();
    void resizeFitsAgain();
    void sameReceiptIsNotReloaded();
    void receiptLoadsOnScreen();
    void snapshotUnderOverlay_data();
    void snapshotUnderOverlay();
    void overlayOpenedElsewhereSwapsNothing();
    void overlayClosedElsewhereLeavesBrowserLive();
    void acceptOpensSignaturePad();
    void refusalGoesToBackOffice_data();
    void refusalGoesToBackOffice();
    void viewOnlyClose_data();
    void viewOnlyClose();
    void receiptRunsAndFetchesNothing();
    void receiptCannotNavigate();
    void webEngineStartsOnceAndIsReused();
    void longReceiptScrolls_data();
    void longReceiptScrolls();
    void nextReceiptNeverShowsThePrevious_data();
    void nextReceiptNeverShowsThePrevious();
};

void tst_TacceptReceiptFramePanel::initTestCase()
{
    QVERIFY(LoadAppFonts());
    QFile::remove(SignSvgFileName);
    // Before any receipt view exists the program runs without a web process.
    THomeTestBed bed;
    QVERIFY(bed.Start());
    QCOMPARE(WebProcesses(), 0);
    QVERIFY(GetFramePanel(ReceiptTag, false) == nullptr);
}

void tst_TacceptReceiptFramePanel::construction()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TacceptReceiptFramePanel* panel = Panel();
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("TacceptReceiptFramePanel105"));
    QCOMPARE(panel->lTop->Text(), QStringLiteral("Просмотр квитанции"));
    QCOMPARE(panel->btCancel->Text(), QStringLiteral("ОТКАЗАТЬСЯ"));
    QCOMPARE(panel->btAccept->Text(), QStringLiteral("ПОДПИСАТЬ"));
    QCOMPARE(panel->btClose->Text(), QString(QChar(0xE008)));
    QCOMPARE(panel->AfterLoadTimer->Interval(), 50);
    QVERIFY(!panel->AfterLoadTimer->Enabled());
    QVERIFY(!panel->wb->CanFocus());
    QCOMPARE(panel->wb->parent(), panel->imWB);
    QCOMPARE(panel->wb->View()->contextMenuPolicy(), Qt::NoContextMenu);

    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QCOMPARE(panel->lTop->BoundsRect(), QRectF(0, 0, 480, 80));
    QCOMPARE(panel->lpBottom->BoundsRect(), QRectF(0, 680, 480, 80));
    QCOMPARE(panel->btCancel->BoundsRect(), QRectF(0, 0, 240, 80));
    QCOMPARE(panel->btAccept->BoundsRect(), QRectF(240, 0, 240, 80));
    QCOMPARE(panel->imWB->BoundsRect(), QRectF(0, 80, 480, 600));
    QCOMPARE(panel->wb->BoundsRect(), QRectF(0, 0, 480, 600));
    QCOMPARE(panel->wb->View()->geometry(), QRect(0, 0, 480, 600));
}

void tst_TacceptReceiptFramePanel::modes_data()
{
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<bool>("viewOnly");
    QTest::newRow("no parameter") << QVariant() << false;
    QTest::newRow("integer 0") << QVariant(0) << false;
    QTest::newRow("integer 1") << QVariant(1) << true;
    QTest::newRow("int64 1") << QVariant(qint64(1)) << true;
    QTest::newRow("integer -1") << QVariant(-1) << true;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false;
    QTest::newRow("real 1") << QVariant(1.0) << false;
}

// The mode decides the bars and what the back action does; in sign mode
// without a websocket the refusal cannot go out, so the view stays.
void tst_TacceptReceiptFramePanel::modes()
{
    QFETCH(QVariant, param);
    QFETCH(bool, viewOnly);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TacceptReceiptFramePanel* panel = Panel();
    // A previous visit in the other mode must not leave its bars behind.
    ShowUniForm(ReceiptTag, HomeTag, QVariant(viewOnly ? 0 : 1));
    ShowUniForm(HomeTag, -1);
    ShowUniForm(ReceiptTag, HomeTag, param);
    QCOMPARE(FrameManager()->ActiveTag(), ReceiptTag);
    QCOMPARE(panel->lpBottom->Visible(), !viewOnly);
    QCOMPARE(panel->btClose->Visible(), viewOnly);
    QCOMPARE(panel->btClose->isVisible(), viewOnly);

    QVERIFY(panel->BackButton());
    if (viewOnly) {
        QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
        QCOMPARE(THomeTestBed::TopMessage(), QString());
    } else {
        QCOMPARE(FrameManager()->ActiveTag(), ReceiptTag);
        QCOMPARE(THomeTestBed::TopMessage(), CancelFailed);
    }
}

void tst_TacceptReceiptFramePanel::zoom_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("writeFile");
    // 0: the zoom stays as it was.
    QTest::addColumn<double>("zoom");
    const auto row = [](const char* name, const char* root, double zoom) {
        QTest::newRow(name) << QString::fromUtf8(root) << BlackBlock << true << zoom;
    };
    row("576 wide", "width=\"576\" height=\"462\"", (480.0 - 15) / 576);
    row("930 wide", "width=\"930\" height=\"300\"", 0.5);
    row("attributes after", "width=\"310\" height=\"300\" viewBox=\"0 0 310 300\"", 1.5);
    row("width 0", "width=\"0\" height=\"462\"", 0);
    row("negative width", "width=\"-576\" height=\"462\"", 0);
    row("not a number", "width=\"wide\" height=\"462\"", 0);
    row("fraction", "width=\"576.5\" height=\"462\"", 0);
    row("in units", "width=\"576px\" height=\"462\"", 0);
    // Beyond the engine's range of factors: the nearest it takes.
    row("90 wide", "width=\"90\" height=\"300\"", 5);
    row("93 wide", "width=\"93\" height=\"300\"", 5);
    row("1861 wide", "width=\"1861\" height=\"300\"", 0.25);
    row("4000 wide", "width=\"4000\" height=\"300\"", 0.25);
    row("height first", "height=\"462\" width=\"576\"", 0);
    // The first width of the file counts, here the block's.
    row("no root width", "viewBox=\"0 0 576 462\"", 465.0 / 200);
    QTest::newRow("no width at all")
        << QStringLiteral("viewBox=\"0 0 576 462\"")
        << QStringLiteral("<circle cx=\"50\" cy=\"50\" r=\"40\"/>") << true << 0.0;
    QTest::newRow("no file") << QStringLiteral("width=\"576\" height=\"462\"") << BlackBlock
                             << false << 0.0;
}

// The zoom fits the root width into the view, 50 ms after the load ends.
void tst_TacceptReceiptFramePanel::zoom()
{
    QFETCH(QString, root);
    QFETCH(QString, body);
    QFETCH(bool, writeFile);
    QFETCH(double, zoom);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(root, body));
    if (!writeFile)
        QVERIFY(QFile::remove(SignSvgFileName));
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    const double before = panel->wb->ZoomFactor();
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QCOMPARE(watch.Ends.last().first, writeFile);
    if (zoom == 0)
        QCOMPARE(panel->wb->ZoomFactor(), before);
    else
        QVERIFY2(qAbs(panel->wb->ZoomFactor() - zoom) < 1e-6,
                 qPrintable(QString::number(panel->wb->ZoomFactor())));
}

void tst_TacceptReceiptFramePanel::zoomAfterOutOfRange_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("zoom");
    QTest::newRow("narrow") << 90 << 5.0;
    QTest::newRow("wide") << 4000 << 0.25;
}

// A receipt after one whose zoom had to be clamped gets its own zoom.
void tst_TacceptReceiptFramePanel::zoomAfterOutOfRange()
{
    QFETCH(int, width);
    QFETCH(double, zoom);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    PutReceipt(Receipt(QStringLiteral("width=\"%1\" height=\"300\"").arg(width)));
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QVERIFY2(qAbs(panel->wb->ZoomFactor() - zoom) < 1e-6,
             qPrintable(QString::number(panel->wb->ZoomFactor())));
    for (const int next : {576, width, 930}) {
        ShowUniForm(HomeTag, -1);
        PutReceipt(Receipt(QStringLiteral("width=\"%1\" height=\"310\"").arg(next)));
        const int starts = watch.Starts;
        ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
        QTRY_VERIFY(watch.Starts > starts && Settled(panel, watch));
        const double own = std::clamp(465.0 / next, 0.25, 5.0);
        QVERIFY2(qAbs(panel->wb->ZoomFactor() - own) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2").arg(next).arg(panel->wb->ZoomFactor())));
    }
}

void tst_TacceptReceiptFramePanel::resizeFitsAgain()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\"")));
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QVERIFY(qAbs(panel->wb->ZoomFactor() - 465.0 / 576) < 1e-6);
    const int starts = watch.Starts;

    bed.Form->resize(600, 760);
    QTRY_COMPARE(panel->Width(), 600.f);
    QCOMPARE(panel->btCancel->Width(), 300.f);
    QTRY_VERIFY(qAbs(panel->wb->ZoomFactor() - 585.0 / 576) < 1e-6);
    // Fitted again without loading anything.
    QCOMPARE(watch.Starts, starts);
}

// Entering the view again with the same receipt (back from the signature pad,
// or the same receipt pushed twice) keeps the page and its zoom.
void tst_TacceptReceiptFramePanel::sameReceiptIsNotReloaded()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    const QString first = Receipt(QStringLiteral("width=\"576\" height=\"462\""));
    PutReceipt(first);
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QCOMPARE(panel->ReceiptSVG(), first);
    const int starts = watch.Starts;

    ShowUniForm(SignatureTag, ReceiptTag, QVariant(qint64(1)));
    ShowUniForm(ReceiptTag, -1);
    ShowUniForm(HomeTag, -1);
    PutReceipt(first);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QCOMPARE(watch.Starts, starts);
    QVERIFY(!panel->AfterLoadTimer->Enabled());

    // A different receipt, written to the same file, is loaded again.
    const QString second = Receipt(QStringLiteral("width=\"930\" height=\"300\""));
    ShowUniForm(HomeTag, -1);
    PutReceipt(second);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(watch.Starts > starts);
    QTRY_VERIFY(Settled(panel, watch));
    QCOMPARE(panel->ReceiptSVG(), second);
    QVERIFY(qAbs(panel->wb->ZoomFactor() - 0.5) < 1e-6);
}

// Addresses the view was asked for when the screen came up.
class TShowWatch : public QObject
{
public:
    explicit TShowWatch(TacceptReceiptFramePanel* panel) : FPanel(panel)
    {
        panel->installEventFilter(this);
    }
    QStringList AtShow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FPanel && event->type() == QEvent::Show)
            AtShow << FPanel->wb->URL();
        return false;
    }

private:
    TacceptReceiptFramePanel* FPanel;
};

// A page that starts loading hidden loads as a background page, much slower:
// a receipt is asked for only once the screen is up, and one replaced before
// that is never loaded.
void tst_TacceptReceiptFramePanel::receiptLoadsOnScreen()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    TShowWatch shows(panel);
    QStringList loaded;
    for (int n = 1; n <= 2; ++n) {
        PutReceipt(Receipt(QStringLiteral("width=\"%1\" height=\"462\"").arg(570 + n)));
        ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
        QTRY_VERIFY(Settled(panel, watch));
        loaded << panel->wb->URL();
        QCOMPARE(shows.AtShow.size(), n);
        QVERIFY(shows.AtShow.last() != loaded.last());
        ShowUniForm(HomeTag, -1);
    }
    QCOMPARE(watch.Starts, 2);

    // Replaced before the event loop ran: only the last one loads.
    PutReceipt(Receipt(QStringLiteral("width=\"580\" height=\"462\"")));
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    ShowUniForm(HomeTag, -1);
    const QString last = Receipt(QStringLiteral("width=\"581\" height=\"462\""));
    PutReceipt(last);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QCOMPARE(watch.Starts, 3);
    QCOMPARE(panel->ReceiptSVG(), last);
}

void tst_TacceptReceiptFramePanel::snapshotUnderOverlay_data()
{
    QTest::addColumn<bool>("messageBox");
    QTest::newRow("message box") << true;
    QTest::newRow("busy overlay") << false;
}

void tst_TacceptReceiptFramePanel::snapshotUnderOverlay()
{
    QFETCH(bool, messageBox);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\"")));
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    // The block is drawn (about 161 units square at this zoom).
    const QRect block(20, 20, 100, 100);
    QTRY_VERIFY(CountPixels(panel->wb->CaptureBitmap().toImage(), block, IsDark) ==
                block.width() * block.height());
    QVERIFY(panel->imWB->Image().isNull());

    if (messageBox)
        ShowMessage(QStringLiteral("Проверка"));
    else
        StartSystemWaitEx(QStringLiteral("Ждём"), 7);
    QVERIFY(!panel->wb->Visible());
    QVERIFY(!panel->wb->isVisible());
    const QImage snapshot = panel->imWB->Image();
    QCOMPARE(snapshot.size(), QSize(480, 600));
    QCOMPARE(CountPixels(snapshot, block, IsDark), block.width() * block.height());
    // Outside the block the receipt is white, not dark.
    QCOMPARE(CountPixels(snapshot, QRect(300, 300, 50, 50), IsDark), 0);

    if (messageBox)
        QVERIFY(CloseTopModal(nullptr));
    else
        StopSystemWaitEx(7);
    QTRY_VERIFY(panel->wb->Visible());
    QVERIFY(panel->wb->isVisible());
}

// An overlay opened on another screen and still open when the view is
// entered: no swap for it, and its end changes nothing either.
void tst_TacceptReceiptFramePanel::overlayOpenedElsewhereSwapsNothing()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\"")));
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    TacceptReceiptFramePanel* panel = Panel();
    ShowUniForm(HomeTag, -1);
    StartSystemWaitEx(QStringLiteral("Ждём"), 7);
    QVERIFY(panel->wb->Visible());
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QVERIFY(panel->wb->Visible());
    StopSystemWaitEx(7);
    QVERIFY(panel->wb->Visible());
    QVERIFY(panel->imWB->Image().isNull());
}

// A message box over the view, the back office then sends the customer home,
// the box is closed there: a later receipt must show live, not the picture of
// the old one.
void tst_TacceptReceiptFramePanel::overlayClosedElsewhereLeavesBrowserLive()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\"")));
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    TacceptReceiptFramePanel* panel = Panel();
    ShowMessage(QStringLiteral("Проверка"));
    QVERIFY(!panel->wb->Visible());
    ShowUniForm(HomeTag, -1);
    QVERIFY(CloseTopModal(nullptr));
    QTRY_VERIFY(!HasModalFrames());

    PutReceipt(Receipt(QStringLiteral("width=\"930\" height=\"300\"")));
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QVERIFY(panel->wb->Visible());
    QVERIFY(panel->wb->isVisible());
}

void tst_TacceptReceiptFramePanel::acceptOpensSignaturePad()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\"")));
    TacceptReceiptFramePanel* panel = Panel();
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    // The buttons work once the receipt is on screen.
    QTRY_VERIFY(!panel->Loading());
    QTest::mouseClick(panel->btAccept, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(FrameManager()->ActiveTag(), SignatureTag);
    TuniFramePanel* pad = GetFramePanel(SignatureTag, false);
    QCOMPARE(pad->returnTag(), ReceiptTag);
    QCOMPARE(pad->Param(), QVariant(qint64(1)));
    // Back from the pad (no parameter): sign mode again, home still the way back.
    ShowUniForm(ReceiptTag, -1);
    QVERIFY(panel->lpBottom->Visible());
    QCOMPARE(panel->returnTag(), HomeTag);
}

void tst_TacceptReceiptFramePanel::refusalGoesToBackOffice_data()
{
    QTest::addColumn<bool>("button");
    QTest::newRow("ОТКАЗАТЬСЯ") << true;
    QTest::newRow("back key") << false;
}

// The whole road from a push: the receipt is shown zoomed, the refusal goes
// out as command 2 and only then is the home screen shown.
void tst_TacceptReceiptFramePanel::refusalGoesToBackOffice()
{
    QFETCH(bool, button);
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(Host)));
    office.acceptSigning();
    THomeTestBed bed;
    QVERIFY(bed.Start());
    bed.Form->TrySendAndConnec(Host, office.portText(), QString(), false);
    QTRY_VERIFY(office.webSocketOpen());
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);

    QVERIFY(office.pushCommand(1, TFakeBackOffice::SampleReceipt(0)));
    QTRY_COMPARE(FrameManager()->ActiveTag(), ReceiptTag);
    QVERIFY(panel->lpBottom->Visible());
    QTRY_VERIFY(Settled(panel, watch));
    QVERIFY(qAbs(panel->wb->ZoomFactor() - 465.0 / 576) < 1e-6);
    // The receipt's text is drawn in the browser's part of the window.
    QCOMPARE(WindowPicture(bed).size(), QSize(480, 760));
    QTRY_VERIFY(CountPixels(WindowPicture(bed), QRect(0, 80, 480, 600), IsDark) > 500);
    QCOMPARE(CountPixels(WindowPicture(bed), QRect(0, 80, 480, 600), IsRed), 0);

    // Pushed again while the view is up: the new receipt replaces the one on
    // screen, so the customer never signs one not shown.
    const int starts = watch.Starts;
    QVERIFY(office.pushCommand(1, TFakeBackOffice::SampleReceipt(1)));
    QTRY_COMPARE(panel->ReceiptSVG(), TFakeBackOffice::SampleReceipt(1));
    QTRY_VERIFY(watch.Starts > starts && Settled(panel, watch));
    QCOMPARE(FrameManager()->ActiveTag(), ReceiptTag);
    QCOMPARE(panel->returnTag(), HomeTag);
    QVERIFY(panel->lpBottom->Visible());

    const int before = CommandsFromTerminal(office).count(2);
    if (button)
        QTest::mouseClick(panel->btCancel, Qt::LeftButton, {}, QPoint(20, 20));
    else
        QVERIFY(panel->BackButton());
    QCOMPARE(FrameManager()->ActiveTag(), HomeTag);
    QTRY_COMPARE(CommandsFromTerminal(office).count(2), before + 1);
    QCOMPARE(THomeTestBed::TopMessage(), QString());
}

void tst_TacceptReceiptFramePanel::viewOnlyClose_data()
{
    QTest::addColumn<QString>("sendEmail");
    QTest::addColumn<QString>("sendPhone");
    QTest::addColumn<int>("target");
    QTest::newRow("defaults") << QString() << QString() << DeliveryTag;
    QTest::newRow("e-mail only") << "True"
                                 << "False" << DeliveryTag;
    QTest::newRow("phone only") << "False"
                                << "True" << DeliveryTag;
    QTest::newRow("neither") << "False"
                             << "False" << HomeTag;
}

// Command 6: the receipt only to look at; the close button leads on to the
// delivery screen with the signature last sent with its receipt (none here),
// or home, and never refuses.
void tst_TacceptReceiptFramePanel::viewOnlyClose()
{
    QFETCH(QString, sendEmail);
    QFETCH(QString, sendPhone);
    QFETCH(int, target);
    QJsonObject options;
    if (!sendEmail.isEmpty())
        options.insert(QStringLiteral("Options_SendEmail"), sendEmail);
    if (!sendPhone.isEmpty())
        options.insert(QStringLiteral("Options_SendPhone"), sendPhone);
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(Host)));
    office.acceptSigning();
    THomeTestBed bed(options);
    QVERIFY(bed.Start());
    bed.Form->TrySendAndConnec(Host, office.portText(), QString(), false);
    QTRY_VERIFY(office.webSocketOpen());

    // Shown for signing first; the view-only push then turns the view over.
    QVERIFY(office.pushCommand(1, TFakeBackOffice::SampleReceipt(0)));
    QTRY_COMPARE(FrameManager()->ActiveTag(), ReceiptTag);
    TacceptReceiptFramePanel* panel = Panel();
    QVERIFY(panel->lpBottom->Visible());
    QVERIFY(office.pushCommand(6, TFakeBackOffice::SampleReceipt(2)));
    QTRY_VERIFY(!panel->lpBottom->Visible());
    QCOMPARE(panel->ReceiptSVG(), TFakeBackOffice::SampleReceipt(2));
    QVERIFY(panel->btClose->isVisible());

    // Strokes on the pad that nobody sent never go with a view-only close.
    Signatures().BeginPad();
    Signatures().StartStroke();
    (void)Signatures().AddPoint(TPointF{1.5f, 2.5f});
    Signatures().EndStroke();
    QTRY_VERIFY(!panel->Loading());
    QTest::mouseClick(panel->btClose, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(FrameManager()->ActiveTag(), target);
    if (target == DeliveryTag) {
        TuniFramePanel* delivery = GetFramePanel(DeliveryTag, false);
        QCOMPARE(delivery->returnTag(), HomeTag);
        QCOMPARE(delivery->Param().value<TArrayOfArrayOfTPointF>(), TArrayOfArrayOfTPointF());
    }
    QCOMPARE(CommandsFromTerminal(office).count(2), 0);
    Signatures().ClearPad();
}

// A receipt is a document from the network: its script does not run, and
// nothing it names is fetched, remote or local.
void tst_TacceptReceiptFramePanel::receiptRunsAndFetchesNothing()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = listener.nextPendingConnection()) {
            ++connections;
            s->deleteLater();
        }
    });
    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    // A red square beside the receipt file, which the receipt must not show.
    const QString red = QFileInfo(SignSvgFileName).absolutePath() + QStringLiteral("/red.svg");
    {
        QFile f(red);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                "<rect width=\"100\" height=\"100\" fill=\"#f00\"/></svg>");
    }
    const QString body =
        BlackBlock + QStringLiteral("<title>receipt</title>"
                                    "<style>@import url(\"%1/style.css\");</style>"
                                    "<image href=\"%1/x.png\" x=\"0\" y=\"210\" width=\"50\" "
                                    "height=\"50\"/>"
                                    "<image href=\"%2\" x=\"220\" y=\"0\" width=\"200\" "
                                    "height=\"200\"/>"
                                    "<image href=\"red.svg\" x=\"220\" y=\"210\" width=\"200\" "
                                    "height=\"200\"/>"
                                    "<foreignObject x=\"0\" y=\"300\" width=\"200\" height=\"100\">"
                                    "<iframe xmlns=\"http://www.w3.org/1999/xhtml\" "
                                    "src=\"%1/frame\"/></foreignObject>"
                                    "<script>document.title = 'script ran';"
                                    "document.documentElement.style.background = '#f00';"
                                    "</script>")
                         .arg(remote, QUrl::fromLocalFile(red).toString());

    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\""), body));
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QVERIFY(watch.Ends.last().first);
    QCOMPARE(panel->wb->View()->title(), QStringLiteral("receipt"));
    const QRect area(0, 0, 480, 600);
    QTRY_VERIFY(CountPixels(panel->wb->CaptureBitmap().toImage(), area, IsDark) > 10000);
    QCOMPARE(CountPixels(panel->wb->CaptureBitmap().toImage(), area, IsRed), 0);
    QCOMPARE(connections, 0);
    QVERIFY(!listener.hasPendingConnections());
    QCOMPARE(FileOf(panel->wb->View()->url()), ReceiptUrl());
    QFile::remove(red);
}

// Links in a receipt lead nowhere: the pointer reaches the page (a hover style
// shows it), yet a click leaves the receipt where it is.
void tst_TacceptReceiptFramePanel::receiptCannotNavigate()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const QString away = QStringLiteral("http://127.0.0.1:%1/away").arg(listener.serverPort());
    const QString body = QStringLiteral("<style>a:hover rect { fill: #f00; }</style>"
                                        "<a href=\"%1\"><rect x=\"0\" y=\"0\" width=\"300\" "
                                        "height=\"300\" fill=\"#000\"/></a>"
                                        "<a href=\"%2\"><rect x=\"0\" y=\"310\" width=\"300\" "
                                        "height=\"100\" fill=\"#000\"/></a>")
                             .arg(away, QUrl::fromLocalFile(SignSvgFileName + ".other").toString());

    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"465\" height=\"600\""), body));
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QWidget* surface = panel->wb->View()->focusProxy();
    QVERIFY(surface);

    for (const QPoint at : {QPoint(100, 100), QPoint(100, 350)}) {
        QTest::mouseMove(surface, at);
        QTRY_VERIFY(IsRed(panel->wb->CaptureBitmap().toImage().pixelColor(at)));
        const int before = watch.Starts;
        QTest::mouseClick(surface, Qt::LeftButton, {}, at);
        // The click asks to navigate; the refusal ends that load as failed.
        QTRY_VERIFY(watch.Starts > before && watch.Ends.size() >= watch.Starts);
        QVERIFY(!watch.Ends.last().first);
        QCOMPARE(FileOf(panel->wb->View()->url()), ReceiptUrl());
    }
    QTest::mouseMove(surface, QPoint(400, 500));
    QTRY_VERIFY(IsDark(panel->wb->CaptureBitmap().toImage().pixelColor(QPoint(100, 100))));
    QCOMPARE(FileOf(panel->wb->View()->url()), ReceiptUrl());
    QVERIFY(!listener.hasPendingConnections());
    QCOMPARE(FrameManager()->ActiveTag(), ReceiptTag);
}

// The engine starts with the receipt view, not with the program; later
// receipts reuse the view's web process, and later views the one profile.
void tst_TacceptReceiptFramePanel::webEngineStartsOnceAndIsReused()
{
    QWebEngineProfile* profile = nullptr;
    for (int view = 0; view < 2; ++view) {
        THomeTestBed bed;
        QVERIFY(bed.Start());
        TacceptReceiptFramePanel* panel = Panel();
        TLoadWatch watch(panel->wb);
        qint64 process = 0;
        for (int receipt = 0; receipt < 3; ++receipt) {
            ShowUniForm(HomeTag, -1);
            PutReceipt(Receipt(QStringLiteral("width=\"%1\" height=\"462\"").arg(576 + receipt)));
            ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
            QTRY_VERIFY(Settled(panel, watch));
            QWebEnginePage* page = panel->wb->View()->page();
            if (receipt == 0)
                process = page->renderProcessPid();
            QVERIFY(process > 0);
            QCOMPARE(page->renderProcessPid(), process);
            QVERIFY(WebProcesses() > 0);
            if (!profile)
                profile = page->profile();
            QCOMPARE(page->profile(), profile);
        }
    }
    QCOMPARE(WebBrowserProfile(), profile);
}

void tst_TacceptReceiptFramePanel::longReceiptScrolls_data()
{
    QTest::addColumn<bool>("finger");
    QTest::newRow("wheel") << false;
    QTest::newRow("finger") << true;
}

// A receipt longer than the view is read by scrolling it, with a finger on
// the terminal's screen or a mouse wheel, through the window as the platform
// delivers them.
void tst_TacceptReceiptFramePanel::longReceiptScrolls()
{
    QFETCH(bool, finger);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"3000\"")));
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    QTRY_VERIFY(!panel->Loading());
    QWebEnginePage* page = panel->wb->View()->page();
    QCOMPARE(page->scrollPosition(), QPointF(0, 0));

    QWindow* window = bed.Form->windowHandle();
    const QPoint middle = panel->wb->mapTo(bed.Form.get(), QPoint(240, 300));
    if (finger) {
        static QPointingDevice* device = QTest::createTouchDevice();
        QTest::touchEvent(window, device).press(0, middle);
        for (int step = 1; step <= 10; ++step)
            QTest::touchEvent(window, device).move(0, middle - QPoint(0, 25 * step));
        QTest::touchEvent(window, device).release(0, middle - QPoint(0, 250));
    } else {
        for (int step = 0; step < 5; ++step) {
            QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QWidget* target = bed.Form->childAt(middle);
            QVERIFY(target);
            wheel.setAccepted(false);
            QApplication::sendEvent(target, &wheel);
        }
    }
    QTRY_VERIFY(page->scrollPosition().y() > 100);
}

void tst_TacceptReceiptFramePanel::nextReceiptNeverShowsThePrevious_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QString>("nextRoot");
    QTest::addColumn<QSize>("resizeTo");
    const QString same = QStringLiteral("width=\"576\" height=\"462\"");
    // Another zoom: the previous receipt is drawn again, smaller, while the
    // next one loads.
    const QString wider = QStringLiteral("width=\"720\" height=\"578\"");
    const QSize kept;
    // The window goes full screen while the next receipt loads: the previous
    // one is drawn again, larger.
    const QSize full(1080, 1920);
    QTest::newRow("replaced on screen") << true << same << kept;
    QTest::newRow("after the home screen") << false << same << kept;
    QTest::newRow("replaced on screen, other zoom") << true << wider << kept;
    QTest::newRow("after the home screen, other zoom") << false << wider << kept;
    QTest::newRow("replaced on screen, resized") << true << same << full;
    QTest::newRow("after the home screen, resized") << false << same << full;
}

// While the next receipt loads, the view shows no receipt and its buttons do
// nothing; then it shows the new one.
void tst_TacceptReceiptFramePanel::nextReceiptNeverShowsThePrevious()
{
    QFETCH(bool, inPlace);
    QFETCH(QString, nextRoot);
    QFETCH(QSize, resizeTo);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TacceptReceiptFramePanel* panel = Panel();
    TLoadWatch watch(panel->wb);
    // The previous customer's receipt: a black block at the top left.
    PutReceipt(Receipt(QStringLiteral("width=\"576\" height=\"462\"")));
    ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    QTRY_VERIFY(Settled(panel, watch));
    // Inside the block at any zoom from 0.6 up, wherever the view lies.
    const auto block = [&] {
        return QRect(panel->imWB->mapTo(bed.Form.get(), QPoint(20, 20)), QSize(100, 100));
    };
    QTRY_COMPARE(CountPixels(WindowPicture(bed), block(), IsDark), 100 * 100);

    // The next one is red, elsewhere; the old block must never show again.
    PutReceipt(Receipt(nextRoot, QStringLiteral("<rect x=\"200\" y=\"200\" width=\"360\" "
                                                "height=\"260\" fill=\"#f00\"/>")));
    if (inPlace) {
        ShowPanelInPlace(ReceiptTag, QVariant(0));
    } else {
        ShowUniForm(HomeTag, -1);
        ShowUniForm(ReceiptTag, HomeTag, QVariant(0));
    }
    QVERIFY(panel->Loading());
    QVERIFY(panel->Curtain()->isVisible());
    if (resizeTo.isValid())
        bed.Form->resize(resizeTo);
    QTest::mouseClick(panel->btAccept, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(panel->BackButton());
    QCOMPARE(FrameManager()->ActiveTag(), ReceiptTag);
    int looks = 0;
    while (panel->Loading()) {
        QCOMPARE(CountPixels(WindowPicture(bed), block(), IsDark), 0);
        ++looks;
        (void)QTest::qWaitFor([&] { return !panel->Loading(); }, 5);
        if (looks > 2000)
            QFAIL("the receipt never came");
    }
    QVERIFY(!panel->Curtain()->isVisible());
    const QImage shown = WindowPicture(bed);
    QCOMPARE(CountPixels(shown, block(), IsDark), 0);
    // Inside the red block (200–560 by 200–460 units) at the receipt's zoom.
    const auto red = [&] {
        const double zoom = panel->wb->ZoomFactor();
        return QRect(
            panel->imWB->mapTo(bed.Form.get(), QPoint(qRound(380 * zoom), qRound(300 * zoom))),
            QSize(50, 50));
    };
    QTRY_VERIFY(CountPixels(WindowPicture(bed), red(), IsRed) > 2000);
    QVERIFY(bed.TopMessage().isEmpty());
}

QTEST_MAIN(tst_TacceptReceiptFramePanel)
#include "tst_tacceptreceiptframepanel.moc"
