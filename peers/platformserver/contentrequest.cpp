#include "contentrequest.h"

#include <QList>

namespace ContentRequest {

Result parseHead(const QByteArray& received, Head* head)
{
    const int end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return received.size() > MaxHead ? TooLarge : NeedMore;
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return Bad;
    head->method = requestLine.at(0);
    head->target = requestLine.at(1);
    head->range.clear();
    head->ifRange.clear();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "range")
            head->range = line.mid(colon + 1).trimmed();
        else if (name == "if-range")
            head->ifRange = line.mid(colon + 1).trimmed();
    }
    return Complete;
}

bool parseRange(const QByteArray& header, qint64 total, qint64* first, qint64* last, bool* satisfiable)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(','))
        return false;
    const QByteArray range = value.mid(6).trimmed();
    const int dash = range.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray a = range.left(dash).trimmed();
    const QByteArray b = range.mid(dash + 1).trimmed();
    bool okA = true, okB = true;
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong(&okB);
        if (!okB || suffix < 0)
            return false;
        *satisfiable = suffix > 0 && total > 0;
        *first = qMax<qint64>(0, total - suffix);
        *last = total - 1;
        return true;
    }
    *first = a.toLongLong(&okA);
    if (!okA || *first < 0)
        return false;
    if (b.isEmpty()) {
        *last = total - 1;
    } else {
        *last = b.toLongLong(&okB);
        if (!okB || *last < *first)
            return false;
    }
    *satisfiable = *first < total;
    *last = qMin(*last, total - 1);
    return true;
}

} // namespace ContentRequest
