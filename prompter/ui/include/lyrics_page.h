#pragma once

#include <QWidget>

class KaraokeChordsWidget;
class KaraokeSettings;
class KaraokeTextWidget;
class LiveSong;

// The "Lyrics" page: on the background colour, the lyrics view taking the height the chord strip
// leaves, the strip under it. Both get the page's width. A tap anywhere asks for full screen.
class LyricsPage : public QWidget
{
    Q_OBJECT

public:
    LyricsPage(LiveSong &song, KaraokeSettings &settings, QWidget *parent = nullptr);

    KaraokeTextWidget *textView() const { return m_text; }
    KaraokeChordsWidget *chordsView() const { return m_chords; }

signals:
    void fullScreenRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    KaraokeSettings &m_settings;
    KaraokeTextWidget *m_text;
    KaraokeChordsWidget *m_chords;
    bool m_pressed = false;
};
