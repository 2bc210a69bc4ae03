/*
 * Parses client allow-lists of IPv4 addresses and CIDR ranges into network/mask pairs, and checks
 * a client address against them. ParseIpv4 turns one dotted address into a 32-bit number. Parse
 * splits the list at commas and turns each item into a pre-masked network with its mask. Admits
 * matches an address against the stored pairs, and an empty set admits everyone.
 */
#include "core/AddressFilterUnit.h"

#include "core/TrimUnit.h"

#include <stdexcept>

namespace core {

namespace {

/// A decimal number of 1 to `maxDigits` digits without a leading zero (a lone "0" is fine).
std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::size_t maxDigits) {
    // A lone "0" passes because its size is 1, while "07" is refused. The digit limit also bounds
    // the value, for example to 999 for three digits, so it cannot overflow.
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

} // namespace

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t dot = text.find('.');
        // The first three parts must end at a dot and the last must not. So "1.2.3" fails at the
        // third part, and "1.2.3.4.5" fails because the fourth part still finds a dot.
        if ((part < 3) != (dot != std::string_view::npos))
            return std::nullopt;
        std::optional<std::uint32_t> value = ParseDecimal(text.substr(0, dot), 3);
        if (!value || *value > 255)
            return std::nullopt;
        address = address << 8 | *value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return address;
}

TAddressFilter TAddressFilter::Parse(std::string_view list) {
    TAddressFilter filter;
    if (Trim(list).empty())
        return filter;
    for (;;) {
        std::size_t comma = list.find(',');
        const std::string item = Trim(list.substr(0, comma));
        std::size_t slash = item.find('/');
        std::optional<std::uint32_t> address = ParseIpv4(std::string_view(item).substr(0, slash));
        std::optional<std::uint32_t> prefix =
            slash == std::string::npos ? 32u : ParseDecimal(std::string_view(item).substr(slash + 1), 2);
        if (!address || !prefix || *prefix > 32)
            throw std::invalid_argument("\"" + item + "\" is neither an IPv4 address nor a CIDR range");
        // A shift by 32 is undefined: /0 gets its empty mask directly.
        const std::uint32_t mask = *prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - *prefix);
        filter.Ranges.push_back({*address & mask, mask});
        if (comma == std::string_view::npos)
            return filter;
        list.remove_prefix(comma + 1);
    }
}

bool TAddressFilter::Admits(std::uint32_t address) const {
    if (Ranges.empty())
        return true;
    for (const TRange& range : Ranges)
        if ((address & range.Mask) == range.Network)
            return true;
    return false;
}

} // namespace core
