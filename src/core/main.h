#pragma once

// Process-wide services of unit main: the in-memory log and the client GUID.
// (The main window lives in its own files.)

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

#include <utility>

// A list of strings guarded by its own lock; every access takes the lock.
class TThreadStringList
{
public:
    // Runs f(QStringList&) with the lock held.
    template <class F> decltype(auto) WithLock(F&& f)
    {
        QMutexLocker locker(&FLock);
        return std::forward<F>(f)(FList);
    }

    QStringList Snapshot() const
    {
        QMutexLocker locker(&FLock);
        return FList;
    }
    qsizetype Count() const
    {
        QMutexLocker locker(&FLock);
        return FList.size();
    }
    void Clear()
    {
        QMutexLocker locker(&FLock);
        FList.clear();
    }

private:
    mutable QMutex FLock;
    QStringList FList;
};

constexpr qsizetype LogMaxLines = 500;

// The in-memory log, oldest line first, at most LogMaxLines lines.
TThreadStringList& LogLines();

// Appends "dd.mm.yyyy hh:nn:ss:zzz text" (each colon the locale's time
// separator) to the log, dropping the oldest line beyond LogMaxLines.
// Callable from any thread.
void AddLog(const QString& text);

// The terminal's client identifier as the back office knows it. UI thread only.
extern QString ClientGUID;

// Scales a byte or bit count for display: above 1048576 divides by 1048576 and
// gives "M", above 1024 divides by 1024 and gives "K", else leaves it and
// gives "".
QString GetPref(long double& AValue);

// Asks for what the terminal needs of the platform (camera, network) and
// calls AResult with the answer, at once and on the calling thread.
void RequestPermissions(const std::function<void(bool Granted)>& AResult);
