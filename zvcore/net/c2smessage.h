#pragma once

#include "zvcore/net/message.h"

// Requests the program sends to the platform's server. Each returns a new
// message that the caller owns (SocketClient::sendMessage takes it over).
namespace C2SMessage {
namespace Software {

ZVModel::Message* categoryList();
ZVModel::Message* list();

} // namespace Software
} // namespace C2SMessage
