// Small file helpers shared by the generator's writers.
#pragma once

#include <string>
#include <string_view>

namespace generator {

bool IsDirectory(const std::string& path);  // "" means the current directory
bool PathExists(const std::string& path);   // anything, links not followed
// Whole writes and reads on a descriptor, retried after interruptions.
bool WriteAll(int fd, std::string_view data);
bool ReadAll(int fd, std::string& out);

}  // namespace generator
