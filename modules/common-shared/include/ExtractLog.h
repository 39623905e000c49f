#pragma once
// Logging of the extraction library: one line per call, handed to Qt's message
// logging so the installed handler writes it.
//
// Line format: "<monotonic ms>] <file>: (<line>) : <message>", <file> being the source file's
// base name (never the folder it was built in).
// Levels: 0 and 1 critical, 2 warning, 3 info, 4 debug; above 4 nothing is logged.
// The library uses 1 for limits and errors, 2 for repaired input, 3 for notices
// and 4 for tracing.

#include <cstdint>

enum ExtractLogLevel : unsigned {
    LOG_CRITICAL = 1,
    LOG_WARNING = 2,
    LOG_INFO = 3,
    LOG_DEBUG = 4,
};

void logMsg(unsigned level, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Milliseconds of the monotonic clock.
uint64_t getTimeStampMilliSec();

// Convenience: log with the caller's own source file and line. The compiler's base name keeps
// the build folder out of the binary; logMsg strips any folder it is still given.
#if defined(__FILE_NAME__)
#define EXTRACT_LOG(level, ...) logMsg((level), __FILE_NAME__, __LINE__, __VA_ARGS__)
#else
#define EXTRACT_LOG(level, ...) logMsg((level), __FILE__, __LINE__, __VA_ARGS__)
#endif
