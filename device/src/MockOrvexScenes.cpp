// Scene, slot and restore mutations.
#include "MockOrvex.h"

#include "DbMngr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Empties one folder of the data folder by removing and creating it again. A folder that is a
// symbolic link loses the link only, never what it points at, and becomes a real folder.
bool recreateFolder(const QString &path)
{
    const QFileInfo info(path);
    bool removed = true;
    if (info.isSymLink())
        removed = QFile::remove(path);
    else if (info.exists())
        removed = QDir(path).removeRecursively();
    const bool created = QDir().mkpath(path);
    return removed && created && !QFileInfo(path).isSymLink() && QFileInfo(path).isDir();
}

} // namespace

// Without a network the restore could never be closed, so nothing is removed. The switch to
// restore mode is queued (it takes effect when the GUI thread runs it); the four folders are
// emptied, all four tried, and any failure answers false. No row changes and the player plays on.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyStartRestore(Params &&) const
{
    if (!getTransfer_mode() || !m_calls.network())
        return std::optional<bool>(false);
    m_calls.postToNetwork([](ONetworkInterface *network) { network->setRestore_mode(true); });
    const QString dataDir = dbMngr.sysDataDir();
    bool emptied = true;
    for (const char *folder : {"projects", "midi", "media", "scores"})
        emptied = recreateFolder(dataDir + QLatin1String(folder)) && emptied;
    return std::optional<bool>(emptied);
}

// Only the call that finds restore mode on (and turns it off) runs the callback; the queued
// switch-off keeps a switch-on still queued from an earlier start from turning it on again.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyCloseRestore(Params &&) const
{
    if (!getTransfer_mode() || !m_restoreCallback)
        return std::optional<bool>(false);
    const bool wasOn = m_calls.withNetwork(
        [](ONetworkInterface *network) { return network->restore_mode.exchange(false); }, false);
    if (!wasOn)
        return std::optional<bool>(false);
    m_calls.postToNetwork([](ONetworkInterface *network) { network->setRestore_mode(false); });
    m_restoreCallback();
    return std::optional<bool>(true);
}
