// One line of the launcher family's own log, with the name of the function that writes it in
// front: "[ function ]  piece piece ...". The pieces are joined by the launcher's builder.
#pragma once

#include "log_statement_manager.h"
#include "qvlog.h"

template <typename... Pieces>
void LauncherLog(Quorvex::Log::LogLevel level, const char* function, const Pieces&... pieces) {
    Quorvex::Log::Logger::GenericLog(
        LogStatementManager::LogStatement("[", function, "]", " ", pieces...).c_str(), level);
}
