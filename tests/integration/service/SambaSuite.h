#pragma once
// A suite of the service's tests beside one real smbd on the host's
// network, with the test users made: set up once for the suite, its
// problem (if any) kept for each test to skip on.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "integration/samba/SambaHarness.h"
#include "TestUsers.h"

namespace desktop {

class SambaSuite : public ::testing::Test {
protected:
    static inline vardolin::sambatest::Server server;
    static inline std::string setupProblem;

    static void SetUpTestSuite()
    {
        if (geteuid() != 0) {
            setupProblem = "needs root";
            return;
        }
        setupProblem = MakeTestUsers();
        if (!setupProblem.empty())
            return;
        vardolin::sambatest::gServer = &server;
        server.Setup(vardolin::sambatest::Server::Network::Host);
        setupProblem = server.skip;
    }
    static void TearDownTestSuite()
    {
        server.Teardown();
        vardolin::sambatest::gServer = nullptr;
    }
};

}  // namespace desktop
