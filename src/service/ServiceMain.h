#pragma once

namespace vardolin::service {

// `vardolin --service`: the poller without a window, in the foreground,
// until SIGTERM (or SIGINT); SIGHUP reads the settings again. It polls the server on the settings'
// interval, writes the log files and system-log lines, and serves windows
// on its socket. The exit status is 0 after a clean stop, 1 when it could
// not start.
int RunService(int argc, char** argv);

}  // namespace vardolin::service
