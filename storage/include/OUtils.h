#pragma once

// Reset hooks of the library; they have no effect.
class OUtils
{
public:
    static void resetData();
    static void resetDB();
};
