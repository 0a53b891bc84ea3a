/*
 * Shows the locked state and starts the unlock. Showing, activation and clicks all pass through
 * askIf(), which lets the rule decide with the current focus; tryUnlock() itself asks without
 * consulting it. The answer goes back into the rule, whose refusal is the single state behind the
 * status text and the button.
 */
#include "lockscreen/LockView.h"

#include "core/ItemStore.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LockView::LockView(ItemStore& vault, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("lockView"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(22);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addStretch(1);

    auto* symbol = new QLabel(this);
    // The login password unlocks, so a lock stands where a fingerprint would.
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setPixmap(Symbols::icon(QStringLiteral("lock"), SystemColor::secondaryText(palette()), 60).pixmap(60, 60));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto* title = new QLabel(QStringLiteral("QLT Pass"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setPalette(SystemColor::styled(m_status->palette(), SystemColor::TextStyle::secondary));
    layout->addWidget(m_status);
    layout->addStretch(1);

    m_button = new QPushButton(QStringLiteral("잠금 해제"), this);
    m_button->setObjectName(QStringLiteral("unlockButton"));
    m_button->setFlat(true);
    QSizePolicy keepPlace = m_button->sizePolicy();
    // The hidden button keeps its space, so the symbol and texts do not move when it appears after
    // a failure.
    keepPlace.setRetainSizeWhenHidden(true);
    m_button->setSizePolicy(keepPlace);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    connect(m_button, &QPushButton::clicked, this, [this] { askIf(LockPromptRule::Event::clicked); });

    // Needs both m_status and m_button, so it comes last; at first it hides the button.
    showAnswer();
}

QString LockView::statusText() const
{
    return failed() ? QStringLiteral("잠금을 풀지 못했어요") : QStringLiteral("잠겨 있어요");
}

void LockView::showAnswer()
{
    m_status->setText(statusText());
    m_button->setVisible(failed());
}

void LockView::tryUnlock()
{
    m_unlocks.start(m_vault.unlock(), [this](bool ok) {
        // Recorded before showAnswer(), which reads the refusal through failed(). It also keeps
        // the window from prompting again when it becomes active after a cancelled prompt.
        m_rule.answered(ok);
        showAnswer();
    });
}

void LockView::askIf(LockPromptRule::Event event)
{
    if (m_rule.asks(event, focus())) {
        tryUnlock();
    }
}

LockPromptRule::Focus LockView::focus() const
{
    using Focus = LockPromptRule::Focus;
    // An open menu keeps the application's focus without becoming its active window.
    if (QApplication::activePopupWidget()) {
        return Focus::menu;
    }
    const QWidget* active = QApplication::activeWindow();
    if (!active) {
        return Focus::none;
    }
    // Compares with window(), the top-level widget, because this view may be a child inside it.
    return active == window() ? Focus::lockWindow : Focus::otherWindow;
}

void LockView::activated()
{
    askIf(LockPromptRule::Event::activated);
}

void LockView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Whether this prompts depends on the window being active already; if it is not yet,
    // activated() gives the next chance.
    askIf(LockPromptRule::Event::shown);
}

void LockView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // Presses on the labels arrive here too, as a plain QLabel ignores them and they pass to the
    // parent.
    askIf(LockPromptRule::Event::clicked);
}
