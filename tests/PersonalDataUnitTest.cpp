/*
 * Tests the masking of guests' personal data held in the double-byte ANSI encoding, with lengths
 * counted in characters and not in bytes. MaskPersonalValue keeps a leading part of each field,
 * and for ID numbers a trailing part too, then hides the rest with stars. When keeping the parts
 * would leave nothing hidden, the whole value is hidden. MaskPersonalElements applies the same
 * rules to the text of the matching XML elements and leaves all other text alone.
 */
#include "core/PersonalDataUnit.h"

#include "core/TextCodecUnit.h"

#include <gtest/gtest.h>

using core::Ansi;
using core::MaskPersonalElements;
using core::MaskPersonalValue;
using core::TPersonalField;

// An ID number keeps its first 6 and last 4 characters with one star per hidden character: 18
// gives 6 + 8 + 4. At 10 or fewer every character becomes a star.
TEST(PersonalDataUnit, EachFieldKeepsItsPartInCharacters) {
    // Names keep 1 character, and addresses and birthdays keep 6, followed by a single star. A
    // value no longer than its kept part becomes one star, "张" and "北京市海淀区" included. An empty
    // value stays empty.
    struct Case {
        TPersonalField Field;
        std::u16string Value;
        std::u16string Masked;
    } cases[] = {
        {TPersonalField::IdNumber, u"110101199003071234", u"110101********1234"},
        {TPersonalField::IdNumber, u"11010119900307123X", u"110101********123X"},
        {TPersonalField::IdNumber, u"110101900307123", u"110101*****7123"}, // the old 15-digit form
        {TPersonalField::IdNumber, u"12345678901", u"123456*8901"},
        {TPersonalField::IdNumber, u"1234567890", u"**********"}, // keeping 6 + 4 would show it all
        {TPersonalField::IdNumber, u"X1", u"**"},
        {TPersonalField::IdNumber, u"", u""},
        {TPersonalField::Name, u"王晓梅", u"王*"},
        {TPersonalField::Name, u"欧阳娜娜", u"欧*"},
        {TPersonalField::Name, u"张三", u"张*"},
        {TPersonalField::Name, u"张", u"*"},
        {TPersonalField::Name, u"Li Lei", u"L*"},
        {TPersonalField::Name, u"A王", u"A*"},
        {TPersonalField::Name, u"", u""},
        {TPersonalField::Address, u"北京市海淀区中关村大街1号", u"北京市海淀区*"},
        {TPersonalField::Address, u"1号楼B座202室", u"1号楼B座2*"},
        {TPersonalField::Address, u"北京市海淀区", u"*"},
        {TPersonalField::Address, u"示例路", u"*"},
        {TPersonalField::Address, u"", u""},
        {TPersonalField::Birthday, u"19850612", u"198506*"},
        {TPersonalField::Birthday, u"1985-06-12", u"1985-0*"},
        {TPersonalField::Birthday, u"1985", u"*"},
        {TPersonalField::Birthday, u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskPersonalValue(c.Field, Ansi(c.Value)), Ansi(c.Masked))
            << static_cast<int>(c.Field) << " " << core::AnsiToUtf8(Ansi(c.Value));
}

TEST(PersonalDataUnit, TrailBytesInTheAsciiRangeStayWithTheirCharacter) {
    // 癆 is B0 41: its trail byte is "A". Cutting by bytes would keep B0 alone.
    const std::string name = Ansi(u"癆癇");
    ASSERT_EQ(name, "\xB0\x41\xB0\x42");
    // The first two-byte character is kept whole, though its second byte alone is an ASCII letter.
    EXPECT_EQ(MaskPersonalValue(TPersonalField::Name, name), "\xB0\x41*");
    // A lead byte with nothing after it is one character of its own.
    EXPECT_EQ(MaskPersonalValue(TPersonalField::Name, Ansi(u"张") + "\xD5"), Ansi(u"张*"));
}

// Names are matched without regard to case, with attributes and blanks before the end tag allowed.
// Only whole element names count, so NameX and GuestNames stay. A reference counts as one
// character: in "示例路8号&lt;A&amp;B&gt;" the sixth character is &lt;, giving "示例路8号&lt;*". Markup
// inside an element, or an element left open, hides all of its text behind one star.
TEST(PersonalDataUnit, ElementsInXmlText) {
    struct Case {
        const char* Name;
        std::u16string Xml;
        std::u16string Masked;
    } cases[] = {
        {"police reply",
         u"<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
         u"<IdCardNo>990101198506120021</IdCardNo><Name>王晓梅</Name><Nationality>汉</Nationality>"
         u"<GenderID>1</GenderID><SalutationID>2</SalutationID><CountryCode></CountryCode>"
         u"<ProvinceCode></ProvinceCode><Address>示例路8号&lt;A&amp;B&gt;</Address>"
         u"<Birthday>1985-06-12</Birthday></Guest></PoliceResponse>",
         u"<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
         u"<IdCardNo>990101********0021</IdCardNo><Name>王*</Name><Nationality>汉</Nationality>"
         u"<GenderID>1</GenderID><SalutationID>2</SalutationID><CountryCode></CountryCode>"
         u"<ProvinceCode></ProvinceCode><Address>示例路8号&lt;*</Address>"
         u"<Birthday>1985-0*</Birthday></Guest></PoliceResponse>"},
        {"door lock request",
         u"<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId><RoomCode>01</RoomCode>"
         u"<GuestName>欧阳娜娜</GuestName><CheckInDate>2024-03-05</CheckInDate></DoorRequest>",
         u"<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId><RoomCode>01</RoomCode>"
         u"<GuestName>欧*</GuestName><CheckInDate>2024-03-05</CheckInDate></DoorRequest>"},
        {"a reference is one character", u"<Address>A&amp;B Street 1</Address>",
         u"<Address>A&amp;B St*</Address>"},
        {"attributes, other letter case, blanks in the end tag",
         u"<r><guestname lang=\"zh\">张三</GUESTNAME ><NAME>Li Lei</NAME></r>",
         u"<r><guestname lang=\"zh\">张*</GUESTNAME ><NAME>L*</NAME></r>"},
        {"several, and text around them", u"a<Name>张三</Name>b<Name>李四</Name>c",
         u"a<Name>张*</Name>b<Name>李*</Name>c"},
        {"empty elements", u"<Name></Name><Name/><IdCardNo /><Address>\r\n</Address>",
         u"<Name></Name><Name/><IdCardNo /><Address>*</Address>"},
        {"other names stay", u"<NameX>张三</NameX><Nationality>汉</Nationality><GuestNames>张三</GuestNames>",
         u"<NameX>张三</NameX><Nationality>汉</Nationality><GuestNames>张三</GuestNames>"},
        {"markup inside hides it all", u"<GuestName><![CDATA[张三]]></GuestName><Name><b>x</b></Name>",
         u"<GuestName>*</GuestName><Name>*</Name>"},
        {"left open hides the rest", u"<r><GuestName>张三丰</r>", u"<r><GuestName>*"},
        {"no markup at all", u"张三 110101199003071234", u"张三 110101199003071234"},
        {"", u"", u""},
    };
    // Both sides are converted to UTF-8, so a failure prints readable text.
    for (const Case& c : cases)
        EXPECT_EQ(core::AnsiToUtf8(MaskPersonalElements(Ansi(c.Xml))), core::AnsiToUtf8(Ansi(c.Masked)))
            << c.Name;
}
