// The program block: the server link's data module first, then the main
// window, then the message loop; at the end the window goes before the data
// module.

#include "ClientDM.h"
#include "FmxStyles.h"
#include "FmxWebBrowser.h"
#include "HandlerBoundary.h"
#include "main.h"
#include "mainForm.h"

#include <QApplication>
#include <QScreen>

#include <memory>

namespace {

QString ApplicationVersionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(ORVEL_VERSION_MAJOR)
        .arg(ORVEL_VERSION_MINOR)
        .arg(ORVEL_VERSION_PATCH);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before the application: the window is then made for the raster
    // backing store, also once receipts bring the web engine in.
    UseSoftwareQuickByDefault();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvelSign"));
    QApplication::setApplicationVersion(ApplicationVersionText());
    LoadAppFonts();
    // Failures caught at the event handlers go to the program's log.
    SetHandlerErrorLog(AddLog);

    auto dataModule = std::make_unique<TClnDM>();
    auto form = std::make_unique<TmainForm>();

    // A touch terminal fills its screen; set ORVEL_FULLSCREEN=1 there.
    if (qEnvironmentVariable("ORVEL_FULLSCREEN") == QLatin1String("1")) {
        // Sized before the first show, so the interface scale is taken from
        // the whole screen.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            form->setGeometry(screen->geometry());
        form->showFullScreen();
    } else {
        form->show();
    }

    const int result = QApplication::exec();

    form.reset();
    dataModule.reset();
    QCoreApplication::sendPostedEvents();
    return result;
}
