// Every line the platform layer writes to the console (standard output or the standard
// error stream) rather than to the log: the thread creation's failure and the socket
// layer's error report. Kept exactly as they are, like the log lines, and printed into the
// log-line document.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "platform/format_args.h"

namespace zr {

enum class console_stream { out, err };

// One console line, untyped: what the document prints.
struct console_text {
    console_stream stream;
    const char *writer;  // the exported function that writes it
    const char *format;  // printf format, its line end included
    const char *when;
};

// A console line whose format takes Args: a record whose format takes anything else does
// not compile.
template <typename... Args>
struct console_line : console_text {
    constexpr console_line(console_stream stream_, const char *writer_, const char *format_,
                           const char *when_)
        : console_text{stream_, writer_, format_, when_} {
        if (!format_takes<Args...>(format_)) format_does_not_take_these_arguments();
    }
};

// Writes the line to its stream. Only through console_print, which takes the record's own
// argument types.
inline void console_write(const console_text *line, ...) {
    va_list args;
    va_start(args, line);
    std::vfprintf(line->stream == console_stream::out ? stdout : stderr, line->format, args);
    va_end(args);
}

template <typename... Args>
inline void console_print(const console_line<Args...> &line, std::type_identity_t<Args>... args) {
    console_write(&line, args...);
}

namespace platform_console {

inline constexpr console_line<int> thread_create_fail{
    console_stream::out, "zr_oal_create_thread", "pthread_create fail, ret:%d\n",
    "the platform refused the thread; %d: its error number"};

// zr_sk_perror: the first line, then the lines its code calls for.
inline constexpr const char *perror_writer = "zr_sk_perror";
inline constexpr console_line<const char *, int> perror_code{
    console_stream::err, perror_writer, "%s: vkt error num %d\n",
    "first, for every code; %s: the caller's prefix"};
inline constexpr console_line<const char *> perror_success{console_stream::err, perror_writer,
                                                           "%s: success\n", "then, for code 1"};
inline constexpr console_line<const char *> perror_unknown{
    console_stream::err, perror_writer, "%s: unknown error\n", "then, for code -1"};
inline constexpr console_line<const char *> perror_out_of_range{
    console_stream::err, perror_writer, "%s, vkt error code out of valid ranges. \n",
    "then, for every other code below 4"};
inline constexpr console_line<const char *, int> perror_os_value{
    console_stream::err, perror_writer, "%s, os specific error value %d\n",
    "then, for codes 4 and up; %d: the platform's error number the code stands for (a "
    "ZR_SK_BSD_* code shows the number it was translated from, every other code itself)"};
inline constexpr console_line<const char *, const char *> perror_description{
    console_stream::err, perror_writer, "%s: %s\n",
    "last, for codes 4 and up; the second %s is empty"};

// Every record above, for the log-line document.
inline constexpr const console_text *lines[] = {
    &thread_create_fail,  &perror_code,     &perror_success,     &perror_unknown,
    &perror_out_of_range, &perror_os_value, &perror_description,
};

}  // namespace platform_console

}  // namespace zr
