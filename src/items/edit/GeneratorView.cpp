/*
 * Puts widgets on top of a GeneratorSession, which holds all the state. Each control changes the
 * session and then calls refresh(), which copies the password, the length and the switches back
 * into the widgets. The chosen password leaves through the callback given at construction, and
 * closing the popover is left to that callback or to a click outside.
 */
#include "items/edit/GeneratorView.h"

#include "items/look/ItemFonts.h"
#include "items/look/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

GeneratorView::GeneratorView(SettingsStore& standardDefaults, std::function<void(const QString&)> use, QWidget* parent)
    : QFrame(parent)
    , m_session(standardDefaults)
    , m_use(std::move(use))
{
    setObjectName(QStringLiteral("generator"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    m_value = new QLabel;
    m_value->setObjectName(QStringLiteral("value"));
    m_value->setFont(ItemFonts::font(ItemFonts::Size::title3, QFont::Normal, true));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_value->setWordWrap(true);
    // A password may contain characters such as < or &, which the label's automatic format
    // detection could take for markup.
    m_value->setTextFormat(Qt::PlainText);
    // Room for three lines and 4 pixels more: with a line spacing of 20 that is 64. The fixed
    // width below makes long passwords wrap instead of widening the popover.
    m_value->setMaximumHeight(QFontMetrics(m_value->font()).lineSpacing() * 3 + 4);
    m_value->setFixedWidth(300);
    layout->addWidget(m_value);

    auto* stepper = new QHBoxLayout;
    m_length = new QLabel;
    m_length->setObjectName(QStringLiteral("length"));
    m_down = new QToolButton;
    m_down->setText(QStringLiteral("−"));
    m_down->setObjectName(QStringLiteral("stepDown"));
    m_up = new QToolButton;
    m_up->setText(QStringLiteral("+"));
    m_up->setObjectName(QStringLiteral("stepUp"));
    stepper->addWidget(m_length);
    stepper->addStretch(1);
    stepper->addWidget(m_down);
    stepper->addWidget(m_up);
    layout->addLayout(stepper);
    // The refresh after each step also updates which of the two buttons is enabled, so a button
    // goes grey as soon as the length reaches its limit.
    connect(m_down, &QToolButton::clicked, this, [this] {
        m_session.stepDown();
        refresh();
    });
    connect(m_up, &QToolButton::clicked, this, [this] {
        m_session.stepUp();
        refresh();
    });

    m_digits = new QCheckBox;
    m_symbols = new QCheckBox;
    m_words = new QCheckBox;
    // Each toggle: its title at the leading edge, the switch at the trailing one.
    for (const auto& [box, title] : {std::pair {m_digits, QStringLiteral("숫자")}, {m_symbols, QStringLiteral("기호")},
             {m_words, QStringLiteral("단어로 (외우기 쉬움)")}}) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(title);
        label->setBuddy(box);
        // The check box has no text of its own, so assistive technology needs the title set here.
        box->setAccessibleName(title);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(box);
        layout->addLayout(row);
    }
    m_digits->setObjectName(QStringLiteral("digits"));
    m_symbols->setObjectName(QStringLiteral("symbols"));
    m_words->setObjectName(QStringLiteral("words"));
    connect(m_digits, &QCheckBox::toggled, this, [this](bool on) {
        m_session.setDigits(on);
        refresh();
    });
    connect(m_symbols, &QCheckBox::toggled, this, [this](bool on) {
        m_session.setSymbols(on);
        refresh();
    });
    connect(m_words, &QCheckBox::toggled, this, [this](bool on) {
        m_session.setWords(on);
        refresh();
    });

    auto* buttons = new QHBoxLayout;
    auto* again = new QToolButton;
    again->setObjectName(QStringLiteral("regenerate"));
    again->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::WindowText), 16));
    again->setAutoRaise(true);
    connect(again, &QToolButton::clicked, this, [this] {
        m_session.regenerate();
        refresh();
    });
    auto* useButton = new QPushButton(QStringLiteral("사용"));
    useButton->setObjectName(QStringLiteral("use"));
    useButton->setDefault(true);
    connect(useButton, &QPushButton::clicked, this, [this] {
        if (m_use) {
            m_use(m_session.use());
        }
    });
    buttons->addWidget(again);
    buttons->addStretch(1);
    buttons->addWidget(useButton);
    layout->addLayout(buttons);
    // The widgets are still empty at this point; this first pass fills them from the stored
    // settings.
    refresh();
}

void GeneratorView::refresh()
{
    const GeneratorSettings& settings = m_session.settings();
    m_value->setText(m_session.value());
    m_length->setText(m_session.lengthTitle());
    m_down->setEnabled(m_session.canStepDown());
    m_up->setEnabled(m_session.canStepUp());
    for (const auto& [box, on] :
        {std::pair {m_digits, settings.digits}, {m_symbols, settings.symbols}, {m_words, settings.words}}) {
        // Blocks toggled while the box is set from the session; otherwise the change would come
        // back through the handlers above as if the user had made it.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
}

void GeneratorView::popUp(QWidget* anchor)
{
    // Changing the flags turns the child widget into a window of its own and hides it, so this
    // comes before show(). The parent stays the owner.
    setWindowFlags(Qt::Popup);
    // A popup closes on a click outside and then deletes itself, so a caller must not keep a plain
    // pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The centring below uses width(), which is right only after the layout has been sized.
    adjustSize();
    // Centres the popover under the anchor: for an anchor 24 wide and a popover 340 wide, x is 12
    // - 170 = -158 from the anchor's left edge, and y is its height.
    move(anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height())));
    show();
}
