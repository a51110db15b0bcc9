// What a printf format takes, checked while the compiler reads a table of formats.
//
// A log line or a reason is a record whose type names the arguments its format takes
// (log_line<int>, reason_format<const char *, int>); the record's constructor calls
// format_takes on its own format, so a record whose conversions do not match its argument
// types does not compile, and the writing helper accepts exactly those argument types.
#pragma once

#include <type_traits>

namespace zr {

namespace format_detail {

// The argument kind of a conversion: 'd' a signed int, 'u' an unsigned int, 's' a text.
template <typename T>
constexpr char kind_of() {
    if constexpr (std::is_same_v<T, int>) {
        return 'd';
    } else if constexpr (std::is_same_v<T, unsigned>) {
        return 'u';
    } else {
        static_assert(std::is_same_v<T, const char *>,
                      "a format argument is an int, an unsigned or a text");
        return 's';
    }
}

// True when the conversions of format take exactly the kinds, in order. Conversions known:
// flags "-+ #0", a width or precision of digits or '*' (which takes an int), and d, i, u,
// x, X, c, s; "%%" takes nothing. Anything else (a length modifier, a lone '%') is refused.
constexpr bool conversions_match(const char *format, const char *kinds) {
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
        for (int field = 0; field < 2; ++field) {  // the width, then the precision
            if (field == 1) {
                if (*p != '.') break;
                ++p;
            }
            if (*p == '*') {
                if (*kinds != 'd') return false;
                ++kinds;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        }
        char want = 0;
        switch (*p) {
        case 'd':
        case 'i':
        case 'c': want = 'd'; break;
        case 'u':
        case 'x':
        case 'X': want = 'u'; break;
        case 's': want = 's'; break;
        default: return false;
        }
        if (*kinds != want) return false;
        ++kinds;
    }
    return *kinds == '\0';
}

}  // namespace format_detail

template <typename... Args>
constexpr bool format_takes(const char *format) {
    constexpr char kinds[] = {format_detail::kind_of<Args>()..., '\0'};
    return format_detail::conversions_match(format, kinds);
}

// Not defined and never called at run time: a record's constructor calls it when its format
// does not take the record's arguments, which stops the compiler at that record.
void format_does_not_take_these_arguments();

}  // namespace zr
