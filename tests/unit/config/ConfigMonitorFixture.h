#pragma once
// The configuration's tests that need a monitor beside the seam: one whose
// live table follows the exception list, and whose platform facts
// (sockets) the settings read.
#include "ConfigFixture.h"
#include "engine/Monitor.h"

namespace vardolin::test {

class ConfigWithMonitorTest : public ConfigTest {
protected:
    engine::Monitor monitor;

    void TearDown() override
    {
        monitor.LiveSessions.reset();
        ConfigTest::TearDown();
    }
};

}  // namespace vardolin::test
