// Escaping and number forms of the machine-readable reports, kept apart from the writers so that
// each rule exists once and can be tested on hostile bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/io_result.hpp"
#include "runner/report/duration.hpp"

namespace torvel {

// The bytes of a JSON text value, without the surrounding quotes. Works byte by byte: quote,
// backslash and the control bytes are escaped, every other byte is copied.
void append_json_escaped(std::string& out, std::string_view bytes);
// How many bytes append_json_escaped adds for `bytes`.
[[nodiscard]] std::size_t json_escaped_size(std::string_view bytes);

// Seconds as the shortest decimal that reads back to the same double, positional, with no
// fractional part for whole numbers: 0, 0.5, 0.0012, 2.
void append_json_seconds(std::string& out, Duration d);

// The text as an XML attribute value, without the surrounding quotes: decoded as UTF-8, every
// character XML cannot carry replaced by U+FFFD, & < > " escaped and a line feed as &#xA;.
void append_xml_attribute(std::string& out, std::string_view bytes);

// The text as one or more CDATA sections with the line feeds between them as &#xA;, so that the
// result holds no line feed of its own; decoded and cleaned as for attributes.
void append_cdata(std::string& out, std::string_view bytes);
// The same for a text that may be large: after each block of lines (about 64 KiB of it) `out` is
// handed to `drain`, which may write it and clear it, so that no copy of the whole text is made.
// Stops at the first drain that fails.
using CdataDrain = std::function<IoResult(std::string&)>;
[[nodiscard]] IoResult append_cdata(std::string& out, std::string_view bytes,
                                    const CdataDrain& drain);

}  // namespace torvel
