#pragma once

// Every record type that crosses threads in calls by name, complete, and the one place that
// registers them with the meta-object type system.

#include "OChords.h"
#include "OClickInfo.h"
#include "OConfig.h"
#include "OGroup.h"
#include "OLyrics.h"
#include "OMedia.h"
#include "OMetronome.h"
#include "ONet.h"
#include "ONetStatus.h"
#include "OPlayerInterface.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OScene.h"
#include "OShow.h"
#include "OSlot.h"
#include "OTrack.h"

// Registers by name every type that travels by value in queued or blocking calls by name to the
// player and the network interfaces (arguments and results of their invokable methods and
// signals). Call it once before the first such call; calling it again does no harm.
void registerLibraryMetaTypes();
