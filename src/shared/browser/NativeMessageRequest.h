#pragma once

#include "shared/JsonCoding.h"

#include <QByteArray>

// One request body from a browser, parsed without recursion: nesting deeper than kMaxDepth stops
// the parse at once, so a hostile body can neither exhaust the stack here nor in whatever later walks
// the value (copies, serialisation). Nothing a browser extension sends comes near the limit.
// NOLINTNEXTLINE(bugprone-exception-escape): the check follows ordered_json's throwing lookups into its noexcept moves
struct NativeMessageRequest
{
    static constexpr int kMaxDepth = 512;

    enum class Status
    {
        parsed, // `value` holds the one JSON document of the body
        invalid, // not one JSON document
        tooDeep, // arrays and objects nested deeper than kMaxDepth
    };

    Status status = Status::invalid;
    Json::Value value;

    static NativeMessageRequest parse(const QByteArray& body);
};
