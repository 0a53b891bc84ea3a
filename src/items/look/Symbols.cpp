/*
 * Draws named line symbols with QPainter instead of loading image files. icon makes a pixmap and
 * calls paint; paint maps a 24 x 24 design box onto the target square and calls draw, which picks
 * the shape by name. Shapes are plain coordinates in that box, with y growing downwards, so they
 * scale to any size. A name that matches no branch draws nothing and reports nothing.
 */
#include "items/look/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <utility>

namespace Symbols {

namespace {

// Draws in a 24 x 24 box; the painter is scaled to the target.
void draw(QPainter& p, const QString& name, const QColor& color)
{
    // The widths are design units and scale with the symbol: at 12 pixels this pen is 1 pixel
    // wide.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Outlines are the starting point. QPainter fills an open path as if it were closed, so a
    // brush set too early would flood shapes such as the paperclip.
    p.setBrush(Qt::NoBrush);
    const bool fill = name.endsWith(QLatin1String(".fill"));
    auto solid = [&] { p.setBrush(color); };
    // ".fill" is five characters: "key.fill" becomes "key" with fill set. The names are then
    // compared whole, so "doc" does not catch "doc.on.doc".
    const QString base = fill ? name.chopped(5) : name;

    if (base == QLatin1String("key")) {
        if (fill) {
            solid();
        }
        // The bow is a circle of radius 5 around x = 8, so the shaft starts on its edge at x = 13;
        // the two short strokes are the teeth.
        p.drawEllipse(QPointF(8, 12), 5, 5);
        p.drawLine(QPointF(13, 12), QPointF(22, 12));
        p.drawLine(QPointF(19, 12), QPointF(19, 16));
        p.drawLine(QPointF(22, 12), QPointF(22, 15));
        if (fill) {
            // On a solid bow the hole has to be painted in white; the outlined key has none.
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(7, 12), 1.6, 1.6);
        }
    } else if (base == QLatin1String("creditcard")) {
        if (fill) {
            solid();
        }
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2.5, 2.5);
        // The pen changes only after the body is drawn: on a solid card the stripe must be white
        // to be seen, on an outlined one it keeps the colour.
        p.setPen(QPen(fill ? QColor(Qt::white) : color, 2.2));
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(6, 15), QPointF(10, 15));
    } else if (base == QLatin1String("building.columns")) {
        // Solid with or without ".fill"; the brush fills the roof and the base, while the columns
        // are plain strokes.
        solid();
        QPainterPath roof;
        roof.moveTo(2, 9);
        roof.lineTo(12, 3);
        roof.lineTo(22, 9);
        roof.closeSubpath();
        p.drawPath(roof);
        for (double x : {5.0, 10.0, 14.0, 19.0}) {
            p.drawLine(QPointF(x, 11), QPointF(x, 18));
        }
        p.drawRect(QRectF(2, 19.5, 20, 1.5));
    } else if (base == QLatin1String("note.text") || base == QLatin1String("doc")) {
        if (fill) {
            solid();
        }
        QPainterPath page;
        // The step from (14, 2) to (19, 7) cuts off the page's top right corner.
        page.moveTo(5, 2);
        page.lineTo(14, 2);
        page.lineTo(19, 7);
        page.lineTo(19, 22);
        page.lineTo(5, 22);
        page.closeSubpath();
        p.drawPath(page);
        p.setPen(QPen(fill ? QColor(Qt::white) : color, 1.6, Qt::SolidLine, Qt::RoundCap));
        // A note shows its text lines either way, a document only when filled; the outlined "doc"
        // stays an empty page.
        if (base == QLatin1String("note.text") || fill) {
            for (double y : {10.0, 14.0, 18.0}) {
                p.drawLine(QPointF(8, y), QPointF(16, y));
            }
        }
    } else if (base == QLatin1String("doc.on.doc")) {
        // The front sheet is a full outline. The back sheet is an open path that shows only its
        // left and top edges, so no line runs through the front one.
        p.drawRoundedRect(QRectF(8, 7, 12, 15), 2, 2);
        QPainterPath back;
        back.moveTo(5, 17);
        back.lineTo(5, 4);
        back.quadTo(5, 2, 7, 2);
        back.lineTo(15, 2);
        p.drawPath(back);
    } else if (base == QLatin1String("person.text.rectangle")) {
        // The card is solid in both variants, and the white head, shoulders and text lines are
        // drawn on top, so they have to come after it.
        solid();
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 10), 2.5, 2.5);
        // Pie and arc angles are in sixteenths of a degree, counter-clockwise from three o'clock:
        // 0 to 180 * 16 is the upper half, here the shoulders.
        p.drawPie(QRectF(4, 13, 8, 8), 0, 180 * 16);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 10), QPointF(19, 10));
        p.drawLine(QPointF(14, 14), QPointF(19, 14));
    } else if (base == QLatin1String("globe.asia.australia")) {
        // An outline with or without ".fill": the rim, a narrow ellipse as meridian and a line as
        // equator.
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawEllipse(QRectF(8, 2.5, 8, 19));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
    } else if (base == QLatin1String("app.badge")) {
        solid();
        p.drawRoundedRect(QRectF(3, 5, 16, 16), 4, 4);
        p.setBrush(Qt::white);
        // Centred on the square's top right corner. The pen still has the symbol's colour, so the
        // white dot gets a ring that sets it off.
        p.drawEllipse(QPointF(19, 5), 3.5, 3.5);
    } else if (base == QLatin1String("wifi")) {
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        for (double r : {4.0, 8.5, 13.0}) {
            // The arcs share the centre (12, 20) and run from 45 to 135 degrees, so they open
            // upwards; the widest, with r = 13, reaches y = 7.
            p.drawArc(QRectF(12 - r, 20 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19.5), 1.2, 1.2);
    } else if (base == QLatin1String("eye") || base == QLatin1String("eye.slash")) {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve goes only halfway to its control point here: with the control at y = 2
        // the lid peaks at y = 7, and the lower one mirrors it at y = 17.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (base == QLatin1String("eye.slash")) {
            p.drawLine(QPointF(4, 3), QPointF(20, 21));
        }
    } else if (base == QLatin1String("star")) {
        solid();
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Even corners are the tips at radius 10, odd ones the notches at 4.2, spaced 36
            // degrees apart. Starting at -90 degrees puts the first tip straight up, at (12, 2.5).
            const double r = i % 2 == 0 ? 10.0 : 4.2;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            i == 0 ? star.moveTo(pt) : star.lineTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
    } else if (base == QLatin1String("person") || base == QLatin1String("person.2")
        || base == QLatin1String("person.badge.key")) {
        // Outlined unless ".fill": the sidebar tells this computer's own person by the filled one.
        if (fill) {
            solid();
        } else {
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        const bool two = base == QLatin1String("person.2");
        // A single person is centred; with two, the first moves left to make room for a smaller
        // second one.
        const double x = two ? 9 : 12;
        p.drawEllipse(QPointF(x, 7.5), 4, 4);
        // Only the upper half of the 14 high ellipse is drawn, so the shoulders run from y = 13
        // down to y = 20.
        p.drawPie(QRectF(x - 7.5, 13, 15, 14), 0, 180 * 16);
        if (two) {
            p.drawEllipse(QPointF(18, 8.5), 3, 3);
            p.drawPie(QRectF(13.5, 14, 10, 11), 0, 180 * 16);
        }
        if (base == QLatin1String("person.badge.key")) {
            // The key is a bare ring and stem, so the brush of a filled person must be cleared
            // first.
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(18.5, 15), 2.3, 2.3);
            p.drawLine(QPointF(18.5, 17.5), QPointF(18.5, 22));
        }
    } else if (base == QLatin1String("paperclip")) {
        QPainterPath clip;
        // One continuous open stroke; each cubic curve is a bend between two straight runs.
        clip.moveTo(16, 8);
        clip.lineTo(9, 15);
        clip.cubicTo(7, 17, 9.5, 19.5, 11.5, 17.5);
        clip.lineTo(19, 10);
        clip.cubicTo(22.5, 6.5, 17.5, 1.5, 14, 5);
        clip.lineTo(6, 13);
        clip.cubicTo(1, 18, 8, 25, 13, 20);
        clip.lineTo(18, 15);
        p.drawPath(clip);
    } else if (base == QLatin1String("trash")) {
        p.drawLine(QPointF(3, 6), QPointF(21, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(15, 6));
        QPainterPath can;
        // Left open at the top, where the lid's line at y = 6 closes the can.
        can.moveTo(5, 6);
        can.lineTo(6.5, 21);
        can.lineTo(17.5, 21);
        can.lineTo(19, 6);
        p.drawPath(can);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
    } else if (base == QLatin1String("lock")) {
        QPainterPath shackle;
        shackle.moveTo(7.5, 11);
        shackle.lineTo(7.5, 7.5);
        // From 180 degrees, a sweep of -180 runs clockwise over the top, from the left leg at x =
        // 7.5 to the right one at x = 16.5.
        shackle.arcTo(QRectF(7.5, 3, 9, 9), 180, -180);
        shackle.lineTo(16.5, 11);
        p.drawPath(shackle);
        if (fill) {
            // The brush is set only now: set before the shackle, it would fill the arch.
            solid();
        }
        p.drawRoundedRect(QRectF(4.5, 11, 15, 10.5), 2.5, 2.5);
        const QColor hole = fill ? QColor(Qt::white) : color;
        p.setPen(QPen(hole, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 15), QPointF(12, 17.5));
    } else if (base == QLatin1String("checkmark")) {
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 12.5), QPointF(9.5, 18), QPointF(20, 6)}));
    } else if (base == QLatin1String("checkmark.circle")) {
        solid();
        // The disc is solid in both variants, so the tick on it is white.
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
    } else if (base == QLatin1String("chevron.right")) {
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
    } else if (base == QLatin1String("arrow.up.right.square")) {
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
        p.drawLine(QPointF(9, 15), QPointF(15.5, 8.5));
        // The head's corner is the shaft's end point, (15.5, 8.5); moving one means moving the
        // other.
        p.drawPolyline(QPolygonF({QPointF(10, 8.5), QPointF(15.5, 8.5), QPointF(15.5, 14)}));
    } else if (base == QLatin1String("arrow.clockwise")) {
        // The arc runs 300 degrees counter-clockwise from the top and leaves a gap at the upper
        // right; the head at the top points right into that gap.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(11, 1), QPointF(13.5, 4), QPointF(10.5, 7)}));
    } else if (base == QLatin1String("wand.and.stars")) {
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 21), QPointF(14, 10));
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Each entry is a star's centre and arm length, drawn as a cross: the first reaches from x
        // = 14 to 20 and from y = 2 to 8.
        for (const auto& [x, y, r] : {std::tuple {17.0, 5.0, 3.0}, {21.0, 12.0, 2.0}, {10.0, 4.0, 2.0}}) {
            p.drawLine(QPointF(x - r, y), QPointF(x + r, y));
            p.drawLine(QPointF(x, y - r), QPointF(x, y + r));
        }
    } else if (base == QLatin1String("minus.circle") || base == QLatin1String("plus")) {
        if (base == QLatin1String("minus.circle")) {
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        } else {
            p.drawLine(QPointF(5, 12), QPointF(19, 12));
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
        }
    } else if (base == QLatin1String("square.grid.2x2")) {
        // Tiles 8 wide starting at 3 and 13 leave a gap of 2 between them and a margin of 3
        // around.
        for (const auto& [x, y] : {std::pair {3.0, 3.0}, {13.0, 3.0}, {3.0, 13.0}, {13.0, 13.0}}) {
            p.drawRoundedRect(QRectF(x, y, 8, 8), 2, 2);
        }
    } else if (base == QLatin1String("exclamationmark.triangle") || base == QLatin1String("drop.triangle")) {
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(22, 20.5);
        triangle.lineTo(2, 20.5);
        triangle.closeSubpath();
        p.drawPath(triangle);
        if (base == QLatin1String("drop.triangle")) {
            QPainterPath drop;
            drop.moveTo(12, 9);
            // The two curves mirror each other about x = 12, from the tip at y = 9 down to y =
            // 17.5 and back.
            drop.cubicTo(15, 13, 15.5, 17.5, 12, 17.5);
            drop.cubicTo(8.5, 17.5, 9, 13, 12, 9);
            p.drawPath(drop);
        } else {
            p.drawLine(QPointF(12, 9), QPointF(12, 14));
            // The pen's round cap turns the single point into a visible dot.
            p.drawPoint(QPointF(12, 17.5));
        }
    } else if (base == QLatin1String("arrow.triangle.2.circlepath")) {
        // Two arcs of 150 degrees, from 20 to 170 and from 200 to 350, leave gaps of 30 degrees at
        // the sides. The heads sit near the arcs' starting ends and point clockwise.
        p.drawArc(QRectF(4, 4, 16, 16), 20 * 16, 150 * 16);
        p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({QPointF(17, 9), QPointF(19.5, 10.5), QPointF(21.5, 7.5)}));
        p.drawPolyline(QPolygonF({QPointF(7, 15), QPointF(4.5, 13.5), QPointF(2.5, 16.5)}));
    } else if (base == QLatin1String("gearshape")) {
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // Eight teeth, 45 degrees apart, run from the ring's radius of 7 out to 10.
            p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a)));
        }
        p.drawEllipse(QPointF(12, 12), 7, 7);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
    }
}

} // namespace

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color)
{
    // draw leaves its own pen, brush and scale behind, so the caller's state is saved here and
    // restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    // The largest square that fits is centred: a 40 x 24 box gives a side of 24, moved 8 to the
    // right. The translation comes before the scale, so it is measured in the caller's units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    draw(painter, name, color);
    painter.restore();
}

QIcon icon(const QString& name, const QColor& color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    // Twice the pixels at a ratio of 2 keep the icon sharp on dense screens: size 16 makes a 32
    // pixel pixmap, which is still painted in coordinates from 0 to 16.
    pixmap.setDevicePixelRatio(2.0);
    // The symbols cover only part of the square, and a new pixmap's content is undefined until it
    // is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, name, QRectF(0, 0, size, size), color);
    return QIcon(pixmap);
}

} // namespace Symbols
