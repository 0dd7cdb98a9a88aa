#pragma once
// The one way event handlers are run; private to the toolkit layer.

#include <functional>

namespace vcl {

// Runs `body` as an event handler: an error it raises goes to the default error report.
void Guard(const std::function<void()>& body);

}  // namespace vcl
