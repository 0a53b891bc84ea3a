#include "lockscreen/WhoAmIView.h"

#include "core/ItemStore.h"
#include "items/look/SystemColor.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WhoAmIView::WhoAmIView(ItemStore& vault, QWidget* parent)
    : QDialog(parent)
    , m_vault(vault)
    , m_model(vault)
{
    setObjectName(QStringLiteral("whoAmI"));
    setWindowTitle(QStringLiteral("QLT Pass"));
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(18);
    m_layout->setContentsMargins(40, 40, 40, 40);
    rebuild();
    connect(&m_vault, &ItemStore::vaultsChanged, this, &WhoAmIView::rebuild);
}

void WhoAmIView::rebuild()
{
    const QString typed = m_name ? m_name->text() : QString();
    // A change of vaults can arrive while the name field is still handling the Return that caused
    // it: the old widgets leave the sheet now and are deleted once that has returned.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_name = nullptr;
    m_start = nullptr;

    auto* title = new QLabel(m_model.title(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(title);

    auto* explanation = new QLabel(m_model.explanation(), this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setPalette(SystemColor::styled(explanation->palette(), SystemColor::TextStyle::secondary));
    m_layout->addWidget(explanation);

    auto* column = new QWidget(this);
    column->setMaximumWidth(260);
    column->setMinimumWidth(260);
    auto* inner = new QVBoxLayout(column);
    inner->setSpacing(10);
    inner->setContentsMargins(0, 0, 0, 0);
    if (m_model.asksName()) {
        m_name = new QLineEdit(typed, column);
        m_name->setObjectName(QStringLiteral("name"));
        m_name->setPlaceholderText(QStringLiteral("이름"));
        m_name->setAlignment(Qt::AlignCenter);
        inner->addWidget(m_name);
        m_start = new QPushButton(QStringLiteral("시작"), column);
        m_start->setObjectName(QStringLiteral("start"));
        m_start->setAutoDefault(false); // Return is the name field's, so "시작" runs once
        m_start->setMinimumHeight(32);
        inner->addWidget(m_start);
        const auto update = [this] { m_start->setEnabled(WhoAmIModel::canStart(m_name->text())); };
        connect(m_name, &QLineEdit::textChanged, this, update);
        connect(m_name, &QLineEdit::returnPressed, this, &WhoAmIView::start);
        connect(m_start, &QPushButton::clicked, this, &WhoAmIView::start);
        update();
    } else {
        for (const QString& person : m_model.people()) {
            auto* button = new QPushButton(person, column);
            button->setObjectName(person);
            button->setMinimumHeight(32);
            button->setAutoDefault(false);
            inner->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, person] { m_model.pick(person); });
        }
    }
    m_layout->addWidget(column, 0, Qt::AlignHCenter);
}

void WhoAmIView::start()
{
    if (m_name) {
        m_model.start(m_name->text());
    }
}

void WhoAmIView::dismiss()
{
    m_dismissing = true;
    done(QDialog::Accepted);
}

void WhoAmIView::closeEvent(QCloseEvent* event)
{
    // The person closing the sheet (a spontaneous event from the window system) is refused; the
    // application closing its windows as it quits is not, or quitting would never end.
    if (!m_dismissing && event->spontaneous()) {
        event->ignore();
        return;
    }
    if (!m_dismissing) {
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): QDialog's would reject, which this sheet ignores
        QWidget::closeEvent(event);
        return;
    }
    QDialog::closeEvent(event);
}

void WhoAmIView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
