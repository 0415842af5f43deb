#pragma once

// Qt must never see an exception leave an event handler. Every trampoline
// that calls program code from Qt (bound form handlers, timers, bus
// listeners, queued steps) runs it through CallGuarded, which logs the
// failure and shows it in the message box, as the frame manager does.

#include "Exceptions.h"

#include <QString>

#include <exception>
#include <utility>

// Where the boundary logs; the program installs the in-memory log. Without a
// sink the text goes to Qt's warning output.
using THandlerErrorLog = void (*)(const QString& line);
void SetHandlerErrorLog(THandlerErrorLog log);

// Logs "<where>: <what>" and shows what in the message box. Never throws.
void ReportHandlerException(const char* where, const QString& what) noexcept;

template <class F> void CallGuarded(const char* where, F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        ReportHandlerException(where, ExceptionMessage(e));
    } catch (...) {
        ReportHandlerException(where, QStringLiteral("Неизвестная ошибка"));
    }
}
