// Draws the prompter's pictures at build time, deterministically, from shapes; the one picture
// with words (the keyboard shortcuts) uses the font files named on the command line, so the result
// never depends on the build machine's font configuration.
// Usage: prompter-pictures [--font <file>]... <output folder> <name>...
//        (names such as "resources/orvex-photo.png")
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr QRgb kYellow = 0xFFFFE800;

void knob(QPainter &p, QPointF c, double r)
{
    // The highlight sits up and to the left of the centre. The farthest point of the rim is about
    // 1.42 r from it, so the dark end colour is reached just at the lower right edge.
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.3), r * 1.4);
    g.setColorAt(0, QColor(0x8a, 0x8a, 0x8a));
    g.setColorAt(1, QColor(0x26, 0x26, 0x26));
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 2));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(kYellow), 3, Qt::SolidLine, Qt::RoundCap));
    // Painter y grows downwards, so the negative offset makes the mark point straight up.
    p.drawLine(c, c + QPointF(0, -r * 0.8));
}

void buttonRow(QPainter &p, QRectF area, int count, QColor face, bool lit = false)
{
    // `gap` is the whole slot of a key: the key takes 76% of it, with 12% free on either side. A
    // 200 wide area with 4 keys has slots of 50 and keys of 38 with 6 on each side.
    const double gap = area.width() / count;
    for (int i = 0; i < count; ++i) {
        const QRectF b(area.left() + i * gap + gap * 0.12, area.top(), gap * 0.76, area.height());
        // Pen and brush are set again for each key because the lamp on a lit first key changes
        // both.
        p.setPen(QPen(QColor(0x0c, 0x0c, 0x0c), 1.5));
        p.setBrush(face);
        p.drawRoundedRect(b, 4, 4);
        if (lit && i == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x3d, 0x9b, 0xff));
            p.drawEllipse(b.center(), b.height() * 0.18, b.height() * 0.18);
        }
    }
}

void screen(QPainter &p, QRectF r)
{
    p.setPen(QPen(QColor(0x05, 0x05, 0x05), 3));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x1d, 0x3a, 0x52));
    g.setColorAt(1, QColor(0x0b, 0x1a, 0x26));
    p.setBrush(g);
    p.drawRoundedRect(r, 6, 6);
    // A few bars standing for the song list on the display.
    p.setPen(Qt::NoPen);
    // The second bar is the selected song: yellow and wider than the rest. The others shrink
    // downwards, to 0.55, 0.43 and 0.37 of the width, and the last one ends at 0.84 of the height.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i == 1 ? QColor(kYellow) : QColor(0x6f, 0x9c, 0xbf));
        p.drawRoundedRect(QRectF(r.left() + r.width() * 0.08, r.top() + r.height() * (0.14 + i * 0.2),
                                 r.width() * (i == 1 ? 0.7 : 0.55 - i * 0.06), r.height() * 0.1),
                          2, 2);
    }
}

QPainterPath roundedBody(QRectF r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void body(QPainter &p, QRectF r, QColor top, QColor bottom)
{
    // A soft shadow under the unit.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    // Drawn before the unit, which then covers its upper part. It reaches 14 below the unit, so a
    // unit must end at 256 or higher to keep its shadow inside a picture 270 high; the tallest one
    // here ends at 252.
    p.drawEllipse(QRectF(r.left() + r.width() * 0.05, r.bottom() - 8, r.width() * 0.9, 22));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(QColor(0x08, 0x08, 0x08), 2));
    p.setBrush(g);
    p.drawPath(roundedBody(r, 14));
}

// A device picture: 480 x 270 on a transparent ground, drawn antialiased by `draw`.
QImage devicePicture(const std::function<void(QPainter &)> &draw)
{
    QImage image(480, 270, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the ground has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

// The rack unit: display at the left, knob at the right, two rows of keys.
QImage orvex()
{
    return devicePicture([](QPainter &p) {
        body(p, QRectF(20, 50, 440, 180), QColor(0x4a, 0x4a, 0x4a), QColor(0x1c, 0x1c, 0x1c));
        screen(p, QRectF(44, 72, 200, 100));
        knob(p, QPointF(370, 120), 44);
        buttonRow(p, QRectF(44, 186, 200, 26), 4, QColor(0x2e, 0x2e, 0x2e), true);
        buttonRow(p, QRectF(270, 186, 170, 26), 3, QColor(0x2e, 0x2e, 0x2e));
    });
}

// The stage model: wider, with a strip of sixteen output lamps along its top.
QImage orvexStage()
{
    return devicePicture([](QPainter &p) {
        body(p, QRectF(10, 40, 460, 200), QColor(0x3a, 0x3f, 0x46), QColor(0x14, 0x16, 0x19));
        p.setPen(Qt::NoPen);
        // Lamps 0, 5, 10 and 15 are lit. The centres run from x 40 to 437.5, inside the body that
        // spans 10 to 470.
        for (int i = 0; i < 16; ++i) {
            p.setBrush(i % 5 == 0 ? QColor(kYellow) : QColor(0x5a, 0x60, 0x66));
            p.drawEllipse(QPointF(40 + i * 26.5, 60), 5, 5);
        }
        screen(p, QRectF(32, 78, 220, 110));
        knob(p, QPointF(372, 132), 50);
        buttonRow(p, QRectF(32, 198, 220, 26), 5, QColor(0x2a, 0x2e, 0x33), true);
        buttonRow(p, QRectF(282, 198, 170, 26), 3, QColor(0xb8, 0x22, 0x22));
    });
}

// The compact model: a small square unit.
QImage orvexMini()
{
    return devicePicture([](QPainter &p) {
        body(p, QRectF(120, 40, 240, 200), QColor(0x55, 0x55, 0x55), QColor(0x22, 0x22, 0x22));
        screen(p, QRectF(140, 60, 200, 80));
        // With radius 34 the knob covers 266 to 334 across and starts at y 148, so it clears both
        // the keys, which end at 256, and the display, which ends at 140.
        knob(p, QPointF(300, 182), 34);
        buttonRow(p, QRectF(136, 166, 120, 30), 3, QColor(0x30, 0x30, 0x30), true);
    });
}

// A tall desktop box with a round speaker grille.
QImage quarlo()
{
    return devicePicture([](QPainter &p) {
        body(p, QRectF(150, 16, 180, 236), QColor(0xe4, 0xe4, 0xe0), QColor(0xa8, 0xa8, 0xa2));
        screen(p, QRectF(168, 34, 144, 70));
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
        p.setBrush(QColor(0x2b, 0x2b, 0x2b));
        p.drawEllipse(QPointF(240, 188), 50, 50);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x55, 0x55, 0x55));
        // Ring n has 8n holes at radius 11n, so neighbouring holes are about 8.6 apart on every
        // ring. The outermost holes reach 46.5 from the centre, inside the speaker's radius of 50.
        for (int ring = 1; ring <= 4; ++ring)
            for (int k = 0; k < ring * 8; ++k) {
                const double a = 6.283185307179586 * k / (ring * 8);
                p.drawEllipse(QPointF(240 + ring * 11 * std::cos(a), 188 + ring * 11 * std::sin(a)), 2.5, 2.5);
            }
        // The keys fill the gap between the display, which ends at y 104, and the speaker, which
        // starts at 138.
        buttonRow(p, QRectF(168, 112, 144, 18), 4, QColor(0x70, 0x70, 0x6c));
    });
}

// A floor unit: a slanted pedal board with three footswitches.
QImage tinsk()
{
    return devicePicture([](QPainter &p) {
        // The slanted outline cannot come from body(), which draws a rounded rectangle, so the
        // shadow and the gradient are repeated here for this shape.
        QPainterPath shell;
        shell.moveTo(40, 230);
        shell.lineTo(70, 70);
        shell.lineTo(410, 70);
        shell.lineTo(440, 230);
        shell.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawEllipse(QRectF(50, 222, 380, 22));
        // Gradient points are picture coordinates, so they must follow the shell's top and bottom
        // edges if those move.
        QLinearGradient g(0, 70, 0, 230);
        g.setColorAt(0, QColor(0x6b, 0x1f, 0x24));
        g.setColorAt(1, QColor(0x2e, 0x0b, 0x0e));
        p.setPen(QPen(QColor(0x12, 0x04, 0x05), 2));
        p.setBrush(g);
        p.drawPath(shell);
        screen(p, QRectF(150, 86, 180, 60));
        for (int i = 0; i < 3; ++i) {
            // The switches stand at x 140, 240 and 340, symmetric about the middle of the 480 wide
            // picture.
            const QPointF c(140 + i * 100, 190);
            p.setPen(QPen(QColor(0x0a, 0x0a, 0x0a), 2));
            p.setBrush(QColor(0xc8, 0xc8, 0xc8));
            p.drawEllipse(c, 22, 22);
            p.setBrush(QColor(0x8c, 0x8c, 0x8c));
            p.drawEllipse(c, 12, 12);
        }
        knob(p, QPointF(100, 115), 20);
        knob(p, QPointF(380, 115), 20);
    });
}

// 17 white keys from C to E with the black keys between them, 408 x 162 (width to height about
// 48 to 19): one white key is 24 pixels wide, the width of a chord dot.
QImage chordPianoFrame()
{
    const int w = 408, h = 162, keys = 17;
    const double u = double(w) / keys;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x20, 0x20, 0x20));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < keys; ++i) {
        // One pixel is left free on each side, so a key is 22 wide and the dark ground shows
        // through as a 2 pixel line between neighbours.
        const QRectF key(i * u + 1, 1, u - 2, h - 2);
        QLinearGradient g(key.topLeft(), key.bottomLeft());
        g.setColorAt(0, QColor(0xf4, 0xf4, 0xf0));
        g.setColorAt(1, QColor(0xff, 0xff, 0xff));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(key, 3, 3);
    }
    // A black key follows the white keys C, D, F, G and A of each octave.
    for (int i = 0; i < keys - 1; ++i) {
        // Counting from C as 0, E is 2 and B is 6: neither has a black key on its right. The loop
        // stops before the last white key, which has no right neighbour, and 12 black keys come
        // out.
        const int inOctave = i % 7;
        if (inOctave == 2 || inOctave == 6)
            continue;
        const double bw = u * 0.62;
        // Centred on the border between white keys i and i + 1. For i = 0 the border is at x 24
        // and the key, 14.88 wide, runs from 16.56 to 31.44. Black keys are painted after all the
        // white ones so that they lie on top.
        const QRectF key((i + 1) * u - bw / 2, 0, bw, h * 0.62);
        QLinearGradient g(key.topLeft(), key.bottomLeft());
        g.setColorAt(0, QColor(0x0a, 0x0a, 0x0a));
        g.setColorAt(1, QColor(0x30, 0x30, 0x30));
        p.setPen(QPen(QColor(0, 0, 0), 1));
        p.setBrush(g);
        p.drawRoundedRect(key, 2, 2);
    }
    return img;
}

// ---- The remote panel: surfaces, printed decorations and one-colour icons ----

// A small deterministic noise source, so the textures are the same on every build.
struct Noise
{
    // The whole state of the generator: the same seed and the same number of calls give the same
    // values, so an added or removed call changes everything drawn after it.
    quint32 seed;
    double next()
    {
        // Unsigned 32 bit arithmetic wraps around by definition, and the generator relies on it.
        seed = seed * 1664525u + 1013904223u;
        // The low 8 bits, the least random ones of such a generator, are dropped. The remaining 24
        // bits divided by 2^24 give a value from 0 up to but not including 1.
        return double(seed >> 8) / double(1u << 24);
    }
};

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Brushed metal: grey with fine horizontal streaks that continue across the tile's edges.
QImage metalTile()
{
    const int w = 128, h = 128;
    QImage image(w, h, QImage::Format_RGB32);
    Noise n{11};
    // One shade per row, between -11 and +11, drawn before any pixel noise. Being constant along
    // the row, it is what makes the streaks horizontal.
    QList<double> rowShade(h);
    for (int y = 0; y < h; ++y)
        rowShade[y] = (n.next() - 0.5) * 22;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The sine adds up to 3 either way and the noise up to 4. With the row shade the grey
            // stays between 120 and 156, so the clamp only matters if these amounts are raised.
            const double streak = std::sin((x + y * 7.3) * 0.05) * 3 + (n.next() - 0.5) * 8;
            const int v = std::clamp(int(138 + rowShade[y] + streak), 0, 255);
            image.setPixel(x, y, qRgb(v, v, std::min(255, v + 4)));
        }
    }
    return image;
}

// Matte dark plastic: charcoal with a fine speckle.
QImage plasticTile()
{
    const int w = 96, h = 96;
    QImage image(w, h, QImage::Format_RGB32);
    Noise n{23};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The base varies between 35 and 44, and about 1.5% of the pixels get 14 more as a
            // speckle. The result stays far below 255, so adding 2 to the blue below needs no
            // limit.
            const int v = std::clamp(int(40 + (n.next() - 0.5) * 10 + (n.next() > 0.985 ? 14 : 0)), 0, 255);
            image.setPixel(x, y, qRgb(v, v, v + 2));
        }
    }
    return image;
}

QPen printPen(double width)
{
    // The same grey as the filled dot in decorationLive(), so strokes and fills look like one
    // print.
    return QPen(QColor(205, 205, 205), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The printed frame around the options and escape keys, opening towards the knob on its right.
QImage decorationOptions()
{
    // The knob's circle has its centre at (676, 354) and radius 346, so most of it lies right of
    // this 474 wide picture. The arc drawn at the end covers 100 to 260 degrees, the circle's left
    // side, and is cut off at the picture's edge.
    QImage image = canvas(474, 708);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(printPen(6));
    // The path is left open: it starts and ends at x 330, and closing it would draw a line down
    // the side that faces the knob.
    QPainterPath frame;
    frame.moveTo(330, 8);
    frame.lineTo(40, 8);
    frame.quadTo(8, 8, 8, 40);
    frame.lineTo(8, 668);
    frame.quadTo(8, 700, 40, 700);
    frame.lineTo(330, 700);
    p.drawPath(frame);
    // The arc that hugs the knob.
    p.drawArc(QRectF(330, 8, 692, 692), 100 * 16, 160 * 16);
    return image;
}

// Between the up and down keys: a thin line with a chevron up and a chevron down.
QImage decorationUpDown()
{
    QImage image = canvas(247, 120);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(printPen(5));
    p.drawLine(QPointF(20, 60), QPointF(90, 60));
    p.drawLine(QPointF(157, 60), QPointF(227, 60));
    // Both chevrons are centred on x 123.5, half the width, and mirror each other about the line
    // at y 60. The line is broken between 90 and 157 to leave them room.
    p.drawPolyline(QList<QPointF>{{106, 48}, {123.5, 30}, {141, 48}});
    p.drawPolyline(QList<QPointF>{{106, 72}, {123.5, 90}, {141, 72}});
    return image;
}

// Where the stage model has its record key: a printed "on air" sign, a dot with waves.
QImage decorationLive()
{
    QImage image = canvas(247, 205);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(123.5, 102.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(205, 205, 205));
    p.drawEllipse(c, 18, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(printPen(8));
    for (int ring = 1; ring <= 2; ++ring) {
        // The radii are 48 and 78. With the 8 wide pen the outer wave reaches 82 from the centre,
        // inside the 102.5 available above and below.
        const double r = 18 + ring * 30;
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // Arc angles are sixteenths of a degree, counted anticlockwise from three o'clock: this
        // one spans -40 to 40 degrees on the right, the next 140 to 220 on the left.
        p.drawArc(box, -40 * 16, 80 * 16);
        p.drawArc(box, 140 * 16, 80 * 16);
    }
    return image;
}

// One-colour icons: white shapes on transparency, tinted by the panel.
QImage icon(const std::function<void(QPainter &)> &draw)
{
    QImage image = canvas(96, 96);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Every icon starts with no outline and a white fill. A drawing function that changes either
    // must set it back before its next filled shape.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    draw(p);
    return image;
}

QImage settingsIcon()
{
    return icon([](QPainter &p) {
        QPainterPath gear;
        const QPointF c(48, 48);
        for (int i = 0; i < 8; ++i) {
            // Without save and restore the translations and rotations would add up from tooth to
            // tooth.
            p.save();
            p.translate(c);
            p.rotate(i * 45);
            // A tooth reaches from 42 to 22 from the centre, so its foot lies under the ring of
            // radius 30 and no gap shows between them.
            p.drawRoundedRect(QRectF(-8, -42, 16, 20), 3, 3);
            p.restore();
        }
        gear.addEllipse(c, 30, 30);
        QPainterPath hole;
        hole.addEllipse(c, 12, 12);
        // The hole is taken out of the path, not painted over, so it stays transparent when the
        // icon is tinted. The teeth end at 22 and do not reach into its radius of 12.
        p.drawPath(gear.subtracted(hole));
    });
}

QImage escIcon()
{
    return icon([](QPainter &p) {
        // A hooked arrow pointing back.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath hook;
        hook.moveTo(30, 36);
        hook.lineTo(60, 36);
        // Turns the line back on itself: it leaves to the right at y 36 and comes back to the same
        // x at y 76.
        hook.cubicTo(84, 36, 84, 76, 60, 76);
        hook.lineTo(26, 76);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The arrow head spans x 10 to 34 and so covers the round end of the hook, which starts at
        // x 30.
        p.drawPolygon(QPolygonF({{10, 36}, {34, 16}, {34, 56}}));
    });
}

QImage lockIcon()
{
    return icon([](QPainter &p) {
        p.drawRoundedRect(QRectF(18, 42, 60, 46), 6, 6);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 9));
        // The upper half of an ellipse: it ends at y 37 at x 29 and 67, where the two short legs
        // take over. They run to y 44, into the body that starts at 42, so the shackle joins it
        // without a gap.
        p.drawArc(QRectF(29, 12, 38, 50), 0, 180 * 16);
        p.drawLine(QPointF(29, 37), QPointF(29, 44));
        p.drawLine(QPointF(67, 37), QPointF(67, 44));
        // The keyhole, cut out.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        // In Clear mode the colour has no effect: the covered pixels become transparent. The mode
        // stays on for this painter, so a shape added after this point would be cut out too.
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(48, 60), 6, 6);
        p.drawRect(QRectF(45, 60, 6, 14));
    });
}

QImage libraryIcon()
{
    return icon([](QPainter &p) {
        // Three books on a shelf, the last one leaning.
        p.drawRoundedRect(QRectF(14, 20, 16, 62), 2, 2);
        p.drawRoundedRect(QRectF(34, 28, 16, 54), 2, 2);
        p.save();
        // The origin is moved to the book's foot first, so that it tilts about its lower left
        // corner. A negative angle turns anticlockwise, and the upper left corner comes to about
        // (47, 28), at the top of the second book.
        p.translate(62, 82);
        p.rotate(-16);
        p.drawRoundedRect(QRectF(0, -56, 16, 56), 2, 2);
        p.restore();
        p.drawRect(QRectF(8, 84, 80, 6));
    });
}

QImage playlistIcon()
{
    return icon([](QPainter &p) {
        // The third line is 32 long instead of 46 and ends at x 42, which leaves room for the head
        // of the note, starting at x 52.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(10, 18 + i * 18, 46 - (i == 2 ? 14 : 0), 8), 3, 3);
        // A note beside the list.
        p.drawEllipse(QPointF(64, 74), 12, 10);
        p.drawRect(QRectF(72, 24, 6, 50));
        p.drawPolygon(QPolygonF({{72, 24}, {90, 32}, {90, 42}, {78, 36}}));
    });
}

QImage showIcon()
{
    return icon([](QPainter &p) {
        // A spotlight on its stand throwing a beam.
        p.save();
        p.translate(30, 34);
        p.rotate(30);
        p.drawRoundedRect(QRectF(-14, -10, 30, 20), 4, 4);
        p.restore();
        // The beam is partly transparent, so it stays fainter than the lamp and the stand after
        // tinting.
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawPolygon(QPolygonF({{40, 44}, {48, 30}, {90, 76}, {70, 88}}));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(22, 44, 6, 40));
        p.drawRect(QRectF(10, 84, 30, 6));
    });
}

QImage metronomeIcon()
{
    return icon([](QPainter &p) {
        QPainterPath body;
        body.addPolygon(QPolygonF({{34, 10}, {62, 10}, {82, 88}, {14, 88}}));
        body.closeSubpath();
        QPainterPath window;
        window.addPolygon(QPolygonF({{40, 20}, {56, 20}, {66, 66}, {30, 66}}));
        window.closeSubpath();
        // Subtracting the window leaves it transparent, so that the pendulum drawn afterwards
        // stands out in it.
        p.drawPath(body.subtracted(window));
        // The pendulum, swung to one side, with its weight.
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        // The lower end at y 70 lies in the solid part, just below the window's edge at 66, so the
        // rod seems to rise from the case. Its tip passes the sloping right side.
        p.drawLine(QPointF(48, 70), QPointF(70, 26));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(56, 44, 12, 9));
    });
}

// ---- The keyboard shortcuts ----

QString &fontFamily()
{
    // main() sets this from the first font before it draws a picture. Empty means that no font was
    // given.
    static QString family;
    return family;
}

// Keys and what they do: a key cap (or two) per row, then the action.
QImage keyboardShortcuts()
{
    struct Row
    {
        QStringList keys;
        const char *action;
    };
    const QList<Row> rows = {
        {{QStringLiteral("Space")}, "Play"},
        {{QStringLiteral("0")}, "Stop"},
        {{QStringLiteral("Enter")}, "Enter (press the knob)"},
        {{QStringLiteral("Backspace")}, "Esc (and leave level mode)"},
        {{QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3")}, "F1, F2, F3"},
        {{QStringLiteral("F5")}, "Library"},
        {{QStringLiteral("F6")}, "Playlists"},
        {{QStringLiteral("F7")}, "Shows"},
        {{QStringLiteral("F8")}, "Metronome"},
        {{QStringLiteral("L")}, "Lock"},
        {{QStringLiteral("S")}, "Options"},
        {{QString::fromUtf8("\u2191"), QString::fromUtf8("\u2193")}, "Up / Down; in level mode: raise / lower the level"},
        {{QString::fromUtf8("\u2190"), QString::fromUtf8("\u2192")}, "Turn the knob left / right (hold to keep turning)"},
        {{QStringLiteral("P")}, "Level mode: open the levels"},
        {{QStringLiteral("Tab")}, "Next level (in level mode)"},
    };
    const int w = 1600, rowH = 64, top = 40;
    // The height follows the number of rows: 15 rows of 64 with 40 above and below make 1040.
    QImage image(w, top * 2 + rows.size() * rowH, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x2b, 0x2b, 0x2b));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont capFont(fontFamily());
    capFont.setPixelSize(24);
    capFont.setBold(true);
    QFont actionFont(fontFamily());
    actionFont.setPixelSize(28);
    for (int i = 0; i < rows.size(); ++i) {
        const double y = top + i * rowH;
        if (i % 2 == 1)
            p.fillRect(QRectF(20, y, w - 40, rowH), QColor(0x33, 0x33, 0x33));
        double x = 60;
        p.setFont(capFont);
        for (const QString &key : rows.at(i).keys) {
            // Single letters get the minimum of 56, so short caps are equally wide; longer names
            // get their text width plus 16 on each side. The caps of a row must end before x 520,
            // where the action text starts.
            const double capW = std::max(56.0, QFontMetricsF(capFont).horizontalAdvance(key) + 32);
            const QRectF cap(x, y + 9, capW, rowH - 18);
            p.setPen(QPen(QColor(0x11, 0x11, 0x11), 2));
            p.setBrush(QColor(0xee, 0xee, 0xe8));
            // A darker copy 3 pixels lower is drawn first and shows below the cap as its front
            // edge.
            p.drawRoundedRect(cap.translated(0, 3), 8, 8);
            p.setBrush(QColor(0xfa, 0xfa, 0xf6));
            p.drawRoundedRect(cap, 8, 8);
            p.setPen(QColor(0x2b, 0x2b, 0x2b));
            p.drawText(cap, Qt::AlignCenter, key);
            x += capW + 12;
        }
        p.setFont(actionFont);
        p.setPen(QColor(kYellow));
        // The fixed left edge lines up the actions whatever the number of caps, and the width
        // leaves 40 free at the right.
        p.drawText(QRectF(520, y, w - 560, rowH), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(rows.at(i).action));
    }
    return image;
}

const std::map<std::string, std::function<QImage()>> &pictures()
{
    // Built once, on first use. A key is both the name accepted on the command line and the path
    // below the output folder, so a new picture needs its entry here to be drawn.
    static const std::map<std::string, std::function<QImage()>> table = {
        {"resources/orvex-photo.png", orvex},
        {"resources/orvexstage-photo.png", orvexStage},
        {"resources/orvexmini-photo.png", orvexMini},
        {"resources/quarlo5-photo.png", quarlo},
        {"resources/tinsk-photo.png", tinsk},
        {"resources/chord_piano_frame.png", chordPianoFrame},
        {"resources/metal-tile.png", metalTile},
        {"resources/plastic-tile.png", plasticTile},
        {"resources/decoration-options.png", decorationOptions},
        {"resources/decoration-up-down.png", decorationUpDown},
        {"resources/decoration-live.png", decorationLive},
        {"resources/settings-icon.png", settingsIcon},
        {"resources/esc-icon.png", escIcon},
        {"resources/lock-icon.png", lockIcon},
        {"resources/library-icon.png", libraryIcon},
        {"resources/playlist-icon.png", playlistIcon},
        {"resources/show-icon.png", showIcon},
        {"resources/metronome-icon.png", metronomeIcon},
        {"resources/keyboard.png", keyboardShortcuts},
    };
    return table;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Font options must come before the output folder. A "--font" with nothing after it ends the
    // loop and falls through to the usage message.
    while (args.size() >= 2 && args.first() == QLatin1String("--font")) {
        const int id = QFontDatabase::addApplicationFont(args.at(1));
        if (id < 0) {
            std::fprintf(stderr, "cannot load the font %s\n", qPrintable(args.at(1)));
            return 1;
        }
        // Only the first font names the family used for drawing; later ones are just registered
        // with Qt.
        if (fontFamily().isEmpty())
            fontFamily() = QFontDatabase::applicationFontFamilies(id).value(0);
        args = args.mid(2);
    }
    // A wrong call returns 2, while a font, name or file that fails returns 1.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s [--font <file>]... <output folder> <name>...\n", argv[0]);
        return 2;
    }
    const QString out = args.first();
    // Pictures are drawn in the order given and the first failure stops the run, leaving the files
    // already written in place.
    for (int i = 1; i < args.size(); ++i) {
        const auto it = pictures().find(args.at(i).toStdString());
        if (it == pictures().end()) {
            std::fprintf(stderr, "unknown picture %s\n", qPrintable(args.at(i)));
            return 1;
        }
        // Without this check Qt would fall back to a font of the build machine and the picture
        // would differ from one machine to the next.
        if (it->first == "resources/keyboard.png" && fontFamily().isEmpty()) {
            std::fprintf(stderr, "%s needs --font\n", qPrintable(args.at(i)));
            return 1;
        }
        const QString path = out + QLatin1Char('/') + args.at(i);
        // The name has a folder of its own: with the output folder "out",
        // "resources/metal-tile.png" needs "out/resources" to exist before saving.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!it->second().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
