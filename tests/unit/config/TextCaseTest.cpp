#include <gtest/gtest.h>

#include "config/TextCase.h"

using vardolin::config::SameText;
using vardolin::config::UpperCase;

TEST(TextCase, HungarianLettersUpperCase)
{
    EXPECT_EQ(UpperCase("árvíztűrő tükörfúrógép"), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    EXPECT_EQ(UpperCase("pc7-ő"), "PC7-Ő");
    EXPECT_EQ(UpperCase(""), "");
}

TEST(TextCase, CompareIgnoringCase)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"á", "Á", true},       {"ő", "Ő", true},  {"ű", "Ű", true},  {"kovács", "KOVÁCS", true},
        {"pc7", "PC7", true},   {"ő", "ö", false}, {"ű", "ü", false}, {"a", "á", false},
        {"PC7", "PC70", false}, {"", "", true},    {"", "*", false},
    };
    for (const auto& [a, b, same] : cases) {
        EXPECT_EQ(SameText(a, b), same) << a << " / " << b;
        EXPECT_EQ(SameText(b, a), same) << b << " / " << a;
    }
}
