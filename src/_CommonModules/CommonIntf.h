#pragma once

#include <atomic>
#include <memory>

// A liveness token that an object hands to its background tasks. Tasks keep a
// reference, so the token outlives its object; they ask IsAlive before they
// touch the object again. IsAlive may be asked from any thread.
class IAlive
{
public:
    virtual ~IAlive() = default;
    virtual bool IsAlive() const = 0;
};

using IAlivePtr = std::shared_ptr<IAlive>;

class TAlive : public IAlive
{
public:
    bool IsAlive() const override { return FIsAlive.load(); }
    // Called by the token's owner when it goes away.
    void SetDead() { FIsAlive.store(false); }

private:
    std::atomic<bool> FIsAlive{true};
};
