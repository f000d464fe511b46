#pragma once

// The assertion handler: logs an assertion failure (method, object, file, line and
// description) to the system log and raises an InternalInconsistencyException. The
// toolkit's event dispatch catches it, so a failing handler ends its own work and
// not the host.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::ui {

class InternalInconsistencyException : public std::logic_error {
public:
    explicit InternalInconsistencyException(const std::string& description) : std::logic_error(description) {}
};

class AssertionHandler {
public:
    static AssertionHandler& currentHandler();

    [[noreturn]] void handleFailureInMethod(std::string_view method, const void* object, std::string_view file,
                                            int line, std::string_view description);
    [[noreturn]] void handleFailureInFunction(std::string_view function, std::string_view file, int line,
                                              std::string_view description);
};

}
