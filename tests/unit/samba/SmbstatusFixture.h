#pragma once
// The real smbstatus output kept in tests/fixtures/smbstatus/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vardolin::sambatest {

inline std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(VARDOLIN_FIXTURES) + "/smbstatus/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vardolin::sambatest
