#pragma once

#include <QByteArray>

// A generated five-minute karaoke song: standard MIDI file of format 1, division 480,
// 120 beats per minute in 4/4 (150 bars), a conductor track with XF chords, melody,
// bass and drum tracks, and a karaoke text track with one syllable per beat.
QByteArray makeKaraokeSong();
