/*
 * Defines the logging categories under the common prefix "lingora.", so one Qt filter rule, such
 * as lingora.*=false, covers them all.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcApp, "lingora.app")
Q_LOGGING_CATEGORY(lcStartup, "lingora.startup")
Q_LOGGING_CATEGORY(lcSettings, "lingora.settings")
Q_LOGGING_CATEGORY(lcNetwork, "lingora.network")
Q_LOGGING_CATEGORY(lcRpc, "lingora.rpc")
Q_LOGGING_CATEGORY(lcStream, "lingora.stream")
Q_LOGGING_CATEGORY(lcNotes, "lingora.notes")
Q_LOGGING_CATEGORY(lcAnalytics, "lingora.analytics")
Q_LOGGING_CATEGORY(lcSession, "lingora.session")
