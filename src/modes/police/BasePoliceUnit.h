#pragma once
// The ID-card reader as the server reaches it, and the guest record it reads.
#include "core/DeviceUnit.h"

#include <memory>
#include <string>

namespace police {

/// One guest's identity data, in the order of the <Guest> elements (code page 936 texts).
class TGuest {
public:
    std::string RoomNo;
    std::string EnterTime;
    std::string IdCardTypeID;
    std::string IdCardNo;
    std::string Name;
    std::string Nationality;
    std::string GenderID;
    std::string SalutationID;
    std::string CountryCode;
    std::string ProvinceCode;
    std::string Address;
    std::string Birthday;
};

/// The reader; Configure shows its settings dialog.
class TBasePolice : public core::TDevice {
public:
    /// Reads the card on the reader: a new record, or null when no data could be read.
    virtual std::unique_ptr<TGuest> ReadCard() = 0;
};

/// The <Guest> element of a record: twelve children, values with their markup characters escaped.
/// Throws std::invalid_argument when GenderID is not an integer (no fragment then).
std::string GuestToXml(const TGuest& Guest);

} // namespace police
