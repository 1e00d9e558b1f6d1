#pragma once
#include <exception>
#include <string>

namespace morvik::usage {

// The tracker's error: a message (the exception text), where it was raised and the name of
// the operation that refused its input ("trackClick", "toString", ...).
class MvException : public std::exception {
public:
    MvException(std::string message, std::string file, std::string function, int line)
        : message_(std::move(message)), file_(std::move(file)), function_(std::move(function)), line_(line) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const std::string& file() const { return file_; }
    const std::string& function() const { return function_; }
    int line() const { return line_; }
    int code() const { return code_; }
    int subCode() const { return subCode_; }

private:
    std::string message_;
    std::string file_;
    std::string function_;
    int line_ = 0;
    int code_ = -1;
    int subCode_ = -1;
};

}  // namespace morvik::usage

#define MV_THROW(function, message) throw ::morvik::usage::MvException((message), __FILE__, (function), __LINE__)
