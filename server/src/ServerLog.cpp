/*
 * Each category is a function-local static, which the language initialises once even when several
 * threads ask at the same time, so callers can share the returned references.
 */
#include "ServerLog.h"

const QLoggingCategory &_wsvrLc()
{
    static const QLoggingCategory category("WebServer.webServer", QtDebugMsg);
    return category;
}

const QLoggingCategory &_wsLc()
{
    static const QLoggingCategory category("WebSocketServer.wsServer", QtDebugMsg);
    return category;
}

const QLoggingCategory &wsLibLc()
{
    static const QLoggingCategory category("websockets", QtDebugMsg);
    return category;
}

const QLoggingCategory &wsCbLc()
{
    static const QLoggingCategory category("websockets.callback", QtDebugMsg);
    return category;
}
