/*
 * Checks that TMessageManager delivers a message only to listeners subscribed to its exact class,
 * in the order they subscribed. It also checks that Unsubscribe takes effect at once, even while a
 * delivery is running. The two message classes differ only in type, which is enough to tell
 * delivery by class apart. Each test unsubscribes what it subscribed, or leaves the local bus to
 * be destroyed.
 */
#include "MessageManager.h"

#include <QtTest>

namespace {
// Both classes inherit TMessage's constructors, so each has a public Value of its payload type.
class TBoolMessage : public TMessage<bool>
{
public:
    using TMessage<bool>::TMessage;
};
class TTextMessage : public TMessage<QString>
{
public:
    using TMessage<QString>::TMessage;
};
} // namespace

class tst_TMessageManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversByExactClassInSubscriptionOrder();
    void unsubscribeInsideDeliverySkipsLaterListener();
};

void tst_TMessageManager::deliversByExactClassInSubscriptionOrder()
{
    TMessageManager bus;
    QStringList seen;
    const int a = bus.SubscribeToMessage<TBoolMessage>(
        [&](QObject*, const TBoolMessage& m) { seen << QStringLiteral("a:%1").arg(m.Value); });
    const int b = bus.SubscribeToMessage<TTextMessage>(
        [&](QObject*, const TTextMessage& m) { seen << "b:" + m.Value; });
    const int c = bus.SubscribeToMessage<TBoolMessage>(
        [&](QObject*, const TBoolMessage& m) { seen << QStringLiteral("c:%1").arg(m.Value); });

    // The bool listeners a and c run in subscription order and the text listener b runs on its own
    // message, which gives "a:1", "c:1", "b:x", with the bool formatted as 1 or 0.
    bus.SendMessage(nullptr, TBoolMessage(true));
    bus.SendMessage(nullptr, TTextMessage(QStringLiteral("x")));
    QCOMPARE(seen, QStringList({"a:1", "c:1", "b:x"}));

    bus.Unsubscribe(a);
    seen.clear();
    bus.SendMessage(nullptr, TBoolMessage(false));
    QCOMPARE(seen, QStringList({"c:0"}));
    // Listeners are counted per message class by typeid; after a is removed only c remains for
    // TBoolMessage.
    QCOMPARE(bus.ListenerCount(typeid(TBoolMessage)), 1);
    bus.Unsubscribe(b);
    bus.Unsubscribe(c);
}

void tst_TMessageManager::unsubscribeInsideDeliverySkipsLaterListener()
{
    TMessageManager bus;
    int second = 0;
    int calls = 0;
    // The first listener removes the second during the same delivery. It reads second by
    // reference, which holds the id by the time the message is sent, and a count of 1 shows the
    // removed listener is not called.
    bus.SubscribeToMessage<TBoolMessage>([&](QObject*, const TBoolMessage&) {
        ++calls;
        bus.Unsubscribe(second);
    });
    second = bus.SubscribeToMessage<TBoolMessage>([&](QObject*, const TBoolMessage&) { ++calls; });
    bus.SendMessage(nullptr, TBoolMessage(true));
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(tst_TMessageManager)
#include "tst_tmessagemanager.moc"
