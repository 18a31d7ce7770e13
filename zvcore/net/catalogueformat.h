#pragma once

#include "zvcore/model/softwarelists.h"

#include <functional>
#include <vector>

class QCborStreamReader;
class QCborStreamWriter;

// Conversions between the catalogue objects and their CBOR form
// (zvcore/net/protocol.h). The readers work on the stream itself, so that
// nothing larger than the objects is built, and stop at the limits there.
namespace ZVNet {

void writeCategories(QCborStreamWriter& writer, const QList<ZVModel::SoftwareCategory*>& categories);
void writeSoftwares(QCborStreamWriter& writer, const QList<ZVModel::Software*>& softwares);

// Read the list the reader stands on and move past it; null for anything
// malformed, cut short or over a limit.
ZVModel::SoftwareCategories* readCategories(QCborStreamReader& reader);
// Whether data's front holds one well-formed item, every string within the
// bytes and nesting within the skip limit; *used gets its length. Qt's stream
// reader sizes a string's buffer by the length it claims before it looks
// for the bytes, so nothing reaches it unchecked.
bool wellFormedItem(const char* data, qint64 size, qint64* used);
// The entry list at data's front, read from the bytes; *used gets its length.
// Its entries share one block of texts.
ZVModel::Softwares* readSoftwares(const char* data, qint64 size, qint64* used);

// Where the reading of a list that comes in pieces has got to.
struct ListProgress
{
    qint64 base = 0;   // bytes taken by earlier pieces
    qint64 count = 0;  // -1 for an open-ended list
    quint64 items = 0; // taken so far
    bool headRead = false;
    bool finished = false; // the last item (or the break) taken
};

// An entry's fields as read, its texts lying in a block shared by a list.
struct SoftwareFields
{
    int id = 0;
    int categoryId = 0;
    qint64 size = 0;
    int estimatedSize = 0;
    int base = 0; // where its texts' record starts in the block
};
struct SoftwareRecords
{
    QByteArray texts;
    std::vector<SoftwareFields> fields;
};
// The entry list at data's front as plain fields, with no object made:
// what a thread other than the GUI's can read. False as readSoftwares is null.
bool readSoftwareFields(const char* data, qint64 size, SoftwareRecords* records, qint64* used);
// The same reading of a list that comes in pieces, fed as SoftwareIdScan is.
class SoftwareFieldsRead
{
public:
    // listSize: the list's size, when known; the texts never take more, and
    // room for them is kept from the start, so that their block never moves.
    explicit SoftwareFieldsRead(qint64 listSize);
    bool feed(const char* data, qint64 size, bool end, qint64* used);
    bool finished() const { return m_progress.finished; }
    // What was read, once finished.
    SoftwareRecords takeRecords();

private:
    ListProgress m_progress;
    SoftwareRecords m_records;
};
// An entry of such a list.
ZVModel::Software* makeSoftware(const QByteArray& texts, const SoftwareFields& fields);

// Where an entry starts and ends in a list's bytes, and its id.
struct EntryAt
{
    qint64 offset;
    qint64 end;
    int id;
};
// A look at each entry of an entry list, found by its shape alone (texts
// are not checked): what readSoftwares still has to confirm. The list comes
// in pieces, so that a large one is never held whole: each feed takes the
// list's head and the whole entries at the front of its bytes, and the next
// feed starts with what it left.
class SoftwareIdScan
{
public:
    // Called with each entry, in order, as it is found.
    explicit SoftwareIdScan(std::function<void(const EntryAt&)> seen);
    // *used gets the bytes taken. An item that does not read is taken for
    // one the piece cuts short, unless `end` says that data holds every byte
    // left; then it is malformed. False for a malformed list.
    bool feed(const char* data, qint64 size, bool end, qint64* used);
    bool finished() const { return m_progress.finished; }
    // The entries the list's head counts once it is read; -1 for an
    // open-ended list or before.
    qint64 count() const { return m_progress.headRead ? m_progress.count : -1; }

private:
    ListProgress m_progress;
    std::function<void(const EntryAt&)> m_seen;
};
// The entry at offset in data, read and checked whole; null when it does not read.
ZVModel::Software* readSoftwareAt(const char* data, qint64 size, qint64 offset);

} // namespace ZVNet
