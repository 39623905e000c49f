/*
 * Provides two reset functions that return at once, changing nothing.
 */
#include "OUtils.h"

void OUtils::resetData() {}

void OUtils::resetDB() {}
