// Lyrics, chords and score mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OInstrument.h"
#include "OPdf.h"
#include "OPdfSync.h"
#include "OProject.h"
#include "SongExtraction.h"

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
    return LibraryLock::writing([&] {
        OPdf score(rowId(id_pdfArg));
        return std::optional<bool>(score.deletePdf());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdatePdfName(Params &&, std::string &&nameArg, Id &&id_pdfArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OPdf score(rowId(id_pdfArg));
        score.setName(name);
        return std::optional<bool>(score.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdatePdfInstrument(Params &&, Id &&id_instrArg, Id &&id_pdfArg) const
{
    return LibraryLock::writing([&] {
        OPdf score(rowId(id_pdfArg));
        // An instrument that does not exist is stored as the empty instrument (id 0).
        score.setInstrument(OInstrument(rowId(id_instrArg)));
        return std::optional<bool>(score.saveToDB());
    });
}

// A point is stored only for an existing score; the player is told only when it was.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyAddPdfSync(Params &&, Id &&id_pdfArg, std::optional<int> &&timeArg, std::optional<int> &&pageArg) const
{
    return LibraryLock::writing([&] {
        OPdf score(rowId(id_pdfArg));
        const bool added = score.addSync(timeArg.value_or(0), pageArg.value_or(0));
        if (added)
            m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->sendSync(); });
        return std::optional<bool>(added);
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeletePdfSync(Params &&, Id &&id_pdf_syncArg) const
{
    return LibraryLock::writing([&] {
        OPdfSync point(rowId(id_pdf_syncArg));
        const bool deleted = point.deleteFromDb();
        if (deleted)
            m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->sendSync(); });
        return std::optional<bool>(deleted);
    });
}

// A value the client leaves out keeps the stored one.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyModifyPdfSync(Params &&, Id &&id_pdf_syncArg, std::optional<int> &&timeArg, std::optional<int> &&pageArg) const
{
    return LibraryLock::writing([&] {
        OPdfSync point(rowId(id_pdf_syncArg));
        if (pageArg)
            point.setPage(static_cast<quint32>(*pageArg));
        if (timeArg)
            point.setTime(static_cast<quint32>(*timeArg));
        const bool saved = point.saveToDb();
        if (saved)
            m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->sendSync(); });
        return std::optional<bool>(saved);
    });
}

// Clearing answers true whenever the deletion ran; the score keeps its starting point. The
// player is not told.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteAllPdfSync(Params &&, Id &&id_pdfArg) const
{
    return LibraryLock::writing([&] {
        OPdf score(rowId(id_pdfArg));
        return std::optional<bool>(score.clearSync());
    });
}

// The MIDI sheets come from the player's extraction, called on this thread. A file that did not
// load keeps the sheet and answers false; a file without lyrics stores {"data":[]}.
namespace {

template<typename Sheet>
bool replaceFromMidi(const DeviceCalls &calls, OProject &project, SongContent kind)
{
    const QJsonDocument content = calls.with<QJsonDocument, OPlayerInterface>([&project, kind](OPlayerInterface *player) {
        const auto id = static_cast<qint32>(project.getId());
        return kind == SongContent::Lyrics ? player->extractLyrics(id, QString(), 0) : player->extractChords(id, QString(), 0);
    });
    if (content.isNull())
        return false;
    return replaceFirst<Sheet>(project, kind == SongContent::Lyrics ? QStringLiteral("Lyrics") : QStringLiteral("Chords"), content);
}

} // namespace

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetLyricsFromMidi(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        return std::optional<bool>(replaceFromMidi<OLyrics>(m_calls, project, SongContent::Lyrics));
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetChordsFromMidi(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        return std::optional<bool>(replaceFromMidi<OChords>(m_calls, project, SongContent::Chords));
    });
}

// Chords first, whatever they answer; the answer is the lyrics'.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySetLyricsChordsFromMidi(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        replaceFromMidi<OChords>(m_calls, project, SongContent::Chords);
        return std::optional<bool>(replaceFromMidi<OLyrics>(m_calls, project, SongContent::Lyrics));
    });
}

// Text that is not JSON is refused without telling the player; otherwise the player is told of
// the project's lyrics whatever the store answered.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySetLyrics(Params &&, Id &&idArg, std::string &&lyricsArg) const
{
    Answers::document(lyricsArg, "lyrics");
    // Read before the library is locked: a large document takes a while.
    const quint32 id = rowId(idArg);
    const std::optional<QJsonDocument> content = clientContent(lyricsArg);
    if (!content)
        return std::optional<bool>(false);
    return LibraryLock::writing([&] {
        OProject project(id);
        const bool stored = replaceFirst<OLyrics>(project, QStringLiteral("Lyrics"), *content);
        m_calls.with<bool, OPlayerInterface>([&project](OPlayerInterface *player) {
            player->updateLyrics(project);
            return true;
        });
        return std::optional<bool>(stored);
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetChords(Params &&, Id &&idArg, std::string &&chordsArg) const
{
    Answers::document(chordsArg, "chords");
    const quint32 id = rowId(idArg);
    const std::optional<QJsonDocument> content = clientContent(chordsArg);
    if (!content)
        return std::optional<bool>(false);
    return LibraryLock::writing([&] {
        OProject project(id);
        return std::optional<bool>(replaceFirst<OChords>(project, QStringLiteral("Chords"), *content));
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetStartOffset(Params &&, Id &&project_idArg, std::optional<int> &&millisArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(project_idArg));
        project.setStart_offset_millis(static_cast<quint32>(millisArg.value_or(0)));
        return std::optional<bool>(project.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetEndOffset(Params &&, Id &&project_idArg, std::optional<int> &&millisArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(project_idArg));
        project.setEnd_offset_millis(static_cast<quint32>(millisArg.value_or(0)));
        return std::optional<bool>(project.saveToDB());
    });
}
