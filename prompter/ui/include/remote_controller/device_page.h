#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DeviceController;
class DisplayPainter;
class OverlayClass;

class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QSlider;

// The levels drawer of the panel: four vertical sliders with their labels in one size group, a
// divider and "Disconnect". It slides in from the panel's right edge; a tap beside it closes it.
class LevelsDrawer : public QWidget
{
    Q_OBJECT

public:
    explicit LevelsDrawer(QWidget *parent);
    QList<QSlider *> sliders;
    QPushButton *disconnect = nullptr;
    QWidget *sheet() const { return m_sheet; }
    int labelPixelSize() const { return m_labelPx; }
    void open();
    void close();
    bool isOpen() const { return isVisible(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSheet();
    QWidget *m_sheet;
    QList<QWidget *> m_labels;
    QPropertyAnimation *m_slide;
    int m_labelPx = 12;
};

// The remote panel: a picture of the device's face that works like the real one. The display
// shows the picture the device last sent, the button layer lights the LEDs and sends keys, the
// encoder and the levels; a veil asks for the PIN while the device has not authorized the link.
class DevicePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kFaceRatio = 0.4947368421052632; // width / height
    static constexpr int kFaceMargin = 10;

    DevicePage(std::function<void(const QString &)> send, std::function<void(const QString &)> pinAction,
               std::function<void()> quit, DeviceController &controller, std::function<bool()> authorized,
               std::function<bool()> isOrvexStage, QWidget *parent = nullptr);
    ~DevicePage() override;

    bool backgroundRendered = false;
    std::optional<QImage> picture;
    QList<double> sliderLevels{0, 0, 0, 0};

    // The face, its display area and its button area, in the panel's coordinates.
    QRectF faceRect() const;
    QRectF displayRect() const;
    QRectF buttonRect() const;

    OverlayClass *overlay() const { return m_overlay; }
    DisplayPainter *display() const { return m_display; }
    LevelsDrawer *drawer() const { return m_drawer; }
    QWidget *veil() const { return m_veil; }
    QDialog *pinDialog() const { return m_pinDialog; }
    QLineEdit *pinField() const { return m_pinField; }
    // The veil's band, in the panel's coordinates.
    QRect veilBand() const;

    // The home page drew itself again: the veil and the edition's elements follow its state.
    void refresh();

    void _refreshDisplay();
    void _refreshPots();
    void _onPotMoved(const QString &name, double level);
    void _openEndDrawer();
    void _alertPin();
    void _backgroundFrameRendered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChildren();
    void setSliderLevel(int index, double level);
    void submitPin();

    std::function<void(const QString &)> m_send;
    std::function<void(const QString &)> m_pinAction;
    std::function<void()> m_quit;
    DeviceController &m_controller;
    std::function<bool()> m_authorized;
    std::function<bool()> m_isOrvexStage;
    bool m_firstFrame = true;
    DisplayPainter *m_display;
    OverlayClass *m_overlay = nullptr;
    QWidget *m_veil = nullptr;
    LevelsDrawer *m_drawer;
    QPointer<QDialog> m_pinDialog;
    QLineEdit *m_pinField = nullptr;
};
