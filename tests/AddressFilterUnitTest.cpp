// Addresses and CIDR ranges of [SysOption] AllowedClients.
#include "core/AddressFilterUnit.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace core;

TEST(AddressFilter, ParsesDottedDecimalOnly) {
    struct Case {
        const char* Text;
        std::optional<std::uint32_t> Address;
    } cases[] = {
        {"127.0.0.1", 0x7F000001u},       {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu}, {"192.168.1.20", 0xC0A80114u},
        {"10.0.0.10", 0x0A00000Au},       {"", std::nullopt},
        {"1.2.3", std::nullopt},          {"1.2.3.4.5", std::nullopt},
        {"1.2.3.", std::nullopt},         {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},         {"256.0.0.1", std::nullopt},
        {"1.2.3.1000", std::nullopt},     {"01.2.3.4", std::nullopt}, // octal to other tools
        {"1.2.3.04", std::nullopt},       {"+1.2.3.4", std::nullopt},
        {"-1.2.3.4", std::nullopt},       {"1.2.3.4 ", std::nullopt},
        {"0x7F.0.0.1", std::nullopt},     {"2130706433", std::nullopt},
        {"localhost", std::nullopt},      {"::1", std::nullopt},
        {"1.2.3.4/8", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIpv4(c.Text), c.Address) << '"' << c.Text << '"';
}

TEST(AddressFilter, AdmitsWhatTheListHolds) {
    struct Case {
        const char* List;
        const char* Client;
        bool Admitted;
    } cases[] = {
        {"", "127.0.0.1", true},
        {"", "203.0.113.9", true},
        {" \t ", "203.0.113.9", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.2", "127.0.0.1", false},
        {"127.0.0.0/8", "127.0.0.1", true},
        {"127.0.0.0/8", "127.255.255.255", true},
        {"127.0.0.0/8", "128.0.0.1", false},
        {"127.0.0.0/8", "126.255.255.255", false},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.77", false},
        {"192.168.1.77/24", "192.168.1.3", true}, // bits past the prefix are ignored
        {"10.1.2.3/32", "10.1.2.3", true},
        {"10.1.2.3/32", "10.1.2.4", false},
        {"10.0.0.0/31", "10.0.0.1", true},
        {"10.0.0.0/31", "10.0.0.2", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"10.0.0.0/8, 192.168.1.20", "192.168.1.20", true},
        {"10.0.0.0/8 ,192.168.1.20", "10.200.0.1", true},
        {" 10.0.0.0/8 ,\t192.168.1.20 ", "192.168.1.21", false},
    };
    for (const Case& c : cases) {
        const TAddressFilter filter = TAddressFilter::Parse(c.List);
        EXPECT_EQ(filter.Admits(*ParseIpv4(c.Client)), c.Admitted) << '"' << c.List << "\" " << c.Client;
        // AdmitsEveryone holds exactly when the list has nothing but spaces and tabs.
        EXPECT_EQ(filter.AdmitsEveryone(), std::string(c.List).find_first_not_of(" \t") == std::string::npos);
    }
}

// Separators other than a comma, a blank inside an item, a prefix over 32 or with a leading zero,
// and empty items all make Parse throw.
TEST(AddressFilter, AnItemThatDoesNotParseIsNamed) {
    struct Case {
        const char* List;
        const char* Named; // the item the error names
    } cases[] = {
        {"localhost", "\"localhost\""},
        {"127.0.0.1, 10.0.0.300", "\"10.0.0.300\""},
        {"10.0.0.0/33", "\"10.0.0.0/33\""},
        {"10.0.0.0/", "\"10.0.0.0/\""},
        {"10.0.0.0/08", "\"10.0.0.0/08\""},
        {"10.0.0.0/-1", "\"10.0.0.0/-1\""},
        {"10.0.0.0/8/8", "\"10.0.0.0/8/8\""},
        {"/8", "\"/8\""},
        {"10.0.0.0 /8", "\"10.0.0.0 /8\""},
        {"127.0.0.1 10.0.0.1", "\"127.0.0.1 10.0.0.1\""},
        {"127.0.0.1;10.0.0.1", "\"127.0.0.1;10.0.0.1\""},
        {"*", "\"*\""},
        // An empty item is a mistake too, never a wider list.
        {"127.0.0.1,", "\"\""},
        {",127.0.0.1", "\"\""},
        {"127.0.0.1, ,10.0.0.1", "\"\""},
        {",", "\"\""},
    };
    for (const Case& c : cases) {
        try {
            TAddressFilter::Parse(c.List);
            ADD_FAILURE() << '"' << c.List << "\" parsed";
        } catch (const std::invalid_argument& error) {
            // rfind from position 0 checks only the start, so the message must begin with the
            // quoted item.
            EXPECT_EQ(std::string(error.what()).rfind(c.Named, 0), 0u) << c.List << ": " << error.what();
        }
    }
}
