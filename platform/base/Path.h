#pragma once
// File names on the program's side ignore case ("VIDEO.AVI" is the file "Video.avi"), for
// readers and writers alike: a writer replaces the file that already answers to the name.

#include <string>

namespace base {

// `path` itself when it names an existing file; otherwise the existing file whose name
// differs from it only in the case of its letters (name part only, within its folder);
// otherwise `path` unchanged.
std::string ResolveIgnoringCase(const std::string& path);

}  // namespace base
