/*
 * Builds each request as a new message made from its protocol request type alone.
 */
#include "zvcore/net/c2smessage.h"

#include "zvcore/net/protocol.h"

namespace C2SMessage {
namespace Software {

ZVModel::Message* categoryList()
{
    return new ZVModel::Message(ZVNet::CategoryListRequest);
}

ZVModel::Message* list()
{
    return new ZVModel::Message(ZVNet::SoftwareListRequest);
}

} // namespace Software
} // namespace C2SMessage
