#pragma once

// Work handed from any thread to the thread an object lives on, run there in
// the order it was handed. A queued signal does the same, but the lock that
// orders it lives in Qt, which ThreadSanitizer does not see (Qt is not
// instrumented), so it would take a worker's result read on the GUI thread
// for a race. Here what crosses goes through a lock of our own; Qt's queue
// carries only the news, which copies nothing of ours.

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace ZVCore {

class ThreadQueue : public QObject
{
    Q_OBJECT

    struct Shared
    {
        std::mutex mutex;
        std::deque<std::function<void()>> calls; // guarded by mutex
        ThreadQueue* owner = nullptr;            // guarded by mutex; null once it is gone
    };

public:
    explicit ThreadQueue(QObject* parent = nullptr);
    ~ThreadQueue() override;

    // From any thread: call runs on this object's thread after the calls
    // handed before it; it is dropped when this object goes first.
    void post(std::function<void()> call) { post(m_shared, std::move(call)); }

    // signal of sender, emitted on any thread, calls slot of receiver on
    // receiver's thread, queued and in the order emitted, as a queued
    // connection does; the connection and what is still queued go with the
    // receiver. As with any direct connection, the receiver goes only when
    // no other thread emits the signal any more.
    template <typename Sender, typename... Args, typename Receiver, typename Slot>
    static QMetaObject::Connection connectQueued(Sender* sender, void (Sender::*signal)(Args...), Receiver* receiver, Slot slot)
    {
        auto* queue = new ThreadQueue(receiver);
        std::shared_ptr<Shared> shared = queue->m_shared;
        return QObject::connect(sender, signal, queue, [shared, receiver, slot](Args... args) {
            post(shared, [receiver, slot, args...] { (receiver->*slot)(args...); });
        }, Qt::DirectConnection);
    }

private:
    static void post(const std::shared_ptr<Shared>& shared, std::function<void()> call);
    Q_INVOKABLE void runOne();

    // Shared with the connections, which may be running on another thread
    // while this object goes.
    std::shared_ptr<Shared> m_shared;
};

} // namespace ZVCore
