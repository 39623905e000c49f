#pragma once

#include "ConfigObject.h"

#include <QList>
#include <QString>
#include <QStringList>

// One device setting: a row of table config (name and value, both texts), served to
// the API as a Config.
class OConfig : public graphql::orvex::object::Config
{
public:
    OConfig();
    explicit OConfig(QString name);
    OConfig(const OConfig &other);
    OConfig &operator=(const OConfig &other);
    ~OConfig() override;

    static OConfig getByName(QString name);
    static QList<OConfig> getAllConfig();

    void setName(QString const &name);
    QString getName() const;
    void setValue(QString const &value);
    QString getValue() const;
    int getId() const { return m_id; }

    // Stores the setting (updates the row of its name or inserts one) and mirrors
    // "linked" and "orvex_name" into "config.ini" of the data folder.
    bool setConfig();
    bool isIniConfig() const;

    void setAllowedValues(QList<QString> values);
    void setValueLabels(QList<QString> labels);
    QList<QString> getAllowedValues() const;
    QList<QString> getValueLabels() const;
    QString getType() const { return m_type; }

    // Logs every setting (category "oconfig"); secrets are masked.
    static void dump();

    // API getters: present texts, cut before a NUL character.
    graphql::service::FieldResult<std::optional<std::string>> getName(
        graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getValue(
        graphql::service::FieldParams &&params) const override;

private:
    void load(const QString &name);

    QString m_name;
    QString m_value;
    QList<QString> m_allowedValues;
    QList<QString> m_valueLabels;
    QString m_type;
    int m_id = 0;
    QStringList m_iniKeys;
};
