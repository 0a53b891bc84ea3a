#pragma once

#include "import/ImportSession.h"

#include <QDialog>
#include <QPointer>

class ImportDropZone;
class ImportSummaryModel;
class ItemStore;
class QFileDialog;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class Vault;

// The sheet through which a 1Password export enters the vaults: a file dropped or chosen, what it
// holds, and the import with its progress. While the import runs it cannot be dismissed.
class ImportView final : public QDialog
{
    Q_OBJECT

public:
    explicit ImportView(Vault& vault, QWidget* parent = nullptr);
    ~ImportView() override;

    // What the main window calls for "showImport": the sheet, window-modal over `parent`, made
    // afresh and deleted when it closes; while one is open over `parent`, that one comes forward.
    static ImportView* present(Vault& vault, QWidget* parent);

    // The file chooser: Qt's own dialog in the desktop folder, for ".1pux" and ".csv" files in any
    // case of their extension.
    static QFileDialog* makeFileDialog(QWidget* parent);

    ImportSession& session() { return m_session; }
    ImportDropZone* dropZone() const { return m_dropZone; }
    QListView* summaryView() const { return m_summaryView; }
    ImportSummaryModel* summaryModel() const { return m_summaryModel; }
    QLabel* errorLabel() const { return m_error; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* importButton() const { return m_import; }

    // Opens the file chooser over the sheet; a file chosen is read, a cancel changes nothing.
    void chooseFile();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void bind();

    ItemStore& m_store;
    ImportSession m_session;
    bool m_forced = false;
    ImportDropZone* m_dropZone = nullptr;
    QListView* m_summaryView = nullptr;
    QWidget* m_spacer = nullptr;
    ImportSummaryModel* m_summaryModel = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_progressRow = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_import = nullptr;
    QPointer<QFileDialog> m_chooser;
};
