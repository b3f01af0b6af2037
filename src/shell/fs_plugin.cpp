/*
 * Carries out a page's file operations, with the argument checks on the calling thread and the
 * disk work off the main thread. FsPlugin::handle parses the path and options into a Job for the
 * operation's method, which reads its own options before queueing a lambda. That lambda starts
 * with Job::allowed, so the scope is checked just before the disk is touched. open and write work
 * as a pair: open stores a FileHandle and answers its id, and write finds it again by window and
 * id. Successive writes share the handle's offset under its mutex.
 */
#include "shell/fs_plugin.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "shell/plugin_util.hpp"
#include "shell/resource_table.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

std::string no_such_file() {
  return std::make_error_code(std::errc::no_such_file_or_directory).message();
}
std::string already_exists() {
  return std::make_error_code(std::errc::file_exists).message();
}

// Why a file cannot be opened for writing with these options, or nothing; tells whether it existed.
std::optional<std::string> write_target_problem(const fs::path& path, bool create, bool create_new, bool& existed) {
  std::error_code error;
  // status follows symbolic links, so a link to a missing target counts as missing.
  const auto status = fs::status(path, error);
  // A missing file is an answer here, not an error.
  if (error && status.type() != fs::file_type::not_found) return error.message();
  existed = fs::exists(status);
  // Tested before the folder case, so create_new reports an existing folder as already existing.
  // create_new also allows creation by itself: a missing file is fine with it even when create is
  // false.
  if (existed && create_new) return already_exists();
  if (!existed && !create && !create_new) return no_such_file();
  if (fs::is_directory(status)) return "it is a folder";
  return std::nullopt;
}

Result<fs::path> path_arg(const json& args, const json& options, std::string_view op) {
  auto text = string_arg(args, "path", op);
  if (!text) return fail(text.error());
  const auto base = options.find("baseDir");
  if (base != options.end() && !base->is_null()) {
    return fail(invalid_arg_text(op, "baseDir", "base folders are not supported; pass an absolute path"));
  }
  return absolute_path(*text, op, "path");
}

// The owner may have everything, group and others read and execute. JSON has no octal, so a page
// sends decimals: 420 (0644) passes, while 436 (0664) leaves 0020 after masking and is refused.
constexpr std::uint64_t kAllowedModeBits = 0755;

Result<std::optional<fs::perms>> mode_option(const json& options, std::string_view op) {
  const auto found = options.find("mode");
  if (found == options.end() || found->is_null()) return std::optional<fs::perms>();
  const auto mode = non_negative_integer(*found);
  // A page may make a file executable for the user, never set-id, sticky or writable by others.
  if (!mode || (*mode & ~kAllowedModeBits) != 0) {
    return fail(invalid_arg_text(op, "mode", "expected permission bits without set-id, sticky or group/other write"));
  }
  return std::optional(static_cast<fs::perms>(*mode));
}

// What open leaves behind for later writes. path, writable and append are set before the handle is
// shared and only read afterwards, so just offset needs the mutex. offset is where the next write
// starts, except that append handles seek to the end.
struct FileHandle {
  fs::path path;
  bool writable = false;
  bool append = false;
  std::mutex mutex;
  std::uint64_t offset = 0;  // under mutex
};

// A call's parsed path and options, handed to the blocking pool.
struct Job {
  fs::path path;
  json options;
  std::string label;
  ResponderPtr responder;
  std::function<Status(const fs::path&)> check_scope;

  // The normal form of the path once its scope allows it.
  std::optional<fs::path> allowed() const {
    // The scope sees the path as the page gave it; handlers must work on the returned normal form,
    // not on path. A refusal is answered here, so on nullopt the caller has only to return.
    if (auto status = check_scope(path); !status) {
      responder->reject(status.error());
      return std::nullopt;
    }
    return path.lexically_normal();
  }
};

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kFsPluginName); }

  bool handle(App&, PluginCall& call) override {
    using Handler = void (FsPlugin::*)(const Job&, PluginCall&);
    static const std::map<std::string, Handler, std::less<>> kOps = {
        {"exists", &FsPlugin::exists},         {"mkdir", &FsPlugin::mkdir},   {"read_file", &FsPlugin::read_file},
        {"write_file", &FsPlugin::write_file}, {"remove", &FsPlugin::remove}, {"open", &FsPlugin::open},
    };
    // write names a handle instead of a path, so it has to branch off before path_arg would refuse
    // it for the missing path.
    if (call.op == "write") {
      write(call);
      return true;
    }
    const auto op = kOps.find(call.op);
    if (op == kOps.end()) return false;
    auto options = options_arg(call.args, call.op);
    auto path = options ? path_arg(call.args, *options, call.op) : Result<fs::path>(fail(options.error()));
    if (!path) {
      call.responder->reject(path.error());
      return true;
    }
    (this->*(op->second))(Job{*path, *options, call.window_label, call.responder, call.check_scope}, call);
    return true;
  }

 private:
  void exists(const Job& job, PluginCall&) {
    answer_off_main_thread(job.responder, [job] {
      const auto path = job.allowed();
      if (!path) return;
      std::error_code error;
      // A missing file, or a link whose target is gone, is a plain false; error is set only when
      // the system cannot tell.
      const bool found = fs::exists(*path, error);
      if (error)
        job.responder->reject("cannot look at " + path->string() + ": " + error.message());
      else
        job.responder->resolve(found);
    });
  }

  void mkdir(const Job& job, PluginCall& call) {
    auto recursive = bool_arg(job.options, "recursive", call.op, false);
    auto mode =
        recursive ? mode_option(job.options, call.op) : Result<std::optional<fs::perms>>(fail(recursive.error()));
    if (!mode) {
      job.responder->reject(mode.error());
      return;
    }
    answer_off_main_thread(job.responder, [job, recursive = *recursive, mode = *mode] {
      const auto path = job.allowed();
      if (!path) return;
      auto failed = [&](const std::string& cause) {
        job.responder->reject("cannot create folder " + path->string() + ": " + cause);
      };
      std::error_code error;
      const bool created = recursive ? fs::create_directories(*path, error) : fs::create_directory(*path, error);
      if (error) return failed(error.message());
      // created is false when nothing new was made. With recursive an existing folder is a
      // success; without it, the name being taken is an error.
      if (!created && (!recursive || !fs::is_directory(*path, error))) return failed(already_exists());
      // The mode goes to a newly made folder only, and just to the last one: for "/a/b/c" the
      // parents made on the way keep the system's default.
      if (created && mode) fs::permissions(*path, *mode, error);
      if (error) return failed(error.message());
      job.responder->resolve(nullptr);
    });
  }

  void read_file(const Job& job, PluginCall&) {
    answer_off_main_thread(job.responder, [job] {
      const auto path = job.allowed();
      if (!path) return;
      auto failed = [&](const std::string& cause) {
        job.responder->reject("cannot read " + path->string() + ": " + cause);
      };
      std::error_code error;
      const auto status = fs::status(*path, error);
      if (error) return failed(error.message());
      // Folders, pipes and devices stop here; a pipe or device has no fixed size to hold against
      // the limit below and could be read without end.
      if (!fs::is_regular_file(status)) return failed("not a file");
      const auto size = fs::file_size(*path, error);
      if (error) return failed(error.message());
      // Checked before reading to bound the memory, since each byte becomes a JSON number. A file
      // of exactly 16777216 bytes still passes.
      if (size > kMaxReadFileBytes) {
        return failed("the file has " + std::to_string(size) + " bytes, more than the " +
                      std::to_string(kMaxReadFileBytes) + " a page may read at once");
      }
      std::ifstream in(*path, std::ios::binary);
      std::string bytes;
      if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in && !in.eof()) return failed("read error");
      ordered_json out = ordered_json::array();
      // char may be signed: without the cast the byte 0xFF would reach the page as -1 instead of
      // 255.
      for (const char c : bytes) out.push_back(static_cast<unsigned char>(c));
      job.responder->resolve(std::move(out));
    });
  }

  void write_file(const Job& job, PluginCall& call) {
    // Each step reads its option only if the one before succeeded, and otherwise passes that error
    // along. The single test of mode thus covers the data and the four options.
    auto bytes = decode_bytes_arg(call.args, call.op);
    auto append = bytes ? bool_arg(job.options, "append", call.op, false) : Result<bool>(fail(bytes.error()));
    auto create = append ? bool_arg(job.options, "create", call.op, true) : append;
    auto create_new = create ? bool_arg(job.options, "createNew", call.op, false) : create;
    auto mode =
        create_new ? mode_option(job.options, call.op) : Result<std::optional<fs::perms>>(fail(create_new.error()));
    if (!mode) {
      job.responder->reject(mode.error());
      return;
    }
    answer_off_main_thread(job.responder, [job, bytes = std::move(*bytes), append = *append, create = *create,
                                           create_new = *create_new, mode = *mode] {
      const auto path = job.allowed();
      if (!path) return;
      auto failed = [&](const std::string& cause) {
        job.responder->reject("cannot write " + path->string() + ": " + cause);
      };
      bool existed = false;
      // Must run before the stream is opened, because opening creates a missing file and, without
      // append, empties an existing one.
      if (auto problem = write_target_problem(*path, create, create_new, existed)) return failed(*problem);
      std::error_code error;
      std::ofstream out(*path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
      if (!out) return failed("cannot open the file");
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Closing flushes the buffer, so a full disk may only show now; the stream is tested
      // afterwards for that reason.
      out.close();
      if (!out) return failed("write error");
      // Applied after the contents, so a read-only mode such as 292 (0444) does not block the
      // write. An existing file keeps its permissions.
      if (!existed && mode) fs::permissions(*path, *mode, error);
      if (error) return failed(error.message());
      job.responder->resolve(nullptr);
    });
  }

  void remove(const Job& job, PluginCall& call) {
    auto recursive = bool_arg(job.options, "recursive", call.op, false);
    if (!recursive) {
      job.responder->reject(recursive.error());
      return;
    }
    answer_off_main_thread(job.responder, [job, recursive = *recursive] {
      const auto path = job.allowed();
      if (!path) return;
      auto failed = [&](const std::string& cause) {
        job.responder->reject("cannot remove " + path->string() + ": " + cause);
      };
      std::error_code error;
      // symlink_status looks at the link itself: a link to a folder is not a folder here, so even
      // with recursive only the link goes and its target stays. A dangling link can be removed as
      // well.
      const auto status = fs::symlink_status(*path, error);
      if (!fs::exists(status)) return failed(no_such_file());
      if (recursive && fs::is_directory(status))
        fs::remove_all(*path, error);
      else
        fs::remove(*path, error);
      if (error) return failed(error.message());
      job.responder->resolve(nullptr);
    });
  }

  void open(const Job& job, PluginCall& call) {
    const std::string_view op = call.op;
    auto flag = [&](const char* key, Result<bool>& previous) {
      return previous ? bool_arg(job.options, key, op, false) : previous;
    };
    Result<bool> write = bool_arg(job.options, "write", op, false);
    Result<bool> append = flag("append", write);
    Result<bool> truncate = flag("truncate", append);
    Result<bool> create = flag("create", truncate);
    Result<bool> create_new = flag("createNew", create);
    auto mode = create_new ? mode_option(job.options, op) : Result<std::optional<fs::perms>>(fail(create_new.error()));
    if (!mode) {
      job.responder->reject(mode.error());
      return;
    }
    const bool writable = *write || *append;
    // These three change the disk, so a handle that may not write cannot ask for them. append
    // alone counts as writable.
    if ((*create || *create_new || *truncate) && !writable) {
      job.responder->reject(invalid_arg_text(op, "options", "create, createNew and truncate need write or append"));
      return;
    }
    answer_off_main_thread(job.responder, [this, job, writable, append = *append, truncate = *truncate,
                                           create = *create, create_new = *create_new, mode = *mode] {
      const auto path = job.allowed();
      if (!path) return;
      auto failed = [&](const std::string& cause) {
        job.responder->reject("cannot open " + path->string() + ": " + cause);
      };
      bool existed = false;
      if (auto problem = write_target_problem(*path, create, create_new, existed)) return failed(*problem);
      std::error_code error;
      // The stream only creates or empties the file and closes at the end of the block; an
      // existing file without truncate is left alone.
      if (!existed || truncate) {
        std::ofstream made(*path, std::ios::binary | std::ios::trunc);
        if (!made) return failed("cannot create the file");
      }
      if (!existed && mode) fs::permissions(*path, *mode, error);
      if (error) return failed(error.message());
      auto handle = std::make_shared<FileHandle>();
      handle->path = *path;
      handle->writable = writable;
      handle->append = append;
      job.responder->resolve(handles_.add(job.label, std::move(handle)));
    });
  }

  void write(PluginCall& call) {
    const auto rid = resource_id_arg(call.args, "rid");
    if (!rid) {
      call.responder->reject(invalid_arg_text("write", "rid", "expected a resource id"));
      return;
    }
    // The shared pointer keeps the handle alive for the queued write even if the table drops it
    // meanwhile.
    auto handle = handles_.get(call.window_label, *rid);
    if (!handle) {
      call.responder->reject("unknown file resource id " + std::to_string(*rid));
      return;
    }
    if (!handle->writable) {
      call.responder->reject("file resource id " + std::to_string(*rid) + " was not opened for writing");
      return;
    }
    auto bytes = decode_bytes_arg(call.args, "write");
    if (!bytes) {
      call.responder->reject(bytes.error());
      return;
    }
    answer_off_main_thread(call.responder, [handle, bytes = std::move(*bytes), responder = call.responder,
                                            check_scope = call.check_scope] {
      // Held for the whole write, so that two writes on one handle cannot start from the same
      // offset.
      std::lock_guard lock(handle->mutex);
      const fs::path& path = handle->path;
      // The handle may outlive a change on disk: the path must still be allowed for writing.
      if (auto allowed = check_scope(path); !allowed) {
        responder->reject(allowed.error());
        return;
      }
      auto failed = [&](const std::string& cause) {
        responder->reject("cannot write " + path.string() + ": " + cause);
      };
      // in together with out opens the file without creating or emptying it; out alone would wipe
      // what earlier writes left.
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      if (!out) return failed(no_such_file());
      // A first write of 5 bytes starts at 0 and leaves offset 5; the next one of 3 bytes fills 5
      // to 7 and leaves 8. With append the end is looked up anew each time.
      if (handle->append)
        out.seekp(0, std::ios::end);
      else
        out.seekp(static_cast<std::streamoff>(handle->offset));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The position has to be taken before close. After a failed write it is -1, but the test
      // below returns first and the old offset stays.
      const auto end = out.tellp();
      out.close();
      if (!out) return failed("write error");
      handle->offset = static_cast<std::uint64_t>(end);
      responder->resolve(bytes.size());
    });
  }

  ResourceTable<FileHandle> handles_{kMaxFileHandlesPerWindow};
};

}  // namespace

Result<std::string> decode_bytes_arg(const json& args, std::string_view op) {
  const auto found = args.find("data");
  if (found == args.end() || found->is_null()) return fail(invalid_arg_text(op, "data", "missing required key"));
  if (found->is_string()) return found->get<std::string>();
  const std::string expected = "expected a list of byte values (0 to 255) or a text";
  if (!found->is_array()) return fail(invalid_arg_text(op, "data", expected));
  std::string bytes;
  bytes.reserve(found->size());
  for (const auto& item : *found) {
    const auto byte = non_negative_integer(item);
    // Checked before the cast, which would turn 256 into 0. One bad item refuses the whole list;
    // [72, 105] gives "Hi".
    if (!byte || *byte > 255) return fail(invalid_arg_text(op, "data", expected));
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

std::unique_ptr<Plugin> make_fs_plugin() {
  return std::make_unique<FsPlugin>();
}

}  // namespace tavrix::shell
