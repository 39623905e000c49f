/*
 * Creates the shared PlatformDetails on first use and returns it afterwards.
 */
#include "platform_details.h"

PlatformDetails &PlatformDetails::instance()
{
    static PlatformDetails details;
    return details;
}
