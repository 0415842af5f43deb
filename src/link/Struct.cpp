#include "Struct.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Set before the program's main block runs, when there is no application
// object yet to ask for its path.
QString ExecutableFolder()
{
    QString exe;
#ifdef Q_OS_LINUX
    exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#endif
    if (exe.isEmpty() && QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    const QString folder = exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

const QString SignSvgFileName = ExecutableFolder() + QStringLiteral("sign.svg");
