#pragma once
// The process environment is one table for every thread, and setenv may
// move it while another thread walks it. Code that reads it off the window's
// thread (a child's environment copied before a start) and the one place that
// changes it while threads run (the Wayland activation token, which Qt takes
// only from there) hold this lock.
#include <mutex>

namespace vardolin::platform {

std::mutex& EnvironmentLock();

}  // namespace vardolin::platform
