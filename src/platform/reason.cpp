#include "platform/reason.h"

#include <cstdarg>
#include <cstdio>

namespace zr {

void reason_write(reason r, const char *format, ...) {
    if (r.text == nullptr || r.size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(r.text, r.size, format, args);
    va_end(args);
}

}  // namespace zr
