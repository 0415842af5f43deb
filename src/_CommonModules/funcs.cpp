#include "funcs.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenUrl(const QString& Url)
{
    const QUrl url(Url, QUrl::StrictMode);
    // A text without a scheme would be taken as a local path, never a web page.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}
