// Lyrics, chords and score mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "OInstrument.h"
#include "OPdf.h"
#include "OProject.h"

#include <QJsonDocument>

using DeviceIds::rowId;

namespace {

// The document a client's lyrics or chords text stands for: blank text clears the sheet (the
// empty document); other text must be a JSON object or array.
std::optional<QJsonDocument> clientContent(const std::string &utf8)
{
    const QByteArray text = QByteArray::fromStdString(utf8);
    if (text.trimmed().isEmpty())
        return QJsonDocument();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return std::nullopt;
    return document;
}

// Puts a new first sheet of a kind in place of the old one: the new sheet is added first, and
// only once it is stored does the old first sheet go, so a failed add loses nothing.
template<typename Sheet>
bool replaceFirst(OProject &project, const QString &name, const QJsonDocument &content)
{
    Sheet sheet;
    sheet.setName(name);
    sheet.setContent(content);
    // The sheets as they were before the add: the first of them is the one replaced.
    if constexpr (std::is_same_v<Sheet, OLyrics>) {
        const bool hadOne = !project.getLyrics(true).isEmpty();
        if (!project.addLyrics(sheet))
            return false;
        if (hadOne)
            project.deleteLyrics(0);
    } else {
        const bool hadOne = !project.getChords(true).isEmpty();
        if (!project.addChords(sheet))
            return false;
        if (hadOne)
            project.deleteChords(0);
    }
    return true;
}

} // namespace

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeletePdf(Params &&, Id &&id_pdfArg) const
{
    OPdf score(rowId(id_pdfArg));
    return std::optional<bool>(score.deletePdf());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdatePdfName(Params &&, std::string &&nameArg, Id &&id_pdfArg) const
{
    OPdf score(rowId(id_pdfArg));
    score.setName(Answers::text(nameArg));
    return std::optional<bool>(score.saveToDB());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdatePdfInstrument(Params &&, Id &&id_instrArg, Id &&id_pdfArg) const
{
    OPdf score(rowId(id_pdfArg));
    // An instrument that does not exist is stored as the empty instrument (id 0).
    score.setInstrument(OInstrument(rowId(id_instrArg)));
    return std::optional<bool>(score.saveToDB());
}

// Clearing answers true whenever the deletion ran; the score keeps its starting point. The
// player is not told.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteAllPdfSync(Params &&, Id &&id_pdfArg) const
{
    OPdf score(rowId(id_pdfArg));
    return std::optional<bool>(score.clearSync());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetChords(Params &&, Id &&idArg, std::string &&chordsArg) const
{
    OProject project(rowId(idArg));
    const std::optional<QJsonDocument> content = clientContent(chordsArg);
    if (!content)
        return std::optional<bool>(false);
    return std::optional<bool>(replaceFirst<OChords>(project, QStringLiteral("Chords"), *content));
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetStartOffset(Params &&, Id &&project_idArg, std::optional<int> &&millisArg) const
{
    OProject project(rowId(project_idArg));
    project.setStart_offset_millis(static_cast<quint32>(millisArg.value_or(0)));
    return std::optional<bool>(project.saveToDB());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetEndOffset(Params &&, Id &&project_idArg, std::optional<int> &&millisArg) const
{
    OProject project(rowId(project_idArg));
    project.setEnd_offset_millis(static_cast<quint32>(millisArg.value_or(0)));
    return std::optional<bool>(project.saveToDB());
}
