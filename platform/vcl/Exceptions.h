#pragma once
// The toolkit's errors; the message is what the default error report shows.

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};
class EConvertError : public Exception {
    using Exception::Exception;
};
// A file error also carries the errno of the call that failed (0 when none), taken at once:
// whatever runs between the call and the catch (logging, unwinding) may change errno.
class EFileError : public Exception {
public:
    explicit EFileError(const std::string& message, int error = 0)
        : Exception(message), error_(error) {}
    int Error() const { return error_; }

private:
    int error_;
};
class EFCreateError : public EFileError {
    using EFileError::EFileError;
};
// Writing to a file failed after it was created (a full disk): "Stream write error".
class EWriteError : public EFileError {
    using EFileError::EFileError;
};
// An operation the object's state does not allow, such as showing a visible form modally.
class EInvalidOperation : public Exception {
    using Exception::Exception;
};

}  // namespace vcl
