// Work handed from worker threads to the GUI thread through ThreadQueue: run
// there, in the order handed, with what the worker wrote seen whole (the
// ThreadSanitizer build checks that the hand-off is ordered), and nothing
// run or touched once the queue is gone.

#include "zvcore/core/threadqueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

namespace {

// What a worker builds and hands over: written on the worker only.
struct Result
{
    int number = 0;
    std::vector<int> values;
};

class Worker : public QObject
{
    Q_OBJECT
signals:
    void found(Result* result, int number);
    void done(int count);
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    void onFound(Result* result, int number)
    {
        onGuiThread = onGuiThread && QThread::currentThread() == thread();
        // Every value the worker wrote, read here.
        int sum = 0;
        for (int value : result->values)
            sum += value;
        whole = whole && result->number == number && sum == number * 10;
        events << number;
        delete result;
    }
    void onDone(int count)
    {
        events << -count;
        if (calls)
            ++*calls;
    }

    QList<int> events;
    int* calls = nullptr;
    bool onGuiThread = true;
    bool whole = true;
};

// Delivers the posted events until done() holds (false after 20 s). Only
// the posted events, never a wait for new ones: the event loop's own
// wake-up would order the threads where the hand-off does not.
template <typename Done>
bool deliverUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    return true;
}

} // namespace

class TestThreadQueue : public QObject
{
    Q_OBJECT

private slots:
    void postedCallsRunInOrderOnTheOwnersThread();
    void connectedSignalsArriveQueuedInOrder_data();
    void connectedSignalsArriveQueuedInOrder();
    void nothingRunsOnceTheQueueIsGone();
};

void TestThreadQueue::postedCallsRunInOrderOnTheOwnersThread()
{
    ZVCore::ThreadQueue queue;
    QList<int> order;
    bool onGuiThread = true;
    bool whole = true;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            auto result = std::make_shared<Result>();
            result->number = i;
            result->values.assign(10, i);
            queue.post([&, result] {
                onGuiThread = onGuiThread && QThread::currentThread() == queue.thread();
                whole = whole && result->values.size() == 10 && result->values.back() == result->number;
                order << result->number;
            });
        }
    });
    // Read here while the worker may still run: only the queue orders them.
    const bool done = deliverUntil([&order] { return order.size() == 500; });
    worker.join();
    QVERIFY(done);
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(order.at(i), i);
    QVERIFY(onGuiThread);
    QVERIFY(whole);
}

void TestThreadQueue::connectedSignalsArriveQueuedInOrder_data()
{
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("emitted on a worker thread") << true;
    QTest::newRow("emitted on the receiver's thread") << false;
}

void TestThreadQueue::connectedSignalsArriveQueuedInOrder()
{
    QFETCH(bool, fromWorker);

    Worker worker;
    Receiver receiver;
    ZVCore::ThreadQueue::connectQueued(&worker, &Worker::found, &receiver, &Receiver::onFound);
    ZVCore::ThreadQueue::connectQueued(&worker, &Worker::done, &receiver, &Receiver::onDone);
    auto work = [&worker] {
        for (int i = 1; i <= 200; ++i) {
            auto* result = new Result;
            result->number = i;
            result->values.assign(10, i);
            emit worker.found(result, i);
            if (i % 50 == 0)
                emit worker.done(i);
        }
    };
    std::thread thread;
    if (fromWorker) {
        thread = std::thread(work);
    } else {
        work();
        // Queued even on the receiver's own thread.
        QVERIFY(receiver.events.isEmpty());
    }
    // Read here while the worker may still run: only the queue orders them.
    const bool done = deliverUntil([&receiver] { return receiver.events.size() == 204; });
    if (thread.joinable())
        thread.join();
    QVERIFY(done);
    QList<int> expected;
    for (int i = 1; i <= 200; ++i) {
        expected << i;
        if (i % 50 == 0)
            expected << -i;
    }
    // The two signals in the order emitted, each result whole.
    QCOMPARE(receiver.events, expected);
    QVERIFY(receiver.onGuiThread);
    QVERIFY(receiver.whole);
}

void TestThreadQueue::nothingRunsOnceTheQueueIsGone()
{
    // A receiver that goes with the worker's signals still queued for it
    // (the worker has ended, as a direct connection needs): they are
    // dropped, and nothing touches what has gone.
    int calls = 0;
    Worker worker;
    auto* receiver = new Receiver;
    receiver->calls = &calls;
    ZVCore::ThreadQueue::connectQueued(&worker, &Worker::done, receiver, &Receiver::onDone);
    std::thread thread([&worker] {
        for (int i = 0; i < 100; ++i)
            emit worker.done(1);
    });
    thread.join();
    delete receiver;
    QTest::qWait(20);
    QCOMPARE(calls, 0);
    // The worker's signals go nowhere now.
    emit worker.done(1);
    QTest::qWait(20);
    QCOMPARE(calls, 0);

    // Posted straight to a queue that has gone: dropped.
    bool ran = false;
    auto* queue = new ZVCore::ThreadQueue;
    QPointer<ZVCore::ThreadQueue> gone(queue);
    queue->post([&ran] { ran = true; });
    delete queue;
    QVERIFY(!gone);
    QTest::qWait(20);
    QVERIFY(!ran);
}

QTEST_MAIN(TestThreadQueue)
#include "tst_threadqueue.moc"
