/*
 * Hands out one shared Specs object, built on first use.
 */
#include "Specs.h"

Specs::Specs(QObject *parent)
    : QObject(parent)
{
}

Specs *Specs::instance()
{
    static Specs specs;
    return &specs;
}
