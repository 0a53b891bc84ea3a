/*
 * Lays out the import sheet and keeps it a mirror of its ImportSession. The drop zone, the file
 * dialog and the import button feed the session, and its `changed` signal leads back to bind(),
 * which rewrites the widgets from the session's getters. A running import holds the sheet open
 * against the user. Success and a locked store close it from code and set m_forced first.
 */
#include "import/ImportView.h"

#include "core/ItemStore.h"
#include "import/ImportDropZone.h"
#include "import/ImportSummaryDelegate.h"
#include "import/ImportSummaryModel.h"
#include "items/Icons.h"
#include "items/look/SystemColor.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// A progress bar counts in whole numbers, so the fraction from 0 to 1 is spread over these steps:
// 0.5 becomes 500.
constexpr int kProgressSteps = 1000;

QLabel* secondaryLabel(const QString& text, int pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColor::secondaryText());
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

ImportView::ImportView(Vault& vault, QWidget* parent)
    : QDialog(parent)
    , m_store(storeOf(vault))
    , m_session(vault)
{
    setObjectName(QStringLiteral("importSheet"));
    setWindowTitle(QStringLiteral("1Password에서 가져오기"));
    setFixedSize(560, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    layout->setContentsMargins(40, 40, 40, 40);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("1Password에서 가져오기"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    heading->addWidget(title);
    heading->addWidget(secondaryLabel(
        QStringLiteral("1Password › 파일 › 내보내기 › 형식 1PUX 로 저장한 파일을 놓아 주세요."), 13, this));
    layout->addLayout(heading);

    m_dropZone = new ImportDropZone(this);
    layout->addWidget(m_dropZone);
    connect(m_dropZone, &QAbstractButton::clicked, this, &ImportView::chooseFile);
    // The highlight takes a round trip: the session stores the drag's presence, emits `changed`,
    // and bind() hands the value back to the zone. The session can therefore clear it as well, as
    // handleDrop() does.
    connect(m_dropZone, &ImportDropZone::dragPresenceChanged, &m_session, &ImportSession::setTargeted);
    connect(m_dropZone, &ImportDropZone::urlsDropped, &m_session, &ImportSession::handleDrop);

    m_summaryModel = new ImportSummaryModel(this);
    m_summaryView = new QListView(this);
    m_summaryView->setObjectName(QStringLiteral("summary"));
    m_summaryView->setModel(m_summaryModel);
    // setItemDelegate() does not take ownership, so the view is made the delegate's parent to have
    // it deleted.
    m_summaryView->setItemDelegate(new ImportSummaryDelegate(m_summaryView));
    m_summaryView->setFrameShape(QFrame::NoFrame);
    m_summaryView->setSelectionMode(QAbstractItemView::NoSelection);
    m_summaryView->setFocusPolicy(Qt::NoFocus);
    m_summaryView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_summaryView->setResizeMode(QListView::Adjust);
    m_summaryView->viewport()->setAutoFillBackground(false);
    m_summaryView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(m_summaryView, 1);
    m_spacer = new QWidget(this);
    m_spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The spacer has the same stretch as the summary list and bind() shows just one of them, so
    // the rows below stay at the bottom with or without a file.
    layout->addWidget(m_spacer, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, SystemColor::warningText());
    m_error->setPalette(red);
    layout->addWidget(m_error);

    m_progressRow = new QWidget(this);
    auto* progress = new QVBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    progress->addWidget(new QLabel(QStringLiteral("우리 집 클라우드에 올리는 중…"), m_progressRow));
    m_progressBar = new QProgressBar(m_progressRow);
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setTextVisible(false);
    progress->addWidget(m_progressBar);
    layout->addWidget(m_progressRow);

    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    auto* lock = new QLabel(this);
    lock->setPixmap(Icons::symbol(QStringLiteral("lock")).pixmap(14, 14));
    note->addWidget(lock, 0, Qt::AlignTop);
    note->addWidget(
        secondaryLabel(QStringLiteral("다 옮긴 뒤엔 내보낸 파일을 지워 주세요. 암호화되지 않은 파일이에요."), 12, this),
        1);
    layout->addLayout(note);

    // The platform orders the buttons.
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = new QPushButton(QStringLiteral("취소"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default and would take Enter when focused; with this off,
    // Enter stays with the import button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ImportView::reject);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    m_import = new QPushButton(this);
    m_import->setObjectName(QStringLiteral("import"));
    m_import->setDefault(true);
    connect(m_import, &QPushButton::clicked, &m_session, &ImportSession::startImport);
    buttons->addButton(m_import, QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);

    connect(&m_session, &ImportSession::changed, this, &ImportView::bind);
    connect(&m_session, &ImportSession::finished, this, [this] {
        // Set before the dialog closes, because closeEvent() looks at it.
        m_forced = true;
        accept();
    });
    // A lock takes the main window's content away, and the sheet with it.
    connect(&m_store, &ItemStore::isLockedChanged, this, [this] {
        // The signal may also announce an unlock, so the state is asked. The base class's reject()
        // is called directly, since the override would refuse while an import runs.
        if (m_store.isLocked()) {
            m_forced = true;
            QDialog::reject();
        }
    });
    // The first fill: no change has been signalled yet, and without it the import button would
    // have no title and the progress row would be visible.
    bind();
}

ImportView::~ImportView()
{
    // The store may go with the sheet's children; nothing of it reaches the sheet after this.
    disconnect(&m_store, nullptr, this, nullptr);
}

// Shows one sheet per parent: a visible one among its direct children is raised and returned
// instead of a new one. Without a parent there is nothing to search, so each call makes a sheet
// that blocks the whole application. The sheet deletes itself when closed, so the returned pointer
// must not be kept beyond that.
ImportView* ImportView::present(Vault& vault, QWidget* parent)
{
    if (parent) {
        for (ImportView* open : parent->findChildren<ImportView*>(Qt::FindDirectChildrenOnly)) {
            // A closed sheet remains a child until its deferred deletion runs; the test for
            // visibility passes over it.
            if (open->isVisible()) {
                open->raise();
                open->activateWindow();
                return open;
            }
        }
    }
    auto* sheet = new ImportView(vault, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->show();
    return sheet;
}

QFileDialog* ImportView::makeFileDialog(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("1Password에서 가져오기"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("1Password 내보내기 (*.1pux *.csv)"));
    // Lets the name filter match "EXPORT.1PUX" too, in line with the session, which compares the
    // suffix in lower case.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Where there is no desktop folder, the dialog keeps its own starting directory.
    if (!desktop.isEmpty() && QDir(desktop).exists()) {
        dialog->setDirectory(desktop);
    }
    return dialog;
}

void ImportView::chooseFile()
{
    // The test of m_chooser keeps a second click from opening another dialog over the first.
    if (!m_session.canChooseFile() || m_chooser) {
        return;
    }
    m_chooser = makeFileDialog(this);
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the path arrives later through this signal; loadImportFile()
    // checks for a running import again at that point.
    connect(m_chooser, &QFileDialog::fileSelected, &m_session, &ImportSession::loadImportFile);
    m_chooser->open();
}

// The cancel button and the Escape key both end here, and both do nothing while an import runs.
void ImportView::reject()
{
    if (m_session.canCancel()) {
        QDialog::reject();
    }
}

void ImportView::closeEvent(QCloseEvent* event)
{
    // Closing from the window's title bar comes as a close event, so a running import has to be
    // guarded here as well as in reject().
    if (!m_forced && !m_session.canCancel()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Rereads everything and sets plain values, so it can run any number of times and the session need
// not say what changed.
void ImportView::bind()
{
    const bool importing = m_session.progress().has_value();
    m_dropZone->setText(m_session.dropZoneText());
    m_dropZone->setEmphasised(!m_session.file().isEmpty());
    m_dropZone->setTargeted(m_session.targeted());
    m_dropZone->setEnabled(m_session.canChooseFile());

    m_summaryModel->setRows(m_session.summaryRows());
    m_summaryView->setVisible(m_session.summary().has_value());
    m_spacer->setVisible(!m_session.summary().has_value());

    // The error is independent of the summary: after a failed import both are visible and the
    // import can be started again, after a failed load only the error is.
    m_error->setVisible(m_session.error().has_value());
    m_error->setText(m_session.error().value_or(QString()));

    m_progressRow->setVisible(importing);
    // Without an import the hidden bar falls back to 0, so the next run does not begin with the
    // old value.
    m_progressBar->setValue(int(m_session.progress().value_or(0.0) * kProgressSteps));

    m_cancel->setEnabled(m_session.canCancel());
    m_import->setEnabled(m_session.canImport());
    m_import->setText(m_session.importButtonTitle());
}
