/*
 * Holds one Json::Value, which starts as JSON null.
 */
#include "plugin/jsonobject.h"

JsonObject::JsonObject() : value(Json::nullValue)
{
}

JsonObject::~JsonObject() = default;
