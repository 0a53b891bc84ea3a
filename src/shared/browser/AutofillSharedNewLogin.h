#pragma once

#include "shared/JsonCoding.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace AutofillShared {

// A login saved outside the main application, queued in "new-logins.bin" until it is taken in.
struct NewLogin
{
    QUuid id; // fresh identifier of this pending login
    QString site; // host of the site it was saved for
    QString title;
    QString username;
    QString password;

    friend bool operator==(const NewLogin&, const NewLogin&) = default;

    Json::Value toJson() const;
    // Strict: nothing when any key is missing or mistyped.
    static std::optional<NewLogin> fromJson(const Json::Value& value);
};

} // namespace AutofillShared
