/*
 * Holds the process-wide in-memory log and client GUID, formats the log's time stamps, scales
 * sizes for display and answers permission requests. AddLog stamps and appends each line under the
 * list's lock and trims the list to LogMaxLines.
 */
#include "main.h"

#include "SimpleMarshal.h"

#include <QDateTime>
#include <QLocale>

QString ClientGUID;

TThreadStringList& LogLines()
{
    static TThreadStringList lines;
    return lines;
}

namespace {

QChar LogTimeSeparator()
{
    // Read from the system locale once and kept for the rest of the process; a later locale change
    // does not reach the log.
    static const QChar separator = TFormatSettings::FromLocale(QLocale::system()).TimeSeparator;
    return separator;
}

QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString LogTimeStamp(const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    const QChar sep = LogTimeSeparator();
    // Day 5 and month 3 give "05.03."; the year is padded to four digits and the milliseconds to
    // three, so 7 ms gives "007".
    return TwoDigits(d.day()) + QLatin1Char('.') + TwoDigits(d.month()) + QLatin1Char('.') +
           QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char(' ') +
           TwoDigits(t.hour()) + sep + TwoDigits(t.minute()) + sep + TwoDigits(t.second()) + sep +
           QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
}

} // namespace

void AddLog(const QString& text)
{
    LogLines().WithLock([&text](QStringList& lines) {
        // Stamped under the lock, so the lines stay in time order.
        lines.append(LogTimeStamp(QDateTime::currentDateTime()) + QLatin1Char(' ') + text);
        // Each call adds one line, so dropping one keeps the list at most LogMaxLines long.
        if (lines.size() > LogMaxLines)
            lines.removeFirst();
    });
}

QString GetPref(long double& AValue)
{
    // Strict comparisons: 1048576 gives 1024 and "K", 2097152 gives 2 and "M", 1024 stays 1024
    // with "".
    if (AValue > 1048576.0L) {
        AValue /= 1048576.0L;
        return QStringLiteral("M");
    }
    if (AValue > 1024.0L) {
        AValue /= 1024.0L;
        return QStringLiteral("K");
    }
    return QString();
}

void RequestPermissions(const std::function<void(bool Granted)>& AResult)
{
    // A desktop Linux session grants camera and network access to every
    // program: there is nothing to ask.
    if (AResult)
        AResult(true);
}
