// The player interface's own members; its header is with the storage records (see
// LibraryTypes.h for why they are compiled here).

#include "LibraryTypes.h"

#include <QMutexLocker>

OPlayerInterface::OPlayerInterface() = default;

OPlayerInterface::~OPlayerInterface() = default;

// The return value is copied before the lock's destructor releases the mutex, so the caller gets
// its own snapshot and can use it without locking.
OPlayerInterface::OPlayerData OPlayerInterface::getPlayerData() const
{
    QMutexLocker lock(&playerDataMutex);
    return playerData;
}

// Qt needs these registrations to copy such values into queued signal calls between threads. They
// have to be made before the first such call, and string-based connections look the types up by
// exactly these names.
void registerLibraryMetaTypes()
{
    qRegisterMetaType<OProject>("OProject");
    qRegisterMetaType<OTrack>("OTrack");
    qRegisterMetaType<QList<OTrack>>("QList<OTrack>");
    qRegisterMetaType<OGroup>("OGroup");
    qRegisterMetaType<OPlaylist>("OPlaylist");
    qRegisterMetaType<OShow>("OShow");
    qRegisterMetaType<OScene>("OScene");
    qRegisterMetaType<OSlot>("OSlot");
    qRegisterMetaType<OMetronome>("OMetronome");
    qRegisterMetaType<OMedia>("OMedia");
    qRegisterMetaType<OConfig>("OConfig");
    qRegisterMetaType<OPlayerInterface::OPlayerData>("OPlayerInterface::OPlayerData");
    qRegisterMetaType<ONet>("ONet");
    qRegisterMetaType<QList<ONet>>("QList<ONet>");
    qRegisterMetaType<ONetStatus>("ONetStatus");
}
