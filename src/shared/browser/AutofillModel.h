#pragma once

// moc cannot parse the C++20 library headers these pull in, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "shared/browser/AutofillSharedEntry.h"
#include "shared/items/Item.h"
#endif

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

// The state of one AutoFill request in the extension: what the system asked for, written once by
// the request's entry point, and the entries of "autofill.bin" once the chooser is unlocked. Only
// `entries` and `unlocked` change while the chooser shows; their changes are signalled.
class AutofillModel : public QObject
{
    Q_OBJECT

public:
    // A passkey assertion: relying party, client-data hash, allowed credential ids (empty: any).
    struct PasskeyRequest
    {
        QString rp;
        QByteArray hash;
        QSet<QByteArray> allowed;

        friend bool operator==(const PasskeyRequest&, const PasskeyRequest&) = default;
    };

    // A passkey registration: relying party, user name, user handle, client-data hash.
    struct Registration
    {
        QString rp;
        QString user;
        QByteArray handle;
        QByteArray hash;

        friend bool operator==(const Registration&, const Registration&) = default;
    };

    using Candidate = std::pair<AutofillShared::Entry, Passkey>;

    // What the unlock does at once: answer with a passkey, fill an entry, or (both empty) show the list.
    struct Preselection
    {
        std::optional<Candidate> passkey;
        std::optional<AutofillShared::Entry> entry;
    };

    explicit AutofillModel(QObject* parent = nullptr);

    // The request, set before the chooser exists.
    QStringList domains; // the requested hosts in order; a passkey list adds the relying party last
    std::optional<QUuid> preselect;
    std::optional<QByteArray> preselectPasskey;
    std::optional<PasskeyRequest> passkeyRequest;
    std::optional<Registration> registration;
    bool codeMode = false;

    const QList<AutofillShared::Entry>& entries() const { return m_entries; }
    // Stores the entries in ascending order of title (localized, numbers by value, letter case ignored).
    void setEntries(const QList<AutofillShared::Entry>& entries);
    bool unlocked() const { return m_unlocked; }
    void setUnlocked(bool unlocked);

    // Entries that belong to one of the requested sites, in entry order, each once.
    QList<AutofillShared::Entry> matchingEntries() const;
    // Stored passkeys of exactly the requested relying party (letter case counts) that it allows.
    QList<Candidate> passkeyCandidates() const;
    // The first non-empty requested domain, or "".
    QString site() const;
    Preselection preselection() const;

signals:
    void entriesChanged();
    void unlockedChanged();

private:
    QList<AutofillShared::Entry> m_entries;
    bool m_unlocked = false;
};
