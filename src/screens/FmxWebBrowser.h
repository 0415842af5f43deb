#pragma once

// The web browser control: a Qt WebEngine view inside a control of the screen
// framework. It shows only the documents it is told to load. Receipts come
// from the network, so scripts, plug-ins and reads of other files or remote
// addresses are off, navigation away from the document is refused and there
// is no context menu.

#include "FmxControls.h"

#include <QPixmap>
#include <QPointer>
#include <QUrl>

class QWebEngineProfile;
class QWebEngineView;
class TWebBrowserPage;

// The one browser profile of the process (off the record, locked down),
// created on first use; every browser shares it and its web process.
QWebEngineProfile* WebBrowserProfile();

// Makes a top-level window fit to hold browsers later, without starting the
// web engine. Qt chooses how a window reaches the screen (plain raster or
// composited through the GPU) when it makes the native window; the first
// browser put into a window already made for raster makes Qt destroy and make
// it anew (another window id: a black flash, and a full-screen window comes
// back framed). Call before the window is first shown.
void PrepareWindowForWebBrowser(QWidget* Window);

// Makes Qt Quick, the browsers' surface, draw in software unless the
// environment already names a backend (QT_QUICK_BACKEND, which stays the
// operator's choice). A surface drawn through the GPU makes Qt composite the
// whole window through OpenGL: without a GPU every repaint, a pad stroke
// included, costs a frame of the whole window, and where no OpenGL context can
// be made the window cannot be shown at all. In software the window stays on
// the raster backing store. Call before the application object exists.
void UseSoftwareQuickByDefault();

class TWebBrowser : public TControl
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    // The address shown now, as the engine reports it; empty before the first
    // load.
    QString URL() const;
    // Navigates to the address; an empty address only clears the stored one.
    void SetURL(const QString& Value);
    // Shows the content as an HTML document (an empty one clears the page).
    void LoadFromStrings(const QString& Content, const QString& BaseUrl);
    // The view's picture as it is on screen now.
    QPixmap CaptureBitmap();
    double ZoomFactor() const;
    void SetZoomFactor(double Value);

    QWebEngineView* View() const { return FView; }
    // Frames the view has put on screen so far, and whether it can tell at
    // all (the engine draws through a Qt Quick surface it makes itself).
    quint64 FramesPresented() const { return FFramesPresented; }
    bool CountsFrames() const { return !FSurface.isNull(); }
    // Presses, touches and wheel turns the view has had so far.
    quint64 InputEvents() const { return FInputEvents; }
    // Back to the document's top left (the page's own scripts stay off).
    void ScrollToTop();

    TNotifyEvent OnDidStartLoad;
    TNotifyEvent OnDidFinishLoad;
    TNotifyEvent OnDidFailLoadWithError;
    // A frame of the page is on screen (after the engine has drawn one or
    // more; called from the event loop, never from inside the drawing).
    TNotifyEvent OnFramePresented;

protected:
    void Resize() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void WatchFrames();

    QWebEngineView* FView = nullptr;
    QPointer<QWidget> FSurface;
    quint64 FFramesPresented = 0;
    quint64 FInputEvents = 0;
    int FGrabbing = 0;
    bool FNotifyQueued = false;
    TWebBrowserPage* FPage = nullptr;
};
