#pragma once

#include <QLoggingCategory>

// The server's log categories, each created on first use with every level enabled.
const QLoggingCategory &_wsvrLc();   // "WebServer.webServer": the server object and HTTP
const QLoggingCategory &_wsLc();     // "WebSocketServer.wsServer": GraphQL over WebSocket
const QLoggingCategory &wsLibLc();   // "websockets": the WebSocket server
const QLoggingCategory &wsCbLc();    // "websockets.callback": its protocol callback
