/*
 * Holds RowText to the painter's own text drawing, pixel for pixel. Each test crosses fonts,
 * texts, sizes and positions, has bothWays run one drawing callback twice on equal canvases, and
 * compares the two images exactly. The callback's flag picks RowText or QPainter::drawText, so
 * everything else in it must stay the same for both.
 */
#include "items/RowText.h"

#include "items/look/ItemFonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Place
{
    double left;
    double top;
};

// A text drawn once through RowText and once through the painter's own path, on the same spot.
template <typename Draw> std::pair<QImage, QImage> bothWays(const QFont& font, const QRectF& rect, Draw&& draw)
{
    const auto image = [&](bool once) {
        // The canvas reaches 24 pixels past the rectangle on the right and 12 below, so text that
        // spills over is compared too, not cut off by the image.
        QImage out(int(rect.right()) + 24, int(rect.bottom()) + 12, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(QColor(30, 60, 200));
        draw(painter, once);
        return out;
    };
    return {image(true), image(false)};
}

const QStringList& texts()
{
    // Each text is there for a case of its own: mixed scripts, possible ligatures, blanks at
    // either end, a tab, a line break, one letter and no text at all.
    static const QStringList list {
        QStringLiteral("GitHub"),
        QStringLiteral("네이버 메일"),
        QStringLiteral("가람의 은행 카드 (개인용)"),
        QStringLiteral("Wi-Fi 비밀번호 5G"),
        QStringLiteral("ㄱㄴㄷ choseong"),
        QStringLiteral("office ffl fi Straße Ärger"),
        QStringLiteral("아주 긴 제목은 줄의 끝에서 말줄임표로 잘리고 그 뒤는 그려지지 않는다"),
        QStringLiteral("g"),
        QStringLiteral("trailing blank "),
        QStringLiteral(" leading blank"),
        QStringLiteral("tab\there"),
        QStringLiteral("two\nlines"),
        QString(),
    };
    return list;
}

std::vector<QFont> fonts()
{
    return {ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold), ItemFonts::font(ItemFonts::Size::callout),
        ItemFonts::sized(11, QFont::Medium)};
}

} // namespace

TEST(RowText, AnElidedLineLooksAsThePaintersOwnCutAndDraw)
{
    for (const QFont& font : fonts()) {
        const QFontMetrics metrics(font);
        for (const QString& text : texts()) {
            const int width = metrics.horizontalAdvance(text);
            // Wider than the text, exactly as wide, a pixel short, half, and nothing.
            for (const int room : {width + 30, width, width - 1, width / 2, 0}) {
                // Whole, half and quarter pixel offsets, because rounding of the text position
                // differs between them.
                for (const Place place : {Place {8, 4}, Place {46.5, 7.5}, Place {12.25, 3.75}}) {
                    // The rectangle is 0.4 wider than the room, so the cut has to follow `room`
                    // and not the rectangle.
                    const QRectF rect(place.left, place.top, std::max(0, room) + 0.4, metrics.height());
                    const auto [once, plain] = bothWays(font, rect, [&](QPainter& painter, bool useRowText) {
                        if (useRowText) {
                            const QString drawn = RowText::drawElided(painter, metrics, rect, text, room);
                            // The returned string must be the text as cut, not the one passed in.
                            EXPECT_EQ(drawn, metrics.elidedText(text, Qt::ElideRight, room)) << text.toStdString();
                        } else {
                            painter.drawText(
                                rect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, room));
                        }
                    });
                    EXPECT_EQ(once, plain) << text.toStdString() << " room " << room << " at " << place.left << ","
                                           << place.top << " " << font.pixelSize();
                }
            }
        }
    }
}

TEST(RowText, ACentredLineLooksAsThePaintersOwnDraw)
{
    for (const QFont& font : fonts()) {
        const QFontMetrics metrics(font);
        for (const QString& text : texts()) {
            // A chip as the row makes it, then one too narrow and too low for its text.
            const double width = metrics.horizontalAdvance(text) + 14;
            // A text 100 wide gets a chip of 114, then one of 57 that it overflows. Nothing is
            // elided here, so RowText has to treat the overflow just as the painter does.
            for (const QRectF& rect :
                {QRectF(30.5, 6.25, width, metrics.height() + 4), QRectF(20, 5.5, width / 2, metrics.height() - 3)}) {
                const auto [once, plain] = bothWays(font, rect, [&](QPainter& painter, bool useRowText) {
                    if (useRowText) {
                        RowText::drawCentred(painter, rect, text);
                    } else {
                        painter.drawText(rect, Qt::AlignCenter, text);
                    }
                });
                EXPECT_EQ(once, plain) << text.toStdString() << " in " << rect.width() << " " << font.pixelSize();
            }
        }
    }
}
