#pragma once

namespace vardolin::platform {

// Keeps the memory the program frees for its next use instead of handing it
// back to the kernel at once. Every poll builds a table of rows and drops the
// one before; with a large TCP table those are megabytes, and memory given
// back is faulted in again page by page at the next poll. The resident size
// stays at the largest tables seen. Called once, first thing in main.
void KeepFreedMemory();

}  // namespace vardolin::platform
