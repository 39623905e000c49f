/*
 * Starts player data with one zero level per output and input, treating negative counts as 0.
 */
#include "OPlayerInterface.h"

#include "Specs.h"

#include <algorithm>

OPlayerInterface::OPlayerData::OPlayerData()
    : output_levels(std::max(0, Specs::instance()->outputsCount()), 0),
      input_levels(std::max(0, Specs::instance()->inputsCount()), 0)
{
}
