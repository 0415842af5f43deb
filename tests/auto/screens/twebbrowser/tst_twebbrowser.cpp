// The browser control's start of the web engine: its set-up report stays off
// the console, its warnings do not.

#include "FmxWebBrowser.h"

#include <QLoggingCategory>
#include <QMutex>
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

} // namespace

class tst_TWebBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void engineSetUpIsNotReported();
    void framesAreCounted();
};

void tst_TWebBrowser::engineSetUpIsNotReported()
{
    Previous = qInstallMessageHandler(Record);
    {
        TWebBrowser browser;
        browser.SetSize(300, 200);
        browser.show();
        QSignalSpy loaded(browser.View(), &QWebEngineView::loadFinished);
        browser.LoadFromStrings(QStringLiteral("<p>Квитанция</p>"), QString());
        QVERIFY(loaded.wait(30000));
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
    TWebBrowser browser;
    browser.SetSize(300, 200);
    browser.show();
    int told = 0;
    browser.OnFramePresented = [&](TObject*) { ++told; };
    QSignalSpy loaded(browser.View(), &QWebEngineView::loadFinished);
    browser.LoadFromStrings(QStringLiteral("<p>Первая</p>"), QString());
    QVERIFY(loaded.wait(30000));
    QVERIFY(browser.CountsFrames());
    QTRY_VERIFY(browser.FramesPresented() > 0);
    const quint64 before = browser.FramesPresented();
    browser.LoadFromStrings(QStringLiteral("<p style='font-size:40px'>Вторая</p>"), QString());
    QVERIFY(loaded.wait(30000));
    QTRY_VERIFY(browser.FramesPresented() > before);
    QTRY_VERIFY(told > 0);
    QVERIFY(quint64(told) <= browser.FramesPresented());
    // Looking at the picture is no frame of the page.
    const quint64 frames = browser.FramesPresented();
    QVERIFY(!browser.CaptureBitmap().isNull());
    QCOMPARE(browser.FramesPresented(), frames);
}

QTEST_MAIN(tst_TWebBrowser)
#include "tst_twebbrowser.moc"
