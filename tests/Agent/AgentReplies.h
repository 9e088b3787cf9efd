#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The error code and message of a JSON-RPC reply; empty when it carries none.
inline QString errorCode(const nlohmann::json& reply)
{
    if (!reply.is_object() || !reply.contains("error"))
        return {};
    return QString::fromStdString(reply["error"].value("code", ""));
}

inline QString errorMessage(const nlohmann::json& reply)
{
    if (!reply.is_object() || !reply.contains("error"))
        return {};
    return QString::fromStdString(reply["error"].value("message", ""));
}
