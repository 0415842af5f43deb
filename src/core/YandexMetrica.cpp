/*
 * Analytics bridge whose calls reach no service, with a probe through which tests watch it. The
 * bridge methods and the probe functions share one static TProbeState under its mutex: events and
 * resumes are recorded only between Start and Stop, and FailNext arms one exception thrown at the
 * next bridge creation or resume. InitYandexMetrica catches such an exception so start-up goes on.
 */
#include "YandexMetrica.h"

#include <QMutex>

#include <stdexcept>

TYandexMetricaSource YandexMetricaSource;

namespace {

struct TProbeState
{
    QMutex Lock;
    bool Recording = false;
    QVector<YandexMetricaProbe::TEvent> Events;
    int Resumes = 0;
    YandexMetricaProbe::TFailure Failure = YandexMetricaProbe::TFailure::None;
};

TProbeState& Probe()
{
    // A function-local static, built on first use whichever function asks first.
    static TProbeState state;
    return state;
}

void FailIf(YandexMetricaProbe::TFailure point)
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    if (p.Failure != point)
        return;
    // Disarmed before the throw, so each FailNext makes exactly one call fail.
    p.Failure = YandexMetricaProbe::TFailure::None;
    throw std::runtime_error("analytics bridge failure");
}

} // namespace

TYandexMetricaBridge::TYandexMetricaBridge(const QString& YMKey)
{
    Q_UNUSED(YMKey);
    FailIf(YandexMetricaProbe::TFailure::Create);
}

void TYandexMetricaBridge::ResumeActivity()
{
    FailIf(YandexMetricaProbe::TFailure::Resume);
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    if (p.Recording)
        ++p.Resumes;
}

void TYandexMetricaBridge::reportEvent(const QString& eventName, const QString& jsonValue)
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    if (p.Recording)
        p.Events.append({eventName, jsonValue});
}

void InitYandexMetrica(const QString& YMKey)
{
    // Cleared first so that any throw below leaves it false. A throw in ResumeActivity leaves the
    // new bridge in place, so reportEvent still reaches it.
    YandexMetricaSource.StartYandexMetrica = false;
    try {
        YandexMetricaSource.YandexMetrica = std::make_unique<TYandexMetricaBridge>(YMKey);
        YandexMetricaSource.YandexMetrica->ResumeActivity();
        YandexMetricaSource.StartYandexMetrica = true;
    } catch (...) {
        // Analytics never stops the start-up.
    }
}

namespace YandexMetricaProbe {

void Start()
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    p.Recording = true;
    // Earlier records go, so a test sees only what happened after its Start.
    p.Events.clear();
    p.Resumes = 0;
}

void Stop()
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    p.Recording = false;
    p.Events.clear();
    p.Resumes = 0;
}

QVector<TEvent> Events()
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    return p.Events;
}

int ResumeCount()
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    return p.Resumes;
}

void FailNext(TFailure failure)
{
    TProbeState& p = Probe();
    QMutexLocker locker(&p.Lock);
    p.Failure = failure;
}

} // namespace YandexMetricaProbe
