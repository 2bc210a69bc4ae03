/*
 * Turns a guest record into the <Guest> XML fragment of the police reply, and holds the global
 * reader slot that the TCP handler reads through.
 */
#include "police/BasePoliceUnit.h"

#include "core/IntegerTextUnit.h"
#include "core/XmlEscapeUnit.h"

#include <stdexcept>

namespace police {

// Null while no reader is installed; the handler then answers without a guest.
TBasePolice* PoliceDevice = nullptr;

namespace {

// Content is written as given, so callers escape text fields first.
void AppendElement(std::string& xml, std::string_view name, std::string_view content) {
    xml += '<';
    xml += name;
    xml += '>';
    xml += content;
    xml += "</";
    xml += name;
    xml += '>';
}

} // namespace

std::string GuestToXml(const TGuest& Guest) {
    std::int32_t gender = 0;
    // GenderID must parse as an integer, else the whole fragment fails with invalid_argument;
    // widening to 64 bits before adding 1 keeps the largest int32 from overflowing.
    if (!core::TryStrToInt(Guest.GenderID, gender))
        throw std::invalid_argument("'" + Guest.GenderID + "' is not a valid integer value");
    // The salutation follows from the sex (1 for men, 2 for women); the record's own type and
    // salutation fields are never used.
    const std::string salutation = std::to_string(static_cast<std::int64_t>(gender) + 1);

    // Elements come in this fixed order, and an empty field still gets an empty element.
    std::string xml = "<Guest>";
    AppendElement(xml, "RoomNo", core::XmlEscape(Guest.RoomNo));
    AppendElement(xml, "EnterTime", core::XmlEscape(Guest.EnterTime));
    AppendElement(xml, "IdCardTypeID", "11");
    AppendElement(xml, "IdCardNo", core::XmlEscape(Guest.IdCardNo));
    AppendElement(xml, "Name", core::XmlEscape(Guest.Name));
    AppendElement(xml, "Nationality", core::XmlEscape(Guest.Nationality));
    AppendElement(xml, "GenderID", core::XmlEscape(Guest.GenderID));
    AppendElement(xml, "SalutationID", salutation);
    AppendElement(xml, "CountryCode", core::XmlEscape(Guest.CountryCode));
    AppendElement(xml, "ProvinceCode", core::XmlEscape(Guest.ProvinceCode));
    AppendElement(xml, "Address", core::XmlEscape(Guest.Address));
    AppendElement(xml, "Birthday", core::XmlEscape(Guest.Birthday));
    xml += "</Guest>";
    return xml;
}

} // namespace police
