/*
 * Defines the app and store logging categories with their full names.
 */
#include "Log.h"

namespace Log {
Q_LOGGING_CATEGORY(app, "net.orvelsoft.tarnwick.app")
Q_LOGGING_CATEGORY(store, "net.orvelsoft.tarnwick.store")
} // namespace Log
