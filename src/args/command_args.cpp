/*
 * Turns JSON into the typed values that commands take, along two paths that share the rules for
 * texts, lists and records. Parsed arguments go through ValueSource; whole JSON texts go through
 * TextSource, which parses while decoding and so can add a line and column to its errors. The
 * shared templates peek at a value's kind, open a Seq or Map on the source, and let a record's
 * field table decode each value. Both sources are cursors, so calls must keep that order: peek,
 * begin, next or key, value, end. The first failure stops decoding and is passed up as the
 * result's error.
 */
#include "args/command_args.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/debug_text.hpp"

namespace tavrix::command_args {
namespace {

using json = nlohmann::json;

// The expected parts of number errors.
constexpr std::string_view kFloatName = "f64";
constexpr std::string_view kIndexName = "u64";
// Arrays and objects nested deeper than this are refused on the text path.
constexpr int kMaxDepth = 128;

// Integers and floating point numbers share one kind here; the difference matters only when a
// number is read or described.
enum class Kind { Null, Boolean, Number, String, Array, Object };

// One number read by the text path. Only the member that type names was filled; the other two keep
// their zeros. Integers without a minus sign use Unsigned and those with one use Signed, so 5 is
// Unsigned and -5 is Signed.
struct Number {
  enum class Type { Unsigned, Signed, Float };
  Type type = Type::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
};

// form is the message's opening, with its colon and trailing space: "invalid type: " with found
// "null" and expected "a string" gives "invalid type: null, expected a string".
std::string unexpected_text(std::string_view found, std::string_view expected, std::string_view form) {
  std::string text(form);
  text += found;
  text += ", expected ";
  text += expected;
  return text;
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}
std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}
// count is how many elements the array had, so an array of two for a record of four reads "invalid
// length 2, expected struct ... with 4 elements".
std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

// Shortest text that reads back as the same double, never in exponent form, always with a point.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed forms come from tiny values: 5e-324 takes 326 characters ("0.", 323 zeros
  // and the 5), while the largest double has 309 digits. 400 therefore holds any finite double,
  // and the conversion cannot run out of room.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  // The fixed form of a whole number has no point: 3.0 comes out as "3" and becomes "3.0", which
  // keeps it distinct from an integer in messages.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// A text between double quotes, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  return core::debug_quoted(text);
}

// The wording must match describe_found, so that the same wrong number is named alike on the text
// path and the argument path.
std::string describe_number(const Number& number) {
  switch (number.type) {
    case Number::Type::Unsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Type::Signed:
      return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Type::Float:
      break;
  }
  return "floating point `" + float_text(number.float_value) + "`";
}

// Null, and also binary and discarded values, end in the default case. An error message still
// names a binary value correctly, because ValueSource::type_error takes its text from
// describe_found and not from this kind.
Kind kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return Kind::Boolean;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return Kind::Number;
    case json::value_t::string:
      return Kind::String;
    case json::value_t::array:
      return Kind::Array;
    case json::value_t::object:
      return Kind::Object;
    default:
      return Kind::Null;
  }
}

// The argument path: a value the shell already parsed. Object keys come in ascending byte order.
class ValueSource {
 public:
  // Keeps a pointer and copies nothing, so the JSON value must outlive the source and everything
  // begun from it.
  explicit ValueSource(const json& value) : current_(&value) {}

  // The value the cursor stands on. Seq::next() and Map::value() move it; decoders of single
  // fields read it directly.
  const json& current() const { return *current_; }
  // Cannot fail here; it returns a Result so that the shared templates can treat it like
  // TextSource::peek(), which can.
  Result<Kind> peek() const { return kind_of(*current_); }
  // The caller must have seen Kind::String first: get throws on another type instead of returning
  // an error.
  Result<std::string> read_string() const { return current_->get<std::string>(); }
  std::string type_error(std::string_view expected) const {
    return invalid_type_text(describe_found(*current_), expected);
  }
  // A parsed value has no line or column, so the text passes through unchanged.
  std::string at_stop(std::string text) const { return text; }
  // There is nothing to consume: the Map has already stepped past an unknown field's value.
  Status skip() const { return {}; }

  // Holds the array and its own index instead of relying on the source's cursor. Decoding an
  // element may open nested lists or maps that move current_, and next() then sets it again from
  // the array.
  class Seq {
   public:
    Seq(ValueSource& source, const json& array) : source_(&source), array_(&array) {}
    Result<bool> next() {
      if (index_ >= array_->size()) return false;
      source_->current_ = &(*array_)[index_++];
      return true;
    }
    Status end_list() { return {}; }
    // Called once a record has taken its fields; elements left over are an error. Five elements
    // for a record of two fields give "invalid length 5, expected fewer elements in array", where
    // 5 is the array's full size.
    Status end_record() {
      if (index_ < array_->size()) return fail(invalid_length(array_->size(), "fewer elements in array"));
      return {};
    }

   private:
    ValueSource* source_;
    const json* array_;
    std::size_t index_ = 0;
  };

  // Walks an object whose keys are unique, so the duplicate check in read_record cannot fire on
  // this path. The iterators point into the caller's JSON, which must not change while the map is
  // in use.
  class Map {
   public:
    Map(ValueSource& source, const json& object) : source_(&source), next_(object.begin()), end_(object.end()) {}
    // Steps past the entry at once and parks its value in pending_; the cursor moves only when
    // value() is called. Calling value() before any key would leave the source with a null
    // pointer.
    Result<std::optional<std::string>> next_key() {
      if (next_ == end_) return std::nullopt;
      std::string key = next_.key();
      pending_ = &next_.value();
      ++next_;
      return key;
    }
    Status value() {
      source_->current_ = pending_;
      return {};
    }
    Status end() { return {}; }

   private:
    ValueSource* source_;
    json::const_iterator next_;
    json::const_iterator end_;
    const json* pending_ = nullptr;
  };

  // Neither begin method checks the kind; peek() must have reported an array here, or an object
  // for begin_map().
  Result<Seq> begin_seq() { return Seq(*this, *current_); }
  Result<Map> begin_map() { return Map(*this, *current_); }

 private:
  const json* current_;
};

// Compares bytes directly: std::isdigit is undefined for the negative values that bytes of UTF-8
// text can have as char.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a byte that is no hex digit, which read_hex4 turns into an error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does not check cp itself: read_escape has already refused lone surrogates, and a surrogate pair
// ends at U+10FFFF at most. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at the start of text (lead byte 0x80 or above), or 0.
std::size_t utf8_sequence_length(std::string_view text) {
  // Past the end this gives 0, which is below every allowed continuation byte, so a sequence cut
  // off by the end of the text is rejected without reading beyond it.
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  const auto lead = at(0);
  // The range allowed for the second byte only; some lead bytes narrow it below. Later bytes may
  // be anything from 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t length = 0;
  // 0xC0 and 0xC1 are left out because they could only start a two-byte form of a character that
  // fits in one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A smaller second byte would spell a character that fits in two bytes; the 0xF0 case below
    // does the same for characters that fit in three.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// The text path: reads JSON text as the decoders ask for it, so the first problem in reading
// order is the one reported, with the place where reading stopped.
class TextSource {
 public:
  // Holds a view of the text, which must stay alive and unchanged while the source is used.
  explicit TextSource(std::string_view text) : text_(text) {}

  // The column counts the bytes already consumed, while at_next also counts the offending one. In
  // ["a" "b"] the second text starts at byte offset 5, so the missing comma is reported by at_next
  // at column 6.
  std::string at_stop(std::string text) const { return with_position(std::move(text), pos_); }
  // For a problem found in the byte not yet consumed.
  std::string at_next(std::string text) const {
    // At the end of the text there is no offending byte to count, so this equals at_stop.
    return with_position(std::move(text), pos_ < text_.size() ? pos_ + 1 : pos_);
  }

  // Skips white space but consumes nothing of the value, so peeking twice is harmless. It judges
  // by the first byte alone: "nope" is announced as Null, and only read_literal finds out that it
  // is not.
  Result<Kind> peek() {
    skip_whitespace();
    if (at_end()) return std::unexpected(at_stop("EOF while parsing a value"));
    switch (byte()) {
      case 'n':
        return Kind::Null;
      case 't':
      case 'f':
        return Kind::Boolean;
      case '"':
        return Kind::String;
      case '[':
        return Kind::Array;
      case '{':
        return Kind::Object;
      default:
        break;
    }
    if (byte() == '-' || is_digit(byte())) return Kind::Number;
    return std::unexpected(at_next("expected value"));
  }

  // Expects peek() to have seen a text.
  Result<std::string> read_string() {
    // Steps over the opening quote without looking at it, which is why the precondition matters.
    ++pos_;
    std::string out;
    while (true) {
      if (at_end()) return std::unexpected(at_stop("EOF while parsing a string"));
      const char c = byte();
      const auto code = static_cast<unsigned char>(c);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        ++pos_;
        if (auto escaped = read_escape(out); !escaped) return std::unexpected(escaped.error());
        continue;
      }
      if (code < 0x20)
        return std::unexpected(at_next("control character (\\u0000-\\u001F) found while parsing a string"));
      if (code < 0x80) {
        out += c;
        ++pos_;
        continue;
      }
      // Multi-byte characters are checked and copied whole, so the result is well-formed UTF-8. On
      // a bad sequence the position is still at its first byte.
      const auto length = utf8_sequence_length(text_.substr(pos_));
      if (length == 0) return std::unexpected(at_next("invalid unicode code point"));
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  // Consumes the value if it is a scalar and names it; a container is named where it starts.
  std::string type_error(std::string_view expected) {
    // A syntax error takes precedence over the type error: where a text is expected, "tru" at the
    // end of the input reports the end of the text, not a wrong boolean. That is why a scalar is
    // read to its end before it is named.
    auto kind = peek();
    if (!kind) return kind.error();
    if (*kind == Kind::Array) return at_next(invalid_type_text("sequence", expected));
    if (*kind == Kind::Object) return at_next(invalid_type_text("map", expected));
    auto found = read_scalar(*kind);
    if (!found) return found.error();
    return at_stop(invalid_type_text(*found, expected));
  }

  // Reads one well-formed value and drops it.
  Status skip() {
    // Unknown fields of a record come through here, so their contents still have to be valid JSON.
    // The function calls itself for nested values; enter() limits how deep that can go.
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Array) {
      auto seq = begin_seq();
      if (!seq) return std::unexpected(seq.error());
      while (true) {
        auto more = seq->next();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto skipped = skip(); !skipped) return skipped;
      }
      return seq->end_list();
    }
    if (*kind == Kind::Object) {
      auto map = begin_map();
      if (!map) return std::unexpected(map.error());
      while (true) {
        auto key = map->next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (auto colon = map->value(); !colon) return colon;
        if (auto skipped = skip(); !skipped) return skipped;
      }
      return map->end();
    }
    auto scalar = read_scalar(*kind);
    if (!scalar) return std::unexpected(scalar.error());
    return {};
  }

  // Only white space may follow the value.
  Status finish() {
    skip_whitespace();
    if (!at_end()) return fail(at_next("trailing characters"));
    return {};
  }

  class Seq {
   public:
    // first_ tells whether a comma is due: none before the first element, exactly one before each
    // later one.
    explicit Seq(TextSource& source) : source_(&source) {}
    // True means that an element is expected next and the caller must read it; false means that
    // the closing bracket was seen but not consumed, which is left to end_list() or end_record().
    Result<bool> next() {
      auto& s = *source_;
      s.skip_whitespace();
      if (s.at_end()) return std::unexpected(s.at_stop("EOF while parsing a list"));
      if (s.byte() == ']') return false;
      if (!first_) {
        if (s.byte() != ',') return std::unexpected(s.at_next("expected `,` or `]`"));
        ++s.pos_;
        s.skip_whitespace();
        // Only a bracket right after the comma is caught here. If the text ends after the comma,
        // next() returns true and the element's own peek() reports the end.
        if (!s.at_end() && s.byte() == ']') return std::unexpected(s.at_next("trailing comma"));
      }
      first_ = false;
      return true;
    }
    // After next() saw the closing bracket.
    Status end_list() {
      // Takes the closing bracket and undoes the depth that enter() added.
      ++source_->pos_;
      --source_->depth_;
      return {};
    }
    // After a record's last field: the array must close here.
    Status end_record() {
      // Unlike next(), this accepts no further element. For a record of two fields, ["a","b"]
      // closes here, while ["a","b","c"] fails at the third element with "trailing characters" and
      // ["a","b",] with "trailing comma".
      auto& s = *source_;
      s.skip_whitespace();
      if (s.at_end()) return fail(s.at_stop("EOF while parsing a list"));
      if (s.byte() == ']') return end_list();
      if (s.byte() == ',') {
        ++s.pos_;
        s.skip_whitespace();
        if (!s.at_end() && s.byte() == ']') return fail(s.at_next("trailing comma"));
      }
      return fail(s.at_next("trailing characters"));
    }

   private:
    TextSource* source_;
    bool first_ = true;
  };

  class Map {
   public:
    // first_ has the same role as in Seq: a comma is due before every key but the first.
    explicit Map(TextSource& source) : source_(&source) {}
    // Returns no key at the closing brace and leaves the brace for end(). After a key, the caller
    // must call value() and then read or skip the value before asking for the next key.
    Result<std::optional<std::string>> next_key() {
      auto& s = *source_;
      s.skip_whitespace();
      if (s.at_end()) return std::unexpected(s.at_stop("EOF while parsing an object"));
      if (s.byte() == '}') return std::nullopt;
      if (!first_) {
        if (s.byte() != ',') return std::unexpected(s.at_next("expected `,` or `}`"));
        ++s.pos_;
        s.skip_whitespace();
        if (s.at_end()) return std::unexpected(s.at_stop("EOF while parsing a value"));
        if (s.byte() == '}') return std::unexpected(s.at_next("trailing comma"));
      }
      first_ = false;
      // read_string() takes the quote for granted, so it is checked here first.
      if (s.byte() != '"') return std::unexpected(s.at_next("key must be a string"));
      auto key = s.read_string();
      if (!key) return std::unexpected(key.error());
      return std::optional<std::string>(std::move(*key));
    }
    // Reads the colon before a key's value.
    Status value() {
      // Must run between the key and its value: the decoders do not expect a colon.
      auto& s = *source_;
      s.skip_whitespace();
      if (s.at_end()) return fail(s.at_stop("EOF while parsing an object"));
      if (s.byte() != ':') return fail(s.at_next("expected `:`"));
      ++s.pos_;
      return {};
    }
    // After next_key() saw the closing brace.
    Status end() {
      ++source_->pos_;
      --source_->depth_;
      return {};
    }

   private:
    TextSource* source_;
    bool first_ = true;
  };

  // enter() consumes the opening bracket or brace unseen, so both begin methods need peek() to
  // have announced the matching kind.
  Result<Seq> begin_seq() {
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    return Seq(*this);
  }
  Result<Map> begin_map() {
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    return Map(*this);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char byte() const { return text_[pos_]; }

  void skip_whitespace() {
    while (!at_end() && (byte() == ' ' || byte() == '\t' || byte() == '\n' || byte() == '\r')) ++pos_;
  }

  // Up to 128 containers may be open at once; the bracket that would open the 129th is refused
  // before it is consumed. This limit keeps deeply nested text from exhausting the call stack
  // through skip(). Each success must be matched by one end_list(), end_record() or end().
  Status enter() {
    if (depth_ >= kMaxDepth) return fail(at_next("recursion limit exceeded"));
    ++depth_;
    ++pos_;
    return {};
  }

  std::string with_position(std::string text, std::size_t stop) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < stop; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    text += " at line " + std::to_string(line) + " column " + std::to_string(stop - line_start);
    return text;
  }

  // Names the scalar value that peek() announced, after reading it.
  Result<std::string> read_scalar(Kind kind) {
    // Both callers, type_error and skip, deal with arrays and objects before coming here, so the
    // container cases only complete the switch.
    switch (kind) {
      case Kind::Null: {
        if (auto word = read_literal("null"); !word) return std::unexpected(word.error());
        return std::string("null");
      }
      case Kind::Boolean: {
        // peek() looked at the first letter only; it decides which word must follow, and
        // read_literal checks all of it.
        const bool value = byte() == 't';
        if (auto word = read_literal(value ? "true" : "false"); !word) return std::unexpected(word.error());
        return std::string(value ? "boolean `true`" : "boolean `false`");
      }
      case Kind::Number: {
        auto number = read_number();
        if (!number) return std::unexpected(number.error());
        return describe_number(*number);
      }
      case Kind::String: {
        auto text = read_string();
        if (!text) return std::unexpected(text.error());
        return "string " + debug_quoted(*text);
      }
      case Kind::Array:
        return std::string("sequence");
      case Kind::Object:
        return std::string("map");
    }
    return std::string("map");
  }

  // Stops at the first byte that differs and leaves it unconsumed, so the error points at it.
  // Bytes after a complete word are not looked at; whoever reads next has to refuse them.
  Status read_literal(std::string_view word) {
    for (const char expected : word) {
      if (at_end()) return fail(at_stop("EOF while parsing a value"));
      if (byte() != expected) return fail(at_next("expected ident"));
      ++pos_;
    }
    return {};
  }

  // After the backslash of an escape inside a text.
  Status read_escape(std::string& out) {
    // On entry the backslash has been consumed. A single-letter escape returns from inside the
    // switch; only the u form goes on to the hex digits below it.
    if (at_end()) return fail(at_stop("EOF while parsing a string"));
    const char c = byte();
    ++pos_;
    switch (c) {
      case '"':
        out += '"';
        return {};
      case '\\':
        out += '\\';
        return {};
      case '/':
        out += '/';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        break;
      default:
        return fail(at_stop("invalid escape"));
    }
    auto unit = read_hex4();
    if (!unit) return std::unexpected(unit.error());
    std::uint32_t cp = *unit;
    // The second half of a surrogate pair cannot come first.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at_stop("invalid unicode code point"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (at_end()) return fail(at_stop("EOF while parsing a string"));
        return fail(at_next("lone leading surrogate in hex escape"));
      }
      pos_ += 2;
      auto second = read_hex4();
      if (!second) return std::unexpected(second.error());
      if (*second < 0xDC00 || *second > 0xDFFF) return fail(at_stop("lone leading surrogate in hex escape"));
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
  }

  // Reads exactly four hex digits in either case, so the value is at most 0xFFFF. A digit that is
  // missing or wrong is an error.
  Result<std::uint32_t> read_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return std::unexpected(at_stop("EOF while parsing a string"));
      const int digit = hex_value(byte());
      if (digit < 0) return std::unexpected(at_next("invalid escape"));
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return value;
  }

  // Only looks; the digit stays for the caller's loop. This is what refuses "-", "1." and "1e",
  // which have no digit where JSON demands one.
  Status expect_digit() {
    if (at_end()) return fail(at_stop("EOF while parsing a value"));
    if (!is_digit(byte())) return fail(at_next("invalid number"));
    return {};
  }

  // Integers that fit stay integers; the rest become doubles; a double too large is refused.
  Result<Number> read_number() {
    // The whole token is first checked against JSON's grammar and only then converted, because
    // std::from_chars alone would accept forms that JSON does not, such as leading zeros.
    const std::size_t start = pos_;
    const bool negative = byte() == '-';
    if (negative) ++pos_;
    if (auto digit = expect_digit(); !digit) return std::unexpected(digit.error());
    // A leading zero must stand alone: 0 and 0.5 are fine, 01 is refused.
    if (byte() == '0') {
      ++pos_;
      if (!at_end() && is_digit(byte())) return std::unexpected(at_next("invalid number"));
    } else {
      while (!at_end() && is_digit(byte())) ++pos_;
    }
    // This end and mantissa_end below are kept for the range check at the bottom, which needs the
    // digits before the exponent.
    const std::size_t integer_end = pos_;
    bool is_float = false;
    if (!at_end() && byte() == '.') {
      ++pos_;
      if (auto digit = expect_digit(); !digit) return std::unexpected(digit.error());
      while (!at_end() && is_digit(byte())) ++pos_;
      is_float = true;
    }
    const std::size_t mantissa_end = pos_;
    long exponent = 0;
    if (!at_end() && (byte() == 'e' || byte() == 'E')) {
      ++pos_;
      bool exponent_negative = false;
      if (!at_end() && (byte() == '+' || byte() == '-')) {
        exponent_negative = byte() == '-';
        ++pos_;
      }
      if (auto digit = expect_digit(); !digit) return std::unexpected(digit.error());
      while (!at_end() && is_digit(byte())) {
        // Further digits are consumed but no longer added once the value reaches 100000. The
        // result is thus at most 999999 and cannot overflow, however long the exponent is written.
        if (exponent < 100000) exponent = exponent * 10 + (byte() - '0');
        ++pos_;
      }
      if (exponent_negative) exponent = -exponent;
      is_float = true;
    }
    const auto token = text_.substr(start, pos_ - start);
    Number number;
    // An integer that does not fit falls through to the double conversion: 18446744073709551615
    // stays an Unsigned, and the next higher number becomes a Float.
    if (!is_float) {
      if (!negative) {
        const auto parsed = std::from_chars(token.data(), token.data() + token.size(), number.unsigned_value);
        if (parsed.ec == std::errc()) return number;
      } else {
        const auto parsed = std::from_chars(token.data(), token.data() + token.size(), number.signed_value);
        if (parsed.ec == std::errc()) {
          number.type = Number::Type::Signed;
          return number;
        }
      }
    }
    number.type = Number::Type::Float;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), number.float_value);
    // from_chars gives the same error for too large and too small, and leaves the value unset, so
    // the digits must tell which it was.
    if (parsed.ec == std::errc::result_out_of_range) {
      // Out of range either way: a tiny number reads as zero, a huge one is refused.
      const auto digits =
          std::string(text_.substr(start + (negative ? 1 : 0), integer_end - start - (negative ? 1 : 0))) +
          std::string(text_.substr(integer_end, mantissa_end - integer_end));
      // Counts the zeros before the first other digit, on both sides of the point; the point
      // itself is passed over.
      std::size_t first_significant = 0;
      long integer_digits = static_cast<long>(integer_end - start - (negative ? 1 : 0));
      for (const char c : digits) {
        if (c == '.') continue;
        if (c != '0') break;
        ++first_significant;
      }
      // The power of ten of the first nonzero digit. 1e400 gives 1 - 1 - 0 + 400 = 400 and is
      // refused; 0.001e-400 has three leading zeros, gives 1 - 1 - 3 - 400 = -403 and reads as
      // zero.
      const long magnitude = integer_digits - 1 - static_cast<long>(first_significant) + exponent;
      if (magnitude > 0) return std::unexpected(at_stop("number out of range"));
      // The sign survives even when the value is lost.
      number.float_value = negative ? -0.0 : 0.0;
    }
    return number;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // How many arrays and objects are open at the cursor.
  int depth_ = 0;
};

// Field rules shared by both paths.

template <class Src>
Result<std::string> read_text(Src& src) {
  // Null is refused like any other kind that is not a text; fields that may be null use
  // value_text_or_null instead.
  auto kind = src.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::String) return src.read_string();
  return std::unexpected(src.type_error("a string"));
}

// Calls element once per array item, with the source standing on that item; element must consume
// it whole, or the text path will misread what follows. An empty array gives an empty vector, and
// one bad item fails the whole list.
template <class T, class Src, class Element>
Result<std::vector<T>> read_list(Src& src, Element element) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Array) return std::unexpected(src.type_error("a sequence"));
  auto seq = src.begin_seq();
  if (!seq) return std::unexpected(seq.error());
  std::vector<T> items;
  while (true) {
    auto more = seq->next();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto item = element(src);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  if (auto end = seq->end_list(); !end) return std::unexpected(end.error());
  return items;
}

// Joins a decoder's result to a record's field, for use in the field tables. On an error the field
// is left as it was and the error is passed on.
template <class T>
Status store(Result<T> value, T& field) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

// Field rules of the argument path only.

Result<double> value_f64(const json& value) {
  // Integers are accepted too and converted, so 3 becomes 3.0. Null and numeric texts are refused.
  if (value.is_number()) return value.get<double>();
  return fail(invalid_type_text(describe_found(value), kFloatName));
}

Result<std::optional<std::uint64_t>> value_index_or_null(const json& value) {
  // Only null means no value; a negative or fractional number is still an error from decode_index.
  if (value.is_null()) return std::nullopt;
  auto index = decode_index(value);
  if (!index) return std::unexpected(index.error());
  return *index;
}

Result<std::optional<std::string>> value_text_or_null(const json& value) {
  if (value.is_null()) return std::nullopt;
  auto text = decode_text(value);
  if (!text) return std::unexpected(text.error());
  return std::move(*text);
}

Result<std::map<std::string, std::string>> value_text_map(const json& value) {
  // Every value must already be a text: {"size": 2} fails on the 2 instead of turning it into "2".
  if (!value.is_object()) return fail(invalid_type_text(describe_found(value), "a map"));
  std::map<std::string, std::string> map;
  for (const auto& [key, item] : value.items()) {
    auto text = decode_text(item);
    if (!text) return std::unexpected(text.error());
    map.emplace(key, std::move(*text));
  }
  return map;
}

// Holds exactly two entries, and the error in decode_unit_enum spells out both. A third variant
// needs the size here and that message changed together.
template <class E>
using VariantNames = std::array<std::pair<std::string_view, E>, 2>;

// Accepts a variant in two forms: its name as a text, "pac", or an object with the name as its
// only key and null as the value, {"pac": null}. Names are compared exactly, capitals included. In
// the object form the name is checked before the value, so an unknown name is reported first.
template <class E>
Result<E> decode_unit_enum(const json& value, const VariantNames<E>& names) {
  const auto by_name = [&](std::string_view given) -> Result<E> {
    for (const auto& [name, variant] : names) {
      if (given == name) return variant;
    }
    return fail("unknown variant `" + std::string(given) + "`, expected `" + std::string(names[0].first) + "` or `" +
                std::string(names[1].first) + "`");
  };
  if (value.is_string()) return by_name(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return fail(invalid_value_text("map", "map with a single key"));
    const auto entry = value.begin();
    auto variant = by_name(entry.key());
    if (!variant) return variant;
    if (!entry.value().is_null()) return fail(invalid_type_text(describe_found(entry.value()), "null"));
    return variant;
  }
  return fail(invalid_type_text(describe_found(value), "string or map"));
}

// These names are the ones wire_name() returns; a change to one must be made in the other.
constexpr VariantNames<Emulator> kEmulatorNames{{{"vpinmame", Emulator::Vpinmame}, {"zentolo", Emulator::Zentolo}}};
constexpr VariantNames<ColorDmdFormat> kColorDmdFormatNames{
    {{"pac", ColorDmdFormat::Pac}, {"vni", ColorDmdFormat::Vni}}};

// Records: one field table each, read in object or array form.

enum class Presence { Required, Defaulted, NoneWhenAbsent };

// One row of a record's table. An absent field fails the object form only if it is Required, but
// the array form unless it is Defaulted; NoneWhenAbsent may thus be left out of an object, yet not
// off the end of an array. decode is a plain function pointer, so the row's lambda must capture
// nothing, which also lets the tables be constexpr.
template <class Record, class Src>
struct Field {
  std::string_view key;
  Presence presence;
  Status (*decode)(Src&, Record&);
};

// Reads a record from an array, matching elements to fields by position, or from an object,
// matching by key in any order. name is used only in error messages. Fields that may be absent and
// are keep the value that Record{} gave them.
template <class Record, class Src, std::size_t N>
Result<Record> read_record(Src& src, std::string_view name, const std::array<Field<Record, Src>, N>& fields) {
  const std::string expected = "struct " + std::string(name);
  auto kind = src.peek();
  if (!kind) return std::unexpected(kind.error());
  Record record{};
  if (*kind == Kind::Array) {
    auto seq = src.begin_seq();
    if (!seq) return std::unexpected(seq.error());
    // Once the array has run out, next() is not called again; the loop goes on only to see whether
    // the remaining fields may be missing.
    bool ended = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!ended) {
        auto more = seq->next();
        if (!more) return std::unexpected(more.error());
        ended = !*more;
      }
      if (ended) {
        if (fields[i].presence == Presence::Defaulted) continue;
        // i is the number of elements read so far. Two elements for InstalledFileEntry stop at i =
        // 2 with "invalid length 2, expected struct InstalledFileEntry with 4 elements".
        return std::unexpected(src.at_stop(invalid_length(i, expected + " with " + std::to_string(N) + " elements")));
      }
      if (auto decoded = fields[i].decode(src, record); !decoded) return std::unexpected(decoded.error());
    }
    // Needed after an early end as well: on the text path the closing bracket is still unread.
    if (auto end = seq->end_record(); !end) return std::unexpected(end.error());
    return record;
  }
  if (*kind != Kind::Object) return std::unexpected(src.type_error(expected));
  auto map = src.begin_map();
  if (!map) return std::unexpected(map.error());
  std::array<bool, N> seen{};
  while (true) {
    auto key = map->next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // N stands for a key that no row has.
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].key == **key) index = i;
    }
    if (index == N) {
      // Unknown keys are not an error, but the value must be consumed so that the text path stands
      // at the next comma or brace.
      if (auto colon = map->value(); !colon) return std::unexpected(colon.error());
      if (auto skipped = src.skip(); !skipped) return std::unexpected(skipped.error());
      continue;
    }
    // Fails as soon as the key is seen a second time, before its value is read. Only the text path
    // can get here.
    if (seen[index]) return std::unexpected(src.at_stop(duplicate_field(fields[index].key)));
    seen[index] = true;
    if (auto colon = map->value(); !colon) return std::unexpected(colon.error());
    if (auto decoded = fields[index].decode(src, record); !decoded) return std::unexpected(decoded.error());
  }
  // Runs before end() consumes the closing brace, so on the text path the error's position lies
  // just in front of it. If several required fields are missing, the first in table order is
  // named.
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && fields[i].presence == Presence::Required) {
      return std::unexpected(src.at_stop(missing_field(fields[i].key)));
    }
  }
  if (auto end = map->end(); !end) return std::unexpected(end.error());
  return record;
}

// A template because both paths need it: arguments through decode_installed_file_entry, stored
// text through decode_installed_files_json.
template <class Src>
Result<InstalledFileEntry> read_installed_file_entry(Src& src) {
  using R = InstalledFileEntry;
  // The order of rows is the element order of the array form, here and in the tables below; moving
  // a row changes what such input means.
  static constexpr std::array<Field<R, Src>, 4> kFields{{
      {"software", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.software); }},
      {"subset", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.subset); }},
      {"filename", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.filename); }},
      {"md5", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.md5); }},
  }};
  return read_record(src, "InstalledFileEntry", kFields);
}

template <class Src>
Result<ManifestFileEntry> read_manifest_file_entry(Src& src) {
  using R = ManifestFileEntry;
  static constexpr std::array<Field<R, Src>, 5> kFields{{
      {"uuid", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.uuid); }},
      {"original_filename", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.original_filename); }},
      {"software", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.software); }},
      {"subset", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.subset); }},
      {"md5", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.md5); }},
  }};
  return read_record(src, "ManifestFileEntry", kFields);
}

template <class Src>
Result<PackageManifest> read_package_manifest(Src& src) {
  using R = PackageManifest;
  // The files row shows how records nest: read_list calls the entry's reader on the same source,
  // so an error inside one entry carries its place in the whole text.
  static constexpr std::array<Field<R, Src>, 6> kFields{{
      {"package_code", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.package_code); }},
      {"package_name", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.package_name); }},
      {"version", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.version); }},
      {"platform", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.platform); }},
      {"created_at", Presence::Required, [](Src& s, R& r) { return store(read_text(s), r.created_at); }},
      {"files", Presence::Required,
       [](Src& s, R& r) { return store(read_list<ManifestFileEntry>(s, read_manifest_file_entry<Src>), r.files); }},
  }};
  return read_record(src, "PackageManifest", kFields);
}

using V = ValueSource;

// From here on the readers take only ValueSource, because their rows read s.current() directly,
// which TextSource does not have. A display of null reads as no value.
Result<AnchorPosition> read_anchor_position(V& src) {
  using R = AnchorPosition;
  static constexpr std::array<Field<R, V>, 3> kFields{{
      {"x", Presence::Required, [](V& s, R& r) { return store(value_f64(s.current()), r.x); }},
      {"y", Presence::Required, [](V& s, R& r) { return store(value_f64(s.current()), r.y); }},
      {"display", Presence::Defaulted, [](V& s, R& r) { return store(value_index_or_null(s.current()), r.display); }},
  }};
  return read_record(src, "AnchorPosition", kFields);
}

Result<DmdLaunchConfig> read_dmd_launch_config(V& src) {
  using R = DmdLaunchConfig;
  // Only enabled is required, so {"enabled": true} and the one-element array [true] are both
  // accepted. A field that is given must still fit: null is fine for colorDir and display but an
  // error for x, y, ini and emulator.
  static constexpr std::array<Field<R, V>, 7> kFields{{
      {"enabled", Presence::Required, [](V& s, R& r) { return store(decode_boolean(s.current()), r.enabled); }},
      {"x", Presence::Defaulted, [](V& s, R& r) { return store(value_f64(s.current()), r.x); }},
      {"y", Presence::Defaulted, [](V& s, R& r) { return store(value_f64(s.current()), r.y); }},
      {"ini", Presence::Defaulted, [](V& s, R& r) { return store(value_text_map(s.current()), r.ini); }},
      {"colorDir", Presence::Defaulted, [](V& s, R& r) { return store(value_text_or_null(s.current()), r.color_dir); }},
      {"display", Presence::Defaulted, [](V& s, R& r) { return store(value_index_or_null(s.current()), r.display); }},
      {"emulator", Presence::Defaulted, [](V& s, R& r) { return store(decode_emulator(s.current()), r.emulator); }},
  }};
  return read_record(src, "DmdLaunchConfig", kFields);
}

Result<DiscordActivityPayload> read_discord_activity_payload(V& src) {
  using R = DiscordActivityPayload;
  // Every field may be null or left out of an object, so {} is accepted; the array form needs all
  // six elements.
  static constexpr std::array<Field<R, V>, 6> kFields{{
      {"state", Presence::NoneWhenAbsent, [](V& s, R& r) { return store(value_text_or_null(s.current()), r.state); }},
      {"details", Presence::NoneWhenAbsent,
       [](V& s, R& r) { return store(value_text_or_null(s.current()), r.details); }},
      {"large_image", Presence::NoneWhenAbsent,
       [](V& s, R& r) { return store(value_text_or_null(s.current()), r.large_image); }},
      {"large_text", Presence::NoneWhenAbsent,
       [](V& s, R& r) { return store(value_text_or_null(s.current()), r.large_text); }},
      {"small_image", Presence::NoneWhenAbsent,
       [](V& s, R& r) { return store(value_text_or_null(s.current()), r.small_image); }},
      {"small_text", Presence::NoneWhenAbsent,
       [](V& s, R& r) { return store(value_text_or_null(s.current()), r.small_text); }},
  }};
  return read_record(src, "DiscordActivityPayload", kFields);
}

Result<DownloadedColorFile> read_downloaded_color_file(V& src) {
  using R = DownloadedColorFile;
  static constexpr std::array<Field<R, V>, 2> kFields{{
      {"name", Presence::Required, [](V& s, R& r) { return store(read_text(s), r.name); }},
      {"path", Presence::Required, [](V& s, R& r) { return store(read_text(s), r.path); }},
  }};
  return read_record(src, "DownloadedColorFile", kFields);
}

// Reads a whole text holding one value.
template <class T, class Read>
Result<T> read_whole_text(std::string_view text, Read read) {
  // Decoding alone would accept valid JSON followed by anything; finish() is what refuses the
  // rest.
  TextSource source(text);
  auto value = read(source);
  if (!value) return value;
  if (auto end = source.finish(); !end) return std::unexpected(end.error());
  return value;
}

// A list argument: an array whose elements each go through the element's own decoder.
template <class T>
Result<std::vector<T>> decode_each(const json& value, Result<T> (*decode_element)(const json&)) {
  // The list is walked by one source and each element is handed to a public decoder, which makes
  // its own. An element's error is returned as it is, without its index.
  ValueSource source(value);
  return read_list<T>(source, [decode_element](ValueSource& element) { return decode_element(element.current()); });
}

}  // namespace

std::string_view debug_name(ColorDmdFormat format) {
  // Capitalised, unlike the lower-case names that decode_color_dmd_format accepts, so this text
  // cannot be read back by it.
  return format == ColorDmdFormat::Pac ? "Pac" : "Vni";
}

std::string_view wire_name(Emulator emulator) {
  return emulator == Emulator::Vpinmame ? "vpinmame" : "zentolo";
}

std::string describe_found(const json& value) {
  // Names scalars with their value and containers by kind only. Signed and unsigned integers read
  // alike: 7 is "integer `7`" however it is stored.
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
  }
  return "map";
}

// For a value of the wrong kind; invalid_value_text is for the right kind with contents that
// cannot be used, such as -1 for an index.
std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return unexpected_text(found, expected, "invalid type: ");
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return unexpected_text(found, expected, "invalid value: ");
}

// Puts the argument's name and the command in front of a decoder's message: "invalid args `format`
// for command `load`: invalid type: null, expected a string".
std::string wrap_argument_error(std::string_view command, std::string_view key, std::string_view error) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += error;
  return text;
}

Result<std::string> decode_text(const json& value) {
  ValueSource source(value);
  return read_text(source);
}

Result<bool> decode_boolean(const json& value) {
  // Only true and false count; 0, 1 and "true" are refused.
  if (value.is_boolean()) return value.get<bool>();
  return fail(invalid_type_text(describe_found(value), "a boolean"));
}

// A negative integer is an invalid value, while 1.0 is an invalid type, even though its amount is
// whole.
Result<std::uint64_t> decode_index(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Also true for unsigned numbers in this library, so the unsigned test must stay first: reading
  // a value above the signed range as int64 would corrupt it. What is left here is a number stored
  // as signed, which may still be zero or above.
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value < 0) return fail(invalid_value_text(describe_found(value), kIndexName));
    return static_cast<std::uint64_t>(signed_value);
  }
  return fail(invalid_type_text(describe_found(value), kIndexName));
}

Result<std::vector<std::string>> decode_text_list(const json& value) {
  return decode_each(value, decode_text);
}

Result<AnchorPosition> decode_anchor_position(const json& value) {
  ValueSource source(value);
  return read_anchor_position(source);
}

Result<DmdLaunchConfig> decode_dmd_launch_config(const json& value) {
  ValueSource source(value);
  return read_dmd_launch_config(source);
}

Result<Emulator> decode_emulator(const json& value) {
  return decode_unit_enum(value, kEmulatorNames);
}

Result<InstalledFileEntry> decode_installed_file_entry(const json& value) {
  ValueSource source(value);
  return read_installed_file_entry(source);
}

Result<std::vector<InstalledFileEntry>> decode_installed_file_entries(const json& value) {
  return decode_each(value, decode_installed_file_entry);
}

Result<DiscordActivityPayload> decode_discord_activity_payload(const json& value) {
  ValueSource source(value);
  return read_discord_activity_payload(source);
}

Result<DownloadedColorFile> decode_downloaded_color_file(const json& value) {
  ValueSource source(value);
  return read_downloaded_color_file(source);
}

Result<std::vector<DownloadedColorFile>> decode_downloaded_color_files(const json& value) {
  return decode_each(value, decode_downloaded_color_file);
}

Result<ColorDmdFormat> decode_color_dmd_format(const json& value) {
  return decode_unit_enum(value, kColorDmdFormatNames);
}

Result<BindingValue> decode_binding_value(const json& value) {
  // Takes one name or a list of names. An empty array passes as an empty list; an array with a
  // single item that is no text fails as a whole, and the message does not say which item it was.
  if (value.is_string()) return BindingValue(value.get<std::string>());
  if (value.is_array()) {
    std::vector<std::string> names;
    bool all_texts = true;
    for (const auto& item : value) {
      if (!item.is_string()) {
        all_texts = false;
        break;
      }
      names.push_back(item.get<std::string>());
    }
    if (all_texts) return BindingValue(std::move(names));
  }
  return fail("data did not match any variant of untagged enum BindingValue");
}

// Reads two levels, pad to action to binding. One bad binding anywhere fails the whole set, and
// the entries built so far are dropped.
Result<GamepadMappings> decode_gamepad_mappings(const json& value) {
  if (!value.is_object()) return fail(invalid_type_text(describe_found(value), "a map"));
  GamepadMappings mappings;
  for (const auto& [pad, actions] : value.items()) {
    if (!actions.is_object()) return fail(invalid_type_text(describe_found(actions), "a map"));
    // Creates the pad's entry before its actions are read, so a pad with an empty object is kept
    // with no bindings.
    auto& bindings = mappings[pad];
    for (const auto& [action, binding] : actions.items()) {
      auto decoded = decode_binding_value(binding);
      if (!decoded) return std::unexpected(decoded.error());
      bindings.emplace(action, std::move(*decoded));
    }
  }
  return mappings;
}

// An empty text is an error here, since a value is expected; an empty list has to be written as
// [].
Result<std::vector<InstalledFileEntry>> decode_installed_files_json(std::string_view text) {
  return read_whole_text<std::vector<InstalledFileEntry>>(text, [](TextSource& source) {
    return read_list<InstalledFileEntry>(source, read_installed_file_entry<TextSource>);
  });
}

// Text after the manifest, other than white space, makes the whole text invalid.
Result<PackageManifest> decode_package_manifest(std::string_view text) {
  return read_whole_text<PackageManifest>(text, read_package_manifest<TextSource>);
}

Result<ManifestFileEntry> decode_manifest_file_entry(std::string_view text) {
  return read_whole_text<ManifestFileEntry>(text, read_manifest_file_entry<TextSource>);
}

// The result refers into args and copies nothing, so args must outlive it. A key that is present
// with null counts as found; whether null is acceptable is left to the decoder that reads it.
Result<std::reference_wrapper<const json>> required_argument(const json& args, bool bytes_payload,
                                                             std::string_view command, std::string_view key) {
  // Shared by the two cases that count as a missing key: args that is no object, and an object
  // without the key.
  const auto missing = [&] {
    return fail("command " + std::string(command) + " missing required key " + std::string(key));
  };
  if (bytes_payload) {
    return fail("command " + std::string(command) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  if (!args.is_object()) return missing();
  const auto found = args.find(key);
  if (found == args.end()) return missing();
  return std::cref(*found);
}

// Absent, null and args that is no object all give a null pointer, which the caller must test
// before use. A bytes payload is still an error, because it cannot hold named values at all.
Result<const json*> optional_argument(const json& args, bool bytes_payload, std::string_view command,
                                      std::string_view key) {
  if (bytes_payload) {
    return fail("command " + std::string(command) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return nullptr;
  // Points into args, so it is valid only as long as args is alive and unchanged.
  return &*found;
}

}  // namespace tavrix::command_args
