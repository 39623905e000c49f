#pragma once

#include "OPlayerElement.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The player as the rest of the system sees it: its internal states and its state record.
// The abstract player (a QObject with its signals and operations) is declared in this class
// too, so that the record keeps its name OPlayerInterface::OPlayerData wherever it travels.
class OPlayerInterface
{
public:
    enum class Status : qint32 {
        STOP = 0,
        LOADED = 1,
        PRE_PLAY = 2,
        PLAYING = 3,
        PAUSE = 4,
        EOS = 5,
        TRANSITION_WAIT = 6,
        TRANSITION_DO = 7,
        TRANSITION_STOP = 8,
        METRONOME_PRELOAD = 9,
        METRONOME = 10,
        RECORDING = 11,
    };

    // The player's state. A plain value: texts and lists are implicitly shared, so a copy is
    // cheap to take while the player holds its lock, and never changes when the player does.
    struct OPlayerData
    {
        // Level lists sized by the device model's output and input counts at this moment.
        OPlayerData();
        OPlayerData(const OPlayerData &) = default;
        OPlayerData &operator=(const OPlayerData &) = default;

        Status status = Status::STOP;
        OPlayerElement current;
        OPlayerElement next;
        // Length of what is being played and the position in it, in ms.
        qint32 duration = 0;
        qint32 progress = 0;
        qint32 spare_number = 0;
        bool spare_flag = false;
        QString spare_text;
        qint64 spare_value = 0;
        QList<qint32> output_levels;
        QList<qint32> input_levels;
        bool spare_flag2 = false;
        qint32 spare_number2 = -1;
    };
};

Q_DECLARE_METATYPE(OPlayerInterface::OPlayerData)
