/*
 * Parses text through a SAX handler that counts nesting and forwards each event to the library's
 * tree builder, so one pass both builds the value and enforces the limit. read_json builds into a
 * local value and moves it out only on success; on failure the handler's flag tells excess depth
 * from text that is not JSON.
 */
#include "commands/json_read.h"

namespace quenby {

namespace {

using Json = nlohmann::json;

// The library's own tree builder, with a depth count in front: the parse
// stops at the first level too many, before anything deeper is built.
class CappedBuilder {
 public:
  // The false turns the tree builder's exceptions off, so a syntax error comes back as a false
  // return value.
  CappedBuilder(Json& out, std::size_t limit) : dom_(out, false), limit_(limit) {}
  bool too_deep() const { return too_deep_; }

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);
  }

 private:
  bool enter() {
    // With a limit of 2, "[[1]]" takes depth_ to 1 and then 2 and passes; a third "[" makes it 3,
    // and the false returned here ends the parse.
    if (++depth_ <= limit_) return true;
    too_deep_ = true;
    return false;
  }
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t limit_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

JsonRead read_json(std::string_view text, Json& out, std::size_t limit) {
  Json built;
  CappedBuilder builder(built, limit);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    out = Json(Json::value_t::discarded);
    return builder.too_deep() ? JsonRead::too_deep : JsonRead::not_json;
  }
  out = std::move(built);
  return JsonRead::ok;
}

std::string too_deep_text(std::string_view what, std::size_t limit) {
  return "JSON nested deeper than " + std::to_string(limit) + " levels in " + std::string(what);
}

}  // namespace quenby
