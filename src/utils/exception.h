#pragma once
#include <exception>
#include <string>

namespace Utils {

// The exception of the Utils helpers: carries a message, or reports "Unknown exception"
// when it was made without one.
class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.empty() ? "Unknown exception" : message_.c_str(); }

private:
    std::string message_;
};

}  // namespace Utils
