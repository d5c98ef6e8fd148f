#pragma once
#include <exception>

namespace tendrel {

// Thrown wherever the plug-in gives up on an operation.
class error : public std::exception {
public:
    const char* what() const noexcept override { return "error"; }
};

} // namespace tendrel
