#pragma once

// Shared by the shell's tests: a QApplication (offscreen) made by the tests' own main
// before anything else runs, the shared log capture, and readable names for
// table cases.

#include "test_support.h"

#include <string>

// A readable test name from a text: letters and digits kept, anything else '_'.
std::string testName(const char *text);
