#pragma once

#ifndef Q_MOC_RUN
#include "exchange/OnePasswordImporter.h"
#include "platform/TaskScope.h"
#endif

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

class ItemStore;
class Vault;

// One row of the import sheet's summary: a section heading or a label with its count.
struct ImportSummaryRow
{
    enum class Role
    {
        section,
        value
    };

    Role role = Role::value;
    QString label;
    QString value;
    bool warning = false; // drawn in orange

    friend bool operator==(const ImportSummaryRow&, const ImportSummaryRow&) = default;
};

// The rules of the import sheet, without a window: the chosen file and what it holds, the counts
// shown, the button titles and enabled states, and the import with its progress.
class ImportSession final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        idle, // no file yet
        file, // a file read into a summary
        importing,
        error // reading or importing failed
    };

    explicit ImportSession(Vault& vault, QObject* parent = nullptr);

    State state() const;
    const QString& file() const { return m_file; }
    const std::optional<OnePasswordImporter::Summary>& summary() const { return m_summary; }
    const std::optional<QString>& error() const { return m_error; }
    bool targeted() const { return m_targeted; }
    std::optional<double> progress() const { return m_progress; }

    // Reads the file by its extension, compared in lower case: ".1pux" or ".csv".
    void loadImportFile(const QString& path);
    // A drop: the first URL only, when it names a local file. Ignored while importing.
    void handleDrop(const QList<QUrl>& urls);
    void setTargeted(bool targeted);

    // The summary's entries that no item of the store is the same item as.
    qsizetype newEntries() const;
    QString importButtonTitle() const;
    QString dropZoneText() const;
    QList<ImportSummaryRow> summaryRows() const;
    static QList<ImportSummaryRow> summaryRows(const OnePasswordImporter::Summary& summary);

    bool canChooseFile() const { return !m_progress; }
    bool canCancel() const { return !m_progress; }
    bool canImport() const { return m_summary && !m_progress; }

    // Hands the whole summary to the store's import; `finished` follows its success.
    void startImport();

signals:
    void changed();
    // The import succeeded: the sheet closes.
    void finished();

private:
    void setProgress(double fraction);
    void importEnded(const std::exception_ptr& failure);

    // The concrete store goes to the import; the session itself asks only the interface.
    Vault& m_vault;
    ItemStore& m_store;
    QString m_file;
    std::optional<OnePasswordImporter::Summary> m_summary;
    std::optional<QString> m_error;
    bool m_targeted = false;
    std::optional<double> m_progress;
    // The import outlives the session when the session goes first: its reports then land nowhere.
    TaskScope m_imports;
};
