#pragma once

#include <QString>
#include <QtGlobal>

// What the player's click generator answers. The first field is the file's length in samples;
// the callers read only the others.
struct ClickTrackResult
{
    qint64 samples = 0;
    // The click's offset in samples at 48 kHz: how far the song is delayed behind the count-in.
    qint64 offset = 0;
    bool success = false;
    qint32 bars = 0;
    qint32 pulses = 0;
    QString sign;
    quint32 bpm = 0;
    QString message;
};
