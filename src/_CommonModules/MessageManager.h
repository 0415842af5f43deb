#pragma once

#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <typeindex>

// A message on the process-wide message bus. Listeners subscribe by the
// message's exact class.
class TMessageBase
{
public:
    virtual ~TMessageBase() = default;
};

// A message carrying one value, the common case (TModalMessage = TMessage<bool>
// subclasses, string messages, ...).
template <typename T> class TMessage : public TMessageBase
{
public:
    explicit TMessage(T value) : Value(std::move(value)) {}
    T Value;
};

// Process-wide typed message manager. Delivery is synchronous: SendMessage
// returns after every listener of the message's class has run, on the
// caller's thread. Subscribing or unsubscribing from inside a listener is safe.
class TMessageManager
{
public:
    using TListener = std::function<void(QObject* sender, const TMessageBase& message)>;

    static TMessageManager& DefaultManager();

    int SubscribeToMessage(std::type_index messageClass, TListener listener);

    template <typename M> int SubscribeToMessage(std::function<void(QObject*, const M&)> listener)
    {
        return SubscribeToMessage(std::type_index(typeid(M)),
                                  [listener](QObject* sender, const TMessageBase& m) {
                                      listener(sender, static_cast<const M&>(m));
                                  });
    }

    void Unsubscribe(int id);
    void SendMessage(QObject* sender, const TMessageBase& message);

    int ListenerCount(std::type_index messageClass) const;

private:
    struct Subscription
    {
        int id;
        std::type_index messageClass;
        TListener listener;
        std::atomic<bool> active{true};
    };

    mutable QMutex FLock;
    QVector<std::shared_ptr<Subscription>> FSubscriptions;
    int FNextId = 1;
};
