/*
 * Builds the chooser windows out of one set of demo stores that every scene shares. The first call
 * to demo() opens the stores and saves the sample entries; later calls reuse them. Two platforms
 * stand over the same entries and keychains but differ in their settings suite and in the owner's
 * answer, and that choice separates the locked scene from the open ones. Each scene pairs a name
 * with a function that sends a JSON request through the controller and wraps the result in a
 * window, so nothing is built until that function is called.
 */
#include "Scene.h"
#include "autofill/AutofillExtensionContext.h"
#include "autofill/AutofillRequest.h"
#include "autofill/CredentialProviderViewController.h"
#include "autofill/chooser/AutofillChooser.h"
#include "autofill/chooser/AutofillWindow.h"
#include "autofill/chooser/NoPasteboard.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/DeviceOwnerAuth.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"

#include <QDir>
#include <QStandardPaths>

// The AutoFill chooser in its three states: locked, the account list of a site, and the question
// before a new passkey is saved.
namespace {

// Gives the result it was made with and asks nobody: the coroutine has no point where it waits, so
// no system prompt can hold up a scene.
class Answer final : public DeviceOwnerAuth
{
public:
    explicit Answer(Result result)
        : m_result(result)
    { }
    bool canEvaluate() const override { return true; }
    QCoro::Task<Result> evaluate(QString) override { co_return m_result; }

private:
    Result m_result;
};

// Members are initialised in the order they are declared, and later ones use earlier ones:
// `shared` asks `group` for its file, and both platforms take the stores, clock and answers above
// them. Keep that order when adding a member.
struct AutofillDemo
{
    // Static because the member initialisers call it while the object is still being built. The
    // path is fixed, so files from an earlier run are opened again; mkpath also succeeds when the
    // folder is already there.
    static QString folder()
    {
        QString base
            = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/autofill-scenes");
        QDir().mkpath(base);
        return base;
    }

    AutofillDemo()
    {
        // Each call makes a new id, and every entry gets the same password text. The single
        // address becomes a one-element list.
        const auto entry = [](const QString& title, const QString& user, const QString& totp, const QString& url,
                               const QString& owner) {
            return AutofillShared::Entry {
                QUuid::createUuid(), title, user, QStringLiteral("password"), totp, {url}, owner, {}};
        };
        AutofillShared::Entry naver = entry(QStringLiteral("네이버"), QStringLiteral("garam.kim@naver.com"),
            QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("nid.naver.com"), QStringLiteral("가람"));
        Passkey passkey;
        // The same relying party as in the "autofill-list" request, so that request has a passkey
        // to match. No entry for coupang.com gets one, which leaves that site free for the save
        // scene.
        passkey.rpID = QStringLiteral("naver.com");
        passkey.userName = QStringLiteral("garam.kim");
        passkey.credentialID = QByteArray("demo-credential");
        naver.passkeys = {passkey};
        // Both platforms are given this group folder and keychain, so the locked one stands over
        // the same entries.
        AutofillShared::saveEntries(group, keychain,
            {naver,
                entry(QStringLiteral("네이버 (회사)"), QStringLiteral("garam@work.example"), QString(),
                    QStringLiteral("https://www.naver.com"), QStringLiteral("공용")),
                entry(QStringLiteral("쿠팡"), QStringLiteral("narae.lee"), QString(), QStringLiteral("coupang.com"),
                    QStringLiteral("나래")),
                entry(QStringLiteral("카카오"), QStringLiteral("garam.kim"), QStringLiteral("JBSWY3DPEHPK3PXP"),
                    QStringLiteral("accounts.kakao.com"), QStringLiteral("가람")),
                entry(QStringLiteral("토스"), QStringLiteral("010-1234-5678"), QString(), QStringLiteral("toss.im"),
                    QString())});
        // Opens the fill window from the moment the demo is built. The time goes to `shared`
        // alone; `closedSuite` gets no such value here, which keeps `locked` closed.
        shared.setValue(SharedDefaults::Keys::extUnlockedAt, clock.now().unix());
    }

    SqliteSettingsStore standard {folder() + QStringLiteral("/defaults.sqlite")};
    GroupFolder group {folder() + QStringLiteral("/group")};
    SqliteSettingsStore shared {group.sharedDefaultsFile()};
    FileKeychain privateKeychain = FileKeychain::inFolder(folder() + QStringLiteral("/keychain/app"));
    FileKeychain keychain = FileKeychain::inFolder(folder() + QStringLiteral("/keychain/group"));
    AppFolders folders {folder() + QStringLiteral("/support"), folder() + QStringLiteral("/data"),
        folder() + QStringLiteral("/config")};
    SystemClock clock;
    Answer yes {DeviceOwnerAuth::Result::success};
    Platform platform {clock, standard, shared, privateKeychain, keychain, group, folders, yes};
    // The same household with the fill window closed and the owner not answering yet.
    SqliteSettingsStore closedSuite {folder() + QStringLiteral("/closed-defaults.sqlite")};
    // The second half of the locked state: with the window closed the owner may be asked, and a
    // cancel keeps the chooser from opening.
    Answer no {DeviceOwnerAuth::Result::cancel};
    Platform locked {clock, standard, closedSuite, privateKeychain, keychain, group, folders, no};
    NoPasteboard pasteboard;
};

AutofillDemo& demo()
{
    // Built on the first call and kept until the program exits, so the stores outlive the function
    // that made a window over them.
    static AutofillDemo instance;
    return instance;
}

// The caller gets a window without a parent and has to delete it; the context, controller and
// chooser go with it.
QWidget* chooserWindow(Platform& platform, const QByteArray& request)
{
    auto* context = new AutofillExtensionContext;
    auto* controller = new CredentialProviderViewController(platform, demo().pasteboard, *context, true);
    // The request reaches the controller before the chooser is made, so the chooser starts from a
    // controller that already knows what was asked.
    AutofillRequest::parse(request).dispatch(*controller);
    auto* chooser = new AutofillChooser(*controller);
    auto* window = new AutofillWindow(*chooser, platform);
    // These three were made without a parent. The window becomes their owner here, and the casts
    // give the list one common element type.
    for (QObject* object :
        {static_cast<QObject*>(context), static_cast<QObject*>(controller), static_cast<QObject*>(chooser)}) {
        object->setParent(window);
    }
    return window;
}

} // namespace

std::vector<Scene> autofillScenes()
{
    return {
        {QStringLiteral("autofill-locked"),
            [] {
                // A plain credential list request; the locked look comes from the platform, not
                // from anything in the request.
                return chooserWindow(demo().locked,
                    R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["https://www.naver.com/"]})");
            }},
        {QStringLiteral("autofill-list"),
            [] {
                // The same site as in the locked scene, plus passkey parameters, so passwords and
                // the naver.com passkey can both be offered.
                return chooserWindow(demo().platform,
                    R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["https://www.naver.com/"],
                        "requestParameters":{"relyingPartyIdentifier":"naver.com","clientDataHash":"AAEC"}})");
            }},
        {QStringLiteral("autofill-save-passkey"),
            [] {
                // A registration rather than a list request. User and site follow the "쿠팡" sample
                // entry, so the question is about an account the demo already has.
                return chooserWindow(demo().platform,
                    R"({"entryPoint":"prepareInterfaceForPasskeyRegistration","credentialRequest":{"type":"passkey",
                        "credentialIdentity":{"relyingPartyIdentifier":"coupang.com","userName":"narae.lee",
                        "userHandle":"bmFyYWU="},"clientDataHash":"AAEC","supportedAlgorithms":[-7]}})");
            }},
    };
}
