/*
 * Declares a holder of one public Json::Value, with a virtual destructor.
 */
#pragma once

#include <json/value.h>

class JsonObject
{
public:
    JsonObject();
    virtual ~JsonObject();

    Json::Value value;
};
