#include "zvcore/core/threadqueue.h"

namespace ZVCore {

ThreadQueue::ThreadQueue(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

ThreadQueue::~ThreadQueue()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
        dropped.swap(m_shared->calls);
    }
}

void ThreadQueue::post(const std::shared_ptr<Shared>& shared, std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->owner)
        return;
    shared->calls.push_back(std::move(call));
    // Posted under the lock, so that the owner cannot go meanwhile; by name,
    // so that Qt's queue holds nothing made by our code. One call per news.
    QMetaObject::invokeMethod(shared->owner, "runOne", Qt::QueuedConnection);
}

void ThreadQueue::runOne()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->calls.empty())
            return;
        call = std::move(m_shared->calls.front());
        m_shared->calls.pop_front();
    }
    call();
}

} // namespace ZVCore
