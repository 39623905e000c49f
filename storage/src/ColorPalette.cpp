/*
 * Provides six fixed colours in a list built on first use and then shared by reference.
 */
#include "ColorPalette.h"

namespace ColorPalette {

const QStringList &colors()
{
    static const QStringList palette{
        QStringLiteral("#e9702e"), QStringLiteral("#67ee53"), QStringLiteral("#c855c3"),
        QStringLiteral("#4bf3fc"), QStringLiteral("#2477f1"), QStringLiteral("#fa7175"),
    };
    return palette;
}

} // namespace ColorPalette
