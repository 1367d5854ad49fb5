#include <gtest/gtest.h>

#include "config/IntText.h"
#include "log/Errors.h"

using vardolin::config::StrToInt;
using vardolin::config::TryStrToInt;

TEST(IntText, Conversions)
{
    // Blanks are skipped in front but refused at the end. Decimal stops at the signed 32-bit
    // limits, while prefixed hex may fill all 32 bits, so $FFFFFFFF wraps to -1 and $100000000
    // fails.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"80", 80},
        {"080", 80},
        {"  25", 25},
        {"\t7", 7},
        {"+5", 5},
        {"-1", -1},
        {"70000", 70000},  // no port range check
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$1F", 31},
        {"x1f", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"abc", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"1f", std::nullopt},  // hex digits only after a prefix
        {"1.5", std::nullopt},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(TryStrToInt(text), want) << '"' << text << '"';
}

TEST(IntText, FailureIsAConversionErrorNamingTheText)
{
    try {
        StrToInt("abc");
        FAIL() << "no error";
    } catch (const vardolin::log::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}
