#pragma once
#include <cstddef>
#include <string>

namespace vardolin::res {

// "2.0 build 312 beta" from a version block, or "" when the block is in
// neither layout. Reads nothing outside [block, block + size).
std::string VersionTextOfBlock(const unsigned char* block, std::size_t size);

// The version text of an executable file, through the platform's version
// information calls; "" when the file has no usable block.
std::string VersionText(const std::string& path);

// The version text of the running program's own executable.
std::string OwnVersionText();

}  // namespace vardolin::res
