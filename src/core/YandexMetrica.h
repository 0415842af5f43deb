#pragma once

// Usage-analytics bridge. On this platform it does not reach the service:
// the calls are accepted and return at once.

#include <QString>
#include <QVector>

#include <memory>

class TYandexMetricaBridge
{
public:
    // YMKey: the service's API key; nothing of it is kept here.
    explicit TYandexMetricaBridge(const QString& YMKey);

    void ResumeActivity();
    // One event: a name and a JSON text keyed by the client GUID.
    void reportEvent(const QString& eventName, const QString& jsonValue);
};

struct TYandexMetricaSource
{
    std::unique_ptr<TYandexMetricaBridge> YandexMetrica;
    bool StartYandexMetrica = false;

    // Reports through the bridge; an event before (or without) a bridge is dropped.
    void reportEvent(const QString& eventName, const QString& jsonValue)
    {
        if (YandexMetrica)
            YandexMetrica->reportEvent(eventName, jsonValue);
    }
};

extern TYandexMetricaSource YandexMetricaSource;

// Creates and resumes the bridge; a failure leaves StartYandexMetrica false
// and is not passed on.
void InitYandexMetrica(const QString& YMKey);

// Test support: the bridge has no visible effect, so tests watch it here.
namespace YandexMetricaProbe {
struct TEvent
{
    QString Name;
    QString JsonValue;

    bool operator==(const TEvent&) const = default;
};

enum class TFailure
{
    None,
    Create,
    Resume
};

// Starts recording events and resumes (clearing earlier ones); Stop ends it.
void Start();
void Stop();
QVector<TEvent> Events();
int ResumeCount();
// Makes the next bridge creation or resume throw.
void FailNext(TFailure failure);
} // namespace YandexMetricaProbe
