#pragma once
// Who may connect: IPv4 addresses and CIDR ranges, as [SysOption] AllowedClients lists them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

/// A dotted-decimal IPv4 address ("192.168.1.20") as a number, most significant byte first; nothing
/// for anything else. Four decimal parts of at most 255 each; a part with a leading zero is refused,
/// since other tools read it as octal.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

class TAddressFilter {
public:
    /// Everyone.
    TAddressFilter() = default;

    /// Parses a comma-separated list of addresses and CIDR ranges ("192.168.1.20, 10.0.0.0/8"),
    /// blanks allowed around items; a range's address bits beyond its prefix are ignored. An empty
    /// (or blank) list admits everyone. Throws std::invalid_argument naming the first item that is
    /// neither, an empty item included, so that a typing error never widens the list.
    static TAddressFilter Parse(std::string_view list);

    bool Admits(std::uint32_t address) const;
    bool AdmitsEveryone() const { return Ranges.empty(); }

private:
    struct TRange {
        std::uint32_t Network = 0;
        std::uint32_t Mask = 0;
    };
    std::vector<TRange> Ranges;
};

} // namespace core
