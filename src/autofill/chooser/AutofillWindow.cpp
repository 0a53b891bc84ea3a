/*
 * Builds the three pages of the chooser window once and afterwards only switches between them and
 * refills them. Each change the chooser reports runs update(), which sets the texts, asks for
 * missing icons, picks the page and reloads the list. User actions go the other way, straight to
 * the chooser, and come back as a change of its state. Icons arrive later through m_tasks, land in
 * m_icons and are looked up by host whenever a tile or list line paints. The list page creates
 * m_model and m_list, so it has to exist before the timer is connected and before the first
 * update().
 */
#include "autofill/chooser/AutofillWindow.h"

#include "autofill/chooser/AutofillChooser.h"
#include "autofill/chooser/AutofillListDelegate.h"
#include "autofill/chooser/AutofillListModel.h"
#include "autofill/chooser/SiteIcon.h"
#include "items/look/Favicons.h"
#include "items/look/ItemFonts.h"
#include "items/look/SiteIconLoader.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "platform/Platform.h"
#include "platform/files/GroupFolder.h"
#include "shared/browser/AutofillModel.h"
#include "shared/browser/BrowserRequestHandler.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kBadgeOffset = 8;
// 18 + 14 = 32 points across.
constexpr int kBadgeSize = 18 + 2 * 7; // the symbol and its padding

// A site icon of a fixed size, optionally with the passkey badge at its corner.
class IconTile final : public QWidget
{
public:
    IconTile(int size, std::function<QString()> host, std::function<QImage(const QString&)> image, bool badge,
        QWidget* parent)
        : QWidget(parent)
        , m_size(size)
        , m_host(std::move(host))
        , m_image(std::move(image))
        , m_badge(badge)
    {
        // The badge overhangs the icon; the icon itself stays centred.
        setFixedSize(size + (badge ? 2 * kBadgeOffset : 0), size + (badge ? kBadgeOffset : 0));
    }

protected:
    // Host and image are asked for at each paint, not when the tile is made. The pages are built
    // before any icon has loaded, so a repaint is enough to bring a late icon or a changed host
    // onto the screen.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QString host = m_host();
        const QImage image = m_image(host);
        // With the badge the box starts 8 points in and leaves 8 on the right as well. A 72 point
        // icon thus sits centred in a widget 88 wide and 80 high.
        const QRectF box(m_badge ? kBadgeOffset : 0, 0, m_size, m_size);
        SiteIcon::paint(painter, box, image.isNull() ? std::nullopt : std::optional<QImage>(image),
            SiteIcon::initial(QString(), host));
        // For a 72 point icon the box ends at (80, 72), so the circle starts at (56, 48) and ends
        // at (88, 80), exactly the widget's bottom right corner. A larger offset here without a
        // larger fixed size would cut the badge off.
        if (m_badge) {
            // Its bottom-trailing edge 8 points right of and below the icon's corner.
            const QRectF circle(box.right() + kBadgeOffset - kBadgeSize, box.bottom() + kBadgeOffset - kBadgeSize,
                kBadgeSize, kBadgeSize);
            painter.setBrush(SystemColor::accent());
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(circle);
            // Taking 7 off each side of the 32 point circle leaves the 18 point symbol.
            Symbols::paint(painter, QStringLiteral("person.badge.key"), circle.adjusted(7, 7, -7, -7), Qt::white);
        }
    }

private:
    int m_size;
    std::function<QString()> m_host;
    std::function<QImage(const QString&)> m_image;
    bool m_badge;
};

QPushButton* prominentButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumHeight(40);
    button->setFont(ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold));
    // The accent colour is written into the style sheet as a name, so it is fixed at the moment
    // the button is made.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(SystemColor::accent().name(), SystemColor::accent().darker(120).name()));
    return button;
}

// A label in one of the palette's text styles, readable in the light and the dark theme.
QLabel* label(const QString& text, const QFont& font, QWidget* parent,
    SystemColor::TextStyle style = SystemColor::TextStyle::primary)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    // Starts from the label's own palette and replaces the one role that colours its text, so the
    // other roles keep their values.
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, SystemColor::text(style, palette));
    result->setPalette(palette);
    result->setAlignment(Qt::AlignCenter);
    result->setWordWrap(true);
    return result;
}

} // namespace

AutofillWindow::AutofillWindow(AutofillChooser& chooser, Platform& platform, HttpClient* client, QWidget* parent)
    : QWidget(parent)
    , m_chooser(chooser)
    , m_platform(platform)
{
    setWindowTitle(QStringLiteral("QLT Pass"));
    resize(420, 520);
    QPalette background = palette();
    background.setColor(QPalette::Window, SystemColor::surface(SystemColor::Surface::window, background));
    setPalette(background);
    setAutoFillBackground(true);
    if (client) {
        // The shared folder of the icons, or none without a group folder; made only when an icon is written.
        const QString folder = platform.groupFolder.isAvailable()
            ? BrowserRequestHandler::faviconFolder(platform.groupFolder.path())
            : QString();
        m_loader = std::make_unique<SiteIconLoader>(*client, folder, Favicons::serviceHost(platform.standardDefaults),
            SiteIconLoader::Sources::siteThenService);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 8, 10, 8);
    m_cancelButton = new QPushButton(QStringLiteral("취소"), toolbar);
    bar->addWidget(m_cancelButton);
    bar->addStretch();
    auto* key = new QLabel(toolbar);
    key->setPixmap(Symbols::icon(QStringLiteral("key.fill"), SystemColor::accent(), 14).pixmap(14, 14));
    bar->addWidget(key);
    bar->addSpacing(6);
    bar->addWidget(label(QStringLiteral("QLT Pass"), ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold), toolbar));
    bar->addStretch();
    // Balances the cancel button on the left. With equal space at both ends, the two stretches put
    // the key and the title in the middle of the bar.
    bar->addSpacing(m_cancelButton->sizeHint().width());
    layout->addWidget(toolbar);

    // All pages are made up front, whatever the state, because update() writes to the widgets of
    // pages that are not showing. makeListPage() also sets m_model, which the timer connection
    // below needs.
    m_pages = new QStackedWidget(this);
    m_lockedPage = makeLockedPage();
    m_registrationPage = makeRegistrationPage();
    m_listPage = makeListPage();
    m_pages->addWidget(m_lockedPage);
    m_pages->addWidget(m_registrationPage);
    m_pages->addWidget(m_listPage);
    layout->addWidget(m_pages, 1);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_chooser.cancel(); });
    // This is the class's own update(), which hides QWidget's repaint function of the same name.
    connect(&m_chooser, &AutofillChooser::changed, this, &AutofillWindow::update);
    auto* ticks = new QTimer(this);
    ticks->setInterval(1000);
    // Repaints the lines once a second so that the live codes keep up with the clock. The lines
    // themselves are not rebuilt.
    connect(ticks, &QTimer::timeout, m_model, &AutofillListModel::tick);
    ticks->start();
    // Shows the state the chooser is already in, since the connection above only reports later
    // changes.
    update();
}

// Defined here because destroying m_loader needs the complete SiteIconLoader, which the header
// only declares.
AutofillWindow::~AutofillWindow() = default;

QWidget* AutofillWindow::makeLockedPage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(18);
    column->addStretch();
    column->addWidget(
        new IconTile(
            72, [this] { return m_chooser.site(); }, [this](const QString& host) { return icon(host); }, false, page),
        0, Qt::AlignHCenter);
    // Empty until update() fills it in, and hidden by update() as long as the chooser names no
    // site.
    m_siteName = label(QString(), ItemFonts::font(ItemFonts::Size::title3, QFont::DemiBold), page);
    column->addWidget(m_siteName);
    column->addStretch();
    m_unlockButton = prominentButton(QStringLiteral("잠금 해제"), page);
    m_unlockButton->setIcon(Symbols::icon(QStringLiteral("person"), Qt::white, 16));
    column->addWidget(m_unlockButton);
    // The same call that showEvent() makes, so the button serves to try again after an unlock that
    // did not succeed. update() disables it while an unlock is running.
    connect(m_unlockButton, &QPushButton::clicked, this, [this] { m_tasks.start(m_chooser.unlock()); });
    return page;
}

QWidget* AutofillWindow::makeRegistrationPage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(0);
    column->addStretch();
    auto* middle = new QWidget(page);
    auto* stack = new QVBoxLayout(middle);
    stack->setContentsMargins(24, 0, 24, 0);
    stack->setSpacing(18);
    // Read at paint time because this page is built even when the request is no registration. The
    // host is then an empty string.
    const auto rp = [this] {
        const auto& registration = m_chooser.model().registration;
        return registration ? registration->rp : QString();
    };
    stack->addWidget(new IconTile(
                         72, rp, [this](const QString& host) { return icon(host); }, true, middle),
        0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(
        label(QStringLiteral("패스키를 저장할까요?"), ItemFonts::font(ItemFonts::Size::title2, QFont::Bold), middle));
    auto* who = label(QString(), ItemFonts::font(ItemFonts::Size::body), middle, SystemColor::TextStyle::secondary);
    // update() finds the label by this name and uses the result without a check, so both places
    // must keep the same text.
    who->setObjectName(QStringLiteral("registrationLine"));
    texts->addWidget(who);
    stack->addLayout(texts);
    stack->addWidget(
        label(QStringLiteral("다음부터는 비밀번호 없이 이 컴퓨터의 로그인 비밀번호로 확인하고 로그인해요."),
            ItemFonts::font(ItemFonts::Size::caption), middle, SystemColor::TextStyle::secondary));
    column->addWidget(middle);
    column->addStretch();
    m_saveButton = prominentButton(QStringLiteral("저장"), page);
    column->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { m_chooser.save(); });
    return page;
}

QWidget* AutofillWindow::makeListPage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_search = new QLineEdit(page);
    m_search->setPlaceholderText(QStringLiteral("계정 검색"));
    m_search->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 4, 16, 8);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    // Made before the view and the delegate, which both take it. The delegate holds a reference,
    // and the model belongs to the window rather than to the page.
    m_model = new AutofillListModel(m_chooser, this);
    m_list = new QListView(page);
    m_list->setModel(m_model);
    // Both callbacks read the window's members when a line is drawn, so a new icon or a new
    // pressed line needs only a repaint of the viewport.
    m_list->setItemDelegate(new AutofillListDelegate(
        *m_model, m_platform.clock, [this](const QString& host) { return icon(host); },
        [this](int line) { return line == m_pressedLine; }, m_list));
    // Mouse events of a scroll area are delivered to its viewport, so a filter on the list itself
    // would not see the presses.
    m_list->viewport()->installEventFilter(this);
    m_list->setFrameShape(QFrame::NoFrame);
    // Choosing works through the clicked signal alone. No line stays marked afterwards.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lines of different kinds may differ in height, so the view must ask the delegate for each
    // size instead of reusing the first one.
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    column->addWidget(m_list, 1);
    connect(m_search, &QLineEdit::textChanged, &m_chooser, &AutofillChooser::setSearch);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const AutofillListModel::Line& line = m_model->line(index.row());
        // Header, title and message lines are enabled too, so clicks on them arrive here as well.
        // Only account lines hold a row, and the others do nothing.
        if (line.row) {
            m_chooser.choose(*line.row);
        }
    });
    return page;
}

QWidget* AutofillWindow::currentPage() const
{
    return m_pages->currentWidget();
}

void AutofillWindow::update()
{
    const QString site = m_chooser.site();
    m_siteName->setText(site);
    m_siteName->setVisible(!site.isEmpty());
    // Filled in whenever the model holds a registration, before the page is chosen below, so the
    // page never appears with an old text.
    if (const auto& registration = m_chooser.model().registration) {
        m_registrationPage->findChild<QLabel*>(QStringLiteral("registrationLine"))
            ->setText(registration->rp + QStringLiteral(" · ") + registration->user);
        loadIcon(registration->rp);
    }
    loadIcon(site);
    m_unlockButton->setEnabled(!m_chooser.unlocking());
    switch (m_chooser.state()) {
    case AutofillChooser::State::locked:
        m_pages->setCurrentWidget(m_lockedPage);
        break;
    case AutofillChooser::State::registration:
        m_pages->setCurrentWidget(m_registrationPage);
        break;
    case AutofillChooser::State::list:
        m_pages->setCurrentWidget(m_listPage);
        // The lines must be rebuilt before the loop, which reads the hosts from them. Hosts seen
        // on an earlier pass cost only a lookup in m_asked.
        m_model->reload();
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (const auto& line = m_model->line(row); line.row) {
                loadIcon(line.row->label.iconHost);
            }
        }
        break;
    }
    // The qualified name is needed. A plain update() would call this method again without end.
    QWidget::update();
}

void AutofillWindow::loadIcon(const QString& host)
{
    // An empty host has nothing to fetch, and a host that was asked for before is not asked again,
    // though update() passes the same ones on each change.
    if (!m_loader || host.isEmpty() || m_asked.contains(host)) {
        return;
    }
    // Marked before the setting is read and before the load starts. Each host therefore gets one
    // attempt per window, whether the load finds an icon, finds none, or is skipped because icons
    // are off.
    m_asked.insert(host);
    if (!SiteIcon::iconsOn(m_platform.sharedDefaults)) {
        return;
    }
    m_tasks.start(m_loader->load(host, m_tasks.token()), [this, host](const std::optional<QImage>& image) {
        if (image) {
            m_icons.insert(host, *image);
            // Nothing observes m_icons, so the places that may draw this host are told to repaint:
            // the list's lines, and the tile on the page that is showing.
            m_list->viewport()->update();
            QWidget::update();
            m_pages->currentWidget()->update();
        }
    });
}

// Tracks which account line the mouse holds down, for the delegate to draw it darker. The event is
// only watched and then passed on, so the view still gets it and can emit clicked.
bool AutofillWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_list && watched == m_list->viewport()) {
        int pressed = m_pressedLine;
        if (event->type() == QEvent::MouseButtonPress) {
            const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            pressed = index.isValid() && m_model->line(index.row()).row ? index.row() : -1;
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            pressed = -1;
        }
        // Most events change nothing here, so the repaint is kept for a real change of line.
        if (pressed != m_pressedLine) {
            m_pressedLine = pressed;
            m_list->viewport()->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AutofillWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The state is tested at each show, so a window that opens on another page starts no unlock.
    if (m_chooser.state() == AutofillChooser::State::locked) {
        m_tasks.start(m_chooser.unlock());
    }
}

void AutofillWindow::closeEvent(QCloseEvent* event)
{
    m_chooser.cancel(); // a request that has ended keeps its answer
    QWidget::closeEvent(event);
}
