#pragma once

#include <QLoggingCategory>

// The application's two log categories: "store" for the store and the configuration service,
// "app" for the rest. Use qCCritical for errors, qCInfo for notable events. No secret (token, API
// key, prompt) is ever passed to them.
namespace Log {
Q_DECLARE_LOGGING_CATEGORY(app)
Q_DECLARE_LOGGING_CATEGORY(store)
} // namespace Log
