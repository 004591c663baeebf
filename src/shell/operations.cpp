#include "shell/operations.h"

#include <unistd.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "commands/json_read.h"
#include "shell/context.h"
#include "shell/file_ops.h"
#include "shell/file_scopes.h"
#include "shell/window_definition.h"

namespace quenby::shell {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string unavailable(const std::string& key) { return key + " is not available on this platform"; }

namespace {

Result<std::string> text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (!args.is_object() || it == args.end() || !it->is_string())
    return fail(std::string("invalid args `") + key + "`: expected a text");
  return it->get<std::string>();
}

bool flag(const Json& args, const char* key, bool fallback = false) {
  if (!args.is_object()) return fallback;
  // Options may sit at the top or under "options".
  const Json* where = &args;
  if (auto o = args.find("options"); o != args.end() && o->is_object()) where = &*o;
  auto it = where->find(key);
  return it != where->end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Result<std::vector<std::string>> texts_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (!args.is_object() || it == args.end() || !it->is_array())
    return fail(std::string("invalid args `") + key + "`: expected a list of texts");
  std::vector<std::string> out;
  for (const Json& p : *it) {
    if (!p.is_string()) return fail(std::string("invalid args `") + key + "`: expected a list of texts");
    out.push_back(p.get<std::string>());
  }
  return out;
}

// The bridge writes a row's members in the order of their names, so a piece
// of the CSV export answers [{"csv":"<lines>",... with its long text first.
// That text is unescaped here in one pass over its plain runs, and only the
// short rest of the row goes to the JSON library, whose reader takes some
// 80 MB a second: a tenth of the export's time. Null when the answer does not
// begin so (no row, the text null or not first, an escape the bridge never
// writes): the library then reads it whole.
struct LeadingText {
  std::string text;
  std::string rest;  // the row's other members, as a JSON object
};

std::optional<LeadingText> take_leading_text(std::string_view answer, const std::string& column) {
  const std::string head = "[{\"" + column + "\":\"";
  if (answer.substr(0, head.size()) != head || answer.size() < head.size() + 3) return std::nullopt;
  LeadingText out;
  out.text.reserve(answer.size() - head.size());
  std::size_t at = head.size();
  for (;;) {
    const std::size_t stop = answer.find_first_of("\"\\", at);
    if (stop == std::string_view::npos || stop + 1 >= answer.size()) return std::nullopt;
    out.text.append(answer.substr(at, stop - at));
    if (answer[stop] == '"') {
      at = stop + 1;
      break;
    }
    const char e = answer[stop + 1];
    at = stop + 2;
    switch (e) {
      case '"': case '\\': case '/': out.text += e; break;
      case 'b': out.text += '\b'; break;
      case 'f': out.text += '\f'; break;
      case 'n': out.text += '\n'; break;
      case 'r': out.text += '\r'; break;
      case 't': out.text += '\t'; break;
      case 'u': {
        // The bridge writes \u only for control characters.
        unsigned code = 0;
        const auto hex = answer.substr(at, 4);
        if (hex.size() != 4 || std::from_chars(hex.data(), hex.data() + 4, code, 16).ptr != hex.data() + 4 || code >= 0x20)
          return std::nullopt;
        out.text += static_cast<char>(code);
        at += 4;
        break;
      }
      default: return std::nullopt;
    }
  }
  // What follows the text: the row's other members, then the end of the row and of the list.
  const std::string_view tail = answer.substr(at);
  if (tail.size() < 2 || tail.substr(tail.size() - 2) != "}]") return std::nullopt;
  if (tail == "}]") out.rest = "{}";
  else if (tail.front() == ',') out.rest = "{" + std::string(tail.substr(1, tail.size() - 2));
  else return std::nullopt;
  return out;
}

// The first row of a select's answer with its `column` taken out and that
// text written to the file; null when there is no row.
Result<Json> write_first_text(int fd, const std::string& path, const std::string& answer, const std::string& column) {
  if (auto taken = take_leading_text(answer, column)) {
    TRY_VOID(write_all(fd, taken->text, path));
    Json rest;
    if (read_json(taken->rest, rest) != JsonRead::ok || !rest.is_object()) return fail("the select's answer is not rows");
    return rest;
  }
  Json rows;
  if (read_json(answer, rows) != JsonRead::ok || !rows.is_array()) return fail("the select's answer is not rows");
  if (rows.empty()) return Json(nullptr);
  Json row = std::move(rows[0]);
  if (auto it = row.find(column); it != row.end()) {
    if (it->is_string()) TRY_VOID(write_all(fd, it->get_ref<const std::string&>(), path));
    row.erase(it);
  }
  return row;
}

}  // namespace

Operations::FileResource::~FileResource() {
  if (fd >= 0) ::close(fd);
}

Operations::Operations(const ShellContext& context, std::function<Result<fs::path>()> data_folder, ShellHost& host,
                       UpdaterSettings updater)
    : context_(context), data_folder_(std::move(data_folder)), host_(host), updater_(std::move(updater)) {}

Operations::~Operations() {
  cancel_ = true;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> jobs;
  {
    std::lock_guard lk(mu_);
    jobs.swap(jobs_);
  }
  for (auto& [t, done] : jobs) t.join();
}

void Operations::in_background(std::function<void()> job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lk(mu_);
  // Finished jobs are joined as new ones start.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->second->load()) {
      it->first.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  jobs_.emplace_back(std::thread([job = std::move(job), done] {
                       job();
                       done->store(true);
                     }),
                     done);
}

Result<void> Operations::admit_app_command(const CallOrigin& caller, const std::string& name) const {
  if (caller.local && !context_.access_lists.app_commands_checked) return {};
  if (!find_grants(context_.access_lists, name, caller)) return fail(acl_refusal(name));
  return {};
}

void Operations::call(const CallOrigin& caller, const std::string& key, const Json& args, OpReply reply) {
  auto grants = find_grants(context_.access_lists, key, caller);
  if (!grants) return reply(fail(acl_refusal(key)));
  const size_t bar = key.find('|');
  const std::string area = key.substr(7, bar - 7);  // the key passed the lists: "plugin:" + area + "|" + op
  const std::string op = key.substr(bar + 1);
  // Both arms lvalues: a temporary here would copy the page's arguments.
  static const Json kNoArgs = Json::object();
  const Json& a = args.is_object() ? args : kNoArgs;
  if (area == "updater") return updater_op(caller, op, a, std::move(reply));
  if (area == "fs" && op == "write_select") return write_select(caller, a, std::move(reply));
  Result<Json> out = fail("");
  try {
    out = run(caller, area, op, *grants, a);
  } catch (const nlohmann::json::exception& e) {
    out = fail(std::string("invalid args: ") + e.what());
  }
  reply(std::move(out));
}

Result<Json> Operations::run(const CallOrigin& caller, const std::string& area, const std::string& op,
                             const Grants& grants, const Json& args) {
  const std::string key = "plugin:" + area + "|" + op;
  if (area == "window") return host_.window_op(caller, op, args);
  if (area == "webview") return host_.webview_op(caller, op, args);
  if (area == "event") return host_.event_op(caller, op, args);
  if (area == "fs") return file_op(op, grants, args);
  if (area == "path") return path_op(op, args);
  if (area == "app") {
    const auto& s = context_.shell_settings;
    if (op == "name") return Json(s.display_name);
    if (op == "version") return Json(s.version);
    if (op == "identifier") return Json(s.identifier);
    if (op == "shell_version") return Json(QUENBY_VERSION);
    if (op == "supports_multiple_windows") return Json(true);
    if (op == "bundle_type") return Json(nullptr);  // not installed from a bundle here
    return fail(unavailable(key));                  // app-level listeners are a mobile matter
  }
  if (area == "process") {
    if (op == "exit") {
      host_.exit(args.value("code", 0));
      return Json(nullptr);
    }
    host_.restart();
    return Json(nullptr);
  }
  if (area == "resources") {
    auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0)
      return fail("invalid args `rid`: expected a resource id");
    std::lock_guard lk(mu_);
    if (!resources_.erase(it->get<std::uint64_t>())) return fail("resource id " + it->dump() + " is invalid");
    return Json(nullptr);
  }
  // Images, menus and tray icons: nothing in this program uses them.
  return fail(unavailable(key));
}

std::uint64_t Operations::keep(Resource r) {
  std::lock_guard lk(mu_);
  const std::uint64_t rid = next_rid_++;
  resources_.emplace(rid, std::move(r));
  return rid;
}

Result<Operations::Resource> Operations::resource(const Json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0)
    return fail("invalid args `rid`: expected a resource id");
  std::lock_guard lk(mu_);
  auto r = resources_.find(it->get<std::uint64_t>());
  if (r == resources_.end()) return fail("resource id " + it->dump() + " is invalid");
  return r->second;
}

Result<Json> Operations::file_op(const std::string& op, const Grants& grants, const Json& args) {
  if (op == "write") {
    TRY_ASSIGN(Resource r, resource(args));
    auto* file = std::get_if<std::shared_ptr<FileResource>>(&r);
    if (!file) return fail("the resource is not an open file");
    TRY_ASSIGN(std::string bytes, data_bytes(args));
    TRY_VOID(write_all((*file)->fd, bytes, (*file)->path));
    return Json(bytes.size());
  }
  if (op == "rename") {
    // Both ends must pass the scope, each on its own.
    TRY_ASSIGN(std::string from_text, text_arg(args, "oldPath"));
    TRY_ASSIGN(std::string to_text, text_arg(args, "newPath"));
    TRY_ASSIGN(fs::path folder, data_folder_());
    folder = folder.lexically_normal();
    TRY_ASSIGN(fs::path from, scoped_path(context_.access_lists, grants, "fs", folder, from_text));
    TRY_ASSIGN(fs::path to, scoped_path(context_.access_lists, grants, "fs", folder, to_text));
    TRY_VOID(rename_file(folder, from, to));
    return Json(nullptr);
  }
  TRY_ASSIGN(std::string path, text_arg(args, "path"));
  TRY_ASSIGN(fs::path folder, data_folder_());
  folder = folder.lexically_normal();
  TRY_ASSIGN(fs::path full, scoped_path(context_.access_lists, grants, "fs", folder, path));
  if (op == "exists") {
    TRY_ASSIGN(bool there, file_exists(folder, full));
    return Json(there);
  }
  if (op == "mkdir") {
    TRY_VOID(make_folder(folder, full, flag(args, "recursive")));
    return Json(nullptr);
  }
  if (op == "read_dir") return list_folder(folder, full);
  if (op == "remove") {
    TRY_VOID(remove_path(folder, full, flag(args, "recursive")));
    return Json(nullptr);
  }
  OpenOptions o;
  o.append = flag(args, "append");
  o.create = flag(args, "create", true);
  o.create_new = flag(args, "createNew");
  o.truncate = !o.append;
  if (op == "write_file") {
    TRY_ASSIGN(std::string bytes, data_bytes(args));
    TRY_ASSIGN(int fd, open_for_write(folder, full, o));
    const FileResource file{fd, full.string()};  // closes it whatever happens
    TRY_VOID(write_all(fd, bytes, file.path));
    return Json(nullptr);
  }
  // open: for writing only; nothing in the scopes is for reading files.
  if (!flag(args, "write") && !o.append) return fail("a file can only be opened for writing or appending");
  o.truncate = flag(args, "truncate", !o.append);
  TRY_ASSIGN(int fd, open_for_write(folder, full, o));
  return Json(keep(std::shared_ptr<FileResource>(new FileResource{fd, full.string()})));
}

Result<Json> Operations::path_op(const std::string& op, const Json& args) {
  if (op == "join") {
    TRY_ASSIGN(auto parts, texts_arg(args, "paths"));
    fs::path p;
    for (const auto& part : parts) p /= part;
    return Json(p.lexically_normal().string());
  }
  if (op == "resolve") {
    TRY_ASSIGN(auto parts, texts_arg(args, "paths"));
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    for (const auto& part : parts) p /= part;  // an absolute part starts over
    return Json(p.lexically_normal().string());
  }
  if (op == "resolve_directory") {
    TRY_ASSIGN(std::string dir, text_arg(args, "directory"));
    if (dir != "AppData") return fail("the folder " + dir + " is not available on this platform");
    TRY_ASSIGN(fs::path folder, data_folder_());
    if (auto it = args.find("path"); it != args.end() && it->is_string()) folder /= it->get<std::string>();
    return Json(folder.lexically_normal().string());
  }
  TRY_ASSIGN(std::string text, text_arg(args, "path"));
  const fs::path p(text);
  if (op == "normalize") return Json(p.lexically_normal().string());
  if (op == "is_absolute") return Json(p.is_absolute());
  if (op == "dirname") return Json(p.parent_path().string());
  if (op == "extname") {
    std::string ext = p.extension().string();
    if (ext.empty()) return fail("the path has no extension");
    return Json(ext.substr(1));
  }
  // basename
  std::string base = p.filename().string();
  if (auto it = args.find("ext"); it != args.end() && it->is_string()) {
    std::string ext = it->get<std::string>();
    if (!ext.empty() && ext[0] != '.') ext = "." + ext;
    if (base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
      base.resize(base.size() - ext.size());
  }
  return Json(base);
}

// A select whose answer is written where it is going instead of to the page:
// the text of the first row's `column` goes to the end of an open file, and
// the page gets the rest of that row (null when there is none). The CSV
// export's pieces come this way, so their lines never cross to the page and
// back. The select is the page's own db_select, admitted as such.
void Operations::write_select(const CallOrigin& caller, const Json& args, OpReply reply) {
  auto r = resource(args);
  if (!r) return reply(r.failure());
  auto* held = std::get_if<std::shared_ptr<FileResource>>(&r.value());
  if (!held) return reply(fail("the resource is not an open file"));
  auto column = text_arg(args, "column");
  if (!column) return reply(column.failure());
  if (auto admitted = admit_app_command(caller, "db_select"); !admitted) return reply(admitted.failure());
  Json select = Json::object();
  for (const char* key : {"sql", "params"})
    if (auto it = args.find(key); it != args.end()) select[key] = *it;
  // The file stays open until the answer is written, even if the page closes it meanwhile.
  auto written = [file = *held, column = column.value(), reply](Answer a) {
    reply(a.ok ? write_first_text(file->fd, file->path, a.text, column) : Result<Json>(fail(a.text)));
  };
  if (!host_.app_command(Call{"db_select", caller.window, std::move(select)}, std::move(written)))
    reply(fail(command_not_found_text("db_select")));
}

void Operations::updater_op(const CallOrigin& caller, const std::string& op, const Json& args, OpReply reply) {
  if (op == "configured") return reply(Json(updater_.configured()));
  if (op == "check") {
    in_background([this, args, reply = std::move(reply)] {
      auto found = updater_.check(args, cancel_);
      if (!found) return reply(found.failure());
      if (!found.value()) return reply(Json(nullptr));
      Json answer = Updater::describe(*found.value());
      answer["rid"] = keep(found.value());
      reply(answer);
    });
    return;
  }
  auto r = resource(args);
  if (!r) return reply(r.failure());
  auto* held = std::get_if<std::shared_ptr<PendingUpdate>>(&r.value());
  if (!held) return reply(fail("the resource is not an update"));
  std::shared_ptr<PendingUpdate> update = *held;
  if (op == "install") {
    in_background([this, update, reply = std::move(reply)] {
      auto done = updater_.install(*update);
      reply(done ? Result<Json>(Json(nullptr)) : Result<Json>(done.failure()));
    });
    return;
  }
  // download, download_and_install: progress goes to the calling window
  // under the event name the page chose.
  std::string event;
  if (auto it = args.find("onEvent"); it != args.end() && it->is_string()) {
    event = it->get<std::string>();
    if (!valid_window_label(event)) return reply(fail("invalid args `onEvent`: not an event name"));
  }
  const bool and_install = op == "download_and_install";
  const std::string window = caller.window;
  in_background([this, update, event, window, and_install, reply = std::move(reply)] {
    auto send = [&](Json e) {
      if (!event.empty()) host_.post_event(window, event, e);
    };
    auto done = updater_.download(*update, send, cancel_);
    if (done && and_install) done = updater_.install(*update);
    reply(done ? Result<Json>(Json(nullptr)) : Result<Json>(done.failure()));
  });
}

}  // namespace quenby::shell
