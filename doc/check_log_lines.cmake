# The log-line document the build printed is the one kept in doc/log-lines.md, and it
# prints every record: each log site, reason and console line defined in a table header is
# in that header's list of its records (`sites`, `reasons`, `lines`), from which the
# document is printed.
# -DPRINTED=<build's log-lines.md> -DKEPT=<doc/log-lines.md> -DROOT=<source tree>
cmake_minimum_required(VERSION 3.25)

set(problems "")
set(tables src/client/log_sites.h src/link/log_sites.h src/platform/log_sites.h src/link/reasons.h
           src/platform/reasons.h src/platform/console_lines.h)
foreach(table IN LISTS tables)
  file(READ ${ROOT}/${table} text)
  set(record_types "log_line<[^>]*>|fixed_text_site|reason_format<[^>]*>|console_line<[^>]*>")
  string(REGEX MATCHALL "inline constexpr (${record_types}) [a-z_0-9]+[{]" records "${text}")
  if(NOT records)
    string(APPEND problems "\n ${table}: no records found (has the form of a record changed?)")
  endif()
  string(REGEX MATCH "(sites|reasons|lines)\\[\\] = [{].*$" list "${text}")
  foreach(record IN LISTS records)
    string(REGEX REPLACE "^.* ([a-z_0-9]+)[{]$" "\\1" name "${record}")
    if(NOT list MATCHES "&${name}[^a-z_0-9]")
      string(APPEND problems "\n ${table}: ${name} is not in the list the document is printed from")
    endif()
  endforeach()
endforeach()

file(READ ${PRINTED} printed)
file(READ ${KEPT} kept)
if(NOT printed STREQUAL kept)
  string(REGEX MATCHALL "[^\n]*\n" printed_lines "${printed}")
  string(REGEX MATCHALL "[^\n]*\n" kept_lines "${kept}")
  list(LENGTH printed_lines n_printed)
  list(LENGTH kept_lines n_kept)
  set(first "")
  set(i 0)
  while(i LESS n_printed AND i LESS n_kept)
    list(GET printed_lines ${i} a)
    list(GET kept_lines ${i} b)
    if(NOT a STREQUAL b)
      math(EXPR shown "${i} + 1")
      set(first "line ${shown}:\n  kept:    ${b}  printed: ${a}")
      break()
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  if(NOT first)
    set(first "the kept copy has ${n_kept} lines, the printed one ${n_printed}")
  endif()
  string(APPEND problems "\n ${PRINTED} differs from ${KEPT} at ${first}\n"
         " A log line or reason changed: apps that match it break. If the change is meant, "
         "copy the printed document over the kept one in the same commit.")
endif()

if(problems)
  message(FATAL_ERROR "the log-line document:${problems}")
endif()
message(STATUS "the log-line document matches the tables")
