// The JSON text of packets, written and read as the JSON library does, byte
// for byte and error for error, but without its cost on long strings. A
// message body may be a string of a megabyte or more; the library takes
// such a string a byte at a time, through buffers that grow by doubling.
// Under Wine every fresh block of that size costs its page faults again
// (about 3.5 ms a MiB, ten times the copy), so what matters is to touch the
// text's bytes as few times as possible and to allocate each long string
// once, at its size.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ipc {

// Appends the compact text of `value` to `out`: the same bytes as
// value.dump(-1, ' ', false, strict), and the same type error 316 for a
// string that is not UTF-8.
void AppendJsonText(const nlohmann::json& value, std::string& out);

// As base::ParseBoundedJson(text): the same value, and a parse error for the
// same texts. String values longer than a few hundred bytes that need no
// unescaping are cut out of the text before the library parses the rest,
// and put in place whole.
nlohmann::json ParseJsonText(std::string_view text);

}  // namespace ipc
