#pragma once

#include <QString>

// A style-sheet resource read as Latin-1 text; empty when it cannot be read.
QString readStyleSheet(const QString &path);
