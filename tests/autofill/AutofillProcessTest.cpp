#include "autofill/AutofillRequest.h"
#include "host/OwnerPromptProcess.h"
#include "platform/RealLayers.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"
#include "support/WebAuthnPeers.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

// qltpass-autofill as the system runs it: a request document on standard input, one outcome line on
// standard output. The browser's part (client data, its hash) is played here, and the relying
// party's part by the real verifiers.
namespace {

const QString kProgram = QStringLiteral(QLT_BINARY_DIR "/src/autofill/qltpass-autofill");

// What one run left behind. An exitCode of -1 means the program did not end normally, and outcome
// keeps its default value when the output was not JSON, so a test that expects a failure checks
// output itself.
struct ProgramRun
{
    int exitCode = -1;
    QByteArray output;
    Json::Value outcome;
};

class AutofillProcessTest : public ::testing::Test
{
protected:
    AutofillProcessTest()
    {
        // The user ann and the host shop.test are the ones the registrations use, and the queue
        // test expects its record to carry an itemID; change them together.
        AutofillShared::saveEntries(group, keychain,
            {AutofillShared::Entry {*Json::parseUuid(u"00000000-0000-0000-0000-0000000000A1"_qs), u"가게"_qs, u"ann"_qs,
                u"pw"_qs, QString(), {u"https://shop.test/"_qs}, QString(), {}}});
    }

    // Starts from the environment of the test run and takes away the display and prompt settings,
    // so results do not depend on the desktop. A test that wants a prompt puts back the ones it
    // needs.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
            {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", OwnerPromptProcess::kProgramVariable}) {
            environment.remove(QString::fromLatin1(name));
        }
        return environment;
    }

    ProgramRun run(const QByteArray& request, const QString& script, const QProcessEnvironment& env) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kProgram, script.isEmpty() ? QStringList() : QStringList {u"--script"_qs, script});
        process.write(request);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60'000));
        ProgramRun result {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), {}};
        if (const auto parsed = Json::parse(result.output)) {
            result.outcome = *parsed;
        }
        return result;
    }
    ProgramRun run(const QByteArray& request, const QString& script = {}) const
    {
        return run(request, script, environment());
    }

    // Records an unlock at the present moment. The child is a separate process on the real clock,
    // so the time comes from the system. The store is a temporary that ends with the statement,
    // before a child is started.
    void openFillWindow() const
    {
        SqliteSettingsStore(group.sharedDefaultsFile())
            .setValue(SharedDefaults::Keys::extUnlockedAt, double(QDateTime::currentSecsSinceEpoch()));
    }

    static QByteArray bytes(const Json::Value& outcome, const char* key)
    {
        return Json::bytes(outcome, key).value_or(QByteArray());
    }

    // A registration for user ann: dXNlci1hbm4= is base64 for user-ann, the handle the later
    // assertion must return. The rp goes into the JSON unescaped, so it must hold no quote or
    // backslash. One test replaces the text [-8,-7], so its spelling matters.
    static QByteArray registration(const QString& rp, const QByteArray& clientDataHash)
    {
        return QByteArray(
                   R"({"entryPoint":"prepareInterfaceForPasskeyRegistration","credentialRequest":{"type":"passkey",
            "credentialIdentity":{"relyingPartyIdentifier":")")
            + rp.toUtf8() + R"(","userName":"ann","userHandle":"dXNlci1hbm4="},"clientDataHash":")"
            + clientDataHash.toBase64() + R"(","supportedAlgorithms":[-8,-7]}})";
    }

    QByteArray queueBytes() const
    {
        QFile file(group.filePath(AutofillShared::kNewPasskeysFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempHome home;
    GroupFolder group;
    FileKeychain keychain {QString::fromLatin1(RealLayers::kSharedAccessGroup)};
};

// One registration and one assertion made by qltpass-autofill, as a relying party receives them.
class AutofillCeremony : public AutofillProcessTest
{
protected:
    // Plays the browser: it makes the client data, hands the program its SHA-256 alone, and keeps
    // the JSON for the verifier, which has to hash it again. A fatal failure here keeps the test
    // body from running, so the bodies may take a filled ceremony for granted.
    void SetUp() override
    {
        openFillWindow();
        ceremony.rpId = u"shop.test"_qs;
        ceremony.origin = u"https://shop.test"_qs;
        ceremony.userHandle = "user-ann";
        ceremony.createChallenge = Crypto::randomBytes(32);
        ceremony.createClientData
            = WebAuthnPeers::clientData("webauthn.create", ceremony.createChallenge, ceremony.origin);
        const ProgramRun registered
            = run(registration(ceremony.rpId, Crypto::sha256(ceremony.createClientData)), u"save"_qs);
        ASSERT_EQ(registered.exitCode, 0);
        ASSERT_EQ(registered.outcome.value("kind", ""), "passkeyRegistration") << registered.output.toStdString();
        ceremony.credentialId = bytes(registered.outcome, "credentialID");
        ceremony.attestationObject = bytes(registered.outcome, "attestationObject");
        makeAssertion();
    }

    // The site asks for the passkey it now knows; the chooser lists it first.
    void makeAssertion()
    {
        // A new challenge changes the client data hash and with it what is signed. The challenge,
        // client data, authenticator data and signature belong together, so a call replaces all
        // four while the registration half stays.
        ceremony.getChallenge = Crypto::randomBytes(32);
        ceremony.getClientData = WebAuthnPeers::clientData("webauthn.get", ceremony.getChallenge, ceremony.origin);
        const ProgramRun asserted
            = run(QByteArray(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["https://shop.test/login"],
            "requestParameters":{"relyingPartyIdentifier":"shop.test","clientDataHash":")")
                    + Crypto::sha256(ceremony.getClientData).toBase64() + R"(","allowedCredentials":[")"
                    + ceremony.credentialId.toBase64() + R"("]}})",
                u"choose 1"_qs);
        ASSERT_EQ(asserted.outcome.value("kind", ""), "passkeyAssertion") << asserted.output.toStdString();
        EXPECT_EQ(bytes(asserted.outcome, "credentialID"), ceremony.credentialId);
        EXPECT_EQ(bytes(asserted.outcome, "userHandle"), ceremony.userHandle);
        ceremony.authenticatorData = bytes(asserted.outcome, "authenticatorData");
        ceremony.signature = bytes(asserted.outcome, "signature");
    }

    // Whether r or s of the DER signature is shorter than 32 bytes (one in 128 signatures): the
    // pinned SimpleWebAuthn (9, the last for Node 18) pads neither when it unwraps the signature, and
    // refuses such a valid one (mended upstream after it, by its pull request 594).
    static bool hasShortComponent(const QByteArray& der)
    {
        // One byte is enough for the length: two integers of at most 33 bytes with 2-byte headers
        // make 70, below the 128 at which DER needs a longer form.
        qsizetype at = 2; // past SEQUENCE and its length
        for (int component = 0; component < 2; ++component) {
            if (der.size() < at + 2 || der.at(at) != 0x02) {
                return false;
            }
            const qsizetype length = static_cast<unsigned char>(der.at(at + 1));
            // DER puts a zero byte before a value whose top bit is set. Length 33 with that zero
            // is 33 - 1 = 32, full size; length 31 without it is short, and so is length 32 with
            // it, as 32 - 1 = 31.
            const bool padded = length > 0 && der.size() > at + 2 && der.at(at + 2) == 0;
            if (length - (padded ? 1 : 0) < 32) {
                return true;
            }
            // Past tag, length and content: with a 33-byte r the s starts at 2 + 2 + 33 = 37.
            at += 2 + length;
        }
        return false;
    }

    // The untouched ceremony is accepted; one flipped byte of the assertion is refused.
    void expectVerified(const std::function<WebAuthnPeers::PeerResult(const QString&)>& verify)
    {
        const auto write = [&](const QString& name, const WebAuthnPeers::Case& c) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.json());
            return file.fileName();
        };
        const WebAuthnPeers::PeerResult good = verify(write(u"good.json"_qs, ceremony));
        // ran is checked apart from accepted, because a peer that never started could otherwise
        // pass for one that refused the tampered case.
        ASSERT_TRUE(good.ran);
        EXPECT_TRUE(good.accepted) << good.output.toStdString();
        WebAuthnPeers::Case tampered = ceremony;
        // Byte 12 lies inside r, whose content starts at 4 after two 2-byte headers. The DER frame
        // stays whole, so the refusal comes from the signature's value and not from its shape.
        tampered.signature[12] = char(tampered.signature.at(12) ^ 0x01);
        const WebAuthnPeers::PeerResult refused = verify(write(u"flipped.json"_qs, tampered));
        ASSERT_TRUE(refused.ran);
        EXPECT_FALSE(refused.accepted) << refused.output.toStdString();
    }

    WebAuthnPeers::Case ceremony;
    QTemporaryDir dir;
};

TEST_F(AutofillCeremony, SimpleWebAuthnAcceptsWhatTheExtensionMade)
{
    QString reason;
    const auto folder
        = WebAuthnPeers::simpleWebAuthnFolder(QStringLiteral(QLT_SOURCE_DIR), QStringLiteral(QLT_BINARY_DIR), &reason);
    if (!folder) {
        QLT_SKIP_OR_FAIL_IN_CI() << reason.toStdString();
    }
    // Signatures the pinned peer misreads are made again: each assertion signs anew.
    for (int tries = 0; tries < 16 && hasShortComponent(ceremony.signature); ++tries) {
        makeAssertion();
    }
    const QString node = QStandardPaths::findExecutable(u"node"_qs);
    expectVerified([&](const QString& file) {
        return WebAuthnPeers::runPeer(node, {u"webauthn_simple.mjs"_qs, file}, *folder);
    });
}

TEST_F(AutofillCeremony, Fido2AcceptsWhatTheExtensionMade)
{
    if (!WebAuthnPeers::hasFido2()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 with python3-fido2 is not installed";
    }
    const QString script = WebAuthnPeers::fido2Script(QStringLiteral(QLT_SOURCE_DIR));
    expectVerified([&](const QString& file) {
        return WebAuthnPeers::runPeer(WebAuthnPeers::kPython, {script, file}, dir.path());
    });
}

// Python's cryptography opens the queue the registration wrote, with the shared key.
TEST_F(AutofillCeremony, QueueOpensWithPythonCryptography)
{
    QProcess probe;
    probe.start(WebAuthnPeers::kPython, {u"-c"_qs, u"import cryptography.hazmat.primitives.ciphers.aead"_qs});
    if (!probe.waitForFinished(30'000) || probe.exitCode() != 0) {
        QLT_SKIP_OR_FAIL_IN_CI() << "python3-cryptography is not installed";
    }
    QProcess python;
    // After -c the first extra argument is sys.argv[1], here the key file, and the second is the
    // queue. The box is a 12-byte nonce followed by ciphertext and tag, sealed without associated
    // data; decrypt() raises if key or bytes do not match, which leaves standard output empty.
    python.start(WebAuthnPeers::kPython,
        {u"-c"_qs, uR"(
import base64, json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = open(sys.argv[1], 'rb').read()
box = open(sys.argv[2], 'rb').read()
queue = json.loads(AESGCM(key).decrypt(box[:12], box[12:], None))
for record in queue:
    p = record['passkey']
    print(p['rpID'], p['userName'], p['credentialID'], len(base64.b64decode(p['privateKey'])), 'itemID' in record)
)"_qs,
            keychain.folder() + u"/autofill-key"_qs, group.filePath(AutofillShared::kNewPasskeysFileName)});
    ASSERT_TRUE(python.waitForFinished(30'000));
    // One line means one queued record. The credential ID must match as base64 text, padding
    // included, the private key is 32 raw bytes, and True says the record carries an itemID.
    EXPECT_EQ(python.readAllStandardOutput(), "shop.test ann " + ceremony.credentialId.toBase64() + " 32 True\n")
        << python.readAllStandardError().toStdString();
}

TEST_F(AutofillProcessTest, UnreadableQueueStaysByteIdentical)
{
    openFillWindow();
    const QByteArray unreadable = *Crypto::sealGcm(Crypto::randomBytes(32), "[]"); // another key's box
    QFile file(group.filePath(AutofillShared::kNewPasskeysFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(unreadable);
    file.close();
    const ProgramRun result = run(registration(u"shop.test"_qs, Crypto::sha256("x")), u"save"_qs);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
        R"({"outcome":"cancelled","domain":"ASExtensionErrorDomain","code":1})"
        "\n");
    EXPECT_EQ(queueBytes(), unreadable);
    // The published account must not gain a passkey either, or it would offer one whose queue
    // record was never written.
    EXPECT_TRUE(AutofillShared::loadEntries(group, keychain).at(0).passkeys.isEmpty());
}

// Outside the fill window the chooser asks the device owner (here a stand-in program).
TEST_F(AutofillProcessTest, ChooserAsksTheOwnerOutsideTheFillWindow)
{
    const QString arguments = home.filePath(u"prompt.args"_qs);
    for (const int status : {OwnerPromptProcess::allowed, OwnerPromptProcess::cancelled}) {
        const QString standIn = home.filePath(u"prompt"_qs);
        QFile script(standIn);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes each argument on its own line and exits with the status under test. arg() fills
        // the lowest marker first, so %1 is the path and %2 the status; the %s is left for printf.
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n").arg(arguments).arg(status).toUtf8());
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = environment();
        env.insert(QString::fromLatin1(OwnerPromptProcess::kProgramVariable), standIn);
        env.insert(u"DISPLAY"_qs, u":stand-in"_qs); // the stand-in draws nothing
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        const ProgramRun result = run(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["shop.test"]})",
            status == OwnerPromptProcess::allowed ? u"choose 1"_qs : u"cancel"_qs, env);
        EXPECT_EQ(result.exitCode, 0);
        // A completed password has no code, so the default 0 stands; the refused round is
        // cancelled by the script and carries 1.
        EXPECT_EQ(result.outcome.value("code", 0), status == OwnerPromptProcess::allowed ? 0 : 1)
            << result.output.toStdString();
        if (status == OwnerPromptProcess::allowed) {
            EXPECT_EQ(result.outcome.value("password", ""), "pw");
        }
        QFile recorded(arguments);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        EXPECT_EQ(recorded.readAll(), u"--owner-prompt\nQLT Pass 확인\n"_qs.toUtf8());
    }
}

// An error thrown inside the request (here the shared settings refuse the fill window's write after
// the owner allowed) ends the program with its one line, instead of leaving it waiting for ever.
TEST_F(AutofillProcessTest, AnErrorInsideTheRequestEndsTheProgramWithItsMessage)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(group.sharedDefaultsFile()).constData(), &db), SQLITE_OK);
    // SQLite refuses writes to a view without triggers but still reads it. A lookup in the key,
    // type and value columns goes on working and does not find the last unlock, so the program
    // gets as far as the prompt and fails at the write after it.
    const int made = sqlite3_exec(db,
        "DROP TABLE IF EXISTS settings;"
        "CREATE VIEW settings AS SELECT 'unused' AS key, 'string' AS type, 'x' AS value;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(made, SQLITE_OK);
    const QString standIn = home.filePath(u"prompt"_qs);
    QFile script(standIn);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = environment();
    env.insert(QString::fromLatin1(OwnerPromptProcess::kProgramVariable), standIn);
    env.insert(u"DISPLAY"_qs, u":stand-in"_qs);
    env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kProgram, {u"--script"_qs, u"choose 1"_qs});
    process.write(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["shop.test"]})");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60'000)) << "the program waits for a request that failed";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 1 marks a failure while the request ran; the tests below expect 2 where an argument or the
    // request document is refused.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    const QByteArray error = process.readAllStandardError();
    EXPECT_TRUE(error.startsWith(u"qltpass-autofill: "_qs.toUtf8())) << error.toStdString();
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
}

TEST_F(AutofillProcessTest, HarnessErrorsExitNonZeroWithoutAnOutcome)
{
    // In turn: a broken document, an unknown script step, no script, and a script that ends
    // without an answer. A caller would take a line of output for an answer, so there must be
    // none.
    for (const auto& [request, script] : std::vector<std::pair<QByteArray, QString>> {{"{", {}},
             {R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":[]})", u"fly"_qs},
             // Without a display there is no window to show, and a script that leaves the request open.
             {R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":[]})", {}},
             {R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":[]})", u"search x"_qs}}) {
        const ProgramRun result = run(request, script);
        EXPECT_NE(result.exitCode, 0) << request.toStdString();
        EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
    }
    QProcess unknown;
    unknown.setProcessEnvironment(environment());
    unknown.start(kProgram, {u"--nope"_qs});
    unknown.closeWriteChannel();
    ASSERT_TRUE(unknown.waitForFinished(30'000));
    EXPECT_EQ(unknown.exitCode(), 2);
    EXPECT_TRUE(unknown.readAllStandardError().contains(u"모르는 인자예요"_qs.toUtf8()));
}

// A request past 1 MiB is refused with its reason and status 2 before it is parsed; one of exactly
// 1 MiB is answered.
TEST_F(AutofillProcessTest, OversizedRequestIsRefusedBeforeItIsRead)
{
    const QByteArray list = R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["shop.test"]})";
    // Trailing spaces are legal JSON whitespace, so the document keeps its meaning while its size
    // reaches the limit to the byte.
    const QByteArray atLimit = list + QByteArray(AutofillRequest::kMaxDocumentBytes - list.size(), ' ');
    const ProgramRun answered = run(atLimit, u"cancel"_qs);
    EXPECT_EQ(answered.exitCode, 0);
    EXPECT_EQ(answered.outcome.value("outcome", ""), "cancelled") << answered.output.toStdString();

    // One byte over, then more than 8 MiB: the second is far past what a pipe buffers by default,
    // so the program also meets a sender that still has data to write.
    for (const QByteArray& request : {atLimit + ' ', list + QByteArray(8 * AutofillRequest::kMaxDocumentBytes, ' ')}) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(kProgram, {u"--script"_qs, u"cancel"_qs});
        process.write(request);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(60'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2) << request.size();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        const QByteArray error = process.readAllStandardError();
        EXPECT_TRUE(error.contains(u"요청 문서가 너무 커요"_qs.toUtf8())) << error.toStdString();
        EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    }
}

// 2^64 - 7 is not -7 (ES256): the registration is refused and nothing is queued.
TEST_F(AutofillProcessTest, AlgorithmBeyondSixtyFourBitsMakesNoPasskey)
{
    openFillWindow();
    QByteArray request = registration(u"shop.test"_qs, Crypto::sha256("client data"));
    // 18446744073709551609 is 2^64 - 7; cut to a signed 64-bit number it would be -7 and pass for
    // ES256. If the text to replace were not found, the request would still offer ES256 and the
    // checks below would fail.
    request.replace("[-8,-7]", "[18446744073709551609]");
    const ProgramRun result = run(request, u"save"_qs);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
    EXPECT_TRUE(queueBytes().isEmpty());
}

} // namespace
