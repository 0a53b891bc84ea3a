#pragma once

#include "platform/QltError.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// The cloud database's error codes, numbered as the platform numbers them.
enum class CloudErrorCode : int
{
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    missingEntitlement = 8,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    resultsTruncated = 13,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    assetFileNotFound = 16,
    assetFileModified = 17,
    incompatibleVersion = 18,
    constraintViolation = 19,
    operationCancelled = 20,
    changeTokenExpired = 21,
    batchRequestFailed = 22,
    zoneBusy = 23,
    badDatabase = 24,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
};

// The Korean description of a code.
QString userMessage(CloudErrorCode code);

// A failed cloud operation, or the failure of one record inside an operation.
class CloudError : public QltError
{
public:
    explicit CloudError(CloudErrorCode code, std::optional<double> retryAfterSeconds = std::nullopt);

    CloudErrorCode code() const { return m_code; }
    int numericCode() const { return static_cast<int>(m_code); }
    // How long the server asks the caller to wait before trying again, when it says.
    std::optional<double> retryAfterSeconds() const { return m_retryAfterSeconds; }

    bool operator==(const CloudError& other) const
    {
        return m_code == other.m_code && m_retryAfterSeconds == other.m_retryAfterSeconds;
    }

protected:
    // A code with a message more precise than the code's own.
    CloudError(CloudErrorCode code, const QString& message, std::optional<double> retryAfterSeconds);

private:
    CloudErrorCode m_code;
    std::optional<double> m_retryAfterSeconds;
};

// A failure the household server's connection met: when the server cannot be reached, the user
// reads that the server is gone, not that the internet is.
class HouseholdServerError : public CloudError
{
public:
    using CloudError::CloudError;
    explicit HouseholdServerError(const CloudError& error)
        : CloudError(error)
    { }
    // The server's refusal, told in words of its own (a password, a certificate, a member).
    HouseholdServerError(CloudErrorCode code, const QString& message)
        : CloudError(code, message, std::nullopt)
    { }
};
