// Draws the prompter's pictures at build time, deterministically, from shapes only (no fonts,
// so the result never depends on the build machine).
// Usage: prompter-pictures <output folder> <name>...  (names such as "resources/orvex-photo.png")
#include <QDir>
#include <QFileInfo>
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
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.3), r * 1.4);
    g.setColorAt(0, QColor(0x8a, 0x8a, 0x8a));
    g.setColorAt(1, QColor(0x26, 0x26, 0x26));
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 2));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(kYellow), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(0, -r * 0.8));
}

void buttonRow(QPainter &p, QRectF area, int count, QColor face, bool lit = false)
{
    const double gap = area.width() / count;
    for (int i = 0; i < count; ++i) {
        const QRectF b(area.left() + i * gap + gap * 0.12, area.top(), gap * 0.76, area.height());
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
        for (int ring = 1; ring <= 4; ++ring)
            for (int k = 0; k < ring * 8; ++k) {
                const double a = 6.283185307179586 * k / (ring * 8);
                p.drawEllipse(QPointF(240 + ring * 11 * std::cos(a), 188 + ring * 11 * std::sin(a)), 2.5, 2.5);
            }
        buttonRow(p, QRectF(168, 112, 144, 18), 4, QColor(0x70, 0x70, 0x6c));
    });
}

// A floor unit: a slanted pedal board with three footswitches.
QImage tinsk()
{
    return devicePicture([](QPainter &p) {
        QPainterPath shell;
        shell.moveTo(40, 230);
        shell.lineTo(70, 70);
        shell.lineTo(410, 70);
        shell.lineTo(440, 230);
        shell.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawEllipse(QRectF(50, 222, 380, 22));
        QLinearGradient g(0, 70, 0, 230);
        g.setColorAt(0, QColor(0x6b, 0x1f, 0x24));
        g.setColorAt(1, QColor(0x2e, 0x0b, 0x0e));
        p.setPen(QPen(QColor(0x12, 0x04, 0x05), 2));
        p.setBrush(g);
        p.drawPath(shell);
        screen(p, QRectF(150, 86, 180, 60));
        for (int i = 0; i < 3; ++i) {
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
        const int inOctave = i % 7;
        if (inOctave == 2 || inOctave == 6)
            continue;
        const double bw = u * 0.62;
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

const std::map<std::string, std::function<QImage()>> &pictures()
{
    static const std::map<std::string, std::function<QImage()>> table = {
        {"resources/orvex-photo.png", orvex},
        {"resources/orvexstage-photo.png", orvexStage},
        {"resources/orvexmini-photo.png", orvexMini},
        {"resources/quarlo5-photo.png", quarlo},
        {"resources/tinsk-photo.png", tinsk},
        {"resources/chord_piano_frame.png", chordPianoFrame},
    };
    return table;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <name>...\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const auto it = pictures().find(argv[i]);
        if (it == pictures().end()) {
            std::fprintf(stderr, "unknown picture %s\n", argv[i]);
            return 1;
        }
        const QString path = out + QLatin1Char('/') + QString::fromLatin1(argv[i]);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!it->second().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
