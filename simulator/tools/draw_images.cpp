// Draws the simulator's pictures from simple shapes: the logo, the tray and window icon,
// the three device models, the drive, info and light icons, and the frames of the splash
// animation (turned into splash.gif by the build).
//
// Usage: orvex_simulator_images <output folder>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {
const QColor kBlue(0x00, 0xa8, 0xf1);
const QColor kYellow(0xff, 0xe6, 0x5b);
const QColor kDark(0x28, 0x28, 0x28);
const QColor kGrey(0x77, 0x77, 0x77);

// A new QImage holds undefined pixels, so the fill is needed even for a transparent picture.
QImage canvas(int w, int h, const QColor &fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

bool save(const QImage &image, const QDir &dir, const QString &name)
{
    if (image.save(dir.filePath(name)))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(dir.filePath(name)));
    return false;
}

// Five bars of a level meter, heights given as shares of h.
void drawMeter(QPainter &p, const QRectF &box, const double (&levels)[5], const QColor &color)
{
    // Each bar takes 70 % of a fifth of the box: a box 70 wide gives slots of 14 and bars of 9.8,
    // with 2.1 free on either side.
    const double gap = box.width() / 5.0;
    for (int i = 0; i < 5; ++i) {
        // A level of 0.45 in a box 70 high gives a bar of 31.5, measured up from the bottom edge
        // since y grows downwards.
        const double h = box.height() * levels[i];
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(box.left() + i * gap + gap * 0.15, box.bottom() - h, gap * 0.7, h), 3, 3);
    }
}

QImage drawIcon()
{
    QImage image = canvas(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
    // A pen of 8 on a radius of 40 covers 36 to 44 from the centre, which leaves room for the
    // triangle, whose corners lie at most 24 away.
    p.setPen(QPen(kBlue, 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(64, 64), 40, 40);
    // The corners average to (64, 64), so the triangle balances on the ring's centre although it
    // reaches from 52 to 88.
    QPainterPath play;
    play.moveTo(52, 44);
    play.lineTo(88, 64);
    play.lineTo(52, 84);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kYellow);
    p.drawPath(play);
    return image;
}

QImage drawLogo()
{
    QImage image = canvas(360, 110);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double levels[5] = {0.45, 0.8, 1.0, 0.65, 0.35};
    drawMeter(p, QRectF(20, 20, 70, 70), levels, kBlue);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text matched to the fixed canvas whatever the screen's
    // resolution.
    font.setPixelSize(58);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(105, 0, 240, 110), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Talvo"));
    p.setBrush(kYellow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(292, 80), 7, 7);
    return image;
}

// A device front: body of the given width, a display, knobs and a row of output jacks.
QImage drawDevice(double bodyWidth, int jacks, int knobs)
{
    QImage image = canvas(200, 120);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred on a canvas 200 wide: a width of 150 runs from 25 to 175, and one above 200 would be
    // cut off.
    const QRectF body((200 - bodyWidth) / 2, 24, bodyWidth, 72);
    QLinearGradient shade(body.topLeft(), body.bottomLeft());
    shade.setColorAt(0, QColor(0x4a, 0x4a, 0x4a));
    shade.setColorAt(1, QColor(0x1c, 0x1c, 0x1c));
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1.5));
    p.setBrush(shade);
    p.drawRoundedRect(body, 8, 8);
    // Display.
    const QRectF display(body.left() + 10, body.top() + 10, body.width() * 0.42, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(display, 3, 3);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRect(QRectF(display.left() + 5, display.top() + 6, display.width() * 0.6, 3));
    p.drawRect(QRectF(display.left() + 5, display.top() + 14, display.width() * 0.35, 3));
    // Knobs right of the display.
    const double knobArea = body.right() - 10 - (display.right() + 8);
    // For a width of 150 the display ends at 98, so knobArea is 59 wide and starts at 106; two
    // knobs, each in the middle of its share, fall at 120.75 and 150.25.
    for (int i = 0; i < knobs; ++i) {
        const QPointF c(display.right() + 8 + knobArea * (i + 0.5) / knobs, display.center().y());
        p.setBrush(QColor(0xd0, 0xd0, 0xd0));
        p.drawEllipse(c, 7, 7);
        p.setPen(QPen(kDark, 2));
        p.drawLine(c, c + QPointF(0, -6));
        // The pointer's pen is taken off again, or the next knob and the jacks would get an
        // outline.
        p.setPen(Qt::NoPen);
    }
    // Output jacks along the bottom edge.
    const double span = body.width() - 20;
    // Spaced like the knobs. Sixteen jacks on a body 196 wide share a span of 176, 11 apiece,
    // which clears their diameter of 6.4.
    for (int i = 0; i < jacks; ++i) {
        const QPointF c(body.left() + 10 + span * (i + 0.5) / jacks, body.bottom() - 14);
        p.setBrush(kYellow);
        p.drawEllipse(c, 3.2, 3.2);
    }
    return image;
}

// A USB stick in one opaque colour (the drive row colours it), the connector's holes cut out.
QImage drawUsbDrive()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(16, 22, 40, 24), 5, 5);
    p.drawRect(QRectF(4, 26, 14, 16));
    // Clear mode erases to transparent whatever the brush, so it must come after the black shapes.
    // Two slots go in the connector and a round hole in the body.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(7, 29, 4, 3));
    p.drawRect(QRectF(7, 36, 4, 3));
    p.drawEllipse(QPointF(46, 34), 3, 3);
    return image;
}

QImage drawInfo()
{
    QImage image = canvas(68, 68);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(34, 34), 32, 32);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(34, 19), 5, 5);
    p.drawRoundedRect(QRectF(29.5, 28, 9, 26), 3, 3);
    return image;
}

// A glassy highlight laid over the status light's coloured circle.
QImage drawLight()
{
    QImage image = canvas(68, 68);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shine sits up and left of the circle's centre and fades from alpha 190 to 50 at 15
    // pixels and to nothing at 30, so the colour underneath shows through.
    QRadialGradient shine(QPointF(26, 22), 30);
    shine.setColorAt(0, QColor(255, 255, 255, 190));
    shine.setColorAt(0.5, QColor(255, 255, 255, 50));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QPointF(34, 34), 31, 31);
    p.setPen(QPen(QColor(0, 0, 0, 90), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(34, 34), 32, 32);
    return image;
}

// One frame of the splash: the name and a level meter whose bars move with the frame.
QImage drawSplashFrame(int frame, int frames)
{
    QImage image = canvas(550, 367, QColor(0x1e, 0x1e, 0x1e));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // One full turn is spread over the frames, so the frame after the last would equal the first
    // and the bars loop without a jump.
    const double phase = 2 * M_PI * frame / frames;
    double levels[5];
    // The sine is squeezed into 0.35 to 0.95, so no bar vanishes or fills the box. At frame 0 the
    // first bar is at 0.65, or 84.5 of 130 pixels; the step of 1.1 radians between bars makes a
    // wave.
    for (int i = 0; i < 5; ++i)
        levels[i] = 0.35 + 0.6 * (0.5 + 0.5 * std::sin(phase + i * 1.1));
    drawMeter(p, QRectF(195, 70, 160, 130), levels, kBlue);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(54);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 210, 550, 70), Qt::AlignCenter, QStringLiteral("Talvo"));
    // A yellow dot running along a line under the name.
    p.setPen(QPen(kGrey, 2));
    p.drawLine(QPointF(175, 300), QPointF(375, 300));
    p.setPen(Qt::NoPen);
    p.setBrush(kYellow);
    // Dividing by frames - 1 puts the dot at 175 in the first frame and at 375 in the last, so
    // frames must be at least 2.
    p.drawEllipse(QPointF(175 + 200.0 * frame / (frames - 1), 300), 6, 6);
    return image;
}
} // namespace

int main(int argc, char **argv)
{
    // Drawing text needs the application object. Qt also takes its own options out of argc and
    // argv here, so the count below sees what remains.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Makes the output folder too, with any missing parents.
    if (!out.mkpath(QStringLiteral("frames")))
        return 1;
    bool ok = save(drawIcon(), out, QStringLiteral("icon.png"))
              && save(drawLogo(), out, QStringLiteral("virtual_logo.png"))
              && save(drawDevice(150, 6, 2), out, QStringLiteral("orvex.png"))
              && save(drawDevice(196, 16, 4), out, QStringLiteral("orvex_stage.png"))
              && save(drawDevice(110, 8, 1), out, QStringLiteral("orvex_mini.png"))
              && save(drawUsbDrive(), out, QStringLiteral("usbdrive_icon.png"))
              && save(drawInfo(), out, QStringLiteral("info_icon.png"))
              && save(drawLight(), out, QStringLiteral("light_icon.png"));
    const int frames = 12;
    // Two digits with a leading zero, splash_00 to splash_11, keep the frames in order when the
    // names are sorted.
    for (int i = 0; ok && i < frames; ++i)
        ok = save(drawSplashFrame(i, frames), out, QStringLiteral("frames/splash_%1.png").arg(i, 2, 10, QLatin1Char('0')));
    return ok ? 0 : 1;
}
