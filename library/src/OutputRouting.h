#pragma once

#include "OConfig.h"
#include "Specs.h"

#include <QList>
#include <QStringList>

// A routing list of the model's outputs with the outputs that the settings name (1-based
// numbers) set. A setting that names no output of the model sets none.
inline QList<bool> outputsNamedBy(const QStringList &settings)
{
    QList<bool> outputs(qMax(0, Specs::instance()->outputsCount()), false);
    for (const QString &setting : settings) {
        bool ok = false;
        const int output = OConfig(setting).getValue().toInt(&ok);
        if (ok && output >= 1 && output <= outputs.size())
            outputs[output - 1] = true;
    }
    return outputs;
}
