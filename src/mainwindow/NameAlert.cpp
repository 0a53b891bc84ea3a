/*
 * Shows the model's question once, as it stood at construction, and writes each edit straight back
 * into the model. Confirming or dismissing then only tells the model which way it ended.
 */
#include "mainwindow/NameAlert.h"

#include "mainwindow/NameAlertModel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NameAlert::NameAlert(NameAlertModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("nameAlert"));
    setWindowTitle(model.title());
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(model.title(), this);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_name = new QLineEdit(model.nameText, this);
    m_name->setPlaceholderText(NameAlertModel::placeholder());
    m_name->setMinimumWidth(240);
    layout->addWidget(m_name);
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(NameAlertModel::cancelText(), QDialogButtonBox::RejectRole);
    m_confirm = buttons->addButton(model.confirmText(), QDialogButtonBox::AcceptRole);
    m_confirm->setDefault(true);
    layout->addWidget(buttons);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.nameText = text; });
    // The model acts before the dialog closes. accept() emits no rejected signal, so close() is
    // not called after a confirmation.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_model.confirm();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Tied to the dialog's signal rather than the button's, so Escape and the window's close
    // button also end the question.
    connect(this, &QDialog::rejected, this, [this] { m_model.close(); });
}
