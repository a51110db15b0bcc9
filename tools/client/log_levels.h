// The level of a line of the library's log, read from its call-site number and tag. The
// client takes the library's log at information level (to count the position reports sent)
// and forwards only the lines at the level the user asked for.
#pragma once

#include <string>

namespace zr_tools {

// The level (1 information, 3 error) of a log line as the library delivers it ("617 [NTRIP]
// zr_send_gga success"); 3 for a line of no known site, so that nothing unknown is hidden.
long log_level_of(const std::string &line);

// The library's line for a position report it sent.
bool is_report_sent_line(const std::string &line);

}  // namespace zr_tools
