/*
 * Keeps the process-wide sink for handler failures and writes each report to it, or to Qt's
 * warning output, then shows it.
 */
#include "HandlerBoundary.h"

#include "ModalFrame.h"

#include <QtDebug>

#include <atomic>

namespace {
// Atomic, so installing the sink and reporting need no lock.
std::atomic<THandlerErrorLog> ErrorLog{nullptr};
} // namespace

void SetHandlerErrorLog(THandlerErrorLog log)
{
    ErrorLog.store(log);
}

void ReportHandlerException(const char* where, const QString& what) noexcept
{
    try {
        const QString line = QString::fromUtf8(where) + QStringLiteral(": ") + what;
        if (const THandlerErrorLog log = ErrorLog.load())
            log(line);
        else
            qWarning().noquote() << line;
        ShowMessage(what);
    } catch (...) {
        // Reporting must not become the failure it reports.
    }
}
