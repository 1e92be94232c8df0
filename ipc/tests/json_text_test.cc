#include "ipc/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bounded_json.h"
#include "ipc/ipc_packet.h"
#include "ipc/text_buffers.h"

namespace ipc {
namespace {

using nlohmann::json;

std::string Long(size_t size, char first = 'a') {
  std::string text(size, first);
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

std::string LibraryText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::strict); }

// Every ASCII byte, as the library escapes them or not.
std::string AllAscii() {
  std::string text;
  for (int c = 1; c < 0x80; ++c) text += static_cast<char>(c);
  return text + '\0' + "end";
}

TEST(JsonTextTest, WritesTheLibrarysBytes) {
  const std::string utf8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF";
  const json cases[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      INT64_MIN,
      UINT64_MAX,
      1.5,
      -0.0,
      1e300,
      "",
      AllAscii(),
      utf8,
      Long(100000) + "\"\\\n" + utf8 + Long(3000),
      json::array(),
      json::object(),
      json{{"b", 1}, {"a", json::array({1, "x", nullptr, 2.25, json::object()})}, {"\n\x01key", "v"}},
      json{{"head", "0123"}, {"text", Long(1 << 20)}},
      json::binary({1, 2, 3}, 7),
  };
  for (const json& value : cases) {
    std::string text;
    AppendJsonText(value, text);
    EXPECT_EQ(text, LibraryText(value)) << LibraryText(value).substr(0, 200);
  }
}

// Strings are looked at eight bytes at a time: each byte that is written
// apart, at every place within and across those words.
TEST(JsonTextTest, WritesBytesThatGoApartAtEveryPlace) {
  const std::string specials[] = {"\x01", "\x1F", "\"", "\\", "\x7F", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xFF"};
  for (const std::string& special : specials) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text(20, 'q');
      text.replace(at, 1, special);
      const json value = json{{"k", text}, {text, 1}};
      std::string expected;
      try {
        expected = LibraryText(value);
      } catch (const json::type_error&) {
        expected = "refused";
      }
      std::string written;
      try {
        AppendJsonText(value, written);
      } catch (const json::type_error&) {
        written = "refused";
      }
      EXPECT_EQ(written, expected) << "byte " << static_cast<int>(static_cast<unsigned char>(special[0])) << " at " << at;
      const std::string document = "[\"" + text + std::string(600, 'r') + "\"]";
      bool parses = true;
      json parsed_expected;
      try {
        parsed_expected = base::ParseBoundedJson(document);
      } catch (const json::parse_error&) {
        parses = false;
      }
      if (parses) {
        EXPECT_EQ(ParseJsonText(document), parsed_expected);
      } else {
        EXPECT_THROW(ParseJsonText(document), json::parse_error);
      }
    }
  }
}

TEST(JsonTextTest, RefusesWhatIsNotUtf8AsTheLibraryDoes) {
  const std::string cases[] = {
      "\xFF", "a\xC0\x80", "\xC2", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      Long(5000) + "\xE2\x82", "\x80", Long(700) + "\xF0\x9F\x98",
  };
  for (const std::string& bad : cases) {
    for (const json& value : {json(bad), json{{"k", bad}}, json{{bad, 1}}}) {
      int library_error = 0;
      std::string library_what;
      try {
        LibraryText(value);
      } catch (const json::type_error& error) {
        library_error = error.id;
        library_what = error.what();
      }
      ASSERT_EQ(library_error, 316);
      std::string text;
      try {
        AppendJsonText(value, text);
        ADD_FAILURE() << "written: " << text;
      } catch (const json::type_error& error) {
        EXPECT_EQ(error.id, 316);
        EXPECT_EQ(std::string(error.what()), library_what);
      }
    }
  }
}

TEST(JsonTextTest, ReadsAsTheBoundedParserDoes) {
  const std::string body = Long(4096);
  const std::string utf8_body = Long(600) + "\xC3\xA9\xF0\x9F\x98\x80" + Long(600);
  std::string deep;
  for (int i = 0; i < base::kMaxJsonDepth + 1; ++i) deep += "[";
  deep += "\"" + body + "\"";
  for (int i = 0; i < base::kMaxJsonDepth + 1; ++i) deep += "]";
  const std::string cases[] = {
      "{}",
      "\"" + body + "\"",
      "{\"data\":{\"head\":\"00\",\"text\":\"" + body + "\"},\"from\":1}",
      "[\"" + body + "\", \"" + utf8_body + "\" ,\t\"" + body + "\"\n]",
      // A long key stays in place, a long value beside it is cut.
      "{\"" + body + "\":\"" + body + "\",\"" + body + "x\" : 1}",
      // Escapes, control bytes and bytes that are not UTF-8 leave a string where it is.
      "[\"" + body + "\\n\",\"" + body + "\\u0041\"]",
      "[\"" + body + "\x01\"]",
      "[\"" + body + "\xFF\"]",
      // Duplicate keys: the last stands.
      "{\"a\":\"" + body + "\",\"a\":\"" + utf8_body + "\"}",
      "\xEF\xBB\xBF[\"" + body + "\"]",
      // Refused texts.
      "[\"" + body + "\" \"" + body + "\"]",
      "{\"" + body + "\" 1}",
      "[\"" + body + "\"",
      "[\"" + body,
      "[\"\\u\"" + body + "\"]",
      "[\"" + body + "\"] x",
      deep,
      deep.substr(1, deep.size() - 2),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    json expected;
    bool parses = true;
    try {
      expected = base::ParseBoundedJson(text);
    } catch (const json::parse_error&) {
      parses = false;
    }
    if (parses) {
      json parsed;
      ASSERT_NO_THROW(parsed = ParseJsonText(text));
      EXPECT_EQ(parsed, expected);
    } else {
      EXPECT_THROW(ParseJsonText(text), json::parse_error);
    }
  }
}

TEST(JsonTextTest, LongStringIsReadIntoAKeptBuffer) {
  // Exactly the largest kept size, which no other case's buffers have.
  std::string buffer;
  buffer.reserve(kKeptTextCapacity);
  ASSERT_EQ(buffer.capacity(), kKeptTextCapacity);
  const char* bytes = buffer.data();
  TextBuffers::Instance().GiveBack(std::move(buffer));
  const std::string text = Long(kKeptTextCapacity);
  const json value = ParseJsonText("{\"text\":\"" + text + "\"}");
  EXPECT_EQ(value["text"].get_ref<const std::string&>().data(), bytes);
  EXPECT_EQ(value["text"], text);
}

// A text of many small values is refused past the caller's count, whether
// or not long strings were cut out of it first.
TEST(JsonTextTest, RefusesMoreValuesThanAsked) {
  struct Case {
    std::string text;
    size_t max_values;
    bool taken;
  };
  const std::string long_string = "\"" + Long(2000) + "\"";
  const Case cases[] = {
      {"[1,2,3]", 4, true},
      {"[1,2,3]", 3, false},
      {"[{},{},{}]", 4, true},
      {"[{},{},{}]", 3, false},
      {"{\"a\":[],\"b\":\"x\"}", 3, true},
      {"{\"a\":[],\"b\":\"x\"}", 2, false},
      {"[" + long_string + ",1]", 3, true},
      {"[" + long_string + ",1,[]]", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.taken) {
      EXPECT_EQ(ParseJsonText(c.text, c.max_values), json::parse(c.text));
    } else {
      EXPECT_THROW(ParseJsonText(c.text, c.max_values), json::parse_error);
    }
  }
}

// The head of a packet's text: its addressing as the whole text gives it,
// without its body, and refused where the whole text is refused.
TEST(JsonTextTest, PacketHeadIsThePacketWithoutItsBody) {
  const std::string long_channel = Long(3000);
  std::string many = "[0";
  for (int i = 0; i < 5000; ++i) many += ",{}";
  many += "]";
  const std::string bodies[] = {
      "null",
      many,
      "{\"k\":[[],{},\"" + Long(5000) + "\"]}",
      "\"" + Long(100000) + "\"",
  };
  for (const std::string& body : bodies) {
    for (const std::string& channel : {std::string(), std::string("short"), long_channel}) {
      std::string text = "{\"data\":" + body + ",\"from\":20001,\"msg_id\":7,\"to\":10008,\"unique_id\":\"u\"";
      if (!channel.empty()) text += ",\"response_channel\":\"" + channel + "\"";
      text += ",\"extra\":[1,2,{\"x\":\"" + Long(1000) + "\"}]}";
      SCOPED_TRACE(text.substr(0, 60));
      IpcPacket whole;
      try {
        whole = TakePacket(json::parse(text));
      } catch (const json::exception&) {
        EXPECT_ANY_THROW(ReadPacketHead(text));
        continue;
      }
      const IpcPacket head = ReadPacketHead(text);
      whole.data = nullptr;
      EXPECT_EQ(json(head), json(whole));
    }
  }
  const std::string refused[] = {
      "{}",
      "[]",
      "{\"from\":1,\"to\":2,\"msg_id\":3}",
      "{\"data\":[1,,2],\"from\":1,\"to\":2,\"msg_id\":3}",
      "{\"data\":null,\"from\":[1],\"to\":2,\"msg_id\":3}",
      "{\"data\":\"" + Long(1000) + "\",\"from\":1,\"to\":2,\"msg_id\":3,\"unique_id\":{}}",
      "{\"data\":" + std::string(100, '[') + std::string(100, ']') + ",\"from\":1,\"to\":2,\"msg_id\":3}",
      "{\"data\":null,\"from\":1,\"to\":2,\"msg_id\":3} x",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_ANY_THROW(TakePacket(base::ParseBoundedJson(text)));
    EXPECT_ANY_THROW(ReadPacketHead(text));
  }
}

TEST(JsonTextTest, PacketTextIsTheLibrarysTextOfItsObject) {
  IpcPacket plain;
  IpcPacket full(kClientInstaller, kClientPcvztSdk, kMsgAppInstallNotice, json{{"text", Long(70000)}, {"n", 2}}, true);
  full.response_channel = "installer.exe-0A1B";
  IpcPacket bare;
  bare.uac.reset();
  bare.handle_self_ipc.reset();
  bare.from_process_id.reset();
  bare.to_process_id.reset();
  bare.data = "\x7F\x1F";
  for (const IpcPacket* packet : {&plain, &full, &bare}) {
    const std::string text = PacketText(*packet);
    EXPECT_EQ(text, LibraryText(json(*packet)));
    EXPECT_EQ(json(TakePacket(ParseJsonText(text))), json(json::parse(text).get<IpcPacket>()));
  }
}

}  // namespace
}  // namespace ipc
