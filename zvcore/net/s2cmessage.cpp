/*
 * Builds the server's replies and reads the catalogue cache. The reply builders clone each given
 * object into a new list owned by a new message. categoryAndSoftwareList checks the message
 * completely before moving anything, so a message it rejects is left whole.
 */
#include "zvcore/net/s2cmessage.h"

#include "zvcore/net/protocol.h"

namespace S2CMessage {
namespace Software {

ZVModel::Parameters* categoryAndSoftwareList(ZVModel::Message* message)
{
    if (!message || message->type != ZVNet::CategoryListReply)
        return nullptr;
    ZVModel::Parameters* in = message->parameters();
    // keys() comes back sorted, so this needs exactly keys 0 and 1. A cache holding only key 0, or
    // an extra key 2, gives null.
    if (in->keys() != QList<int>{0, 1} || !in->value<ZVModel::SoftwareCategories>(0)
        || !in->value<ZVModel::Softwares>(1))
        return nullptr;
    // The result has no parent. take() clears each list's parent and insert() makes the result its
    // parent, so both lists are freed with the result.
    auto* out = new ZVModel::Parameters();
    out->insert(0, in->take(0));
    out->insert(1, in->take(1));
    return out;
}

ZVModel::Message* ready()
{
    return new ZVModel::Message(ZVNet::ServerReady);
}

ZVModel::Message* categoryListReply(const QList<ZVModel::SoftwareCategory*>& categories)
{
    auto* list = new ZVModel::SoftwareCategories();
    for (const ZVModel::SoftwareCategory* category : categories)
        list->append(category->clone());
    auto* message = new ZVModel::Message(ZVNet::CategoryListReply);
    message->parameters()->insert(0, list);
    return message;
}

ZVModel::Message* listReply(const QList<ZVModel::Software*>& softwares)
{
    auto* list = new ZVModel::Softwares();
    list->reserve(softwares.size());
    for (const ZVModel::Software* software : softwares)
        list->append(software->clone());
    auto* message = new ZVModel::Message(ZVNet::SoftwareListReply);
    message->parameters()->insert(0, list);
    return message;
}

} // namespace Software
} // namespace S2CMessage
