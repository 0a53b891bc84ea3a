#pragma once

#include "platform/QltError.h"

#include <QString>

// Why this profile cannot be signed in to the cloud database, with what the person can do about it.
enum class CloudProfileError
{
    noAccount, // neither the setting, nor $USER, nor the user id gives a login name
};

QString userMessage(CloudProfileError error);

class CloudProfileException : public QltError
{
public:
    explicit CloudProfileException(CloudProfileError error);
    CloudProfileError error() const { return m_error; }

private:
    CloudProfileError m_error;
};
