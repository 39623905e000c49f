#pragma once

#include <QLoggingCategory>

// "utils": the media and audio utilities and the tool runs behind them.
Q_DECLARE_LOGGING_CATEGORY(lcUtils)
