/*
 * Decides what the chooser shows and turns its actions into calls on the controller. The list is
 * built anew from the model and the search text on each request, so there is no cached copy to
 * keep in step; changed() only tells listeners to ask again. unlock() has to come first: it
 * prompts unless a stored unlock still counts, loads the entries, marks the model unlocked and may
 * then answer the request at once through the preselection.
 */
#include "autofill/chooser/AutofillChooser.h"

#include "autofill/CredentialProviderViewController.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/files/SettingsStore.h"
#include "platform/secrets/DeviceOwnerAuth.h"
#include "shared/SharedDefaults.h"
#include "shared/Text.h"
#include "shared/browser/AutofillShared.h"

#include <algorithm>

AutofillChooser::AutofillChooser(CredentialProviderViewController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(&controller)
    , m_model(controller.model())
{
    connect(&m_model, &AutofillModel::entriesChanged, this, &AutofillChooser::changed);
    connect(&m_model, &AutofillModel::unlockedChanged, this, &AutofillChooser::changed);
}

AutofillChooser::State AutofillChooser::state() const
{
    // The lock is tested first, so a registration request also shows the locked state until
    // unlock() has succeeded.
    if (!m_model.unlocked()) {
        return State::locked;
    }
    return m_model.registration ? State::registration : State::list;
}

void AutofillChooser::setSearch(const QString& search)
{
    // Setting the same text again emits nothing, so a view that writes its field back on changed()
    // does not loop.
    if (search != m_search) {
        m_search = search;
        emit changed();
    }
}

bool AutofillChooser::hasSecret(const AutofillShared::Entry& entry) const
{
    // What counts as the secret depends on the request: an entry with only a password is left out
    // of the list in code mode, and one with only a one-time code is left out otherwise.
    return !(m_model.codeMode ? entry.totp : entry.password).isEmpty();
}

QList<AutofillShared::Entry> AutofillChooser::siteEntries() const
{
    QList<AutofillShared::Entry> result = m_model.matchingEntries();
    result.removeIf([this](const AutofillShared::Entry& entry) { return !hasSecret(entry); });
    return result;
}

QList<AutofillShared::Entry> AutofillChooser::visibleEntries() const
{
    // Without a search the site's matches have a group of their own, so their ids are collected
    // here to be skipped below. With a search this stays empty and they appear among the results.
    // With A, B and C stored and A matching the site, no search gives B and C, while a search that
    // hits A and B gives both.
    QList<QUuid> matching;
    if (m_search.isEmpty()) {
        for (const AutofillShared::Entry& entry : m_model.matchingEntries()) {
            matching.append(entry.id);
        }
    }
    QList<AutofillShared::Entry> result;
    for (const AutofillShared::Entry& entry : m_model.entries()) {
        if (!hasSecret(entry)) {
            continue;
        }
        const bool passes = m_search.isEmpty()
            ? !matching.contains(entry.id)
            : Text::containsIgnoringCase(entry.title, m_search) || Text::containsIgnoringCase(entry.username, m_search)
                || std::any_of(entry.urls.begin(), entry.urls.end(),
                    [this](const QString& url) { return Text::containsIgnoringCase(url, m_search); });
        if (passes) {
            result.append(entry);
        }
    }
    return result;
}

AutofillChooser::ListContent AutofillChooser::listContent() const
{
    ListContent content;
    const bool searching = !m_search.isEmpty();
    const QList<AutofillShared::Entry> site = siteEntries();
    const QList<AutofillShared::Entry> visible = visibleEntries();
    const bool codeMode = m_model.codeMode;
    if (!searching) {
        content.header = true;
        content.headerTitle = m_model.site().isEmpty() ? QStringLiteral("계정 고르기") : m_model.site();
        content.headerSubtitle
            = codeMode ? QStringLiteral("인증 코드를 넣을 계정") : QStringLiteral("로그인할 계정을 고르세요");
        Group passkeys {Group::Kind::passkeys, QStringLiteral("패스키"), {}};
        // Passkey rows do not pass through hasSecret(), so an entry without a password can still
        // appear here. One that has a password may be listed a second time in a group below, where
        // choosing it fills the password instead.
        for (const auto& [entry, passkey] : m_model.passkeyCandidates()) {
            passkeys.rows.append({entry, passkey,
                AccountRowModel::of(entry, passkey.userName, QStringLiteral("person.badge.key.fill"), false, true)});
        }
        if (!passkeys.rows.isEmpty()) {
            content.groups.append(passkeys);
        }
        if (!site.isEmpty()) {
            Group group {
                Group::Kind::site, codeMode ? QStringLiteral("이 사이트 인증 코드") : QStringLiteral("이 사이트"), {}};
            for (const AutofillShared::Entry& entry : site) {
                group.rows.append(
                    {entry, std::nullopt, AccountRowModel::of(entry, std::nullopt, std::nullopt, codeMode, true)});
            }
            content.groups.append(group);
        }
    }
    if (!visible.isEmpty()) {
        Group group {Group::Kind::other,
            searching            ? QStringLiteral("검색 결과")
                : site.isEmpty() ? QStringLiteral("모든 계정")
                                 : QStringLiteral("다른 계정"),
            {}};
        for (const AutofillShared::Entry& entry : visible) {
            group.rows.append(
                {entry, std::nullopt, AccountRowModel::of(entry, std::nullopt, std::nullopt, codeMode, false)});
        }
        content.groups.append(group);
    } else if (searching) {
        content.noMatch = QStringLiteral("‘") + m_search + QStringLiteral("’ 없음");
    }
    // This looks at all loaded entries, not at the visible ones: entries that were dropped for
    // lack of a secret, or by the search, do not bring up the hint.
    if (m_model.entries().isEmpty()) {
        content.emptyHint = QStringLiteral("QLT Pass 앱을 한 번 열어 주세요");
    }
    return content;
}

QList<AutofillChooser::Row> AutofillChooser::rows() const
{
    // The positions run on across groups: with groups of 1, 2 and 3 rows, position 3 is the first
    // row of the third group.
    QList<Row> rows;
    for (const Group& group : listContent().groups) {
        rows.append(group.rows);
    }
    return rows;
}

QCoro::Task<> AutofillChooser::unlock()
{
    // One unlock at a time: a second start (the button while the prompt of the first is open) would
    // ask twice and answer the request twice.
    if (m_unlocking || !m_controller) {
        co_return;
    }
    m_unlocking = true;
    emit changed();
    // The token is taken before the wait because m_tasks may be gone when the prompt ends. For the
    // same reason the test after the wait asks the token first and reads the member m_controller
    // only if the chooser still exists.
    const std::stop_token gone = m_tasks.token();
    const Platform& platform = m_controller->platform();
    if (!SharedDefaults::isUnlockedForFill(platform.sharedDefaults, platform.clock, platform.groupFolder)) {
        auto prompt = platform.deviceOwnerAuth.evaluate(kUnlockReason);
        const DeviceOwnerAuth::Result result = co_await prompt;
        if (gone.stop_requested() || !m_controller) {
            co_return;
        }
        if (result != DeviceOwnerAuth::Result::success) {
            m_unlocking = false;
            emit changed();
            co_return;
        }
        // The time is stored only after a successful prompt. An unlock that still counted keeps
        // its old time, so opening the chooser again does not extend it here.
        platform.sharedDefaults.setValue(SharedDefaults::Keys::extUnlockedAt, platform.clock.now().unix());
    }
    // The entries go in before the flag, so a listener that reacts to the unlocked state already
    // finds them and does not show an empty list.
    m_model.setEntries(AutofillShared::loadEntries(platform.groupFolder, platform.sharedKeychain));
    m_model.setUnlocked(true);
    m_unlocking = false;
    emit changed();
    // This comes last because it may answer the request; nothing of the chooser is touched
    // afterwards.
    runPreselection();
}

void AutofillChooser::runPreselection()
{
    const AutofillModel::Preselection preselection = m_model.preselection();
    if (!m_controller) {
        return;
    }
    // A preselected passkey goes before a preselected entry. With neither, the list stays open for
    // the user to choose.
    if (preselection.passkey) {
        m_controller->usePasskey(preselection.passkey->first, preselection.passkey->second);
    } else if (preselection.entry) {
        m_controller->fill(*preselection.entry);
    }
}

void AutofillChooser::choose(const Row& row)
{
    if (!m_controller) {
        return;
    }
    if (row.passkey) {
        m_controller->usePasskey(row.entry, *row.passkey);
    } else {
        m_controller->fill(row.entry);
    }
}

void AutofillChooser::save()
{
    if (m_controller) {
        m_controller->registerPasskey();
    }
}

void AutofillChooser::cancel()
{
    if (m_controller) {
        m_controller->cancelRequest();
    }
}
