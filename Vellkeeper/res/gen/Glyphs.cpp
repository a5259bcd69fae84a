/*
 * Draws icons and letter tiles as square transparent images in one ink colour. RenderGlyph maps a
 * square of 100 by 100 units onto the image, less a margin, and Draw picks the routine for the
 * glyph; RenderLetters uses the same units for text. The routines build paths with Art's helpers,
 * then lay them down in ink or clear them. Order matters within a routine, since a cut removes ink
 * laid before it and a later fill paints over the hole.
 */
#include "Glyphs.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <initializer_list>

namespace vkgen {
namespace {

constexpr double kLine = 8.0;  // the common stroke weight, in units

// Small drawing vocabulary over a painter in unit coordinates. `cut` clears
// pixels (the background shows through), everything else paints in ink.
class Art {
public:
    // Keeps a reference to the painter, which must outlive this object. The painted surface needs
    // an alpha channel, because cuts leave transparent pixels.
    Art(QPainter& p, const QColor& ink) : m_p(p), m_ink(ink) {}

    // Overlapping pieces of one shape join rather than cancel out.
    static QPainterPath Union(QPainterPath path)
    {
        // Has to be set before simplified(), which uses the fill rule to decide what lies inside
        // the merged outline.
        path.setFillRule(Qt::WindingFill);
        return path.simplified();
    }

    void Fill(const QPainterPath& path) { Paint(path, false); }
    void Cut(const QPainterPath& path) { Paint(path, true); }

    // Turns the line into the area it covers and paints that area, so a line can be cut as well as
    // inked. A width of 8 reaches 4 units to either side of the path, and the round caps add 4
    // beyond an open end.
    void Stroke(const QPainterPath& path, double width = kLine, bool cut = false)
    {
        QPainterPathStroker s;
        s.setWidth(width);
        s.setCapStyle(Qt::RoundCap);
        s.setJoinStyle(Qt::RoundJoin);
        Paint(s.createStroke(path), cut);
    }

    static QPainterPath Rect(double x, double y, double w, double h, double r = 0)
    {
        QPainterPath path;
        if (r > 0)
            path.addRoundedRect(QRectF(x, y, w, h), r, r);
        else
            path.addRect(QRectF(x, y, w, h));
        return path;
    }
    static QPainterPath Circle(double cx, double cy, double r)
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        return path;
    }
    // With closed false the result is an open line meant for Stroke, which would otherwise also
    // draw the edge from the last point back to the first.
    static QPainterPath Poly(std::initializer_list<QPointF> pts, bool closed = true)
    {
        QPainterPath path;
        bool first = true;
        for (const QPointF& pt : pts) {
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
        }
        if (closed)
            path.closeSubpath();
        return path;
    }
    // Angles are in degrees, counter-clockwise from the right-hand side. Arc(50, 42, 18, 0, 180)
    // starts at (68, 42), passes over the top at (50, 24) and ends at (32, 42).
    static QPainterPath Arc(double cx, double cy, double r, double startDeg, double sweepDeg)
    {
        QPainterPath path;
        QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        // Without this move, arcTo would draw a line from the path's starting point at the origin
        // to the arc.
        path.arcMoveTo(box, startDeg);
        path.arcTo(box, startDeg, sweepDeg);
        return path;
    }
    // Turns the path about c; positive degrees go clockwise, because y grows downward. With 90
    // degrees about (50, 50), the point (60, 50) lands on (50, 60).
    static QPainterPath Rotated(const QPainterPath& path, double deg, QPointF c = {50, 50})
    {
        QTransform t;
        // The transform acts on points in reverse order of these calls: c is moved to the origin,
        // the turn is made, then c is moved back.
        t.translate(c.x(), c.y());
        t.rotate(deg);
        t.translate(-c.x(), -c.y());
        return t.map(path);
    }
    // Sizes the text by its drawn outline and not by the font's metrics, then centres that outline
    // on the given point. The text needs a visible outline, since its height is the divisor of the
    // scale.
    static QPainterPath Text(const QString& text, double height, QPointF centre, bool bold = true)
    {
        QFont f(QStringLiteral("Open Sans"));
        // A working size, cancelled by the scale below: an outline 80 high that is wanted at 40
        // gets k = 0.5.
        f.setPixelSize(100);
        f.setWeight(bold ? QFont::Bold : QFont::DemiBold);
        QPainterPath raw;
        raw.addText(0, 0, f, text);
        QRectF b = raw.boundingRect();
        double k = height / b.height();
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.scale(k, k);
        t.translate(-b.center().x(), -b.center().y());
        return t.map(raw);
    }

private:
    void Paint(const QPainterPath& path, bool cut)
    {
        // Saved and restored so that the clearing mode of a cut does not carry over to the next
        // fill.
        m_p.save();
        m_p.setPen(Qt::NoPen);
        if (cut) {
            m_p.setCompositionMode(QPainter::CompositionMode_Clear);
            // The colour has no effect in Clear mode, but a brush is needed, since with no pen and
            // no brush nothing would be drawn.
            m_p.setBrush(Qt::black);
        } else {
            m_p.setBrush(m_ink);
        }
        // Under a path's default odd-even rule, overlapping pieces would cancel into holes. The
        // rule is set on a copy, so the caller's path is unchanged.
        QPainterPath winding = path;
        winding.setFillRule(Qt::WindingFill);
        m_p.drawPath(winding);
        m_p.restore();
    }

    QPainter& m_p;
    QColor m_ink;
};

using P = QPointF;

// Drawn lying flat and then tilted, which keeps the coordinates of shaft and teeth simple.
void DrawKey(Art& a)
{
    QPainterPath key = Art::Circle(24, 50, 21);
    key.addPath(Art::Rect(38, 44, 56, 12, 2));
    key.addPath(Art::Rect(72, 50, 9, 20, 2));
    key.addPath(Art::Rect(85, 50, 9, 15, 2));
    key = Art::Union(key);
    a.Fill(Art::Rotated(key, -40));
    // The hole takes the same turn as the body: the bow's centre moves from (24, 50) to about (30,
    // 67), and the hole must follow it.
    a.Cut(Art::Rotated(Art::Circle(20, 50, 8), -40));
}

void DrawBank(Art& a)
{
    a.Fill(Art::Poly({P(50, 12), P(88, 34), P(12, 34)}));
    a.Fill(Art::Rect(16, 36, 68, 6));
    // Columns 12 wide with gaps of 4 run from 20 to 80, which centres them under the roof.
    for (double x : {20.0, 36.0, 52.0, 68.0})
        a.Fill(Art::Rect(x, 46, 12, 28, 1.5));
    a.Fill(Art::Rect(12, 78, 76, 9, 2));
    a.Cut(Art::Circle(50, 26, 4));
}

void DrawCreditCard(Art& a)
{
    a.Fill(Art::Rect(10, 22, 80, 56, 9));
    a.Cut(Art::Rect(10, 33, 80, 10));
    a.Cut(Art::Rect(19, 55, 20, 9, 2.5));
    a.Cut(Art::Rect(45, 58, 28, 4, 2));
}

// The three pieces share one angle and one pivot, so they stay aligned after the turn. The corner
// radius of 14 is half the height of 28 and makes the ends fully round.
void DrawPill(Art& a)
{
    QPainterPath body = Art::Rotated(Art::Rect(16, 36, 68, 28, 14), -45);
    a.Fill(body);
    // Hollows one half and leaves a wall of 5 units: the body spans 16 to 84 by 36 to 64, and this
    // cut ends at 79 and spans 41 to 59.
    QPainterPath half = Art::Rotated(Art::Rect(53, 41, 26, 18, 9), -45);
    a.Cut(half);
    a.Cut(Art::Rotated(Art::Rect(48.5, 30, 3, 40), -45));
}

void DrawBarcode(Art& a)
{
    // The eleven widths add up to 40 and the ten gaps between them to 26, so the bars run from 16
    // to 82, within the base line that ends at 84.
    const double widths[] = {5, 2, 3, 6, 2, 4, 2, 5, 3, 2, 6};
    double x = 16;
    for (double w : widths) {
        a.Fill(Art::Rect(x, 18, w, 52));
        x += w + 2.6;
    }
    a.Fill(Art::Rect(16, 76, 68, 6, 3));
}

void DrawCar(Art& a)
{
    QPainterPath body = Art::Rect(10, 46, 80, 24, 8);
    body.addPath(Art::Poly({P(24, 48), P(34, 26), P(66, 26), P(78, 48)}));
    a.Fill(Art::Union(body));
    a.Cut(Art::Poly({P(37, 32), P(48, 32), P(48, 45), P(31, 45)}));
    a.Cut(Art::Poly({P(53, 32), P(63, 32), P(70, 45), P(53, 45)}));
    // Clearing a radius of 13 before filling one of 9 leaves a ring of 4 units that sets the wheel
    // off from the body.
    a.Cut(Art::Circle(30, 70, 13));
    a.Cut(Art::Circle(70, 70, 13));
    a.Fill(Art::Circle(30, 70, 9));
    a.Fill(Art::Circle(70, 70, 9));
    a.Cut(Art::Rect(14, 53, 8, 5, 2.5));
}

// Built nose up and symmetric about x = 50, then turned 45 degrees clockwise to point to the upper
// right.
void DrawPlane(Art& a)
{
    QPainterPath p = Art::Rect(45, 8, 10, 80, 5);
    p.addPath(Art::Poly({P(50, 36), P(90, 56), P(90, 64), P(50, 54), P(10, 64), P(10, 56)}));
    p.addPath(Art::Poly({P(50, 74), P(68, 86), P(68, 90), P(50, 86), P(32, 90), P(32, 86)}));
    a.Fill(Art::Rotated(Art::Union(p), 45));
}

void DrawEnvelope(Art& a)
{
    a.Fill(Art::Rect(10, 24, 80, 54, 6));
    a.Stroke(Art::Poly({P(14, 30), P(50, 56), P(86, 30)}, false), 6, true);
}

void DrawGlobe(Art& a)
{
    a.Stroke(Art::Circle(50, 50, 36), 7);
    QPainterPath m;
    m.addEllipse(QRectF(34, 14, 32, 72));
    a.Stroke(m, 6);
    QPainterPath lines;
    lines.moveTo(14, 50);
    lines.lineTo(86, 50);
    // At this height the circle spans about 19 to 81, so the line's ends at 20 and 80 merge into
    // its stroke.
    lines.moveTo(20, 32);
    lines.lineTo(80, 32);
    lines.moveTo(20, 68);
    lines.lineTo(80, 68);
    a.Stroke(lines, 5);
}

void DrawComboLock(Art& a)
{
    a.Stroke(Art::Arc(50, 42, 18, 0, 180), 9);
    // The legs carry on from the arc's ends down to y 52. The body's edge at those x positions
    // lies near y 45, so the filled disc covers the ends.
    QPainterPath legs;
    legs.moveTo(32, 42);
    legs.lineTo(32, 52);
    legs.moveTo(68, 42);
    legs.lineTo(68, 52);
    a.Stroke(legs, 9);
    a.Fill(Art::Circle(50, 64, 26));
    a.Cut(Art::Circle(50, 64, 15));
    a.Fill(Art::Circle(50, 64, 6));
    a.Fill(Art::Rect(47.5, 49, 5, 9, 2));
}

void DrawIdCard(Art& a)
{
    a.Fill(Art::Rect(8, 20, 84, 60, 9));
    a.Cut(Art::Circle(31, 42, 8.5));
    QPainterPath shoulders;
    shoulders.addEllipse(QRectF(17, 53, 28, 24));
    // The clip stops the shoulders at y 68, giving them a flat base although the ellipse runs on
    // to 77.
    QPainterPath clip = Art::Rect(0, 0, 100, 68);
    a.Cut(shoulders.intersected(clip));
    a.Cut(Art::Rect(52, 36, 30, 6, 3));
    a.Cut(Art::Rect(52, 48, 22, 6, 3));
    a.Cut(Art::Rect(52, 60, 27, 6, 3));
}

void DrawShirt(Art& a)
{
    QPainterPath shirt = Art::Poly({P(36, 16), P(64, 16), P(90, 32), P(80, 50), P(69, 44),
                                    P(69, 86), P(31, 86), P(31, 44), P(20, 50), P(10, 32)});
    a.Fill(shirt);
    // The ellipse is centred on the shirt's top edge at y 16, so its lower half cuts a neckline 10
    // units deep.
    QPainterPath collar;
    collar.addEllipse(QRectF(39, 6, 22, 20));
    a.Cut(collar);
}

void DrawDocument(Art& a)
{
    a.Fill(Art::Poly({P(22, 10), P(60, 10), P(80, 30), P(80, 90), P(22, 90)}));
    a.Cut(Art::Poly({P(60, 10), P(80, 30), P(60, 30)}));
    a.Fill(Art::Poly({P(62, 14), P(76, 28), P(62, 28)}));
    a.Cut(Art::Rect(31, 44, 40, 6, 3));
    a.Cut(Art::Rect(31, 57, 40, 6, 3));
    a.Cut(Art::Rect(31, 70, 26, 6, 3));
}

void DrawPhone(Art& a)
{
    QPainterPath body;
    body.moveTo(27, 24);
    body.cubicTo(20, 48, 44, 80, 74, 76);
    a.Stroke(body, 13);
    // The pivots of the two end blocks are the blocks' own centres, so they tilt without shifting
    // off the curve.
    a.Fill(Art::Rotated(Art::Rect(17, 13, 22, 16, 6), -60, P(28, 21)));
    a.Fill(Art::Rotated(Art::Rect(68, 68, 22, 16, 6), -30, P(79, 76)));
}

void DrawShield(Art& a)
{
    QPainterPath s;
    s.moveTo(50, 10);
    s.lineTo(84, 22);
    s.lineTo(84, 46);
    s.cubicTo(84, 68, 68, 82, 50, 91);
    s.cubicTo(32, 82, 16, 68, 16, 46);
    s.lineTo(16, 22);
    s.closeSubpath();
    a.Fill(s);
    a.Stroke(Art::Poly({P(34, 50), P(46, 62), P(67, 38)}, false), 8, true);
}

// Ten points at steps of 36 degrees, starting straight up and alternating between the outer and
// inner radius. StarPath(50, 52, 30, 13) begins at (50, 22) and goes on to about (57.6, 41.5).
QPainterPath StarPath(double cx, double cy, double outer, double inner)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        double r = (i % 2) ? inner : outer;
        double ang = -M_PI / 2 + i * M_PI / 5;
        QPointF pt(cx + r * std::cos(ang), cy + r * std::sin(ang));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    return star;
}

void DrawStarBadge(Art& a)
{
    a.Fill(Art::Circle(50, 50, 40));
    // The star reaches 30 units above its centre but about 24 below, so the centre is set at 52 to
    // balance it within the disc.
    a.Cut(StarPath(50, 52, 30, 13));
}

void DrawPadlock(Art& a, bool open)
{
    if (open) {
        // The arc ends at (82, 34) and (50, 34). The leg joins the right end to the body, while
        // the left end hangs free above the body's top edge at 44.
        a.Stroke(Art::Arc(66, 34, 16, 0, 180), 9);
        QPainterPath leg;
        leg.moveTo(82, 34);
        leg.lineTo(82, 44);
        a.Stroke(leg, 9);
    } else {
        a.Stroke(Art::Arc(50, 38, 17, 0, 180), 9);
        // Both legs reach y 48, below the body's top edge at 44, so the body painted later hides
        // their round ends.
        QPainterPath legs;
        legs.moveTo(33, 38);
        legs.lineTo(33, 48);
        legs.moveTo(67, 38);
        legs.lineTo(67, 48);
        a.Stroke(legs, 9);
    }
    a.Fill(Art::Rect(20, 44, 60, 44, 8));
    a.Cut(Art::Circle(50, 62, 7));
    a.Cut(Art::Rect(47, 62, 6, 14, 2));
}

void DrawHeart(Art& a)
{
    QPainterPath h;
    // The two curves mirror each other about x = 50, so a control point changed in one needs its
    // mirror in the other, as with 8 and 92.
    h.moveTo(50, 86);
    h.cubicTo(8, 58, 12, 14, 50, 32);
    h.cubicTo(88, 14, 92, 58, 50, 86);
    a.Fill(h);
}

void DrawHouse(Art& a)
{
    a.Fill(Art::Poly({P(50, 12), P(90, 48), P(80, 48), P(80, 88), P(20, 88), P(20, 48), P(10, 48)}));
    a.Cut(Art::Rect(42, 62, 16, 26, 2));
    a.Cut(Art::Rect(26, 56, 10, 10, 1.5));
}

void DrawCart(Art& a)
{
    a.Stroke(Art::Poly({P(8, 20), P(19, 20), P(30, 66), P(80, 66)}, false), 6);
    a.Fill(Art::Poly({P(21, 28), P(88, 28), P(80, 58), P(28, 58)}));
    a.Fill(Art::Circle(35, 80, 7));
    a.Fill(Art::Circle(73, 80, 7));
}

void DrawGift(Art& a)
{
    a.Fill(Art::Rect(18, 46, 64, 42, 4));
    a.Fill(Art::Rect(12, 32, 76, 14, 4));
    // These two cuts bound a ribbon: the ink left between 45 and 55 is the band itself.
    a.Cut(Art::Rect(42, 32, 3, 56));
    a.Cut(Art::Rect(55, 32, 3, 56));
    a.Cut(Art::Rect(12, 45, 76, 3));
    QPainterPath bow;
    bow.addEllipse(QRectF(30, 14, 20, 16));
    bow.addEllipse(QRectF(50, 14, 20, 16));
    a.Stroke(bow, 6);
}

void DrawMusic(Art& a)
{
    a.Fill(Art::Rotated(Art::Rect(18, 64, 24, 17, 8.5), -20, P(30, 72)));
    a.Fill(Art::Rotated(Art::Rect(56, 56, 24, 17, 8.5), -20, P(68, 64)));
    // The stems begin at y 24 and 16, inside the slanted beam, so no gap shows where they meet.
    a.Fill(Art::Rect(37, 24, 6, 50));
    a.Fill(Art::Rect(75, 16, 6, 50));
    a.Fill(Art::Poly({P(37, 22), P(81, 12), P(81, 26), P(37, 36)}));
}

void DrawCamera(Art& a)
{
    a.Fill(Art::Rect(10, 30, 80, 54, 9));
    a.Fill(Art::Rect(34, 20, 32, 16, 4));
    // The lens is a hole of radius 17 with a disc of 10 put back, leaving a clear ring of 7.
    a.Cut(Art::Circle(50, 57, 17));
    a.Fill(Art::Circle(50, 57, 10));
    a.Cut(Art::Circle(76, 42, 4));
}

void DrawGear(Art& a, double cx = 50, double cy = 50, double scale = 1.0)
{
    QPainterPath g = Art::Circle(cx, cy, 28 * scale);
    // At scale 1 the teeth reach from 24 to 40 units out from the centre and the disc to 28, so
    // they overlap it and merge into one outline.
    for (int i = 0; i < 8; ++i)
        g.addPath(Art::Rotated(Art::Rect(cx - 7 * scale, cy - 40 * scale, 14 * scale, 16 * scale, 3 * scale),
                               i * 45.0, P(cx, cy)));
    a.Fill(Art::Union(g));
    a.Cut(Art::Circle(cx, cy, 11 * scale));
}

// Three circles over a rectangle that fills the hollows between them. The outer circles and the
// rectangle share the bottom edge at 77 + dy, which keeps the base flat.
QPainterPath CloudPath(double dy = 0)
{
    QPainterPath c = Art::Circle(33, 60 + dy, 17);
    c.addPath(Art::Circle(53, 46 + dy, 23));
    c.addPath(Art::Circle(71, 60 + dy, 17));
    c.addPath(Art::Rect(33, 56 + dy, 38, 21));
    return Art::Union(c);
}

void DrawCloud(Art& a) { a.Fill(CloudPath()); }

void DrawBolt(Art& a)
{
    a.Fill(Art::Poly({P(58, 8), P(22, 56), P(46, 56), P(40, 92), P(78, 40), P(54, 40), P(64, 8)}));
}

void DrawBook(Art& a)
{
    a.Fill(Art::Poly({P(10, 24), P(47, 30), P(47, 86), P(10, 80)}));
    a.Fill(Art::Poly({P(53, 30), P(90, 24), P(90, 80), P(53, 86)}));
}

void DrawBriefcase(Art& a)
{
    // Drawn before the body, which begins at y 32 and covers the lower edge of the handle's
    // outline.
    a.Stroke(Art::Rect(36, 18, 28, 20, 5), 7);
    a.Fill(Art::Rect(10, 32, 80, 52, 7));
    a.Cut(Art::Rect(10, 52, 80, 4));
    // Filled after the seam is cut, so the clasp bridges the gap.
    a.Fill(Art::Rect(44, 48, 12, 12, 2));
}

void DrawChat(Art& a)
{
    QPainterPath c = Art::Rect(10, 16, 80, 54, 16);
    // The tail starts at y 64 and 66, inside the bubble that ends at 70, so the two join into one
    // shape.
    c.addPath(Art::Poly({P(26, 64), P(20, 88), P(48, 66)}));
    a.Fill(Art::Union(c));
    for (double x : {32.0, 50.0, 68.0})
        a.Cut(Art::Circle(x, 43, 5));
}

void DrawCalendar(Art& a)
{
    a.Fill(Art::Rect(12, 20, 76, 68, 8));
    a.Cut(Art::Rect(19, 38, 62, 43, 3));
    // Cells of 9 by 8 step by 14.5 and 12.5. The last one ends at 76.5 by 76, inside the cleared
    // page that ends at 81 both ways.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            a.Fill(Art::Rect(24 + i * 14.5, 43 + j * 12.5, 9, 8, 1.5));
    a.Fill(Art::Rect(29, 10, 8, 18, 4));
    a.Fill(Art::Rect(63, 10, 8, 18, 4));
}

void DrawTag(Art& a)
{
    a.Fill(Art::Poly({P(50, 10), P(88, 10), P(90, 12), P(90, 50), P(50, 90), P(10, 50)}));
    a.Cut(Art::Circle(73, 27, 7));
}

// The arcs are quarter circles opening upward from (cx, cy), so the default centre sits low at y
// 78 and the largest arc peaks at 30. The factor k scales radii, stroke and dot together, which
// keeps the proportions at any size.
void DrawWifi(Art& a, double cx = 50, double cy = 78, double k = 1.0)
{
    for (double r : {16.0, 32.0, 48.0})
        a.Stroke(Art::Arc(cx, cy, r * k, 45, 90), 9 * k);
    a.Fill(Art::Circle(cx, cy, 7 * k));
}

void DrawMonitor(Art& a)
{
    a.Fill(Art::Rect(8, 16, 84, 56, 6));
    a.Cut(Art::Rect(15, 23, 70, 42, 2));
    a.Fill(Art::Rect(43, 72, 14, 10));
    a.Fill(Art::Rect(28, 82, 44, 7, 3.5));
}

void DrawGamepad(Art& a)
{
    QPainterPath g;
    g.addEllipse(QRectF(8, 32, 40, 48));
    g.addEllipse(QRectF(52, 32, 40, 48));
    g.addPath(Art::Rect(26, 30, 48, 34, 12));
    a.Fill(Art::Union(g));
    // This bar and the next cross at their common centre, (31, 54.5), to form the direction pad.
    a.Cut(Art::Rect(21, 51, 20, 7, 2));
    a.Cut(Art::Rect(27.5, 44.5, 7, 20, 2));
    a.Cut(Art::Circle(66, 50, 5));
    a.Cut(Art::Circle(76, 59, 5));
}

void DrawCup(Art& a)
{
    a.Fill(Art::Poly({P(16, 34), P(70, 34), P(64, 84), P(22, 84)}));
    QPainterPath h;
    h.addEllipse(QRectF(60, 42, 26, 26));
    a.Stroke(h, 7);
    QPainterPath steam;
    steam.moveTo(32, 26);
    steam.cubicTo(26, 18, 38, 14, 32, 6);
    steam.moveTo(50, 26);
    steam.cubicTo(44, 18, 56, 14, 50, 6);
    a.Stroke(steam, 5);
}

void DrawBed(Art& a)
{
    a.Fill(Art::Rect(8, 26, 9, 62, 2));
    a.Fill(Art::Rect(8, 58, 84, 16, 3));
    a.Fill(Art::Rect(22, 44, 22, 12, 5));
    a.Fill(Art::Rect(48, 46, 44, 10, 4));
    a.Fill(Art::Rect(83, 74, 9, 14, 2));
}

void DrawTrain(Art& a)
{
    a.Fill(Art::Rect(22, 10, 56, 64, 12));
    a.Cut(Art::Rect(29, 20, 42, 22, 4));
    a.Cut(Art::Circle(36, 58, 5));
    a.Cut(Art::Circle(64, 58, 5));
    QPainterPath rails;
    rails.moveTo(33, 76);
    rails.lineTo(20, 92);
    rails.moveTo(67, 76);
    rails.lineTo(80, 92);
    a.Stroke(rails, 7);
}

void DrawGradCap(Art& a)
{
    a.Fill(Art::Poly({P(50, 18), P(94, 38), P(50, 58), P(6, 38)}));
    QPainterPath body;
    // The upper edge follows the board's lower edge about 3 units below it, so the cap's two parts
    // stay separate.
    body.moveTo(26, 50);
    body.lineTo(26, 68);
    body.cubicTo(36, 80, 64, 80, 74, 68);
    body.lineTo(74, 50);
    body.lineTo(50, 61);
    body.closeSubpath();
    a.Fill(body);
    QPainterPath tassel;
    tassel.moveTo(86, 42);
    tassel.lineTo(86, 70);
    a.Stroke(tassel, 5);
}

void DrawPerson(Art& a)
{
    a.Fill(Art::Circle(50, 32, 17));
    QPainterPath s;
    s.addEllipse(QRectF(18, 56, 64, 52));
    // The ellipse runs down to 108, beyond the unit square, and is cut off at 88 for a flat base.
    a.Fill(s.intersected(Art::Rect(0, 0, 100, 88)));
}

void DrawMedicalCross(Art& a)
{
    QPainterPath c = Art::Rect(38, 14, 24, 72, 5);
    c.addPath(Art::Rect(14, 38, 72, 24, 5));
    a.Fill(Art::Union(c));
}

void DrawTextDisc(Art& a, const QString& text, double h)
{
    a.Fill(Art::Circle(50, 50, 40));
    // The text is cleared out of the disc, so the background shows through the letters.
    a.Cut(Art::Text(text, h, P(50, 50)));
}

void DrawTicket(Art& a)
{
    a.Fill(Art::Rect(8, 26, 84, 48, 6));
    // Centred on the ticket's side edges at 8 and 92, so half of each circle bites a notch 9 units
    // deep.
    a.Cut(Art::Circle(8, 50, 9));
    a.Cut(Art::Circle(92, 50, 9));
    for (double y : {30.0, 42.0, 54.0, 66.0})
        a.Cut(Art::Rect(64, y, 4, 7, 2));
}

void DrawClock(Art& a)
{
    a.Fill(Art::Circle(50, 50, 40));
    a.Cut(Art::Circle(50, 50, 32));
    a.Fill(Art::Rect(46.5, 24, 7, 30, 3.5));
    a.Fill(Art::Rect(46.5, 46.5, 24, 7, 3.5));
}

void DrawWarning(Art& a)
{
    QPainterPath t = Art::Poly({P(50, 12), P(90, 84), P(10, 84)});
    QPainterPathStroker s;
    s.setWidth(10);
    s.setJoinStyle(Qt::RoundJoin);
    // Uniting the triangle with its own outline, 10 wide, grows it by 5 units and rounds its
    // corners. The mark is cut afterwards, or this fill would cover it.
    a.Fill((t + s.createStroke(t)).simplified());
    a.Cut(Art::Rect(45.5, 36, 9, 28, 4));
    a.Cut(Art::Circle(50, 74, 5.5));
}

void DrawFolder(Art& a)
{
    a.Fill(Art::Poly({P(8, 20), P(38, 20), P(46, 30), P(92, 30), P(92, 82), P(8, 82)}));
    a.Cut(Art::Rect(8, 38, 84, 4));
}

void DrawTrash(Art& a)
{
    a.Fill(Art::Rect(14, 20, 72, 9, 3));
    a.Stroke(Art::Rect(39, 10, 22, 12, 3), 6);
    a.Fill(Art::Poly({P(22, 33), P(78, 33), P(72, 90), P(28, 90)}));
    for (double x : {35.0, 47.5, 60.0})
        a.Cut(Art::Rect(x, 42, 5, 38, 2.5));
}

void DrawCopy(Art& a)
{
    a.Stroke(Art::Rect(34, 10, 50, 60, 7), 7);
    // Clears the front sheet's place plus 6 units on all sides, so the back sheet's outline stops
    // short of it.
    a.Cut(Art::Rect(10, 24, 62, 72, 10));
    a.Fill(Art::Rect(16, 30, 50, 60, 7));
}

void DrawMove(Art& a)
{
    DrawFolder(a);
    a.Cut(Art::Poly({P(30, 56), P(56, 56), P(56, 46), P(74, 61), P(56, 76), P(56, 66), P(30, 66)}));
}

void DrawShare(Art& a)
{
    QPainterPath lines;
    lines.moveTo(72, 24);
    lines.lineTo(28, 50);
    lines.lineTo(72, 76);
    a.Stroke(lines, 7);
    a.Fill(Art::Circle(72, 24, 13));
    a.Fill(Art::Circle(28, 50, 13));
    a.Fill(Art::Circle(72, 76, 13));
}

void DrawSort(Art& a)
{
    a.Fill(Art::Rect(12, 20, 76, 11, 5.5));
    a.Fill(Art::Rect(12, 44, 54, 11, 5.5));
    a.Fill(Art::Rect(12, 68, 30, 11, 5.5));
}

void DrawCheckAll(Art& a)
{
    a.Stroke(Art::Poly({P(10, 52), P(26, 68), P(56, 32)}, false), 9);
    a.Stroke(Art::Poly({P(44, 64), P(50, 70), P(88, 28)}, false), 9);
}

void DrawSync(Art& a)
{
    // The two arcs of 150 degrees leave gaps of 30 at the left and right, where the arrowheads go.
    // The second half is the first turned by 180 degrees about (50, 50).
    a.Stroke(Art::Arc(50, 50, 30, 20, 150), 9);
    a.Stroke(Art::Arc(50, 50, 30, 200, 150), 9);
    a.Fill(Art::Poly({P(10, 40), P(30, 60), P(6, 62)}));
    a.Fill(Art::Poly({P(90, 60), P(70, 40), P(94, 38)}));
}

void DrawSliders(Art& a)
{
    for (int i = 0; i < 3; ++i) {
        double y = 22 + i * 28;
        a.Fill(Art::Rect(10, y - 4, 80, 8, 4));
        double x = (i == 1) ? 64 : (i == 0 ? 34 : 44);
        // Interrupts the rail around the knob: clearing 14 and filling 9 leaves a clear ring of 5.
        a.Cut(Art::Circle(x, y, 14));
        a.Fill(Art::Circle(x, y, 9));
    }
}

void DrawLayers(Art& a)
{
    // Painted from the lowest sheet to the top one, at offsets 34, 17 and 0, since later sheets
    // must cover earlier ones.
    for (int i = 2; i >= 0; --i) {
        double dy = i * 17;
        QPainterPath d = Art::Poly({P(50, 14 + dy), P(90, 34 + dy), P(50, 54 + dy), P(10, 34 + dy)});
        if (i < 2) {
            QPainterPathStroker s;
            s.setWidth(10);
            // Clears the sheet's own area and a margin of 5 around it, which separates it from the
            // one below. The first sheet painted has nothing under it and skips this.
            a.Cut(s.createStroke(d) + d);
        }
        a.Fill(d);
    }
}

void DrawBarChart(Art& a)
{
    a.Fill(Art::Rect(14, 52, 16, 34, 3));
    a.Fill(Art::Rect(42, 30, 16, 56, 3));
    a.Fill(Art::Rect(70, 14, 16, 72, 3));
}

void DrawCloudUp(Art& a)
{
    a.Fill(CloudPath(-4));
    a.Cut(Art::Poly({P(50, 38), P(66, 56), P(56, 56), P(56, 72), P(44, 72), P(44, 56), P(34, 56)}));
}

void DrawCloudCheck(Art& a)
{
    a.Fill(CloudPath(-4));
    a.Stroke(Art::Poly({P(38, 58), P(47, 67), P(64, 48)}, false), 7, true);
}

void DrawNoSync(Art& a)
{
    a.Fill(CloudPath(-4));
    // Wider than the bar filled next and turned by the same angle, so a clear line is left along
    // both sides of the bar.
    a.Cut(Art::Rotated(Art::Rect(12, 44, 76, 12), 40));
    a.Fill(Art::Rotated(Art::Rect(14, 46, 72, 7, 3.5), 40));
}

void DrawPhoneWifi(Art& a)
{
    a.Fill(Art::Rect(12, 24, 38, 66, 7));
    a.Cut(Art::Rect(17, 32, 28, 46, 2));
    a.Cut(Art::Circle(31, 84, 3));
    DrawWifi(a, 62, 46, 0.62);
}

void DrawTwoFactor(Art& a)
{
    a.Fill(Art::Rect(26, 8, 48, 84, 9));
    a.Cut(Art::Rect(32, 18, 36, 60, 3));
    a.Cut(Art::Circle(50, 85, 3.5));
    for (int i = 0; i < 3; ++i)
        a.Fill(Art::Circle(39 + i * 11, 40, 4.5));
    a.Fill(Art::Rect(36, 54, 28, 6, 3));
}

void DrawDesktopCheck(Art& a)
{
    DrawMonitor(a);
    // Drawn in ink, because DrawMonitor has already cleared the screen area behind it.
    a.Stroke(Art::Poly({P(36, 44), P(46, 54), P(64, 34)}, false), 7);
}

void DrawKeys(Art& a)
{
    QPainterPath k1 = Art::Circle(28, 32, 14);
    k1.addPath(Art::Rect(36, 28, 50, 8, 2));
    k1.addPath(Art::Rect(72, 32, 6, 12, 1.5));
    k1.addPath(Art::Rect(80, 32, 6, 9, 1.5));
    a.Fill(Art::Union(k1));
    a.Cut(Art::Circle(25, 32, 5));
    // The same key 36 units lower, so a change to one has to be repeated in the other.
    QPainterPath k2 = Art::Circle(28, 68, 14);
    k2.addPath(Art::Rect(36, 64, 50, 8, 2));
    k2.addPath(Art::Rect(72, 68, 6, 12, 1.5));
    k2.addPath(Art::Rect(80, 68, 6, 9, 1.5));
    a.Fill(Art::Union(k2));
    a.Cut(Art::Circle(25, 68, 5));
}

void DrawLogo(Art& a)
{
    // The program's mark: a shield holding a keyhole.
    QPainterPath s;
    s.moveTo(50, 8);
    s.lineTo(86, 20);
    s.lineTo(86, 46);
    s.cubicTo(86, 70, 69, 85, 50, 93);
    s.cubicTo(31, 85, 14, 70, 14, 46);
    s.lineTo(14, 20);
    s.closeSubpath();
    a.Fill(s);
    a.Cut(Art::Circle(50, 44, 11));
    // Begins at y 48, inside the circle that reaches 55, so the two cuts join into one keyhole.
    a.Cut(Art::Poly({P(45, 48), P(55, 48), P(59, 72), P(41, 72)}));
}

void DrawTooth(Art& a)
{
    QPainterPath t;
    t.moveTo(22, 26);
    t.cubicTo(22, 8, 42, 12, 50, 18);
    t.cubicTo(58, 12, 78, 8, 78, 26);
    t.cubicTo(78, 44, 70, 50, 68, 66);
    t.cubicTo(66, 88, 58, 90, 56, 74);
    t.cubicTo(54, 60, 46, 60, 44, 74);
    t.cubicTo(42, 90, 34, 88, 32, 66);
    t.cubicTo(30, 50, 22, 44, 22, 26);
    a.Fill(t);
}

void DrawLeaf(Art& a)
{
    QPainterPath l;
    l.moveTo(16, 84);
    l.cubicTo(10, 40, 40, 12, 88, 12);
    l.cubicTo(88, 60, 60, 90, 16, 84);
    a.Fill(l);
    QPainterPath vein;
    vein.moveTo(20, 80);
    vein.cubicTo(40, 60, 56, 42, 76, 24);
    // The vein is cut after the leaf is filled and stops short of both tips, so the leaf stays in
    // one piece at its ends.
    a.Stroke(vein, 5, true);
}

void DrawPaw(Art& a)
{
    QPainterPath pad;
    pad.addEllipse(QRectF(28, 48, 44, 38));
    a.Fill(pad);
    // The outer toes turn about their own centres, (20, 45) and (80, 45), by opposite angles to
    // keep the paw symmetric.
    a.Fill(Art::Rotated(Art::Rect(12, 34, 16, 22, 8), -20, P(20, 45)));
    a.Fill(Art::Rect(30, 14, 16, 24, 8));
    a.Fill(Art::Rect(54, 14, 16, 24, 8));
    a.Fill(Art::Rotated(Art::Rect(72, 34, 16, 22, 8), 20, P(80, 45)));
}

void DrawShip(Art& a)
{
    a.Fill(Art::Poly({P(8, 56), P(92, 56), P(78, 80), P(22, 80)}));
    a.Fill(Art::Rect(28, 36, 44, 18, 3));
    a.Fill(Art::Rect(44, 18, 12, 18, 2));
    QPainterPath wave;
    wave.moveTo(8, 90);
    wave.cubicTo(22, 82, 36, 98, 50, 90);
    wave.cubicTo(64, 82, 78, 98, 92, 90);
    a.Stroke(wave, 5);
}

void DrawBus(Art& a)
{
    a.Fill(Art::Rect(16, 10, 68, 70, 10));
    a.Cut(Art::Rect(22, 20, 56, 28, 3));
    a.Cut(Art::Circle(30, 64, 5));
    a.Cut(Art::Circle(70, 64, 5));
    a.Fill(Art::Rect(22, 80, 12, 10, 3));
    a.Fill(Art::Rect(66, 80, 12, 10, 3));
}

void DrawBike(Art& a)
{
    a.Stroke(Art::Circle(24, 64, 17), 7);
    a.Stroke(Art::Circle(76, 64, 17), 7);
    // One open line draws the whole frame and passes through both wheel centres, (24, 64) and (76,
    // 64), so moving a wheel means moving its point here too.
    a.Stroke(Art::Poly({P(24, 64), P(42, 36), P(66, 36), P(76, 64), P(50, 64), P(38, 30)}, false), 6);
    QPainterPath bar;
    bar.moveTo(62, 24);
    bar.lineTo(72, 24);
    a.Stroke(bar, 6);
}

void DrawCross(Art& a)
{
    QPainterPath c = Art::Rect(43, 8, 14, 84, 3);
    c.addPath(Art::Rect(20, 26, 60, 14, 3));
    a.Fill(Art::Union(c));
}

void DrawPin(Art& a)
{
    QPainterPath p;
    p.moveTo(50, 92);
    p.cubicTo(30, 64, 18, 52, 18, 38);
    p.cubicTo(18, 20, 32, 8, 50, 8);
    p.cubicTo(68, 8, 82, 20, 82, 38);
    p.cubicTo(82, 52, 70, 64, 50, 92);
    a.Fill(p);
    a.Cut(Art::Circle(50, 38, 12));
}

void DrawFilm(Art& a)
{
    a.Fill(Art::Rect(14, 10, 72, 80, 6));
    // Five holes at a step of 15 run from y 16 to 84, the same span as the two picture frames cut
    // below.
    for (int i = 0; i < 5; ++i) {
        a.Cut(Art::Rect(19, 16 + i * 15, 8, 8, 1.5));
        a.Cut(Art::Rect(73, 16 + i * 15, 8, 8, 1.5));
    }
    a.Cut(Art::Rect(33, 16, 34, 31, 2));
    a.Cut(Art::Rect(33, 53, 34, 31, 2));
}

void DrawServer(Art& a)
{
    for (int i = 0; i < 3; ++i) {
        // Units 22 high at a step of 28 leave gaps of 6 and end at y 88.
        double y = 10 + i * 28;
        a.Fill(Art::Rect(12, y, 76, 22, 5));
        a.Cut(Art::Circle(26, y + 11, 4));
        a.Cut(Art::Rect(40, y + 9, 38, 4, 2));
    }
}

void DrawCode(Art& a)
{
    a.Stroke(Art::Poly({P(34, 26), P(12, 50), P(34, 74)}, false), 9);
    a.Stroke(Art::Poly({P(66, 26), P(88, 50), P(66, 74)}, false), 9);
    QPainterPath slash;
    slash.moveTo(56, 18);
    slash.lineTo(44, 82);
    a.Stroke(slash, 8);
}

void DrawScissors(Art& a)
{
    a.Stroke(Art::Circle(28, 74, 12), 7);
    a.Stroke(Art::Circle(72, 74, 12), 7);
    QPainterPath blades;
    // The two blades mirror each other about x = 50 and cross there, near y 44.
    blades.moveTo(36, 64);
    blades.lineTo(72, 12);
    blades.moveTo(64, 64);
    blades.lineTo(28, 12);
    a.Stroke(blades, 8);
}

void DrawFuel(Art& a)
{
    a.Fill(Art::Rect(14, 12, 46, 78, 6));
    a.Cut(Art::Rect(21, 20, 32, 22, 2));
    a.Stroke(Art::Poly({P(60, 44), P(72, 44), P(72, 74), P(84, 74), P(84, 30), P(74, 20)}, false), 6);
}

void DrawWrench(Art& a)
{
    QPainterPath w = Art::Rotated(Art::Rect(44, 30, 12, 62, 6), 45);
    w.addPath(Art::Circle(30, 30, 20));
    a.Fill(Art::Union(w));
    a.Cut(Art::Rotated(Art::Rect(22, 4, 16, 30, 2), 45, P(30, 30)));
}

void DrawBall(Art& a)
{
    a.Fill(Art::Circle(50, 50, 40));
    QPainterPath seams;
    seams.moveTo(10, 50);
    seams.lineTo(90, 50);
    seams.moveTo(50, 10);
    seams.lineTo(50, 90);
    seams.addEllipse(QRectF(24, 10, 52, 80));
    a.Stroke(seams, 4.5, true);
}

void DrawMountain(Art& a)
{
    a.Fill(Art::Poly({P(6, 84), P(38, 28), P(56, 58), P(68, 42), P(94, 84)}));
    a.Cut(Art::Poly({P(38, 28), P(46, 42), P(40, 38), P(34, 44), P(30, 42)}));
    a.Fill(Art::Circle(78, 22, 9));
}

// There is no default case, so a value without a case of its own leaves the image blank, just as
// None does.
void Draw(Art& a, Glyph g)
{
    switch (g) {
    case Glyph::None: break;
    case Glyph::Key: DrawKey(a); break;
    case Glyph::Bank: DrawBank(a); break;
    case Glyph::CreditCard: DrawCreditCard(a); break;
    case Glyph::Pill: DrawPill(a); break;
    case Glyph::Barcode: DrawBarcode(a); break;
    case Glyph::Car: DrawCar(a); break;
    case Glyph::Plane: DrawPlane(a); break;
    case Glyph::Envelope: DrawEnvelope(a); break;
    case Glyph::Globe: DrawGlobe(a); break;
    case Glyph::ComboLock: DrawComboLock(a); break;
    case Glyph::IdCard: DrawIdCard(a); break;
    case Glyph::Shirt: DrawShirt(a); break;
    case Glyph::Document: DrawDocument(a); break;
    case Glyph::Phone: DrawPhone(a); break;
    case Glyph::Shield: DrawShield(a); break;
    case Glyph::StarBadge: DrawStarBadge(a); break;
    case Glyph::Padlock: DrawPadlock(a, false); break;
    case Glyph::OpenLock: DrawPadlock(a, true); break;
    case Glyph::Heart: DrawHeart(a); break;
    case Glyph::House: DrawHouse(a); break;
    case Glyph::Cart: DrawCart(a); break;
    case Glyph::Gift: DrawGift(a); break;
    case Glyph::Music: DrawMusic(a); break;
    case Glyph::Camera: DrawCamera(a); break;
    case Glyph::Gear: DrawGear(a); break;
    case Glyph::Cloud: DrawCloud(a); break;
    case Glyph::Bolt: DrawBolt(a); break;
    case Glyph::Book: DrawBook(a); break;
    case Glyph::Briefcase: DrawBriefcase(a); break;
    case Glyph::Chat: DrawChat(a); break;
    case Glyph::Calendar: DrawCalendar(a); break;
    case Glyph::Tag: DrawTag(a); break;
    case Glyph::Wifi: DrawWifi(a); break;
    case Glyph::Monitor: DrawMonitor(a); break;
    case Glyph::Gamepad: DrawGamepad(a); break;
    case Glyph::Cup: DrawCup(a); break;
    case Glyph::Bed: DrawBed(a); break;
    case Glyph::Train: DrawTrain(a); break;
    case Glyph::GradCap: DrawGradCap(a); break;
    case Glyph::Person: DrawPerson(a); break;
    case Glyph::MedicalCross: DrawMedicalCross(a); break;
    case Glyph::Coin: DrawTextDisc(a, QStringLiteral("$"), 50); break;
    case Glyph::Ticket: DrawTicket(a); break;
    case Glyph::Clock: DrawClock(a); break;
    case Glyph::Warning: DrawWarning(a); break;
    case Glyph::Folder: DrawFolder(a); break;
    case Glyph::Trash: DrawTrash(a); break;
    case Glyph::Copy: DrawCopy(a); break;
    case Glyph::Move: DrawMove(a); break;
    case Glyph::Share: DrawShare(a); break;
    case Glyph::Sort: DrawSort(a); break;
    case Glyph::CheckAll: DrawCheckAll(a); break;
    case Glyph::Sync: DrawSync(a); break;
    case Glyph::Sliders: DrawSliders(a); break;
    case Glyph::Layers: DrawLayers(a); break;
    case Glyph::Help: DrawTextDisc(a, QStringLiteral("?"), 46); break;
    case Glyph::BarChart: DrawBarChart(a); break;
    case Glyph::CloudUp: DrawCloudUp(a); break;
    case Glyph::CloudCheck: DrawCloudCheck(a); break;
    case Glyph::NoSync: DrawNoSync(a); break;
    case Glyph::PhoneWifi: DrawPhoneWifi(a); break;
    case Glyph::TwoFactor: DrawTwoFactor(a); break;
    case Glyph::DesktopCheck: DrawDesktopCheck(a); break;
    case Glyph::Keys: DrawKeys(a); break;
    case Glyph::Logo: DrawLogo(a); break;
    case Glyph::Tooth: DrawTooth(a); break;
    case Glyph::Leaf: DrawLeaf(a); break;
    case Glyph::Paw: DrawPaw(a); break;
    case Glyph::Ship: DrawShip(a); break;
    case Glyph::Bus: DrawBus(a); break;
    case Glyph::Bike: DrawBike(a); break;
    case Glyph::Cross: DrawCross(a); break;
    case Glyph::Pin: DrawPin(a); break;
    case Glyph::Film: DrawFilm(a); break;
    case Glyph::Server: DrawServer(a); break;
    case Glyph::Code: DrawCode(a); break;
    case Glyph::Scissors: DrawScissors(a); break;
    case Glyph::Fuel: DrawFuel(a); break;
    case Glyph::Wrench: DrawWrench(a); break;
    case Glyph::Ball: DrawBall(a); break;
    case Glyph::Mountain: DrawMountain(a); break;
    }
}

QImage BlankLayer(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn on it.
    img.fill(Qt::transparent);
    return img;
}

} // namespace

// The inset is a fraction of the size and must stay below 0.5, or no room is left to draw in. Size
// 64 with inset 0.125 gives a margin of 8 and a scale of 0.48, so the unit point (50, 50) lands on
// pixel position 32.
QImage RenderGlyph(Glyph glyph, int size, const QColor& ink, double inset)
{
    QImage img = BlankLayer(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double margin = inset * size;
    // Comes before the scale so that the margin is measured in pixels and not in units.
    p.translate(margin, margin);
    p.scale((size - 2 * margin) / 100.0, (size - 2 * margin) / 100.0);
    Art art(p, ink);
    Draw(art, glyph);
    return img;
}

QImage RenderLetters(const QString& letters, int size, const QColor& ink)
{
    QImage img = BlankLayer(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 100.0, size / 100.0);
    Art art(p, ink);
    // Two or more letters get a lower height than a single one, because they need more width.
    double height = letters.size() > 1 ? 40 : 48;
    QPainterPath text = Art::Text(letters, height, QPointF(50, 50), false);
    // Wide pairs ("WM") are narrowed to keep a margin on the tile.
    QRectF b = text.boundingRect();
    if (b.width() > 76) {
        QTransform t;
        t.translate(50, 50);
        // Both axes shrink by the same factor about the tile's centre: a text 95 wide and 40 high
        // becomes 76 by 32 and stays centred.
        t.scale(76 / b.width(), 76 / b.width());
        t.translate(-50, -50);
        text = t.map(text);
    }
    art.Fill(text);
    return img;
}

} // namespace vkgen
