#pragma once

#include <QtGlobal>

// The catalogue conversation with the platform's server, and the catalogue
// cache, share one message format. This header is its reference.
//
// Message (Message::bytes(), Message::fromBytes())
//   4 bytes   the message type, a signed 32-bit big-endian integer
//   then      the parameters as a CBOR sequence (RFC 8742): parameter key 0
//             is the first CBOR data item, key 1 the second, and so on.
//             A CBOR undefined stands for a key that is absent. Nothing may
//             follow the last item.
//   Because the parameters are self-delimiting and positional, the bytes of
//   a message followed by another message's bytes less their four type bytes
//   parse as one message whose parameters are those of the first followed by
//   those of the second. The catalogue cache is exactly that: the category
//   reply, then the software-list reply without its type word, read back as
//   one message of type CategoryListReply with the categories under key 0 and
//   the entries under key 1 (S2CMessage::Software::categoryAndSoftwareList).
//
// On the socket every message is framed:
//   4 bytes   length N of the message's bytes, unsigned 32-bit big-endian;
//             4 <= N <= MaxMessageSize, anything else breaks the connection
//   N bytes   the message
//
// Types (MessageType) and their parameters:
//   3003  server -> client  ready: the connection takes requests      none
//   5005  client -> server  category-list request                     none
//   5006  client -> server  software-list request                     none
//   6005  server -> client  category-list reply     key 0: category list
//   6006  server -> client  software-list reply     key 0: entry list
//   Both replies must carry their list (an empty list is an empty array).
//   In a 6005 message key 1, when present, is an entry list (the cache).
//   Other parameters are passed on as raw CBOR values.
//
// Category list: a CBOR array of maps with integer keys:
//   0 id (integer, 32-bit, required)   1 name (text)   2 count (integer, 32-bit)
// Entry list: a CBOR array of maps with integer keys:
//   0  id (integer, 32-bit, required)      1  categoryId (integer, 32-bit, required)
//   2  name (text)                         3  version (text)
//   4  oldVersion (text)                   5  size: package bytes (integer, 64-bit)
//   6  estimatedSize: installed KB (integer, 32-bit)
//   7  productCode (text)                  8  publisher (text)
//   9  uninstallString (text)              10 installDate (text)
//   11 icon (text)                         12 fileUrl: package URL (text)
//   13 description (text)                  14 website (text)
//   15 feature: icon URL (text)            16 updateDate (text)
//   Absent fields read as empty text or 0; the writer leaves out empty
//   texts and zero numbers, and writes the fields in key order, so the same
//   data always gives the same bytes. Unknown keys are skipped; a known key
//   with a value of the wrong type, or an integer out of range, makes the
//   whole message fail to parse.
namespace ZVNet {

enum MessageType : qint32 {
    ServerReady = 3003,
    CategoryListRequest = 5005,
    SoftwareListRequest = 5006,
    CategoryListReply = 6005,
    SoftwareListReply = 6006,
};

// Limits that a message must keep, or it does not parse. They bound the
// memory a message can take, whatever its bytes claim.
//
// Largest message accepted on the socket: a software list of 50,000 entries
// with every text filled takes about 16 MiB.
constexpr quint32 MaxMessageSize = 64 * 1024 * 1024;
// Parameters per message.
constexpr int MaxParameters = 16;
// Items in a category or entry list.
constexpr quint64 MaxListItems = 200000;
// Keys in the map of one category or entry.
constexpr quint64 MaxMapKeys = 64;
// Encoded size of one raw parameter.
constexpr qint64 MaxRawParameterSize = 1024 * 1024;

} // namespace ZVNet
