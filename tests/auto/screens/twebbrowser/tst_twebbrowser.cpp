// The browser control's start of the web engine: its set-up report stays off
// the console, its warnings do not; its surface draws in software unless the
// operator chose another Qt Quick backend.

#include "FmxWebBrowser.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineView>
#include <QtTest>

namespace {

struct TLine
{
    QtMsgType Type;
    QString Category;
    QString Text;
};

QMutex LinesLock;
QList<TLine> Lines;
QtMessageHandler Previous = nullptr;

void Record(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&LinesLock);
        Lines << TLine{type, QString::fromLatin1(context.category ? context.category : ""), text};
    }
    if (Previous)
        Previous(type, context, text);
}

// A browser control on screen that loads a page and waits for it.
struct TShownBrowser
{
    TShownBrowser()
    {
        Browser.SetSize(300, 200);
        Browser.show();
    }
    [[nodiscard]] bool Load(const QString& html)
    {
        Browser.LoadFromStrings(html, QString());
        return Loaded.wait(30000);
    }

    TWebBrowser Browser;
    QSignalSpy Loaded{Browser.View(), &QWebEngineView::loadFinished};
};

} // namespace

class tst_TWebBrowser : public QObject
{
    Q_OBJECT

public:
    // As the program does, before the application object.
    static void initMain() { UseSoftwareQuickByDefault(); }

private Q_SLOTS:
    void engineSetUpIsNotReported();
    void framesAreCounted();
    void surfaceDrawsInSoftware();
    void operatorsBackendWins_data();
    void operatorsBackendWins();
};

void tst_TWebBrowser::engineSetUpIsNotReported()
{
    Previous = qInstallMessageHandler(Record);
    {
        TShownBrowser shown;
        QVERIFY(shown.Load(QStringLiteral("<p>Квитанция</p>")));
    }
    qInstallMessageHandler(Previous);

    const QLoggingCategory engine("qt.webenginecontext");
    QVERIFY(!engine.isInfoEnabled());
    QVERIFY(engine.isWarningEnabled());
    QMutexLocker lock(&LinesLock);
    for (const TLine& line : std::as_const(Lines))
        QVERIFY2(!(line.Type == QtInfoMsg && line.Category == QLatin1String("qt.webenginecontext")),
                 qPrintable(line.Text));
}

// The control tells when the engine has put a frame on screen.
void tst_TWebBrowser::framesAreCounted()
{
    TShownBrowser shown;
    TWebBrowser& browser = shown.Browser;
    int told = 0;
    browser.OnFramePresented = [&](TObject*) { ++told; };
    QVERIFY(shown.Load(QStringLiteral("<p>Первая</p>")));
    QVERIFY(browser.CountsFrames());
    QTRY_VERIFY(browser.FramesPresented() > 0);
    const quint64 before = browser.FramesPresented();
    QVERIFY(shown.Load(QStringLiteral("<p style='font-size:40px'>Вторая</p>")));
    QTRY_VERIFY(browser.FramesPresented() > before);
    QTRY_VERIFY(told > 0);
    QVERIFY(quint64(told) <= browser.FramesPresented());
    // Looking at the picture is no frame of the page.
    const quint64 frames = browser.FramesPresented();
    QVERIFY(!browser.CaptureBitmap().isNull());
    QCOMPARE(browser.FramesPresented(), frames);
}

// A surface drawn through the GPU would have the whole window composited
// through OpenGL on every repaint.
void tst_TWebBrowser::surfaceDrawsInSoftware()
{
    TShownBrowser shown;
    TWebBrowser& browser = shown.Browser;
    QVERIFY(shown.Load(QStringLiteral("<p>Квитанция</p>")));
    auto* surface = browser.View()->findChild<QQuickWidget*>();
    QVERIFY(surface);
    QTRY_VERIFY(surface->quickWindow()->rendererInterface());
    QCOMPARE(surface->quickWindow()->rendererInterface()->graphicsApi(),
             QSGRendererInterface::Software);
    QTRY_VERIFY(browser.FramesPresented() > 0);
    QCOMPARE(browser.window()->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

void tst_TWebBrowser::operatorsBackendWins_data()
{
    QTest::addColumn<QByteArray>("given"); // "-": not set
    QTest::addColumn<QByteArray>("used");
    QTest::newRow("not set") << QByteArray("-") << QByteArray("software");
    QTest::newRow("empty") << QByteArray("") << QByteArray("software");
    QTest::newRow("software") << QByteArray("software") << QByteArray("software");
    QTest::newRow("the GPU") << QByteArray("rhi") << QByteArray("rhi");
    QTest::newRow("a plug-in") << QByteArray("openvg") << QByteArray("openvg");
}

void tst_TWebBrowser::operatorsBackendWins()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, used);
    const bool wasSet = qEnvironmentVariableIsSet("QT_QUICK_BACKEND");
    const QByteArray saved = qgetenv("QT_QUICK_BACKEND");
    if (given == "-")
        qunsetenv("QT_QUICK_BACKEND");
    else
        qputenv("QT_QUICK_BACKEND", given);
    UseSoftwareQuickByDefault();
    const QByteArray result = qgetenv("QT_QUICK_BACKEND");
    if (wasSet)
        qputenv("QT_QUICK_BACKEND", saved);
    else
        qunsetenv("QT_QUICK_BACKEND");
    QCOMPARE(result, used);
}

QTEST_MAIN(tst_TWebBrowser)
#include "tst_twebbrowser.moc"
