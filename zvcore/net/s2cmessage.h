#pragma once

#include "zvcore/model/softwarelists.h"
#include "zvcore/net/message.h"

// Messages of the platform's server, and what the program reads from them.
namespace S2CMessage {
namespace Software {

// The catalogue cache read back as one message: new parameters (the caller
// owns them) with the categories (SoftwareCategories) under key 0 and the
// entries (Softwares) under key 1, moved out of the message. Null, with the
// message untouched, unless it is a category reply carrying exactly those
// two lists: a cache cut short yields nothing rather than part of a
// catalogue.
ZVModel::Parameters* categoryAndSoftwareList(ZVModel::Message* message);

// Server side. Each returns a new message the caller owns; the lists are
// copied.
ZVModel::Message* ready();
ZVModel::Message* categoryListReply(const QList<ZVModel::SoftwareCategory*>& categories);
ZVModel::Message* listReply(const QList<ZVModel::Software*>& softwares);

} // namespace Software
} // namespace S2CMessage
