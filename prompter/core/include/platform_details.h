#pragma once

// What kind of system the program runs on. The prompter is built for desktops only, so every
// question gets the desktop answer.
class PlatformDetails
{
public:
    static PlatformDetails &instance();
    bool isDesktop() const { return true; }

private:
    PlatformDetails() = default;
};
