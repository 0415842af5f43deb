#include "FmxWebBrowser.h"

#include "HandlerBoundary.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

// Refuses every navigation the document itself starts (links, frames,
// redirects) and every request but the document the control was told to
// load, so a document can neither leave nor fetch anything.
class TWebBrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit TWebBrowserPage(QObject* parent);

    void SetDocumentUrl(const QUrl& Url) { FDocumentUrl = Url; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    class TGate : public QWebEngineUrlRequestInterceptor
    {
    public:
        explicit TGate(TWebBrowserPage* page) : QWebEngineUrlRequestInterceptor(page), FPage(page)
        {}
        void interceptRequest(QWebEngineUrlRequestInfo& info) override
        {
            // An empty document (LoadFromStrings) comes as a data address.
            const QUrl& url = info.requestUrl();
            const bool document =
                info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                (url == FPage->FDocumentUrl || url.scheme() == QLatin1String("data"));
            if (!document)
                info.block(true);
        }

    private:
        TWebBrowserPage* FPage;
    };

    QUrl FDocumentUrl;
};

TWebBrowserPage::TWebBrowserPage(QObject* parent) : QWebEnginePage(WebBrowserProfile(), parent)
{
    setUrlRequestInterceptor(new TGate(this));
}

bool TWebBrowserPage::acceptNavigationRequest(const QUrl&, NavigationType type, bool isMainFrame)
{
    // Only loads the program itself asks for come as "typed".
    return isMainFrame && type == NavigationTypeTyped;
}

QWebEngineProfile* WebBrowserProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // The engine reports its set-up (GL, switches, parameters) as information
    // when it starts; only its warnings matter on the console. QT_LOGGING_RULES
    // still overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // No storage name: nothing is written to disk. Owned by the application,
    // so it outlives the views (they go with the main window).
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    return profile;
}

void UseSoftwareQuickByDefault()
{
    // Qt reads it when the first Qt Quick surface is made.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

void PrepareWindowForWebBrowser(QWidget* Window)
{
    static const QString name = QStringLiteral("webSurfaceReserve");
    if (!Window || Window->findChild<QQuickWidget*>(name, Qt::FindDirectChildrenOnly))
        return;
    // The engine draws through a QQuickWidget; a hidden one of the same kind,
    // there when the native window is made, has Qt make it for that surface.
    // Hidden and empty, it draws nothing.
    auto* reserve = new QQuickWidget(Window);
    reserve->setObjectName(name);
    reserve->setAttribute(Qt::WA_TransparentForMouseEvents);
    reserve->setFocusPolicy(Qt::NoFocus);
    reserve->setGeometry(0, 0, 0, 0);
    reserve->hide();
}

TWebBrowser::TWebBrowser(QWidget* parent) : TControl(parent)
{
    FView = new QWebEngineView(this);
    FView->setObjectName(QStringLiteral("view"));
    FPage = new TWebBrowserPage(FView);
    FView->setPage(FPage);
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    FView->setAcceptDrops(false);
    FView->setFocusPolicy(Qt::NoFocus);
    FView->setGeometry(rect());
    connect(FView, &QWebEngineView::loadStarted, this, [this] {
        WatchFrames();
        if (OnDidStartLoad)
            CallGuarded("OnDidStartLoad", [this] { OnDidStartLoad(this); });
    });
    connect(FView, &QWebEngineView::loadFinished, this, [this](bool ok) {
        WatchFrames();
        const TNotifyEvent& handler = ok ? OnDidFinishLoad : OnDidFailLoadWithError;
        if (handler)
            CallGuarded("OnDidFinishLoad", [&] { handler(this); });
    });
}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::WatchFrames()
{
    // The surface comes with the page's first render view and again after a
    // crashed web process.
    auto* surface = FView->findChild<QQuickWidget*>();
    if (!surface || surface == FSurface)
        return;
    FSurface = surface;
    surface->installEventFilter(this);
    connect(
        surface->quickWindow(), &QQuickWindow::afterRendering, this,
        [this] {
            // Our own grabs draw too; and a handler that looks at the picture
            // must not run inside the drawing.
            if (FGrabbing > 0)
                return;
            ++FFramesPresented;
            if (FNotifyQueued)
                return;
            FNotifyQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    FNotifyQueued = false;
                    if (OnFramePresented)
                        OnFramePresented(this);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

QString TWebBrowser::URL() const
{
    return FView->url().toString();
}

void TWebBrowser::SetURL(const QString& Value)
{
    if (Value.isEmpty())
        return;
    const QUrl url(Value);
    FPage->SetDocumentUrl(url);
    FView->setUrl(url);
}

void TWebBrowser::LoadFromStrings(const QString& Content, const QString& BaseUrl)
{
    FPage->SetDocumentUrl(QUrl());
    FView->setHtml(Content, QUrl(BaseUrl));
}

QPixmap TWebBrowser::CaptureBitmap()
{
    ++FGrabbing;
    const QPixmap picture = FView->grab();
    --FGrabbing;
    return picture;
}

bool TWebBrowser::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FSurface) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::Wheel:
            ++FInputEvents;
            break;
        default:
            break;
        }
    }
    return TControl::eventFilter(Watched, Event);
}

void TWebBrowser::ScrollToTop()
{
    FView->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 0);"),
                                 QWebEngineScript::ApplicationWorld);
}

double TWebBrowser::ZoomFactor() const
{
    return FView->zoomFactor();
}

void TWebBrowser::SetZoomFactor(double Value)
{
    FView->setZoomFactor(Value);
}

void TWebBrowser::Resize()
{
    FView->setGeometry(rect());
    TControl::Resize();
}

#include "FmxWebBrowser.moc"
