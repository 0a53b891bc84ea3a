/*
 * Checks that what the item views draw can be read and told apart, in a light and a dark palette.
 * The first tests work on colours alone, by contrast ratio; the next ones paint symbols and icons
 * into small images and sample pixels; the last ones, on the Looks fixture, show real widgets and
 * grab them or ask for their geometry and focus order. Sample points are fixed offsets, so a
 * change of margins, borders or symbol shapes can move them off the part they are meant to hit.
 */
#include "items/detail/ItemDetailView.h"
#include "items/edit/ItemEditView.h"
#include "items/edit/OwnerMoveMenu.h"
#include "items/look/Card.h"
#include "items/look/ItemIcon.h"
#include "items/look/ItemIconModel.h"
#include "items/look/KindStyle.h"
#include "items/look/OwnerStyle.h"
#include "items/look/Pill.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "support/items/ItemViewsFixture.h"
#include "support/items/ReadableText.h"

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

std::vector<NamedPalette> palettes()
{
    return lightAndDarkPalettes();
}

// Each style is paired with the surfaces it may lie on. The selected style is held to the
// selection alone, so using it elsewhere is not covered here, and a new surface has to be added to
// these rows by hand.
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
            // Contrast is worked out from the text colour itself. A translucent one would blend
            // with what lies beneath and make the ratio below meaningless.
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
    // All three ratios are taken against the same window colour, so a larger one means stronger
    // text. The order has to be strict: equal ratios would make two styles look alike.
    for (const auto& [name, palette] : palettes()) {
        const QColor window = SystemColor::surface(Surface::window, palette);
        const double primary = SystemColor::contrast(SystemColor::text(TextStyle::primary, palette), window);
        const double secondary = SystemColor::contrast(SystemColor::secondaryText(palette), window);
        const double tertiary = SystemColor::contrast(SystemColor::tertiaryText(palette), window);
        EXPECT_GT(primary, secondary) << name;
        EXPECT_GT(secondary, tertiary) << name;
    }
    // Lightness runs from 0 to 255, so 128 splits dark from light. A secondary colour fixed for
    // one palette would fail one of the two checks.
    const QColor lightSecondary = SystemColor::secondaryText(QApplication::style()->standardPalette());
    const QColor darkSecondary = SystemColor::secondaryText(SystemColor::darkPalette());
    EXPECT_LT(lightSecondary.lightness(), 128) << "dark text on a light window";
    EXPECT_GT(darkSecondary.lightness(), 128) << "light text on a dark window";
}

TEST(TextStyles, ContrastIsTheRatioOfRelativeLuminances)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance. Black and white give
    // 1.05 / 0.05 = 21. The gray 0x76 has a luminance near 0.181, so white on it gives 1.05 /
    // 0.231, about 4.54.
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
        // Swapping the colours must not matter, as callers pass text and ground without knowing
        // which is lighter.
        EXPECT_NEAR(SystemColor::contrast(row.b, row.a), row.ratio, 0.01) << row.a.name().toStdString();
    }
}

// Every tint a chip is drawn in: the kinds', the people's, the favourite's, the strength and breach
// marks' and the tags' gray.
std::vector<std::pair<std::string, QColor>> chipTints()
{
    std::vector<std::pair<std::string, QColor>> tints;
    for (const ItemKind kind : ItemKinds::all()) {
        const KindStyle style = KindStyle::of(kind);
        tints.emplace_back("kind " + style.name.toStdString(), style.tint);
    }
    // An owner's colour is worked out from the name alone, so a few sample names stand in for a
    // set that has no fixed end.
    for (const char* name : {"가람", "나래", "공용", "다온"}) {
        tints.emplace_back(std::string("owner ") + name, OwnerStyle::ownerColor(QString::fromUtf8(name)));
    }
    tints.emplace_back("favourite", SystemColor::yellow());
    tints.emplace_back("strength", SystemColor::orange());
    tints.emplace_back("breach", SystemColor::red());
    tints.emplace_back("tag", SystemColor::gray());
    return tints;
}

TEST(ContrastTable, ChipTextReadsOnItsTintedFillOnEverySurfaceInBothPalettes)
{
    for (const auto& [name, palette] : palettes()) {
        for (const auto& [chip, tint] : chipTints()) {
            // The ink is chosen from tint and palette without knowing the surface, so one ink has
            // to read on both fills below.
            const QColor ink = SystemColor::tintText(tint, palette);
            EXPECT_EQ(ink.alpha(), 255) << name << " " << chip;
            for (const Surface under : {Surface::window, Surface::base}) {
                const QColor fill = SystemColor::tintFill(tint, SystemColor::surface(under, palette));
                const double ratio = SystemColor::contrast(ink, fill);
                EXPECT_GE(ratio, SystemColor::kReadableContrast)
                    << name << " " << chip << " on surface " << int(under) << ": " << ratio;
            }
            // The text keeps the tint's hue where the tint has one.
            if (tint.hsvSaturation() > 100 && ink.hsvSaturation() > 60) {
                // Hues are in degrees, so a tint at 210 allows an ink from 190 to 230. A gray has
                // the hue -1 and a near-gray an unsteady one, which is why both colours must pass
                // a saturation limit first.
                EXPECT_LE(std::abs(ink.hsvHue() - tint.hsvHue()), 20) << name << " " << chip;
            }
        }
        // An owner chip on a selected row.
        const double selected = SystemColor::contrast(
            SystemColor::text(TextStyle::selected, palette), SystemColor::selectedChipFill(palette));
        EXPECT_GE(selected, SystemColor::kReadableContrast) << name << " selected chip: " << selected;
        // Labels set in a text style.
        for (const TextStyle style : {TextStyle::primary, TextStyle::secondary, TextStyle::tertiary}) {
            // The text colour and both grounds are read from the styled palette, the one a label
            // would really be given, so a style that disturbed the grounds would show up too.
            const QPalette styled = SystemColor::styled(palette, style);
            for (const auto role : {QPalette::Window, QPalette::Base}) {
                EXPECT_GE(SystemColor::contrast(styled.color(QPalette::WindowText), styled.color(role)),
                    SystemColor::kReadableContrast)
                    << name << " style " << int(style);
            }
        }
    }
}

// The ground is transparent, so the alpha of a pixel alone tells whether the symbol covers it. At
// 48 pixels one unit of a 24-unit symbol is two pixels: the head at 12, 7.5 is found at 24, 15.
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
        // The comparison works both ways: a filled symbol must cover the point and an outlined one
        // must leave it open.
        EXPECT_EQ(qAlpha(image.pixel(head)) > 200, row.filled) << row.name;
        EXPECT_EQ(qAlpha(image.pixel(shoulders)) > 200, row.filled) << row.name;
        // An empty image would pass as "outlined" above, so the covered pixels are counted as
        // well.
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
    // The colours below are those of a letter tile, so the test stops here if the item gets
    // another face.
    ASSERT_EQ(model.face, ItemIconModel::Face::letter);
    for (const auto& [name, palette] : palettes()) {
        const QColor base = palette.color(QPalette::Base);
        const QColor highlight = palette.color(QPalette::Highlight);
        const QColor tile = ItemIconModel::letterTile(model.color, base);
        // Only the ground under the tile changes; paint is still given the palette's base. A tile
        // that were translucent, or mixed from the ground, would differ on the highlight.
        for (const QColor& under : {base, highlight}) {
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(under);
            QPainter painter(&image);
            ItemIcon::paint(painter, QRectF(0, 0, 40, 40), item, nullptr, base);
            // The painter would otherwise live until the end of the loop body, past the point
            // where the image is read.
            painter.end();
            // A point of the tile beside the letter.
            const QColor seen(image.pixel(5, 20));
            for (const auto& [got, want] :
                {std::pair {seen.red(), tile.red()}, {seen.green(), tile.green()}, {seen.blue(), tile.blue()}}) {
                // One step of tolerance per channel leaves room for rounding.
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
    // The shift and the rectangle's -0.5 cancel out, so both ways cover the same 40 by 40 device
    // pixels. Only the painter's transform differs, and that is what keeps the shifted call away
    // from the stored copy.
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
            // The same call again: the first may have had to draw the tile, this one can take the
            // copy, and the two must match exactly.
            const QImage copied = draw(item, base, false);
            EXPECT_EQ(copied, first) << name;
            const QImage afresh = draw(item, base, true);
            int differing = 0;
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const QColor a(copied.pixel(x, y));
                    const QColor b(afresh.pixel(x, y));
                    // The comparison binds tighter than +=, so this adds one for each pixel whose
                    // channels differ by more than 24 in sum, not the amount of the difference.
                    differing
                        += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                        > 24;
                }
            }
            // At most 8 of the 1600 pixels may differ, which leaves room for edges smoothed
            // differently under the shift.
            EXPECT_LE(differing, 8) << name << " " << item.title.toStdString();
            copies.append(copied);
        }
    }
    // Two items in two palettes give four images and six pairs. Card and mail on the same base
    // share their ground, so only the tile can set them apart: a copy stored without regard to the
    // item would be caught here.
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
    // Has to stand before the view is built and outlast the grab, so that the widgets take their
    // colours from the dark palette.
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
    // Two pixels in from the lower left corner there is only backdrop. Comparing rgb() leaves
    // aside how each QColor stores its value.
    EXPECT_EQ(QColor(image.pixel(2, image.height() - 2)).rgb(), window.rgb()) << "the backdrop is the palette's window";
    auto* card = view.findChild<Card*>();
    ASSERT_TRUE(card);
    const QImage cardImage = card->grab().toImage();
    // Three pixels below the top edge, halfway across, lies past the card's border and above its
    // content.
    EXPECT_EQ(QColor(cardImage.pixel(cardImage.width() / 2, 3)).rgb(),
        SystemColor::darkPalette().color(QPalette::Base).rgb());
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) {
            continue;
        }
        // The ink is read from the label's palette, not from pixels, where smoothed edges would
        // blur it. It is measured against the window colour whatever the label lies on.
        const QColor ink = label->palette().color(QPalette::WindowText);
        EXPECT_GE(SystemColor::contrast(ink, window), SystemColor::kReadableContrast)
            << label->text().toStdString() << " " << ink.name().toStdString();
    }
}

// The detail's pills as drawn: the fill is the tint at 12 % over what lies beneath, and the text is
// drawn in the pill's ink, which reads on that fill, in both palettes.
TEST_F(Looks, EveryPillOfTheDetailIsDrawnReadableInBothPalettes)
{
    // Kind, owner, favourite and tag are all set so that each brings its pill; the loop at the end
    // looks for them by text.
    Item item(QStringLiteral("메일"));
    item.vaultID = vaultKey(garam);
    item.favorite = true;
    item.password = QStringLiteral("1234");
    item.tags = {QStringLiteral("집")};
    seed({item});
    for (const auto& [name, palette] : palettes()) {
        const PaletteScope scope(palette);
        ItemDetailView view(context(), item);
        view.resize(600, 700);
        view.show();
        const QImage image = view.grab().toImage();
        QStringList texts;
        for (const Pill* pill : view.findChildren<Pill*>()) {
            texts << pill->text();
            // The pill's place is mapped to the view, because the pixels come from an image of the
            // whole view. This takes one image pixel for one widget pixel.
            const QRect box(pill->mapTo(&view, QPoint(0, 0)), pill->size());
            const int middle = box.center().y();
            // Two pixels left of the pill shows what it lies on, three pixels inside shows its
            // fill before the text begins. The layout must keep that strip on the left clear.
            const QColor beneath(image.pixel(box.left() - 2, middle));
            const QColor fill(image.pixel(box.left() + 3, middle));
            // A tint channel of 0 at 12 % over a white 255 gives 0.88 × 255, about 224. Working
            // from the sampled ground keeps the check right on a card and on the window alike.
            const QColor expected = SystemColor::tintFill(pill->tint(), beneath);
            for (const auto& [got, want] : {std::pair {fill.red(), expected.red()}, {fill.green(), expected.green()},
                     {fill.blue(), expected.blue()}}) {
                EXPECT_NEAR(got, want, 3) << name << " " << pill->text().toStdString();
            }
            const double ratio = SystemColor::contrast(pill->ink(), fill);
            EXPECT_GE(ratio, SystemColor::kReadableContrast)
                << name << " " << pill->text().toStdString() << ": " << ratio;
            // Counts pixels within 40 of the ink, summed over the channels. Smoothed edges fall
            // outside that, so a handful of stroke centres is enough to show the text was drawn in
            // this colour.
            int inked = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QColor seen(image.pixel(x, y));
                    inked += std::abs(seen.red() - pill->ink().red()) + std::abs(seen.green() - pill->ink().green())
                            + std::abs(seen.blue() - pill->ink().blue())
                        < 40;
                }
            }
            EXPECT_GT(inked, 5) << name << " " << pill->text().toStdString() << ": drawn in its ink";
        }
        // Without this a view that had no pills at all would pass, as the loop above would have
        // nothing to check.
        for (const char* text : {"로그인", "가람", "즐겨찾기", "#집"}) {
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << name << " " << text;
        }
    }
}

TEST_F(Looks, TheOwnerMenusArrowLiesInsideItsBorderBesideTheName)
{
    const Item item(QStringLiteral("메일"));
    seed({item});
    OwnerMoveMenu menu(store->vault(), store->vault().items().first());
    // No layout sizes the menu here, so it is given its own hint, the size at which name and arrow
    // have to fit side by side.
    menu.resize(menu.sizeHint());
    menu.show();
    const QRect inside = menu.rect().adjusted(3, 3, -3, -3);
    EXPECT_TRUE(inside.contains(menu.arrowRect())) << "the arrow keeps off the border";
    // Icon, text and 6 pixels of gaps: a 16 pixel icon and a 40 pixel name put the end at 62, and
    // the arrow may start there at the earliest.
    const int nameEnd = menu.iconSize().width() + menu.fontMetrics().horizontalAdvance(menu.text()) + 6;
    EXPECT_GE(menu.arrowRect().left(), nameEnd) << "the arrow does not cover the name";
}

TEST_F(Looks, TheEditFormComesBeforeItsButtonBoxInTheFocusChain)
{
    Item login(QStringLiteral("메일"));
    ItemEditView form(context(), login);
    form.show();
    // The first round sees the form as built, the second after the change of kind at the end of
    // the loop. The widgets are looked up anew each time, since pointers from before the rebuild
    // may no longer hold.
    for (int round = 0; round < 2; ++round) {
        auto* box = form.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        auto* done = form.findChild<QPushButton*>(QStringLiteral("done"));
        auto* cancel = form.findChild<QPushButton*>(QStringLiteral("cancel"));
        EXPECT_TRUE(box->isAncestorOf(done) && box->isAncestorOf(cancel));
        QStringList chain;
        // The focus chain is a ring, so the walk ends when it comes back to the form. Widgets
        // without a name are passed over.
        for (QWidget* widget = form.nextInFocusChain(); widget != &form; widget = widget->nextInFocusChain()) {
            if (!widget->objectName().isEmpty()) {
                chain << widget->objectName();
            }
        }
        const qsizetype title = chain.indexOf(QStringLiteral("title"));
        // indexOf gives -1 for a missing name, and -1 would count as lying before the buttons. A
        // missing button, in turn, fails the comparisons below.
        ASSERT_GE(title, 0) << round;
        EXPECT_LT(title, chain.indexOf(QStringLiteral("done"))) << round;
        EXPECT_LT(title, chain.indexOf(QStringLiteral("cancel"))) << round;
        // A change of kind rebuilds the rows; the buttons stay last.
        form.findChild<QComboBox*>(QStringLiteral("kind"))->setCurrentIndex(1);
        // Lets events posted by the change of kind run, so that the next round sees the settled
        // order.
        QCoreApplication::processEvents();
    }
}

} // namespace
