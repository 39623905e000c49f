#pragma once

#include "OMetronome.h"

#include <QString>

// One playback element of the player's state: what is being played, or what is to follow.
// The spare fields keep their places and defaults; nothing in the system gives them a meaning.
struct OPlayerElement
{
    QString spare_text1;
    QString spare_text2;
    // Transition after this slot of a scene, in ms; -1 outside scenes or without one.
    qint32 transition = -1;
    qint32 spare_number = -1;
    quint32 project_id = 0;
    OMetronome metronome;
    qint32 spare_pair1_first = 0;
    qint32 spare_pair1_second = -1;
    qint32 spare_pair2_first = 0;
    qint32 spare_pair2_second = -1;
    quint32 id_scena = 0;
    // Place of the slot being played in its scene, from 0; -1 when none.
    qint32 index_slot = -1;
    bool spare_flag = false;
};
