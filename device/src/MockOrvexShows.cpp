// Folder and show mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "OFolder.h"
#include "OProject.h"

#include <QtDebug>

using DeviceIds::rowId;

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Folder>> MockOrvex::applyAddFolder(Params &&, std::string &&nameArg) const
{
    return Answers::one(OFolder::addFolder(Answers::text(nameArg)));
}

// Only the folder row goes: its projects keep the old id and answer no folder.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteFolder(Params &&, Id &&idArg) const
{
    OFolder folder(rowId(idArg));
    return std::optional<bool>(folder.deleteFromDB());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateFolderName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    OFolder folder(rowId(idArg));
    folder.setName(Answers::text(nameArg));
    const bool saved = folder.saveToDB();
    qDebug().noquote() << QStringLiteral("Apply update folder name %1 (id %2) %3")
                              .arg(folder.getName())
                              .arg(folder.getId())
                              .arg(saved ? QStringLiteral("true") : QStringLiteral("false"));
    return std::optional<bool>(saved);
}

// A folder that does not exist leaves the projects in no folder; they are counted still.
MockOrvex::Result<std::optional<int>> MockOrvex::applySetProjectFolder(Params &&, IdList &&project_idsArg, Id &&folder_idArg) const
{
    const OFolder folder(rowId(folder_idArg));
    int saved = 0;
    for (const auto &entry : project_idsArg) {
        OProject project(rowId(entry));
        project.setFolder(folder);
        if (project.saveToDB())
            ++saved;
    }
    return std::optional<int>(saved);
}
