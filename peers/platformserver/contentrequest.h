#pragma once

#include <QByteArray>
#include <QtGlobal>

// The content site's reading of a request: its head, and its Range header
// against a file's size.
namespace ContentRequest {

// Longest head read before answering 431.
constexpr int MaxHead = 16 * 1024;

struct Head
{
    QByteArray method;
    QByteArray target;
    QByteArray range;   // the Range header's value, empty when there is none
    QByteArray ifRange; // the If-Range header's value, empty when there is none
};

enum Result {
    NeedMore, // no blank line yet
    Complete, // *head is filled
    TooLarge, // no blank line within MaxHead bytes
    Bad,      // the request line is not "<method> <target> HTTP/1.x"
};

Result parseHead(const QByteArray& received, Head* head);

// "bytes=first-last", "bytes=first-" or "bytes=-suffix" against a file of
// size total. Returns false for anything else (the whole file is sent).
// *satisfiable is false when the range starts past the end.
bool parseRange(const QByteArray& header, qint64 total, qint64* first, qint64* last, bool* satisfiable);

} // namespace ContentRequest
