/*
 * Reports a failed assertion in two steps: a line goes to the system log, then an
 * InternalInconsistencyException carrying only the description is thrown.
 */
#include "platform/ui/AssertionHandler.h"

#include "platform/ui/SystemLog.h"

#include <cstdio>

namespace quorvel::ui {

AssertionHandler& AssertionHandler::currentHandler()
{
    // Made on the first call and shared by later callers, whatever their thread.
    static AssertionHandler handler;
    return handler;
}

void AssertionHandler::handleFailureInMethod(std::string_view method, const void* object, std::string_view file,
                                             int line, std::string_view description)
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    systemLog("*** Assertion failure in " + std::string(method) + " (object " + address + "), " + std::string(file) +
              ":" + std::to_string(line) + ": " + std::string(description));
    // Thrown after logging, so the method and place stay on record even when a catcher drops the
    // exception; it also keeps the [[noreturn]] promise.
    throw InternalInconsistencyException(std::string(description));
}

void AssertionHandler::handleFailureInFunction(std::string_view function, std::string_view file, int line,
                                               std::string_view description)
{
    systemLog("*** Assertion failure in " + std::string(function) + ", " + std::string(file) + ":" +
              std::to_string(line) + ": " + std::string(description));
    throw InternalInconsistencyException(std::string(description));
}

}
