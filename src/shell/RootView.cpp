/*
 * Centres a short two-line notice and keeps one window-modal sheet in step with the vault. Four
 * vault signals and each show event lead to updateSheet, which compares what the vault needs with
 * the sheet it holds, then opens or drops it. The sheet sits in a guarded pointer, so one deleted
 * elsewhere reads as no sheet.
 */
#include "shell/RootView.h"

#include "core/Vault.h"
#include "shell/WhoAmIView.h"

#include <QLabel>
#include <QVBoxLayout>

RootView::RootView(Vault& vault, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addStretch(1);
    auto* title = new QLabel(QStringLiteral("보관함이 열려 있어요"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral("항목 목록과 상세 보기가 들어갈 기본 창은 아직 만들지 않았어요.\n"
                                           "지금은 트레이 메뉴에서 사람을 고르고, 설정을 바꾸고, 잠글 수 있어요."),
        this);
    note->setObjectName(QStringLiteral("placeholder"));
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(note);
    layout->addStretch(1);

    for (auto signal : {&Vault::vaultsChanged, &Vault::meChanged, &Vault::loadedOnceChanged, &Vault::isLockedChanged}) {
        connect(&m_vault, signal, this, &RootView::updateSheet);
    }
}

RootView::~RootView()
{
    // The sheet's parent is the window, which may outlive this view, so the sheet is deleted here.
    if (m_sheet) {
        m_sheet->dismiss();
        delete m_sheet;
    }
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSheet();
}

void RootView::updateSheet()
{
    // Visibility counts only for opening: hiding this view leaves an open sheet alone.
    const bool needed = m_vault.needsWhoAmI() && isVisible();
    if (needed && !m_sheet) {
        m_sheet = new WhoAmIView(m_vault, window());
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->open();
    } else if (!m_vault.needsWhoAmI() && m_sheet) {
        m_sheet->dismiss();
        // The sheet itself may have caused the signal that led here, so deletion waits for the
        // event loop.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}
