/*
 * Converts Qt text and row ids for GraphQL answers.
 */
#include "ApiValues.h"

#include <QByteArray>

namespace ApiValues {

std::string text(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    // Text ends at its first NUL: "ab\0c" gives "ab".
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    return utf8.toStdString();
}

graphql::response::IdType id(quint64 rowId)
{
    const QByteArray digits = QByteArray::number(rowId);
    return graphql::response::IdType(digits.cbegin(), digits.cend());
}

} // namespace ApiValues
