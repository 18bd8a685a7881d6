/*
 * Checks the URL parser against a JSON table, row by row: each input is parsed, against a base if
 * the row names one, and then compared part by part or expected to fail.
 */
#include "framework/net/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

extern char const kUrlTable[]; // the JSON table of URL cases

using framework::net::parse_url;

// Every row of the table is what Node's URL answers for the same input (and base).
TEST(Url, ReadsEveryInputAsTheWebViewDoes)
{
    std::ifstream file(kUrlTable);
    auto rows = nlohmann::json::parse(file);
    // An empty table would run no checks and still pass.
    ASSERT_FALSE(rows.empty());
    for (auto const& row : rows) {
        auto input = row["input"].get<std::string>();
        SCOPED_TRACE(input);
        std::expected<framework::net::Url, std::string> url;
        if (row.contains("base")) {
            auto base = parse_url(row["base"].get<std::string>());
            ASSERT_TRUE(base.has_value()) << base.error();
            url = parse_url(input, *base);
        } else {
            url = parse_url(input);
        }
        if (row.contains("failure")) {
            // The streamed `href()` is evaluated only when the expectation fails, which is when
            // there is a URL to read.
            EXPECT_FALSE(url.has_value()) << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << url.error();
        // Path, query and fragment have no comparison of their own and are covered through the
        // whole text here.
        EXPECT_EQ(url->href(), row["href"].get<std::string>());
        EXPECT_EQ(url->scheme + ":", row["protocol"].get<std::string>());
        EXPECT_EQ(url->username, row["username"].get<std::string>());
        EXPECT_EQ(url->password, row["password"].get<std::string>());
        EXPECT_EQ(url->host, row["hostname"].get<std::string>());
        EXPECT_EQ(url->port ? std::to_string(*url->port) : "", row["port"].get<std::string>());
        EXPECT_EQ(url->origin(), row["origin"].get<std::string>());
    }
}
