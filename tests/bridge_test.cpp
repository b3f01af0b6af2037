/*
 * Covers the text passed between the page and native code in both directions. Incoming messages go
 * through parse_page_message, which yields a call or an error that carries whatever id and token
 * could be recovered, since a refusal can be sent back only with both. Outgoing replies and events
 * are built as script text by settle_script and event_script, and channel references are parsed
 * from their prefixed string form. The limits on depth and size are tested at the last accepted
 * value and one step beyond.
 */
#include <gtest/gtest.h>

#include "shell/bridge.hpp"

namespace tavrix::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(PageMessageTest, RefusesWhatCannotBeAnsweredAndAnswersWhatCan) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // Whether a refused message still gives both id and token; not looked at when ok is true.
    bool answerable;
  };
  // Key order matters in the broken messages: what stands before the fault can be recovered, what
  // follows can't. A lone surrogate in cmd comes before the token and leaves the message
  // unanswerable, while the same fault in args comes after it.
  const Case cases[] = {
      {"a call", R"({"id":1,"cmd":"x","token":"t","args":{"a":1}})", true, true},
      {"null args become an object", R"({"id":1,"cmd":"x","token":"t","args":null})", true, true},
      {"not JSON", "{", false, false},
      {"empty", "", false, false},
      {"null", "null", false, false},
      {"an array", "[1]", false, false},
      {"no id", R"({"cmd":"x","token":"t"})", false, false},
      {"negative id", R"({"id":-1,"cmd":"x","token":"t"})", false, false},
      {"no token", R"({"id":1,"cmd":"x"})", false, false},
      {"no command name", R"({"id":1,"token":"t"})", false, true},
      {"lone surrogate before the token", R"({"id":1,"cmd":"\ud800","token":"t"})", false, false},
      {"lone surrogate after the token", R"({"id":1,"cmd":"x","token":"t","args":"\ud800"})", false, true},
      {"deep nesting",
       R"({"id":1,"cmd":"x","token":"t","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false,
       true},
      {"just past the nesting limit",
       R"({"id":1,"cmd":"x","token":"t","args":)" + std::string(256, '[') + std::string(256, ']') + "}", false, true},
      {"deep nesting with the id last", std::string(300, '[') + std::string(300, ']'), false, false},
      {"truncated after the token", R"({"id":1,"cmd":"x","token":"t","args":{)", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_page_message(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok);
    if (!parsed) {
      EXPECT_EQ(parsed.error().id.has_value() && parsed.error().token.has_value(), c.answerable) << parsed.error().text;
    }
  }
}

TEST(PageMessageTest, AMessageDeeperThanTheLimitIsAnsweredWithItsIdAndToken) {
  // The message object is one level and these arrays are 255 more, which makes 256, the deepest
  // accepted. The extra bracket in the second message makes 257.
  const std::string inner = std::string(255, '[') + std::string(255, ']');
  EXPECT_TRUE(parse_page_message(R"({"id":2,"cmd":"x","token":"t","args":)" + inner + "}")) << "the limit itself";
  const auto deep = parse_page_message(R"({"id":3,"cmd":"x","token":"t","args":[)" + inner + "]}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().id, 3u);
  EXPECT_EQ(deep.error().token, "t");
  EXPECT_EQ(deep.error().text, "message nested too deeply");
}

TEST(PageMessageTest, AMessageAboveTheSizeCapIsRefusedWithItsIdAndToken) {
  const std::string head = R"({"id":9,"cmd":"plugin:fs|write_file","token":"secret","args":{"data":")";
  // The 3 taken off are the closing quote and two braces, so the text is exactly kMaxMessageBytes
  // long.
  std::string text = head + std::string(kMaxMessageBytes - head.size() - 3, 'a') + "\"}}";
  ASSERT_EQ(text.size(), kMaxMessageBytes);
  EXPECT_TRUE(parse_page_message(text)) << "the cap itself";
  // One more letter inside the string keeps the JSON valid, so size alone can cause the refusal.
  text.insert(head.size(), "a");
  const auto large = parse_page_message(text);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().id, 9u);
  EXPECT_EQ(large.error().token, "secret");
  EXPECT_EQ(large.error().text, "message too large: more than the 33554432 bytes a call may take");
}

TEST(PageMessageTest, KeepsTheBytesFormApart) {
  const auto parsed = parse_page_message(R"({"id":7,"cmd":"install_table","token":"t","bytes":"AAEC"})");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->bytes_payload);
  EXPECT_EQ(parsed->id, 7u);
}

TEST(ScriptTest, ValuesAreEmbeddedAsEscapedJson) {
  const ordered_json value = {{"z", "</script>\u2028\"'\\"}, {"a", 1}};
  const std::string script = settle_script(3, true, value);
  // The keys stay in insertion order, z before a, and U+2028 leaves as an escape, not as the raw
  // character.
  EXPECT_EQ(script,
            R"(window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.settle(3,true,{"z":"</script>\u2028\"'\\","a":1}))");
  // The event name is quoted as JSON too, so a quote inside it can't end the script string early.
  EXPECT_EQ(event_script("e\"v", nullptr, "*"),
            R"(window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.event("e\"v",null,"*"))");
  // Invalid UTF-8 from native code is replaced, never thrown.
  EXPECT_NO_THROW(settle_script(1, false, ordered_json(std::string("\xff\xfe"))));
}

TEST(ChannelReferenceTest, AcceptsOnlyThePageForm) {
  EXPECT_EQ(parse_channel_reference(json("__CHANNEL__:42")), 42u);
  // The prefix needs a number after it and nothing behind that number, so "4x" fails; a bare JSON
  // number lacks the prefix.
  for (const json& bad : {json("__CHANNEL__:"), json("__CHANNEL__:4x"), json("channel:4"), json(4), json(nullptr)}) {
    EXPECT_FALSE(parse_channel_reference(bad)) << bad.dump();
  }
}

}  // namespace
}  // namespace tavrix::shell
