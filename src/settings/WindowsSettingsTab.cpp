#include "settings/WindowsSettingsTab.h"

#include "items/look/SystemColor.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WindowsSettingsTab::WindowsSettingsTab(WindowsTabModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_codeText(model.connectionCode())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    m_section = new QGroupBox(QStringLiteral("윈도우 연결"));
    m_section->setLayout(new QVBoxLayout);
    layout->addWidget(m_section);
    auto* footer = new QLabel(m_model.footer());
    footer->setObjectName(QStringLiteral("windowsFooter"));
    footer->setWordWrap(true);
    footer->setPalette(SystemColor::styled(footer->palette(), SystemColor::TextStyle::secondary));
    footer->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(footer);
    layout->addStretch(1);
    rebuild();
}

void WindowsSettingsTab::rebuild()
{
    if (m_rows) {
        // A button of the old rows may be what asked for this: it goes once its click is over.
        m_rows->hide();
        m_rows->setParent(nullptr);
        m_rows->deleteLater();
    }
    m_rows = m_model.isSetUp() ? statusRows() : setUpRows();
    m_section->layout()->addWidget(m_rows);
}

QWidget* WindowsSettingsTab::setUpRows()
{
    auto* rows = new QWidget;
    auto* form = new QVBoxLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    const auto field = [form](const QString& name, const QString& prompt, bool secret) {
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setPlaceholderText(prompt);
        if (secret) {
            edit->setEchoMode(QLineEdit::Password);
        }
        form->addWidget(edit);
        return edit;
    };
    QLineEdit* code = field(QStringLiteral("codeText"), QStringLiteral("연결 코드 (QLT-…)"), false);
    code->setText(m_codeText);
    QLineEdit* password = field(QStringLiteral("pw"), QStringLiteral("윈도우 비밀번호 (8자 이상)"), true);
    QLineEdit* again = field(QStringLiteral("pw2"), QStringLiteral("한 번 더"), true);
    auto* setUp = new QPushButton(QStringLiteral("정하기"));
    setUp->setObjectName(QStringLiteral("setUp"));
    form->addWidget(setUp, 0, Qt::AlignLeft);

    const auto update = [=, this] {
        m_codeText = code->text();
        setUp->setEnabled(WindowsTabModel::canSetUp(password->text(), again->text(), code->text()));
    };
    for (QLineEdit* edit : {code, password, again}) {
        connect(edit, &QLineEdit::textChanged, setUp, update);
    }
    update();
    connect(setUp, &QPushButton::clicked, this, [=, this] {
        setUp->setEnabled(false);
        // The password fields go with the old rows.
        m_tasks.start(m_model.setUp(password->text(), code->text()), [this](bool) { rebuild(); });
    });
    return rows;
}

QWidget* WindowsSettingsTab::statusRows()
{
    auto* rows = new QWidget;
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* code = new QLabel(m_model.connectionCode());
    code->setObjectName(QStringLiteral("connectionCode"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("연결 코드"), code);
    auto* sent = new QLabel(m_model.lastSent());
    sent->setObjectName(QStringLiteral("lastSent"));
    form->addRow(QStringLiteral("마지막으로 보낸 때"), sent);
    if (const std::optional<QString> error = m_model.uploadError()) {
        auto* line = new QLabel(*error);
        line->setObjectName(QStringLiteral("uploadError"));
        line->setWordWrap(true);
        QFont caption = line->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        line->setFont(caption);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColor::css(SystemColor::warningText())));
        form->addRow(line);
    }
    auto* sendNow = new QPushButton(QStringLiteral("지금 보내기"));
    sendNow->setObjectName(QStringLiteral("sendNow"));
    connect(sendNow, &QPushButton::clicked, this, [this] { m_tasks.start(m_model.sendNow(), [this] { rebuild(); }); });
    auto* unlink = new QPushButton(QStringLiteral("비밀번호 바꾸기"));
    unlink->setObjectName(QStringLiteral("unlink"));
    unlink->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColor::css(SystemColor::warningText())));
    connect(unlink, &QPushButton::clicked, this, [this] {
        m_model.unlink();
        rebuild();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sendNow);
    buttons->addWidget(unlink);
    buttons->addStretch(1);
    form->addRow(buttons);
    return rows;
}
