/*
 * Asks for the login password and lets PAM judge it. evaluate loops over the prompt and hands each
 * answer to check on a worker thread. check opens one PAM transaction, during which PAM calls back
 * into converse, and converse takes the password from the Conversation on check's stack. check
 * wipes the password buffer before it returns, so each attempt needs a new one. canEvaluate only
 * starts and ends a transaction, without asking anything.
 */
#include "platform/secrets/PamDeviceOwnerAuth.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace {

// Lives for one PAM transaction and reaches converse as its `data` pointer. canEvaluate leaves
// `password` null, which works because it never authenticates.
struct Conversation
{
    const QByteArray* password = nullptr;
    bool answered = false;
};

// data() detaches a shared array, and the zeros would then land in a fresh copy, so the caller
// must hold the only reference.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        // Through a volatile pointer, so the compiler cannot drop the stores.
        volatile char* p = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            p[i] = 0;
        }
    }
    bytes.clear();
}

// `count` must be the number of entries allocated. Entries without an answer are null from calloc
// and are skipped. Used only on converse's error paths, since after success the replies belong to
// PAM.
void freeResponses(pam_response* responses, int count)
{
    for (int i = 0; i < count; ++i) {
        if (char* text = responses[i].resp) {
            volatile char* p = text;
            for (size_t j = 0, n = std::strlen(text); j < n; ++j) {
                p[j] = 0;
            }
            std::free(text);
        }
    }
    std::free(responses);
}

// Answers the first hidden-input prompt with the password and refuses every other question.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    // PAM releases replies with free(), so they must come from the malloc family, as strndup's
    // copies do.
    auto* replies = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            // A second hidden prompt in the same transaction, such as one for a new password or a
            // one-time code, fails the conversation instead of getting the password again.
            if (conversation->answered) {
                freeResponses(replies, count);
                return PAM_CONV_ERR;
            }
            conversation->answered = true;
            replies[i].resp = strndup(conversation->password->constData(), size_t(conversation->password->size()));
            if (!replies[i].resp) {
                freeResponses(replies, count);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_ERROR_MSG:
        // Messages need no answer, so their zeroed entry stays as it is.
        case PAM_TEXT_INFO:
            break;
        default:
            freeResponses(replies, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    // From here PAM owns the array and its strings; on the error returns `*responses` was never
    // set.
    return PAM_SUCCESS;
}

} // namespace

PamDeviceOwnerAuth::PamDeviceOwnerAuth(PasswordPrompt& prompt, QString user, QString service)
    : m_prompt(prompt)
    , m_user(user.isEmpty() ? currentUser() : std::move(user))
    , m_service(std::move(service))
{ }

QString PamDeviceOwnerAuth::currentUser()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::string buffer(size > 0 ? size_t(size) : 16384, '\0');
    passwd entry {};
    passwd* result = nullptr;
    // A user without an entry gives return value 0 and a null result, so both are tested. The name
    // points into `buffer` and must be copied out before that goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) {
        return {};
    }
    return QString::fromLocal8Bit(result->pw_name);
}

bool PamDeviceOwnerAuth::canEvaluate() const
{
    if (m_user.isEmpty()) {
        return false;
    }
    Conversation conversation;
    const pam_conv conv {converse, &conversation};
    pam_handle_t* handle = nullptr;
    // Success shows that PAM could set up the service, not that some password would be accepted.
    const int started
        = pam_start(m_service.toLocal8Bit().constData(), m_user.toLocal8Bit().constData(), &conv, &handle);
    if (handle) {
        pam_end(handle, started);
    }
    return started == PAM_SUCCESS;
}

bool PamDeviceOwnerAuth::check(
    const QString& service, const QString& user, QByteArray& password, const QString& configFolder)
{
    if (password.isEmpty() || user.isEmpty()) {
        wipe(password);
        return false;
    }
    Conversation conversation;
    conversation.password = &password;
    const pam_conv conv {converse, &conversation};
    pam_handle_t* handle = nullptr;
    const QByteArray folder = QFile::encodeName(configFolder);
    // A null folder makes PAM use its usual configuration folders.
    int status = pam_start_confdir(service.toLocal8Bit().constData(), user.toLocal8Bit().constData(), &conv,
        configFolder.isEmpty() ? nullptr : folder.constData(), &handle);
    if (status == PAM_SUCCESS) {
        status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    }
    // The right password of an expired, locked or otherwise barred account proves nothing.
    if (status == PAM_SUCCESS) {
        status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    }
    if (handle) {
        // Ends the transaction while the conversation and password it points to still exist; the
        // wipe comes afterwards.
        pam_end(handle, status);
    }
    wipe(password);
    return status == PAM_SUCCESS;
}

// With three wrong passwords the prompt is told 0, 1, then 2 failures, and the third ends in
// failure. A cancel ends the evaluation at any turn. Any PAM error counts as a failed attempt too.
QCoro::Task<DeviceOwnerAuth::Result> PamDeviceOwnerAuth::evaluate(QString reason)
{
    if (m_user.isEmpty()) {
        co_return Result::failure;
    }
    // Every awaited task is a named local: g++ 12 mishandles temporaries inside co_await.
    for (int failed = 0; failed < kMaxAttempts; ++failed) {
        auto ask = m_prompt.askPassword(reason, m_user, failed);
        std::optional<QString> answer = co_await ask;
        if (!answer) {
            co_return Result::cancel;
        }
        // Shared by pointer so that copies of the job all refer to one buffer, the one check
        // wipes.
        auto password = std::make_shared<QByteArray>(answer->toUtf8());
        answer->fill(QChar(0));
        answer.reset();
        // Captures copies instead of `this`, so the worker never touches the object's members.
        const auto job = [service = m_service, user = m_user, password] { return check(service, user, *password); };
        auto checking = QtConcurrent::run(job);
        const bool passed = co_await checking;
        if (passed) {
            co_return Result::success;
        }
    }
    co_return Result::failure;
}
