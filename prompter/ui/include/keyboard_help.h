#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class QAbstractButton;

// The keyboard shortcuts page: a title bar with "Keyboard Shortcuts" and a close icon, and the
// picture of the shortcuts fitted inside the page with a margin of 2 % of its width.
class KeyboardHelp : public QWidget
{
    Q_OBJECT

public:
    explicit KeyboardHelp(std::function<void()> close, QWidget *parent = nullptr);
    QAbstractButton *closeButton() const { return m_close; }
    // Where the picture goes in the page.
    QRect pictureRect() const;
    static constexpr int kTitleHeight = 56;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_picture;
    QAbstractButton *m_close;
};
