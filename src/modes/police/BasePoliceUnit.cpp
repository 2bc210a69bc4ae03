/*
 * Builds a guest record's <Guest> XML fragment, escaping each value through AppendElement.
 * GenderID is parsed before any text is built, so an invalid value throws without producing a
 * partial fragment.
 */
#include "modes/police/BasePoliceUnit.h"

#include "core/IntegerTextUnit.h"
#include "core/XmlEscapeUnit.h"

#include <stdexcept>

namespace police {

std::string GuestToXml(const TGuest& Guest) {
    std::int32_t gender = 0;
    if (!core::TryStrToInt(Guest.GenderID, gender))
        throw std::invalid_argument("'" + Guest.GenderID + "' is not a valid integer value");
    // The salutation follows from the sex (1 for men, 2 for women); the record's own type and
    // salutation fields are never used.
    const std::string salutation = std::to_string(static_cast<std::int64_t>(gender) + 1);

    std::string xml = "<Guest>";
    core::AppendElement(xml, "RoomNo", Guest.RoomNo);
    core::AppendElement(xml, "EnterTime", Guest.EnterTime);
    // The value is always "11", whatever the record's IdCardTypeID holds.
    core::AppendElement(xml, "IdCardTypeID", "11");
    core::AppendElement(xml, "IdCardNo", Guest.IdCardNo);
    core::AppendElement(xml, "Name", Guest.Name);
    core::AppendElement(xml, "Nationality", Guest.Nationality);
    core::AppendElement(xml, "GenderID", Guest.GenderID);
    core::AppendElement(xml, "SalutationID", salutation);
    core::AppendElement(xml, "CountryCode", Guest.CountryCode);
    core::AppendElement(xml, "ProvinceCode", Guest.ProvinceCode);
    core::AppendElement(xml, "Address", Guest.Address);
    core::AppendElement(xml, "Birthday", Guest.Birthday);
    xml += "</Guest>";
    return xml;
}

} // namespace police
