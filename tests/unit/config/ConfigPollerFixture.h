#pragma once
// The configuration's tests that need a poller beside the seam: one whose
// live table follows the exception list, and whose platform facts
// (sockets) the settings read.
#include "support/PollerAccess.h"
#include "ConfigFixture.h"
#include "engine/Poller.h"

namespace vardolin::test {

class ConfigWithPollerTest : public ConfigTest {
protected:
    engine::Poller poller;

    void TearDown() override
    {
        PollerAccess::Sessions(poller).reset();
        ConfigTest::TearDown();
    }
};

}  // namespace vardolin::test
