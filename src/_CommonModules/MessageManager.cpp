/*
 * Keeps a process-wide publish/subscribe table keyed by a message's dynamic type. Each
 * subscription gets the next id; sending collects the matching subscriptions under the lock, then
 * calls each still active one outside it, in subscription order.
 */
#include "MessageManager.h"

#include "HandlerBoundary.h"

TMessageManager& TMessageManager::DefaultManager()
{
    static TMessageManager manager;
    return manager;
}

int TMessageManager::SubscribeToMessage(std::type_index messageClass, TListener listener)
{
    QMutexLocker lock(&FLock);
    // Each call takes the next id from the counter.
    const int id = FNextId++;
    FSubscriptions.append(
        std::shared_ptr<Subscription>(new Subscription{id, messageClass, std::move(listener)}));
    return id;
}

void TMessageManager::Unsubscribe(int id)
{
    QMutexLocker lock(&FLock);
    for (qsizetype i = 0; i < FSubscriptions.size(); ++i) {
        if (FSubscriptions[i]->id == id) {
            // Cleared before removal, so a send already holding this subscription skips it.
            FSubscriptions[i]->active = false;
            FSubscriptions.removeAt(i);
            return;
        }
    }
}

void TMessageManager::SendMessage(QObject* sender, const TMessageBase& message)
{
    // typeid of a polymorphic reference gives the dynamic type, so only listeners of that exact
    // class match, not listeners of its bases.
    const std::type_index cls(typeid(message));
    QVector<std::shared_ptr<Subscription>> targets;
    {
        QMutexLocker lock(&FLock);
        for (const auto& s : FSubscriptions) {
            if (s->messageClass == cls)
                targets.append(s);
        }
    }
    for (const auto& s : targets) {
        // A listener may unsubscribe a later one; that one is then not called.
        // A failing listener neither reaches the sender nor stops the others.
        if (s->active)
            CallGuarded("message listener", [&] { s->listener(sender, message); });
    }
}

int TMessageManager::ListenerCount(std::type_index messageClass) const
{
    QMutexLocker lock(&FLock);
    int n = 0;
    for (const auto& s : FSubscriptions) {
        if (s->messageClass == messageClass)
            ++n;
    }
    return n;
}
