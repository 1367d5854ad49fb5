// The program's version block, kept in an ELF section of its own so that the
// version text is read back from the executable file, as the About window and
// the log's settings line expect.
#include <array>

#include "res/VersionBlock.h"

__attribute__((section(".vs_version_info"), used)) extern const std::array<unsigned char, vardolin::res::kBlock32Size>
    vardolin_version_block = vardolin::res::MakeVersionBlock32(2, 0, 2, 312);
