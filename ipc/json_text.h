// The JSON text of packets, written and read as the JSON library does, byte
// for byte and error for error, but without its cost on long strings. A
// message body may be a string of a megabyte or more; the library takes
// such a string a byte at a time, through buffers that grow by doubling.
// Under Wine every fresh block of that size costs its page faults again
// (about 3.5 ms a MiB, ten times the copy), so what matters is to touch the
// text's bytes as few times as possible and to allocate each long string
// once, at its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
// The same, and a parse error as well for a text of more than `max_values`
// values (containers and scalars; keys are not values): a text of many small
// values takes many times its own bytes once parsed.
nlohmann::json ParseJsonText(std::string_view text, size_t max_values);

// What a reader needs of a top-level object before deciding whether to read
// it whole: the members named in `members`, and whether `skipped` is one.
// The text is read through, with ParseJsonText's errors for the same texts,
// but a kept member that is an object or an array comes out empty, and what
// lies below the top level is never built. Not an object: the top-level
// value, emptied the same way.
struct JsonHead {
  nlohmann::json value;
  bool has_skipped = false;
};
JsonHead ParseJsonHead(std::string_view text, std::initializer_list<std::string_view> members,
                       std::string_view skipped);

}  // namespace ipc
