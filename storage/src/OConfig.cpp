/*
 * Keeps named settings as text rows of the config table and offers them to GraphQL. An OConfig is
 * a copy in memory: constructing it by name loads the row, setValue changes only the copy, and
 * setConfig stores it by name as an update or an insert. Two names are also written to config.ini
 * after the commit, under a lock shared by all instances. Allowed values and their labels live in
 * the object and are not stored.
 */
#include "OConfig.h"

#include "DbMngr.h"
#include "QueryWrapper.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>
#include <QSqlRecord>
#include <QVariant>

#include <optional>

Q_LOGGING_CATEGORY(lcOConfig, "oconfig")

namespace {
QStringList iniKeys()
{
    return {QStringLiteral("linked"), QStringLiteral("orvex_name")};
}

// Cuts the text at its first NUL: "ab", NUL, "cd" becomes "ab". Text without a NUL passes whole.
std::string apiText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    return utf8.toStdString();
}

// Settings whose values must never reach a log in the clear.
bool isSecret(const QString &name)
{
    return name == QLatin1String("hotspot_password") || name == QLatin1String("remote_pin");
}
} // namespace

OConfig::OConfig()
    : m_type(QStringLiteral("string"))
    , m_iniKeys(iniKeys())
{
}

OConfig::OConfig(QString name)
    : OConfig()
{
    load(name);
}

OConfig::OConfig(const OConfig &other)
    : graphql::orvex::object::Config(other)
    , m_name(other.m_name)
    , m_value(other.m_value)
    , m_allowedValues(other.m_allowedValues)
    , m_valueLabels(other.m_valueLabels)
    , m_type(other.m_type)
    , m_id(other.m_id)
    , m_iniKeys(iniKeys())
{
}

OConfig &OConfig::operator=(const OConfig &other)
{
    if (this != &other) {
        m_name = other.m_name;
        m_value = other.m_value;
        m_allowedValues = other.m_allowedValues;
        m_valueLabels = other.m_valueLabels;
        m_type = other.m_type;
        m_id = other.m_id;
    }
    return *this;
}

OConfig::~OConfig() = default;

// The requested name is kept and the value cleared before the query, so a missing row or a failed
// query leaves an empty value under that name, and a later setConfig can still insert it.
void OConfig::load(const QString &name)
{
    m_name = name;
    m_value.clear();
    m_id = 0;
    QueryWrapper q;
    q.prepare(QStringLiteral("SELECT * FROM config WHERE name = :1"));
    q.bindValue(QStringLiteral(":1"), name);
    if (q.exec() && q.next()) {
        m_name = q.value(QStringLiteral("name")).toString();
        m_value = q.value(QStringLiteral("value")).toString();
        m_id = q.value(QStringLiteral("id")).toInt();
    }
}

OConfig OConfig::getByName(QString name)
{
    return OConfig(name);
}

QList<OConfig> OConfig::getAllConfig()
{
    QList<OConfig> list;
    QueryWrapper q;
    if (!q.exec(QStringLiteral("SELECT * FROM config")))
        return list;
    while (q.next()) {
        OConfig c;
        c.m_name = q.value(QStringLiteral("name")).toString();
        c.m_value = q.value(QStringLiteral("value")).toString();
        list.append(c);
    }
    return list;
}

void OConfig::setName(QString const &name)
{
    m_name = name;
}

QString OConfig::getName() const
{
    return m_name;
}

void OConfig::setValue(QString const &value)
{
    m_value = value;
}

QString OConfig::getValue() const
{
    return m_value;
}

bool OConfig::setConfig()
{
    // Stores of a mirrored key are serialised up to their "config.ini" write, so that the
    // file ends with the value the table ended with.
    static QMutex mirrorLock;
    std::optional<QMutexLocker<QMutex>> mirror;
    // Taken before the transaction starts and held until the function returns, so the commit and
    // the file write of one store stay together. Other names skip the wait.
    if (isIniConfig())
        mirror.emplace(&mirrorLock);

    bool ok = false;
    {
        // Look-up and update-or-insert in one write transaction on one connection, so
        // that two first stores of one name cannot both insert a row.
        QueryWrapper q;
        // IMMEDIATE takes SQLite's write lock before the SELECT. With a plain BEGIN, two
        // connections could both look up the name and find nothing before either inserts.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return false;

        // Stays 0 when no row has the name, which selects the insert below; stepOk keeps a failed
        // look-up from being taken for a missing row.
        qint64 foundId = 0;
        bool stepOk = false;
        q.prepare(QStringLiteral("SELECT id FROM config WHERE name = :1"));
        q.bindValue(QStringLiteral(":1"), m_name);
        if (q.exec()) {
            stepOk = true;
            if (q.next())
                foundId = q.value(0).toLongLong();
        }

        if (stepOk && foundId != 0) {
            q.prepare(QStringLiteral("UPDATE config SET value = :1 WHERE name = :2"));
            q.bindValue(QStringLiteral(":1"), m_value);
            q.bindValue(QStringLiteral(":2"), m_name);
            // Rows of one name left duplicated by older versions are all updated.
            ok = q.exec() && q.numRowsAffected() >= 1;
        } else if (stepOk) {
            q.prepare(QStringLiteral("INSERT INTO config(name, value) VALUES(:1, :2)"));
            q.bindValue(QStringLiteral(":1"), m_name);
            q.bindValue(QStringLiteral(":2"), m_value);
            if (q.exec()) {
                bool idOk = false;
                const uint id = q.lastInsertId().toUInt(&idOk);
                ok = idOk;
                if (idOk)
                    m_id = int(id);
            }
        }

        if (ok)
            ok = q.exec(QStringLiteral("COMMIT"));
        // A failed COMMIT can leave the transaction open, so that case is rolled back too.
        if (!ok)
            q.exec(QStringLiteral("ROLLBACK"));
    }

    // Runs only after a successful commit, so the file does not get a value the table refused. The
    // return value speaks for the table alone.
    if (ok && isIniConfig()) {
        QSettings ini(dbMngr.sysDataDir() + QStringLiteral("config.ini"), QSettings::IniFormat);
        ini.setValue(m_name, m_value);
        ini.sync();
    }
    return ok;
}

bool OConfig::isIniConfig() const
{
    return m_iniKeys.contains(m_name);
}

// Labels start out equal to the values and earlier labels are dropped, so setValueLabels has to
// come after this call.
void OConfig::setAllowedValues(QList<QString> values)
{
    m_allowedValues = values;
    m_valueLabels = values;
}

// Labels pair with values by index, so a list of another length is refused: two labels for three
// values leave the values as their own labels.
void OConfig::setValueLabels(QList<QString> labels)
{
    if (labels.size() == m_allowedValues.size())
        m_valueLabels = labels;
    else
        m_valueLabels = m_allowedValues;
}

QList<QString> OConfig::getAllowedValues() const
{
    return m_allowedValues;
}

QList<QString> OConfig::getValueLabels() const
{
    return m_valueLabels;
}

void OConfig::dump()
{
    const QList<OConfig> all = getAllConfig();
    for (const OConfig &c : all) {
        const QString value = isSecret(c.m_name) ? QStringLiteral("********") : c.m_value;
        // The two-argument arg fills both places in one pass, so a "%2" inside a name stays as it
        // is.
        qCDebug(lcOConfig) << QStringLiteral("Dump config %1: %2").arg(c.m_name, value);
    }
}

graphql::service::FieldResult<std::optional<std::string>> OConfig::getName(graphql::service::FieldParams &&) const
{
    return std::optional<std::string>(apiText(m_name));
}

graphql::service::FieldResult<std::optional<std::string>> OConfig::getValue(graphql::service::FieldParams &&) const
{
    return std::optional<std::string>(apiText(m_value));
}
