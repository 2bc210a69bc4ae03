/*
 * Wraps a driver's C table of function pointers as a TBaseMember. Every call into the driver
 * passes through Gate, so calls run one at a time. Texts are converted from the program's code
 * page to UTF-8 on the way in, and back on the way out. A result other than 1 is logged with the
 * driver's own last_error text when the table is long enough to have one. LoadMemberDriver loads
 * the library and passes the table to OpenMemberDriver, which checks the mandatory pointers and
 * opens the driver. TDriverMember then owns the driver handle and closes it when destroyed.
 */
#include "modes/member/MemberDriverUnit.h"

#include "core/DriverLibraryUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"

#include <cstring>

namespace member {

namespace {

/// The fields a member table must have, up to the last mandatory function.
constexpr std::size_t MandatorySize = offsetof(tolvane_member_driver, read_card) + sizeof(void*);

/// A field's text up to its first zero byte, never past its `size` bytes.
std::string FieldText(const char* field, std::size_t size) {
    // The search is bounded by `size`, so a field the driver filled to its last byte with no
    // terminator is taken whole rather than read past its end.
    const void* zero = std::memchr(field, 0, size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : size;
    return core::Utf8ToAnsi(std::string_view(field, length));
}

} // namespace

// Table is kept by reference, so the table must outlive this object: it is either built into the
// program or kept loaded by `library`.
TDriverMember::TDriverMember(std::unique_ptr<core::TDynamicLibrary> library,
                             const tolvane_member_driver& table, void* driver, core::TLogFile* log,
                             int waitSeconds)
    : Library(std::move(library)), Table(table), Driver(driver), Log(log), Gate(waitSeconds) {}

TDriverMember::~TDriverMember() {
    // Close runs under the gate, so it cannot overlap a call still running on another thread. It
    // runs in the destructor body, before the Library member is released, so the driver's code is
    // still loaded while close runs.
    auto lock = Gate.EnterWhenFree();
    Table.close(Driver);
}

std::string TDriverMember::Name() const {
    // A table with a null name gives an empty string rather than a conversion of null.
    return Table.name ? core::Utf8ToAnsi(Table.name) : std::string();
}

bool TDriverMember::Result(std::int32_t result) const {
    // Only exactly 1 is success; 0 and any other value count as failure.
    if (result == 1)
        return true;
    // last_error is optional. Its text is logged only when the table has the function, the text is
    // non-empty and a log was given. The built-in simulator passes no log and has no last_error.
    if (auto lastError =
            Optional(offsetof(tolvane_member_driver, last_error), &tolvane_member_driver::last_error))
        if (const char* text = lastError(Driver); text && *text && Log)
            Log->Write(core::Ansi(u"会员卡驱动: ") + core::Utf8ToAnsi(text));
    return false;
}

void TDriverMember::Configure() {
    // Enter throws EDeviceBusy when the gate stays taken too long. A table without configure makes
    // this a silent no-op.
    auto lock = Gate.Enter("Configure");
    if (auto configure =
            Optional(offsetof(tolvane_member_driver, configure), &tolvane_member_driver::configure))
        configure(Driver);
}

void TDriverMember::OpenPort() {
    auto lock = Gate.Enter("OpenPort");
    // A failure is logged by Result, but the void signature drops the outcome from the caller.
    if (auto openPort =
            Optional(offsetof(tolvane_member_driver, open_port), &tolvane_member_driver::open_port))
        Result(openPort(Driver));
}

void TDriverMember::ClosePort() {
    auto lock = Gate.Enter("ClosePort");
    if (auto closePort =
            Optional(offsetof(tolvane_member_driver, close_port), &tolvane_member_driver::close_port))
        Result(closePort(Driver));
}

void TDriverMember::Beep() {
    auto lock = Gate.Enter("Beep");
    if (auto beep = Optional(offsetof(tolvane_member_driver, beep), &tolvane_member_driver::beep))
        Result(beep(Driver));
}

bool TDriverMember::WriteCard(const std::string& CardNo, const std::string& Extra1, const std::string& Extra2,
                              const std::string& Extra3, std::int32_t CardType) {
    // The conversions happen before the gate is entered, so the gate is held only for the driver
    // call. The strings live until the return, which keeps their c_str pointers valid during the
    // call.
    const std::string cardNo = core::AnsiToUtf8(CardNo);
    const std::string extra1 = core::AnsiToUtf8(Extra1);
    const std::string extra2 = core::AnsiToUtf8(Extra2);
    const std::string extra3 = core::AnsiToUtf8(Extra3);
    auto lock = Gate.Enter("WriteCard");
    return Result(
        Table.write_card(Driver, cardNo.c_str(), extra1.c_str(), extra2.c_str(), extra3.c_str(), CardType));
}

bool TDriverMember::ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                             std::string& GuestName, std::string& Score, std::int32_t CardType) {
    // The card is zeroed so that any field the driver does not write reads as empty. `size` tells
    // the driver how large the caller's struct is.
    tolvane_member_card card;
    std::memset(&card, 0, sizeof card);
    card.size = sizeof card;
    bool read = false;
    {
        auto lock = Gate.Enter("ReadCard");
        // The gate is released before the fields are converted, so other callers are not held up
        // by the conversions.
        read = Result(Table.read_card(Driver, Flag ? 1 : 0, CardType, &card));
    }
    // A field the driver left empty leaves the caller's text as it was.
    const std::pair<const char*, std::string*> fields[] = {{card.card_no, &CardNo},
                                                           {card.password, &Password},
                                                           {card.expire_date, &ExpireDate},
                                                           {card.guest_name, &GuestName},
                                                           {card.score, &Score}};
    // Fields are copied even when the read failed, so whatever the driver did set still reaches
    // the caller. Every field is bounded by the size of card_no.
    for (const auto& [field, text] : fields)
        if (std::string value = FieldText(field, sizeof card.card_no); !value.empty())
            *text = std::move(value);
    return read;
}

std::unique_ptr<TDriverMember> OpenMemberDriver(std::unique_ptr<core::TDynamicLibrary> library,
                                                const tolvane_member_driver& table,
                                                const std::string& settingsDir, core::TLogFile& log,
                                                int waitSeconds, std::string& reason) {
    // The mandatory pointers are checked before open is called, so a rejected table is never
    // opened.
    if (!table.open || !table.close || !table.write_card || !table.read_card) {
        reason = "a mandatory function is NULL";
        return nullptr;
    }
    void* driver = table.open(core::PathToUtf8(settingsDir).c_str());
    if (!driver) {
        reason = "open failed";
        return nullptr;
    }
    // From here on, the returned object owns both the driver handle and the library.
    return std::make_unique<TDriverMember>(std::move(library), table, driver, &log, waitSeconds);
}

std::unique_ptr<TDriverMember> LoadMemberDriver(const std::string& file, const std::string& settingsDir,
                                                core::TLogFile& log, int waitSeconds, std::string& reason) {
    core::TDriverLibrary loaded;
    // The loader is given the table's entry symbol and MandatorySize. A failure leaves its text in
    // `reason`.
    if (!core::LoadDriverLibrary(file, "tolvane_member_driver_get", MandatorySize, loaded, reason))
        return nullptr;
    // The table lives inside the loaded library, which is moved into the driver object, so the
    // reference stays valid for the driver's life.
    const auto& table = *static_cast<const tolvane_member_driver*>(loaded.Table);
    return OpenMemberDriver(std::move(loaded.Library), table, settingsDir, log, waitSeconds, reason);
}

} // namespace member
