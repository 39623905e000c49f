#pragma once

#include "ordered_map.h"
#include "remote_controller/ui_item.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <functional>

class DeviceController;
class QKeyEvent;

// The labels of one group are drawn at one size: the largest at which every label of the group
// fits its box on one line.
int groupPixelSize(const QStringList &texts, const QSizeF &box, const QFont &base, int largest = 40);

// The button layer over the lower part of the device's face: one child per element of the face
// table, laid out in face units (the layer is 1400 units wide). Buttons and LEDs, the encoder knob
// (taps and drags), the keyboard shortcuts and the level keys.
class OverlayClass : public QWidget
{
    Q_OBJECT

public:
    using Send = std::function<void(const QString &)>;
    using PotMoved = std::function<void(const QString &, double)>;

    OverlayClass(DeviceController &controller, Send send, std::function<void()> openDrawer, PotMoved potMoved,
                 std::function<bool()> authorized, std::function<bool()> isOrvexStage, QWidget *parent = nullptr);
    ~OverlayClass() override;

    static constexpr double kUnits = 1400;
    static QColor ledBlue() { return QColor::fromRgba(0xFF2196F3); }
    static QColor ledRed() { return QColor::fromRgba(0xFFF44336); }

    OrderedMap<int> leds;
    int pendingSteps = 0;
    double dragDistance = 0;
    int selectedLevel = 0;
    bool potMode = false;
    QList<UIItem> items;

    double scale() const { return width() / kUnits; }
    // The element of this id (or, for elements without one, of this image or icon name).
    QWidget *element(const QString &key) const { return m_elements.value(key); }
    QWidget *label(const QString &id) const { return m_labels.value(id); }
    int roundLabelPixelSize() const { return m_roundLabelPx; }
    // The LED colour of an element: blue (red for "rec") when its LED is 1, white otherwise.
    QColor ledColor(const QString &id) const;

    // Lays the elements out for the present size; the edition's elements follow the serial.
    void relayout();

    void _onButtonPressed(const QString &id);
    void _onEncoderChanged(const QString &direction, int steps);
    void _handleTimeout();
    void _panHandler(const QPointF &position, const QPointF &delta, double half);
    void _onKeyPress(QKeyEvent *event, bool down);
    void _onEncoderChangeKeyboard(const QString &direction);
    void _onPotMovedKeyboard(const QString &direction, const QStringList &names);
    void _refreshLeds(const OrderedMap<int> &map);
    // Stops held keys: the window lost the focus, so no key-up will come.
    void cancelKeys();
    bool repeating() const { return m_repeat.isActive(); }

    // The label a key event is compared by ("arrow up", "f5", " ", "enter", ...).
    static QString keyLabel(const QKeyEvent &event);

signals:
    void ledsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();

    DeviceController &m_controller;
    Send m_send;
    std::function<void()> m_openDrawer;
    PotMoved m_potMoved;
    std::function<bool()> m_authorized;
    std::function<bool()> m_isOrvexStage;
    bool m_builtForStage = false;
    bool m_built = false;
    QTimer m_report;
    QTimer m_repeat;
    std::function<void()> m_repeatStep;
    double m_lastValue = 0;
    int m_ledListener = 0;
    int m_roundLabelPx = 12;
    QHash<QString, QWidget *> m_elements;
    QHash<QString, QWidget *> m_labels;
};
