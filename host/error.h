#pragma once
#include <exception>

namespace tendrel {

// Thrown wherever the plug-in gives up on an operation.
class error : public std::exception {
public:
    const char* what() const noexcept override { return "error"; }
};

// A host call that failed with the host's own exception (a Microsoft C++
// exception, which a guard ended), going on inside the plug-in.
class host_call_failure : public error {
public:
    const char* what() const noexcept override { return "exception in a host call"; }
};

} // namespace tendrel
