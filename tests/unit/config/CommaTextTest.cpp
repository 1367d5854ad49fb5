#include <gtest/gtest.h>

#include <random>

#include "config/CommaText.h"

using vardolin::config::ReadCommaText;
using vardolin::config::WriteCommaText;
using List = std::vector<std::string>;

TEST(CommaText, WriteCases)
{
    const std::pair<List, std::string> cases[] = {
        {{"25", "smtp", "mail server"}, "25,smtp,\"mail server\""},
        {{"PC12", ""}, "PC12,"},
        {{"a\"b"}, "\"a\"\"b\""},
        {{""}, "\"\""},
        {{}, ""},
        {{"", ""}, ","},
        {{"x,y", "tab\there", "\xC3\x81RV\xC3\x8DZ"}, "\"x,y\",\"tab\there\",\xC3\x81RV\xC3\x8DZ"},
    };
    for (const auto& [items, text] : cases)
        EXPECT_EQ(WriteCommaText(items), text);
}

TEST(CommaText, ReadCases)
{
    const std::pair<std::string, List> cases[] = {
        {"25,smtp,\"mail server\"", {"25", "smtp", "mail server"}},
        {"PC12,", {"PC12", ""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {",x", {"", "x"}},
        {"x,,y", {"x", "", "y"}},
        {"   \t ", {}},
        {"", {}},
        {"\"\"", {""}},
        {"a b", {"a", "b"}},
        {"  a , b  ,c", {"a", "b", "c"}},
        {"\"open", {"open"}},
        {"\"q\"x", {"q", "x"}},
        {"x, ", {"x"}},  // blanks after the comma: it is not the last character, no empty item
        {std::string("a\0b,c", 5), {"a"}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(ReadCommaText(text), items) << '[' << text << ']';
}

TEST(CommaText, RoundTripOfRandomLists)
{
    // Lists whose items survive the format: a trailing lone empty item and
    // items the reader cannot tell from blanks are what the writer quotes.
    std::mt19937 rng(20261221);
    const std::string alphabet = std::string("ab ,\"\t\x01xyz") + "»";
    for (int round = 0; round < 2000; ++round) {
        List items(rng() % 6);
        for (auto& item : items) {
            const std::size_t len = rng() % 6;
            for (std::size_t k = 0; k < len; ++k)
                item += alphabet[rng() % alphabet.size()];
        }
        EXPECT_EQ(ReadCommaText(WriteCommaText(items)), items) << WriteCommaText(items);
    }
}
