#include "shared/browser/AutofillModel.h"

#include "shared/browser/AutofillSharedHosts.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

AutofillModel::AutofillModel(QObject* parent)
    : QObject(parent)
{ }

void AutofillModel::setEntries(const QList<AutofillShared::Entry>& entries)
{
    // The C locale has no collation rules (and no numeric mode); the interface's language stands in.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::Korean, QLocale::SouthKorea) : system);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_entries = entries;
    std::stable_sort(m_entries.begin(), m_entries.end(),
        [&collator](const AutofillShared::Entry& a, const AutofillShared::Entry& b) {
            return collator.compare(a.title, b.title) < 0;
        });
    emit entriesChanged();
}

void AutofillModel::setUnlocked(bool unlocked)
{
    m_unlocked = unlocked;
    emit unlockedChanged();
}

QList<AutofillShared::Entry> AutofillModel::matchingEntries() const
{
    QList<AutofillShared::Entry> result;
    for (const AutofillShared::Entry& entry : m_entries) {
        const bool matches = std::any_of(domains.begin(), domains.end(),
            [&entry](const QString& domain) { return AutofillShared::entryMatchesHost(entry, domain); });
        if (matches) {
            result.append(entry);
        }
    }
    return result;
}

QList<AutofillModel::Candidate> AutofillModel::passkeyCandidates() const
{
    QList<Candidate> result;
    if (!passkeyRequest) {
        return result;
    }
    for (const AutofillShared::Entry& entry : m_entries) {
        for (const Passkey& passkey : entry.passkeys) {
            if (passkey.rpID == passkeyRequest->rp
                && (passkeyRequest->allowed.isEmpty() || passkeyRequest->allowed.contains(passkey.credentialID))) {
                result.append({entry, passkey});
            }
        }
    }
    return result;
}

QString AutofillModel::site() const
{
    for (const QString& domain : domains) {
        if (!domain.isEmpty()) {
            return domain;
        }
    }
    return {};
}

AutofillModel::Preselection AutofillModel::preselection() const
{
    if (preselectPasskey) {
        for (const Candidate& candidate : passkeyCandidates()) {
            if (candidate.second.credentialID == *preselectPasskey) {
                return {candidate, std::nullopt};
            }
        }
    }
    if (preselect) {
        for (const AutofillShared::Entry& entry : m_entries) {
            if (entry.id == *preselect) {
                return {std::nullopt, entry};
            }
        }
    }
    return {};
}
