#pragma once

#include <QString>
#include <QStringList>

// The six colours that new folders, groups and instruments take by id.
namespace ColorPalette {

// "#e9702e", "#67ee53", "#c855c3", "#4bf3fc", "#2477f1", "#fa7175", in this order.
const QStringList &colors();

} // namespace ColorPalette
