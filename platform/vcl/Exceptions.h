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
class EFCreateError : public Exception {
    using Exception::Exception;
};
// Writing to a file failed after it was created (a full disk): "Stream write error".
class EWriteError : public Exception {
    using Exception::Exception;
};
// An operation the object's state does not allow, such as showing a visible form modally.
class EInvalidOperation : public Exception {
    using Exception::Exception;
};

}  // namespace vcl
