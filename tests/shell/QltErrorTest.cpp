/*
 * Throws one error of each listed type and checks what a handler that knows only the common base
 * gets to see. A table pairs a throwing function with the domain and code expected of it; the loop
 * runs each, catches it as QltError and compares domain, code and text. A type that does not
 * derive from QltError would escape the catch and fail the test.
 */
#include "core/VaultError.h"
#include "core/disk/OpenedFileError.h"
#include "core/sync/CloudRecordError.h"
#include "exchange/BackupError.h"
#include "exchange/ImportError.h"
#include "exchange/OnePasswordImporter.h"
#include "exchange/ZipError.h"
#include "link/WindowsKeys.h"
#include "platform/HttpClient.h"
#include "platform/cloud/CloudError.h"
#include "platform/files/FolderError.h"
#include "platform/files/SettingsError.h"
#include "platform/secrets/CredentialIdentityStore.h"
#include "shared/browser/PasskeyAuthenticator.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

// Whatever shows an error shows what(): for every error type of every layer it is the Korean
// message, with the domain and code of the error enum beside it.
namespace {

struct Case
{
    // Throws inside the call, so the loop can treat types with different constructors alike.
    std::function<void()> raise;
    const char* domain;
    // A literal pins the enum's number, so reordering the enum breaks the row; a row that converts
    // the enumerator itself checks only that the code is passed on.
    int code;
};

TEST(QltError, EveryErrorTypeAnswersWithItsKoreanMessage)
{
    const Case cases[] = {
        {[] { throw CloudError(CloudErrorCode::networkFailure); }, "CloudError", 4},
        {[] { throw HttpException(HttpError::timedOut); }, "HttpError", int(HttpError::timedOut)},
        {[] { throw SettingsException(SettingsError::cannotWrite); }, "SettingsError", 1},
        {[] { throw FolderException(FolderError::noHome); }, "FolderError", 0},
        {[] { throw CredentialIdentityException(CredentialIdentityError::cannotWrite); }, "CredentialIdentityError", 0},
        {[] { throw PasskeyException(PasskeyError::signingFailed); }, "PasskeyError", 1},
        {[] { throw VaultException(VaultError::missingFile); }, "VaultError", 0},
        {[] { throw CloudRecordException(CloudRecordError::cannotEncode); }, "CloudRecordError", 0},
        {[] { throw OpenedFileException(OpenedFileError::unsafeFolder); }, "OpenedFileError", 0},
        {[] { throw ZipException(ZipError::missing); }, "ZipError", 1},
        {[] { throw ImportException(ImportError::unsupported); }, "ImportError", 0},
        {[] { throw BackupException(BackupError::cannotOpen); }, "BackupError", 3},
        {[] { throw OnePasswordImporter::ExportDataError(); }, "ExportDataError", 1},
        {[] { throw WindowsLinkException(WindowsLinkError::keychainWriteFailed); }, "WindowsLinkError",
            int(WindowsLinkError::keychainWriteFailed)},
    };
    // Spans the precomposed Hangul syllables, so a single one anywhere in the message is enough.
    const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only when raise returns normally; without it a row that throws nothing would
            // pass unnoticed.
            ADD_FAILURE() << c.domain << " was not thrown";
        } catch (const QltError& error) {
            EXPECT_STREQ(error.errorDomain(), c.domain);
            EXPECT_EQ(error.errorCode(), c.code) << c.domain;
            EXPECT_EQ(QString::fromUtf8(error.what()), error.message()) << c.domain;
            EXPECT_TRUE(error.message().contains(hangul)) << c.domain << ": " << error.what();
        }
    }
}

} // namespace
