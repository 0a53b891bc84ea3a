#pragma once

#ifndef Q_MOC_RUN
#include "autofill/chooser/AccountRowModel.h"
#include "shared/browser/AutofillModel.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"

#include <QCoro/QCoroTask>
#endif

class CredentialProviderViewController;

// The rules of the extension's only screen: which state it shows, what the list holds, the unlock
// procedure and where each choice goes. The window and the headless script both drive this class.
class AutofillChooser : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        locked,
        registration,
        list,
    };

    struct Row
    {
        AutofillShared::Entry entry;
        std::optional<Passkey> passkey; // rows of the passkey group
        AccountRowModel label;

        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Group
    {
        enum class Kind
        {
            passkeys,
            site,
            other,
        };
        Kind kind = Kind::other;
        QString title;
        QList<Row> rows;

        friend bool operator==(const Group&, const Group&) = default;
    };

    // The list view from top to bottom; parts that are absent are empty.
    struct ListContent
    {
        bool header = false;
        QString headerTitle;
        QString headerSubtitle;
        QList<Group> groups;
        QString noMatch; // "‘…’ 없음"
        QString emptyHint; // "QLT Pass 앱을 한 번 열어 주세요"

        friend bool operator==(const ListContent&, const ListContent&) = default;
    };

    static inline const QString kUnlockReason = QStringLiteral("QLT Pass 확인");

    // The controller's layers and model serve the chooser; it must outlive the chooser's tasks or
    // be deleted, after which the actions do nothing.
    explicit AutofillChooser(CredentialProviderViewController& controller, QObject* parent = nullptr);

    const AutofillModel& model() const { return m_model; }
    State state() const;
    QString site() const { return m_model.site(); }
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    ListContent listContent() const;
    // Every row of the list in the order shown.
    QList<Row> rows() const;
    // True while an unlock runs; a second start meanwhile is ignored.
    bool unlocking() const { return m_unlocking; }

    // The unlock procedure, started when the chooser is shown and by "잠금 해제".
    QCoro::Task<> unlock();
    void choose(const Row& row);
    void save();
    void cancel();

signals:
    // The state, the list or the unlock's progress changed.
    void changed();

private:
    bool hasSecret(const AutofillShared::Entry& entry) const;
    QList<AutofillShared::Entry> siteEntries() const;
    QList<AutofillShared::Entry> visibleEntries() const;
    void runPreselection();

    QPointer<CredentialProviderViewController> m_controller;
    AutofillModel& m_model;
    QString m_search;
    bool m_unlocking = false;
    // Its token tells an unlock whose prompt ends after the chooser went that it is gone.
    TaskScope m_tasks;
};
