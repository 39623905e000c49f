// Lyrics, chords and score mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "OInstrument.h"
#include "OPdf.h"

using DeviceIds::rowId;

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
