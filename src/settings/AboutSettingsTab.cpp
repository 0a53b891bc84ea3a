/*
 * Builds the whole page once in the constructor and afterwards refreshes only the widgets whose
 * content can change. Input goes straight to the model, which answers through its single
 * onChanged() callback; that runs updateCleanup(), while updateCounts() has to be called from
 * outside. The model is held by reference and must outlive the tab.
 */
#include "settings/AboutSettingsTab.h"

#include "items/look/SystemColor.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* footerLabel(const QString& text)
{
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    note->setPalette(SystemColor::styled(note->palette(), SystemColor::TextStyle::secondary));
    note->setContentsMargins(8, 0, 8, 0);
    return note;
}

QLabel* valueLabel(const QString& name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

} // namespace

AboutSettingsTab::AboutSettingsTab(AboutTabModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* codeBox = new QGroupBox;
    auto* codeForm = new QFormLayout(codeBox);
    codeForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* code = new QLineEdit(m_model.updateCode());
    code->setObjectName(QStringLiteral("updateCode"));
    code->setPlaceholderText(QStringLiteral("받은 코드 입력"));
    // Each edit is stored at once, so Return below submits a code the model already has.
    connect(code, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setUpdateCode(text); });
    connect(code, &QLineEdit::returnPressed, this, [this] { m_model.submitUpdateCode(); });
    code->setEnabled(m_model.updateCodeEnabled());
    codeForm->addRow(QStringLiteral("업데이트 코드"), code);
    layout->addWidget(codeBox);
    layout->addWidget(footerLabel(m_model.updateNote()));
    m_problem = footerLabel({});
    m_problem->setObjectName(QStringLiteral("updateProblem"));
    m_problem->setForegroundRole(QPalette::WindowText);
    layout->addWidget(m_problem);

    auto* infoBox = new QGroupBox(QStringLiteral("정보"));
    auto* info = new QFormLayout(infoBox);
    info->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_items = valueLabel(QStringLiteral("itemCount"), m_model.itemCount());
    info->addRow(QStringLiteral("항목"), m_items);
    m_attachments = valueLabel(QStringLiteral("attachments"), m_model.attachmentSummary());
    info->addRow(QStringLiteral("첨부 파일"), m_attachments);
    info->addRow(QStringLiteral("버전"), valueLabel(QStringLiteral("version"), m_model.version()));
    m_cleanup = new QPushButton;
    m_cleanup->setObjectName(QStringLiteral("cleanup"));
    // The click does not wait for the clean-up to end; the button's title and state follow through
    // the onChanged() callback.
    connect(m_cleanup, &QPushButton::clicked, this, [this] { m_tasks.start(m_model.cleanUp()); });
    info->addRow(m_cleanup);
    layout->addWidget(infoBox);
    layout->addStretch(1);

    m_model.onChanged([this] { updateCleanup(); });
    // The button was made without a title and the problem line without text, so this first call
    // sets both; it needs m_problem and m_cleanup to exist.
    updateCleanup();
}

AboutSettingsTab::~AboutSettingsTab()
{
    // The callback captures this tab, and the model can live longer. The model tests for an empty
    // function before it calls.
    m_model.onChanged({});
}

void AboutSettingsTab::updateCounts()
{
    m_items->setText(m_model.itemCount());
    m_attachments->setText(m_model.attachmentSummary());
}

void AboutSettingsTab::updateCleanup()
{
    m_cleanup->setText(m_model.cleanupTitle());
    m_cleanup->setEnabled(m_model.cleanupEnabled());
    m_problem->setText(m_model.updateProblem());
    // A hidden label takes no room in the layout, so no gap is left when there is no problem.
    m_problem->setVisible(!m_model.updateProblem().isEmpty());
}
