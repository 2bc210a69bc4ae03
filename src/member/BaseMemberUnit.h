#pragma once
// The member card writer/reader as the server reaches it; a driver derives from it.
#include <cstdint>
#include <string>

namespace member {

/// The hotel's own member card; also the card type when a request gives none.
constexpr std::int32_t HotelMemberCardType = -1;
/// The alliance card.
constexpr std::int32_t AllianceCardType = 11;

class TBaseMember {
public:
    virtual ~TBaseMember() = default;

    /// Shows and stores the driver's own settings (main thread).
    virtual void Configure() {}
    virtual void OpenPort() {}
    virtual void ClosePort() {}
    /// Holds its place among the operations; nothing calls it.
    virtual void Reserved() {}
    virtual void Beep() {}
    virtual bool WriteCard(std::string CardNo, std::string Extra1, std::string Extra2, std::string Extra3,
                           std::int32_t CardType) {
        (void)CardNo, (void)Extra1, (void)Extra2, (void)Extra3, (void)CardType;
        return false;
    }
    /// The out texts are the caller's own strings; a text the driver does not set stays as the
    /// caller left it (empty), so no concurrent call can overwrite it before the caller reads it.
    virtual bool ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                          std::string& GuestName, std::string& Score, std::int32_t CardType) {
        (void)Flag, (void)CardNo, (void)Password, (void)ExpireDate, (void)GuestName, (void)Score, (void)CardType;
        return false;
    }
};

/// The installed member card driver, or null. Set before the main window exists; never owns it.
extern TBaseMember* MemberDevice;

} // namespace member
