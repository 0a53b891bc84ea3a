/*
 * Tests device owner authentication in three layers: the asking loop of PamDeviceOwnerAuth, driven
 * by a scripted prompt; its static check, run against real PAM modules; and the scripted fake that
 * answers without PAM. In the loop, evaluate asks the prompt for a password, ends with cancel when
 * no answer comes, and otherwise asks again until the attempts run out. The loop tests use only
 * missing or empty answers, so they need no account. Tests that need PAM files skip themselves
 * when those are absent.
 */
#include "platform/secrets/Crypto.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

namespace {

using Result = DeviceOwnerAuth::Result;

// Hands out its answers from the front and records every question. Once the script is used up it
// gives no answer, which counts as cancel, so a loop that asks too often still ends.
class ScriptedPrompt final : public PasswordPrompt
{
public:
    struct Ask
    {
        QString reason;
        QString user;
        int failedAttempts;
    };

    explicit ScriptedPrompt(std::deque<std::optional<QString>> answers)
        : m_answers(std::move(answers))
    { }

    QCoro::Task<std::optional<QString>> askPassword(QString reason, QString user, int failedAttempts) override
    {
        asks.push_back({reason, user, failedAttempts});
        std::optional<QString> answer;
        // front on an empty deque is undefined, so an exhausted script has to be caught here.
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        co_return answer;
    }

    std::vector<Ask> asks;

private:
    std::deque<std::optional<QString>> m_answers;
};

TEST(PamDeviceOwnerAuth, CancelAtThePromptIsCancelAndShowsTheReason)
{
    ScriptedPrompt prompt({std::nullopt});
    PamDeviceOwnerAuth auth(prompt, QStringLiteral("minji"));
    EXPECT_EQ(QCoro::waitFor(auth.evaluate(QStringLiteral("QLT Pass 잠금 해제"))), Result::cancel);
    ASSERT_EQ(prompt.asks.size(), 1u);
    EXPECT_EQ(prompt.asks[0].reason, QStringLiteral("QLT Pass 잠금 해제"));
    EXPECT_EQ(prompt.asks[0].user, QStringLiteral("minji"));
    EXPECT_EQ(prompt.asks[0].failedAttempts, 0);
}

TEST(PamDeviceOwnerAuth, WrongPasswordsAreAskedAgainThenFail)
{
    // An empty password never reaches PAM, so these runs need no account.
    ScriptedPrompt threeWrong({QString(), QString(), QString(), QString()});
    // A default QString is an empty password, not a missing answer. The script must hold at least
    // kMaxAttempts of them, or the prompt would run dry and the result would be cancel instead of
    // failure.
    PamDeviceOwnerAuth auth(threeWrong, QStringLiteral("minji"));
    EXPECT_EQ(QCoro::waitFor(auth.evaluate(QStringLiteral("r"))), Result::failure);
    ASSERT_EQ(threeWrong.asks.size(), size_t(PamDeviceOwnerAuth::kMaxAttempts));
    // The count passed along is of failures so far: 0 at the first question, 1 at the second.
    for (int i = 0; i < PamDeviceOwnerAuth::kMaxAttempts; ++i) {
        EXPECT_EQ(threeWrong.asks[size_t(i)].failedAttempts, i);
    }

    ScriptedPrompt wrongThenCancel({QString(), std::nullopt});
    PamDeviceOwnerAuth again(wrongThenCancel, QStringLiteral("minji"));
    EXPECT_EQ(QCoro::waitFor(again.evaluate(QStringLiteral("r"))), Result::cancel);
    // The cancel counts at the second question too; an earlier wrong password does not turn it
    // into a failure.
    EXPECT_EQ(wrongThenCancel.asks.size(), 2u);
}

TEST(PamDeviceOwnerAuth, AWrongPasswordFailsThroughPam)
{
    if (!QDir(QStringLiteral("/etc/pam.d")).exists()) {
        GTEST_SKIP() << "no PAM configuration on this machine";
    }
    const QString user = PamDeviceOwnerAuth::currentUser();
    ASSERT_FALSE(user.isEmpty());
    ScriptedPrompt prompt({});
    EXPECT_TRUE(PamDeviceOwnerAuth(prompt).canEvaluate());

    // A random password nobody has; PAM may hold a wrong answer back for a moment.
    QByteArray password = Crypto::randomBytes(24).toBase64();
    // The buffer is passed as a variable because check empties it, whether or not the password was
    // right.
    EXPECT_FALSE(PamDeviceOwnerAuth::check(QString::fromLatin1(PamDeviceOwnerAuth::kService), user, password));
    EXPECT_TRUE(password.isEmpty()) << "the password buffer is wiped";
}

TEST(PamDeviceOwnerAuth, TheAccountCheckMustPassAsWellAsThePassword)
{
    // Services of our own in a folder of PAM files: the password step always passes, the account
    // step as the case says (pam_deny stands for an expired or locked account).
    const QStringList moduleFolders
        = QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs);
    // Debian-style systems keep the modules in a folder named after the architecture, such as
    // x86_64-linux-gnu, so each match is tried before the plain folders.
    const bool installed
        = std::any_of(moduleFolders.cbegin(), moduleFolders.cend(),
              [](const QString& name) {
                  return QFile::exists(QStringLiteral("/usr/lib/") + name + QStringLiteral("/security/pam_deny.so"));
              })
        || QFile::exists(QStringLiteral("/usr/lib/security/pam_deny.so"))
        || QFile::exists(QStringLiteral("/lib/security/pam_deny.so"));
    if (!installed) {
        GTEST_SKIP() << "the PAM modules pam_permit and pam_deny are not installed (libpam-modules)";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes a two-line service whose lines differ only in the account module. Both are
    // "required", so a denial in the account step fails the whole check even though the password
    // step has passed.
    const auto writeService = [&](const char* name, const char* account) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("auth required pam_permit.so\naccount required ") + account + "\n");
    };
    writeService("open-account", "pam_permit.so");
    writeService("barred-account", "pam_deny.so");

    QByteArray password("anything");
    // The last argument makes PAM look for the service in the temporary folder, so the system's
    // own configuration is neither needed nor changed.
    EXPECT_TRUE(
        PamDeviceOwnerAuth::check(QStringLiteral("open-account"), QStringLiteral("minji"), password, folder.path()));
    EXPECT_TRUE(password.isEmpty());
    // The first check left the buffer empty, so it has to be filled again.
    password = "anything";
    EXPECT_FALSE(
        PamDeviceOwnerAuth::check(QStringLiteral("barred-account"), QStringLiteral("minji"), password, folder.path()));
    EXPECT_TRUE(password.isEmpty());
}

QCoro::Task<std::pair<Result, Result>> twoAtOnce(ScriptedDeviceOwnerAuth& auth)
{
    // Both prompts are started before either is awaited. Awaiting the first at once would never
    // let two be open together.
    auto first = auth.evaluate(QStringLiteral("one"));
    auto second = auth.evaluate(QStringLiteral("two"));
    const Result a = co_await first;
    const Result b = co_await second;
    co_return std::pair {a, b};
}

TEST(ScriptedDeviceOwnerAuth, AnswersFromItsScriptAndHoldsPromptsOpenUntilReleased)
{
    ScriptedDeviceOwnerAuth auth(Result::success);
    auth.queueAnswers({Result::cancel, Result::failure});
    auth.hold();
    // With the fake on hold, neither prompt can finish, so the count of 2 is stable until release.
    // The queued answers go out in the order of the calls: cancel to "one", failure to "two".
    auto both = twoAtOnce(auth);
    QCoreApplication::processEvents();
    EXPECT_EQ(auth.openPrompts(), 2);
    auth.release();
    EXPECT_EQ(QCoro::waitFor(both), (std::pair {Result::cancel, Result::failure}));
    // The queue is used up by now, so the result given to the constructor applies.
    EXPECT_EQ(QCoro::waitFor(auth.evaluate(QStringLiteral("three"))), Result::success);
    EXPECT_EQ(auth.prompts(), 3);
    EXPECT_EQ(auth.reasons(), (QStringList {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

    auth.setAvailable(false);
    EXPECT_FALSE(auth.canEvaluate());
    // While unavailable, the fake fails without opening a prompt, so the count stays at 3.
    EXPECT_EQ(QCoro::waitFor(auth.evaluate(QStringLiteral("four"))), Result::failure);
    EXPECT_EQ(auth.prompts(), 3);
}

} // namespace
