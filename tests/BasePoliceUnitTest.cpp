/*
 * Checks GuestToXml: the twelve elements come out in a fixed order, with IdCardTypeID always 11
 * and SalutationID derived from GenderID. A GenderID that is not an integer throws
 * invalid_argument, and markup in field values is escaped.
 */
#include "modes/police/BasePoliceUnit.h"

#include "core/TextCodecUnit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

using police::GuestToXml;
using police::TGuest;

// Every reader driver implements each operation itself.
static_assert(std::is_abstract_v<police::TBasePolice>);
static_assert(std::is_base_of_v<core::TDevice, police::TBasePolice>);

TEST(BasePoliceUnit, FragmentHasAllTwelveElementsInOrder) {
    TGuest guest;
    guest.RoomNo = "8101";
    guest.EnterTime = "2024-05-01 12:00:00";
    // The 99 set here and the 7 set below do not appear in the output; IdCardTypeID comes out as
    // 11 and SalutationID as 2.
    guest.IdCardTypeID = "99"; // never read
    guest.IdCardNo = "990101198506120021";
    guest.Name = core::Ansi(u"王晓梅");
    guest.Nationality = core::Ansi(u"汉");
    guest.GenderID = "1";
    guest.SalutationID = "7"; // never read
    guest.CountryCode = "CN";
    guest.ProvinceCode = "11";
    guest.Address = core::Ansi(u"示例路 8 号");
    guest.Birthday = "1985-06-12";
    EXPECT_EQ(
        GuestToXml(guest),
        "<Guest><RoomNo>8101</RoomNo><EnterTime>2024-05-01 12:00:00</EnterTime>"
        "<IdCardTypeID>11</IdCardTypeID><IdCardNo>990101198506120021</IdCardNo><Name>" +
            core::Ansi(u"王晓梅") + "</Name><Nationality>" + core::Ansi(u"汉") +
            "</Nationality><GenderID>1</GenderID><SalutationID>2</SalutationID><CountryCode>CN</CountryCode>"
            "<ProvinceCode>11</ProvinceCode><Address>" +
            core::Ansi(u"示例路 8 号") + "</Address><Birthday>1985-06-12</Birthday></Guest>");
}

TEST(BasePoliceUnit, SalutationFollowsTheSex) {
    const struct {
        std::string GenderID, Salutation;
    } cases[] = {{"0", "1"}, {"1", "2"}, {"-1", "0"}, {"41", "42"}};
    for (const auto& c : cases) {
        TGuest guest;
        guest.GenderID = c.GenderID;
        EXPECT_EQ(GuestToXml(guest),
                  "<Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
                  "<IdCardNo></IdCardNo><Name></Name><Nationality></Nationality><GenderID>" +
                      c.GenderID + "</GenderID><SalutationID>" + c.Salutation +
                      "</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode>"
                      "<Address></Address><Birthday></Birthday></Guest>")
            << c.GenderID;
    }
}

TEST(BasePoliceUnit, GenderThatIsNoIntegerGivesNoFragment) {
    // An empty value, a trailing letter ("1x") and a value beyond the integer range all throw.
    for (const char* gender : {"", "male", "1x", "99999999999"}) {
        TGuest guest;
        guest.GenderID = gender;
        EXPECT_THROW(GuestToXml(guest), std::invalid_argument) << gender;
    }
}

TEST(BasePoliceUnit, MarkupInValuesIsEscapedSoCardDataAddsNoElements) {
    TGuest guest;
    guest.GenderID = "0";
    guest.Name = "A&B";
    guest.Address = "</Address><RoomNo>1</RoomNo><Address>";
    guest.IdCardNo = "1<2>0";
    const std::string xml = GuestToXml(guest);
    EXPECT_NE(xml.find("<Name>A&amp;B</Name>"), std::string::npos);
    EXPECT_NE(xml.find("<IdCardNo>1&lt;2&gt;0</IdCardNo>"), std::string::npos);
    EXPECT_NE(xml.find("<Address>&lt;/Address&gt;&lt;RoomNo&gt;1&lt;/RoomNo&gt;&lt;Address&gt;</Address>"),
              std::string::npos);
    // Still exactly one element of each name.
    std::size_t rooms = 0;
    // Counts each <RoomNo> start tag; escaping must leave the one real element as the only one.
    for (std::size_t at = xml.find("<RoomNo>"); at != std::string::npos; at = xml.find("<RoomNo>", at + 1))
        ++rooms;
    EXPECT_EQ(rooms, 1u);
}
