/*
 * Maps rows of the instruments table to objects and hands their fields to the GraphQL API. Changes
 * stay in memory until saveToDB writes them. A new row gets a unique name first and a colour
 * afterwards, because the colour is derived from the id the database gave it. Row 1 is the
 * fallback: it cannot be deleted here, and the scores of a deleted instrument move to it.
 */
#include "OInstrument.h"

#include "ApiValues.h"
#include "ColorPalette.h"
#include "SqlUtil.h"
#include "UniqueName.h"

using namespace graphql;

OInstrument::OInstrument() : palette(ColorPalette::colors()) {}

// When the query fails or finds no row, the fields keep their initial values, so a caller tells a
// missing instrument by its id.
OInstrument::OInstrument(quint32 rowId) : palette(ColorPalette::colors())
{
    QueryWrapper query;
    if (SqlUtil::run(query, QStringLiteral("SELECT * FROM instruments WHERE id = :1"), {rowId}) && query.next()) {
        id = rowId;
        name = SqlUtil::text(query, QStringLiteral("name"));
        color = SqlUtil::text(query, QStringLiteral("color"));
        def = SqlUtil::flag(query, QStringLiteral("default"));
    }
}

OInstrument::OInstrument(const OInstrument &other)
    : Instrument(), id(other.id), name(other.name), color(other.color), def(other.def),
      palette(ColorPalette::colors())
{
}

OInstrument &OInstrument::operator=(const OInstrument &other)
{
    // The palette is left alone, since every constructor fills it from the same source.
    id = other.id;
    name = other.name;
    color = other.color;
    def = other.def;
    return *this;
}

OInstrument::~OInstrument() = default;

bool OInstrument::saveToDB()
{
    // The placeholder numbers give the place in the value list, not in the statement: id is second
    // in the list and so is :2. The default flag is not written.
    return SqlUtil::changesOne(QStringLiteral("UPDATE instruments SET name = :1, color = :3 WHERE id = :2"),
                               {name, id, color});
}

bool OInstrument::deleteFromDB()
{
    // Scores are handed on to row 1 below, so it has to stay.
    if (id == 1)
        return false;
    // One transaction: an instrument whose scores could not be handed on stays, rather than
    // leaving scores that name no instrument.
    QueryWrapper query;
    SqlUtil::WriteTransaction txn(query);
    if (!txn.isOpen())
        return false;
    if (!SqlUtil::run(query, QStringLiteral("DELETE FROM instruments WHERE id = :1"), {id})
        || query.numRowsAffected() != 1)
        return false;
    if (!SqlUtil::run(query, QStringLiteral("UPDATE scores SET id_instr = 1 WHERE id_instr = :1"), {id}))
        return false;
    return txn.commit();
}

OInstrument OInstrument::addInstrument(QString instrumentName)
{
    const QString unique = UniqueName::make(UniqueName::Table::Instruments, instrumentName);
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("INSERT INTO instruments(name) VALUES(:1)"), {unique}))
            newId = SqlUtil::insertedId(query);
    }
    if (!newId)
        return OInstrument();
    // Reads the row back so that the object also holds the values the database filled in. The
    // colour then needs a second write.
    OInstrument instrument(*newId);
    instrument.assignColor();
    instrument.saveToDB();
    return instrument;
}

QList<OInstrument> OInstrument::getAllInstruments()
{
    QList<OInstrument> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM instruments ")))
        return list;
    while (query.next()) {
        OInstrument instrument;
        instrument.id = SqlUtil::uint32(query, QStringLiteral("id"));
        instrument.name = SqlUtil::text(query, QStringLiteral("name"));
        instrument.color = SqlUtil::text(query, QStringLiteral("color"));
        instrument.def = SqlUtil::flag(query, QStringLiteral("default"));
        list.append(instrument);
    }
    return list;
}

void OInstrument::assignColor()
{
    // Ids past the end of the palette start again from its beginning: with 10 colours, id 23 takes
    // index 3. The palette must not be empty, as its size is the divisor.
    color = palette.at(static_cast<qsizetype>(id % static_cast<quint32>(palette.size())));
}

service::FieldResult<response::IdType> OInstrument::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<response::StringType>> OInstrument::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<response::StringType>> OInstrument::getColor(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(color));
}

service::FieldResult<std::optional<response::BooleanType>> OInstrument::getDefault(service::FieldParams &&) const
{
    return std::make_optional(def);
}
