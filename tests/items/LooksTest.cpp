#include "items/detail/ItemDetailView.h"
#include "items/edit/ItemEditView.h"
#include "items/edit/OwnerMoveMenu.h"
#include "items/look/Card.h"
#include "items/look/ItemIcon.h"
#include "items/look/ItemIconModel.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "support/items/ItemViewsFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace {

using SystemColor::Surface;
using SystemColor::TextStyle;

struct NamedPalette
{
    const char* name;
    QPalette palette;
};

std::vector<NamedPalette> palettes()
{
    return {{"light", QApplication::style()->standardPalette()}, {"dark", SystemColor::darkPalette()}};
}

// Sets the application palette for one test and puts the old one back.
class PaletteScope
{
public:
    explicit PaletteScope(const QPalette& palette)
        : m_old(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(m_old); }

private:
    QPalette m_old;
};

TEST(TextStyles, EveryStyleReadsOnEverySurfaceItIsDrawnOnInBothPalettes)
{
    const struct
    {
        TextStyle style;
        const char* name;
        std::vector<Surface> surfaces;
    } styles[] = {
        {TextStyle::primary, "primary", {Surface::window, Surface::base, Surface::toast}},
        {TextStyle::secondary, "secondary", {Surface::window, Surface::base, Surface::toast}},
        {TextStyle::tertiary, "tertiary", {Surface::window, Surface::base, Surface::toast}},
        {TextStyle::warning, "warning", {Surface::window, Surface::base, Surface::toast}},
        {TextStyle::selected, "selected", {Surface::selection}},
    };
    for (const auto& [name, palette] : palettes()) {
        for (const auto& style : styles) {
            const QColor text = SystemColor::text(style.style, palette);
            EXPECT_EQ(text.alpha(), 255) << name << " " << style.name;
            for (const Surface surface : style.surfaces) {
                const double ratio = SystemColor::contrast(text, SystemColor::surface(surface, palette));
                EXPECT_GE(ratio, SystemColor::kReadableContrast)
                    << name << " " << style.name << " on surface " << int(surface) << ": " << ratio;
            }
        }
    }
}

TEST(TextStyles, QuieterStylesStayQuieterAndFollowThePalette)
{
    for (const auto& [name, palette] : palettes()) {
        const QColor window = SystemColor::surface(Surface::window, palette);
        const double primary = SystemColor::contrast(SystemColor::text(TextStyle::primary, palette), window);
        const double secondary = SystemColor::contrast(SystemColor::secondaryText(palette), window);
        const double tertiary = SystemColor::contrast(SystemColor::tertiaryText(palette), window);
        EXPECT_GT(primary, secondary) << name;
        EXPECT_GT(secondary, tertiary) << name;
    }
    const QColor lightSecondary = SystemColor::secondaryText(QApplication::style()->standardPalette());
    const QColor darkSecondary = SystemColor::secondaryText(SystemColor::darkPalette());
    EXPECT_LT(lightSecondary.lightness(), 128) << "dark text on a light window";
    EXPECT_GT(darkSecondary.lightness(), 128) << "light text on a dark window";
}

TEST(TextStyles, ContrastIsTheRatioOfRelativeLuminances)
{
    const struct
    {
        QColor a;
        QColor b;
        double ratio {};
    } rows[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(SystemColor::contrast(row.a, row.b), row.ratio, 0.01) << row.a.name().toStdString();
        EXPECT_NEAR(SystemColor::contrast(row.b, row.a), row.ratio, 0.01) << row.a.name().toStdString();
    }
}

QImage drawn(const QString& symbol)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::paint(painter, symbol, QRectF(0, 0, 48, 48), Qt::black);
    return image;
}

TEST(SymbolsTest, PersonIsOutlinedAndPersonFillIsFilled)
{
    // The middle of the head (12, 7.5 of 24) and of the shoulders (12, 18 of 24).
    const QPoint head(24, 15);
    const QPoint shoulders(24, 38);
    const struct
    {
        const char* name;
        bool filled;
    } rows[] = {{"person", false}, {"person.fill", true}, {"person.badge.key", false}};
    for (const auto& row : rows) {
        const QImage image = drawn(QString::fromLatin1(row.name));
        EXPECT_EQ(qAlpha(image.pixel(head)) > 200, row.filled) << row.name;
        EXPECT_EQ(qAlpha(image.pixel(shoulders)) > 200, row.filled) << row.name;
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ink += qAlpha(image.pixel(x, y)) > 100 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 100) << row.name << " draws something";
    }
}

TEST(SymbolsTest, TheToastsCheckmarkCircleFillIsDrawn)
{
    const QImage image = drawn(QStringLiteral("checkmark.circle.fill"));
    EXPECT_GT(qAlpha(image.pixel(8, 24)), 200) << "the disc";
}

TEST(ItemIconTest, ALetterTileKeepsItsColoursOnASelectedRow)
{
    Item item(QStringLiteral("메일"));
    const ItemIconModel model = ItemIconModel::of(item, false);
    ASSERT_EQ(model.face, ItemIconModel::Face::letter);
    for (const auto& [name, palette] : palettes()) {
        const QColor base = palette.color(QPalette::Base);
        const QColor highlight = palette.color(QPalette::Highlight);
        const QColor tile = ItemIconModel::letterTile(model.color, base);
        for (const QColor& under : {base, highlight}) {
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(under);
            QPainter painter(&image);
            ItemIcon::paint(painter, QRectF(0, 0, 40, 40), item, nullptr, base);
            painter.end();
            // A point of the tile beside the letter.
            const QColor seen(image.pixel(5, 20));
            for (const auto& [got, want] :
                {std::pair {seen.red(), tile.red()}, {seen.green(), tile.green()}, {seen.blue(), tile.blue()}}) {
                EXPECT_NEAR(got, want, 1) << name << " under " << under.name().toStdString();
            }
        }
        EXPECT_GT(SystemColor::contrast(model.color, tile), SystemColor::contrast(model.color, highlight))
            << name << ": the letter stands out more on its tile than on the selection";
    }
}

// Kind tiles on whole pixels are drawn once and copied afterwards: each copy is the tile of its own
// item and base, and looks as drawing it afresh does (here on the same pixels, reached through a
// half-pixel shift of the painter, which never copies).
TEST(ItemIconTest, CopiedTilesLookAsTilesDrawnAfresh)
{
    Item card(QStringLiteral("카드"));
    card.kind = ItemKind::card;
    const Item mail(QStringLiteral("메일"));
    const auto draw = [](const Item& item, const QColor& base, bool shifted) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(base);
        QPainter painter(&image);
        if (shifted) {
            painter.translate(0.5, 0);
        }
        ItemIcon::paint(painter, QRectF(shifted ? -0.5 : 0, 0, 40, 40), item, nullptr, base);
        return image;
    };
    QList<QImage> copies;
    for (const Item& item : {card, mail}) {
        for (const auto& [name, palette] : palettes()) {
            const QColor base = palette.color(QPalette::Base);
            const QImage first = draw(item, base, false);
            const QImage copied = draw(item, base, false);
            EXPECT_EQ(copied, first) << name;
            const QImage afresh = draw(item, base, true);
            int differing = 0;
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const QColor a(copied.pixel(x, y));
                    const QColor b(afresh.pixel(x, y));
                    differing
                        += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                        > 24;
                }
            }
            EXPECT_LE(differing, 8) << name << " " << item.title.toStdString();
            copies.append(copied);
        }
    }
    for (qsizetype i = 0; i < copies.size(); ++i) {
        for (qsizetype j = i + 1; j < copies.size(); ++j) {
            EXPECT_NE(copies.at(i), copies.at(j)) << i << " " << j;
        }
    }
}

class Looks : public ItemViewsFixture
{
};

TEST_F(Looks, TheDetailFollowsADarkPalette)
{
    const PaletteScope dark(SystemColor::darkPalette());
    Item item(QStringLiteral("메일"));
    item.vaultID = vaultKey(garam);
    item.username = QStringLiteral("garam@mail.test");
    seed({item});
    ItemDetailView view(context(), item);
    view.resize(600, 500);
    view.show();
    const QImage image = view.grab().toImage();
    const QColor window = SystemColor::darkPalette().color(QPalette::Window);
    EXPECT_EQ(QColor(image.pixel(2, image.height() - 2)).rgb(), window.rgb()) << "the backdrop is the palette's window";
    auto* card = view.findChild<Card*>();
    ASSERT_TRUE(card);
    const QImage cardImage = card->grab().toImage();
    EXPECT_EQ(QColor(cardImage.pixel(cardImage.width() / 2, 3)).rgb(),
        SystemColor::darkPalette().color(QPalette::Base).rgb());
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) {
            continue;
        }
        const QColor ink = label->palette().color(QPalette::WindowText);
        EXPECT_GE(SystemColor::contrast(ink, window), SystemColor::kReadableContrast)
            << label->text().toStdString() << " " << ink.name().toStdString();
    }
}

TEST_F(Looks, TheOwnerMenusArrowLiesInsideItsBorderBesideTheName)
{
    const Item item(QStringLiteral("메일"));
    seed({item});
    OwnerMoveMenu menu(store->vault(), store->vault().items().first());
    menu.resize(menu.sizeHint());
    menu.show();
    const QRect inside = menu.rect().adjusted(3, 3, -3, -3);
    EXPECT_TRUE(inside.contains(menu.arrowRect())) << "the arrow keeps off the border";
    const int nameEnd = menu.iconSize().width() + menu.fontMetrics().horizontalAdvance(menu.text()) + 6;
    EXPECT_GE(menu.arrowRect().left(), nameEnd) << "the arrow does not cover the name";
}

TEST_F(Looks, TheEditFormComesBeforeItsButtonBoxInTheFocusChain)
{
    Item login(QStringLiteral("메일"));
    ItemEditView form(context(), login);
    form.show();
    for (int round = 0; round < 2; ++round) {
        auto* box = form.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        auto* done = form.findChild<QPushButton*>(QStringLiteral("done"));
        auto* cancel = form.findChild<QPushButton*>(QStringLiteral("cancel"));
        EXPECT_TRUE(box->isAncestorOf(done) && box->isAncestorOf(cancel));
        QStringList chain;
        for (QWidget* widget = form.nextInFocusChain(); widget != &form; widget = widget->nextInFocusChain()) {
            if (!widget->objectName().isEmpty()) {
                chain << widget->objectName();
            }
        }
        const qsizetype title = chain.indexOf(QStringLiteral("title"));
        ASSERT_GE(title, 0) << round;
        EXPECT_LT(title, chain.indexOf(QStringLiteral("done"))) << round;
        EXPECT_LT(title, chain.indexOf(QStringLiteral("cancel"))) << round;
        // A change of kind rebuilds the rows; the buttons stay last.
        form.findChild<QComboBox*>(QStringLiteral("kind"))->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
}

} // namespace
