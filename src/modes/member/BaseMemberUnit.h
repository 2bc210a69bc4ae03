#pragma once
// The member card writer/reader as the server reaches it; a driver implements every operation.
#include "core/DeviceUnit.h"

#include <cstdint>
#include <string>

namespace member {

/// The hotel's own member card; also the card type when a request gives none.
constexpr std::int32_t HotelMemberCardType = -1;
/// The alliance card.
constexpr std::int32_t AllianceCardType = 11;

/// The device; Configure shows and stores the driver's own settings.
class TBaseMember : public core::TDevice {
public:
    virtual void OpenPort() = 0;
    virtual void ClosePort() = 0;
    virtual void Beep() = 0;
    virtual bool WriteCard(const std::string& CardNo, const std::string& Extra1, const std::string& Extra2,
                           const std::string& Extra3, std::int32_t CardType) = 0;
    /// The out texts are the caller's own strings; a text the driver does not set stays as the
    /// caller left it (empty), so no concurrent call can overwrite it before the caller reads it.
    virtual bool ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                          std::string& GuestName, std::string& Score, std::int32_t CardType) = 0;
};

} // namespace member
