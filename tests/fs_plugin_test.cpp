// The page's file access on real files, through window main's grants and scopes.
#include <gtest/gtest.h>

#include <fstream>

#include "app_context.hpp"
#include "shell/fs_plugin.hpp"
#include "support/plugin_host.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Answer;
using testing::TempDir;

// The temporary stream is closed at the end of the statement, so the text is on disk when the
// function returns.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds the list of byte values that read_file answers with. The cast matters where char is
// signed: the first byte of "é" would come out as -61 instead of 195.
json bytes_of(const std::string& text) {
  json out = json::array();
  for (const char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// Runs the file plugin in a test host whose folders lie under a temporary directory. Tests send
// operations through call() and then look at the disk directly. The folder "outside" and its
// secret file lie beyond the scopes, as the target that escape attempts try to reach.
class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { start(build_app_context()); }

  // Runs for each test from SetUp; a test that needs other permissions calls it again with its own
  // context. The old host is destroyed before the new one is built on the same directory.
  void start(shell::AppContext context) {
    host_.reset();
    host_ = testing::host_with_plugin(std::move(context), dir_.path(), shell::make_fs_plugin());
    ASSERT_TRUE(host_);
    // Must come before media() is used, which is derived from these folders.
    vars_ = host_->folders();
    fs::create_directories(media());
    fs::create_directories(outside());
    write_text(secret(), "secret");
  }

  // The label names the window that asks; permissions and file handles are both judged by it.
  Answer call(const std::string& op, json args, const std::string& label = "main") {
    return host_->call("fs", op, std::move(args), label);
  }

  fs::path media() const { return vars_.app_cache / "media"; }
  fs::path outside() const { return dir_ / "outside"; }
  fs::path secret() const { return outside() / "secret.txt"; }

  // Declared first and so destroyed last: the directory is still there while the host shuts down.
  TempDir dir_;
  shell::FolderVars vars_;
  std::unique_ptr<testing::PluginHost> host_;
};

TEST_F(FsPluginTest, WorksInsideTheScopes) {
  write_text(media() / "cover.png", "png");
  write_text(vars_.temp / "table.tvpak", "zip");
  write_text(vars_.app_data / "tmp" / "nvram.nv", "nv");
  // One operation with the answer it must give. The steps run in order and build on each other, so
  // they cannot be moved freely.
  struct Step {
    std::string op;
    json args;
    json expected;
  };
  // A brace list made up of pairs that start with a string becomes a JSON object, other lists
  // become arrays. The steps on new.bin form a chain: 0, 1, 255 are written, appending "ab" adds
  // 97 and 98, and a plain write of "é" replaces everything with its UTF-8 bytes c3 a9.
  const Step steps[] = {
      {"exists", {{"path", (media() / "cover.png").string()}}, true},
      {"exists", {{"path", (media() / "none.png").string()}}, false},
      {"exists", {{"path", (vars_.app_cache / "nvram" / "x.nv").string()}}, false},
      {"mkdir", {{"path", media().string()}, {"options", {{"recursive", true}}}}, nullptr},
      {"read_file", {{"path", (media() / "cover.png").string()}}, bytes_of("png")},
      {"read_file", {{"path", (vars_.temp / "table.tvpak").string()}}, bytes_of("zip")},
      {"write_file", {{"path", (media() / "new.bin").string()}, {"data", {0, 1, 255}}}, nullptr},
      {"read_file", {{"path", (media() / "new.bin").string()}}, {0, 1, 255}},
      {"write_file",
       {{"path", (media() / "new.bin").string()}, {"data", "ab"}, {"options", {{"append", true}}}},
       nullptr},
      {"read_file", {{"path", (media() / "new.bin").string()}}, {0, 1, 255, 97, 98}},
      {"write_file", {{"path", (media() / "new.bin").string()}, {"data", "é"}}, nullptr},
      {"read_file", {{"path", (media() / "new.bin").string()}}, {0xc3, 0xa9}},
      // ".." that stays inside is fine, and the folder it names is never created.
      {"write_file", {{"path", (media() / "sub" / ".." / "up.txt").string()}, {"data", "up"}}, nullptr},
      {"remove", {{"path", (vars_.temp / "table.tvpak").string()}}, nullptr},
      {"remove", {{"path", (vars_.app_data / "tmp" / "nvram.nv").string()}}, nullptr},
      {"remove", {{"path", (media() / "cover.png").string()}}, nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.op + " " + step.args.dump());
    const auto answer = call(step.op, step.args);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(json::parse(answer.value.dump()), step.expected);
  }
  // "sub/../up.txt" ends up directly in media.
  EXPECT_EQ(testing::read_file(media() / "up.txt"), "up");
  EXPECT_FALSE(fs::exists(media() / "sub"));
  EXPECT_FALSE(fs::exists(vars_.temp / "table.tvpak"));
  EXPECT_FALSE(fs::exists(vars_.app_data / "tmp" / "nvram.nv"));
  EXPECT_FALSE(fs::exists(media() / "cover.png"));
}

TEST_F(FsPluginTest, RefusesEscapesThroughDotDotAndSymbolicLinksAndChangesNothing) {
  // A file link and a folder link inside scoped folders, both leading out.
  fs::create_symlink(secret(), media() / "link.txt");
  // Links to the same outside folder are placed under two scoped folders, since temp and media are
  // checked by different cases below.
  fs::create_symlink(outside(), vars_.temp / "dirlink");
  fs::create_symlink(outside(), media() / "dirlink");
  // Lies beside the tmp folder of the app data, where the first test may remove a file; this one
  // must stay out of reach.
  write_text(vars_.app_data / "settings.json", "{}");
  struct Case {
    std::string op;
    fs::path path;
    json extra;
  };
  // Scopes hold per operation: read_file works on a file in temp in the test above, yet exists is
  // refused there. "media2" starts with the same letters as "media" but is its sibling, so
  // comparing path text by prefix would let it through. For "deep/x.txt" the parent folder is
  // missing, and the write must not create it.
  const Case cases[] = {
      {"read_file", media() / ".." / ".." / ".." / "outside" / "secret.txt", {}},
      {"read_file", media() / "link.txt", {}},
      {"read_file", vars_.temp / "dirlink" / "secret.txt", {}},
      {"exists", media() / "link.txt", {}},
      {"exists", vars_.temp / "x", {}},
      {"write_file", media() / "link.txt", {{"data", "pwned"}}},
      {"write_file", media() / ".." / "escape.txt", {{"data", "pwned"}}},
      {"write_file", media() / "dirlink" / "secret.txt", {{"data", "pwned"}}},
      {"write_file", media() / "dirlink", {{"data", "pwned"}}},
      {"write_file", media() / "deep" / "x.txt", {{"data", "pwned"}}},
      {"mkdir", vars_.app_cache / "media2", {{"options", {{"recursive", true}}}}},
      {"mkdir", media() / ".." / "evil", {{"options", {{"recursive", true}}}}},
      {"mkdir", media() / "dirlink", {{"options", {{"recursive", true}}}}},
      {"remove", media() / "link.txt", {}},
      {"remove", vars_.temp / "dirlink", {{"options", {{"recursive", true}}}}},
      {"remove", media() / "dirlink", {{"options", {{"recursive", true}}}}},
      {"remove", vars_.app_data / "settings.json", {}},
      {"remove", vars_.app_data / "tmp" / ".." / "settings.json", {}},
      {"open", media() / "link.txt", {{"options", {{"write", true}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.path.string());
    // An extra given as {} is a JSON null, not an empty object, so it is replaced before the path
    // is added.
    json args = c.extra.is_object() ? c.extra : json::object();
    args["path"] = c.path.string();
    const auto answer = call(c.op, args);
    EXPECT_FALSE(answer.ok);
    // The message repeats the path as the caller wrote it and does not tell where a link leads.
    EXPECT_EQ(answer.error(), "forbidden path: " + c.path.string());
  }
  EXPECT_EQ(testing::read_file(secret()), "secret");
  // An operation could replace or delete the link and leave the secret intact, so the link and its
  // target are checked separately.
  EXPECT_EQ(fs::read_symlink(media() / "link.txt"), secret());
  EXPECT_TRUE(fs::is_symlink(vars_.temp / "dirlink"));
  EXPECT_TRUE(fs::exists(vars_.app_data / "settings.json"));
  EXPECT_FALSE(fs::exists(vars_.app_cache / "escape.txt"));
  EXPECT_FALSE(fs::exists(vars_.app_cache / "evil"));
  EXPECT_FALSE(fs::exists(vars_.app_cache / "media2"));
  EXPECT_FALSE(fs::exists(media() / "deep"));
  // Listing the whole folder also catches a new file under an unexpected name, which checks for
  // single paths would miss.
  std::vector<fs::path> outside_files;
  for (const auto& entry : fs::directory_iterator(outside())) outside_files.push_back(entry.path());
  EXPECT_EQ(outside_files, std::vector<fs::path>{secret()});
}

// The counterpart to the refused links: what counts is where a link ends up, not that it is a
// link.
TEST_F(FsPluginTest, ASymbolicLinkThatStaysInsideItsScopeIsFollowed) {
  write_text(media() / "real.png", "img");
  fs::create_symlink(media() / "real.png", media() / "alias.png");
  const auto answer = call("read_file", {{"path", (media() / "alias.png").string()}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(json::parse(answer.value.dump()), bytes_of("img"));
}

TEST_F(FsPluginTest, ReportsFailuresAndBadArgumentsWithTheirTexts) {
  write_text(media() / "there.txt", "x");
  // The inner folder keeps "folder" from being empty, so that removing it without the recursive
  // option has to fail.
  fs::create_directories(media() / "folder" / "inner");
  // Sparse: big on paper, nothing on disk.
  { std::ofstream(media() / "huge.bin"); }
  // One byte over the limit: 16777216 + 1 = 16777217, the number in the expected message. A change
  // to kMaxReadFileBytes also means changing that text.
  fs::resize_file(media() / "huge.bin", shell::kMaxReadFileBytes + 1);
  const auto in_media = [&](const std::string& name) { return (media() / name).string(); };
  // The wording of system errors comes from the C library, so the expected text is taken from the
  // same source.
  const std::string missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
  const std::string exists = std::make_error_code(std::errc::file_exists).message();
  struct Case {
    std::string op;
    json args;
    std::string error;
  };
  // Bad arguments are tried with the name "a", which no case may create. createNew insists that
  // the file is new and create set to false insists that it exists, so each fails on the opposite
  // state. copy_file has no grant for the main window and is turned down for that reason, whatever
  // its arguments.
  const Case cases[] = {
      {"exists", {{"path", "media/x.png"}}, "invalid args `path` for command `exists`: expected an absolute path"},
      {"exists", json::object(), "invalid args `path` for command `exists`: missing required key"},
      {"exists",
       {{"path", in_media("x")}, {"options", {{"baseDir", 12}}}},
       "invalid args `baseDir` for command `exists`: base folders are not supported; pass an absolute path"},
      {"read_file", {{"path", in_media("none.png")}}, "cannot read " + in_media("none.png") + ": " + missing},
      {"read_file", {{"path", in_media("folder")}}, "cannot read " + in_media("folder") + ": not a file"},
      {"read_file",
       {{"path", in_media("huge.bin")}},
       "cannot read " + in_media("huge.bin") +
           ": the file has 16777217 bytes, more than the 16777216 a page may "
           "read at once"},
      {"write_file", {{"path", in_media("a")}}, "invalid args `data` for command `write_file`: missing required key"},
      {"write_file",
       {{"path", in_media("a")}, {"data", {1, 256}}},
       "invalid args `data` for command `write_file`: expected a list of byte values (0 to 255) or a text"},
      {"write_file",
       {{"path", in_media("a")}, {"data", {{"x", 1}}}},
       "invalid args `data` for command `write_file`: expected a list of byte values (0 to 255) or a text"},
      {"write_file",
       {{"path", in_media("there.txt")}, {"data", "y"}, {"options", {{"createNew", true}}}},
       "cannot write " + in_media("there.txt") + ": " + exists},
      {"write_file",
       {{"path", in_media("new.txt")}, {"data", "y"}, {"options", {{"create", false}}}},
       "cannot write " + in_media("new.txt") + ": " + missing},
      {"write_file",
       {{"path", in_media("folder")}, {"data", "y"}},
       "cannot write " + in_media("folder") + ": it is a folder"},
      {"write_file",
       {{"path", in_media("a")}, {"data", "y"}, {"options", {{"append", "yes"}}}},
       "invalid args `append` for command `write_file`: expected a boolean"},
      {"mkdir", {{"path", media().string()}}, "cannot create folder " + media().string() + ": " + exists},
      {"remove", {{"path", in_media("none")}}, "cannot remove " + in_media("none") + ": " + missing},
      {"remove",
       {{"path", in_media("folder")}},
       "cannot remove " + in_media("folder") + ": " + std::make_error_code(std::errc::directory_not_empty).message()},
      {"open",
       {{"path", in_media("a")}, {"options", {{"create", true}}}},
       "invalid args `options` for command `open`: create, createNew and truncate need write or append"},
      {"write", {{"rid", 12345}, {"data", "x"}}, "unknown file resource id 12345"},
      {"copy_file",
       {{"fromPath", in_media("there.txt")}, {"toPath", in_media("b")}},
       "fs.copy_file not allowed on window main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args.dump());
    const auto answer = call(c.op, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.error);
  }
  // The refused createNew write carried "y", so "x" shows that the file was not opened for writing
  // first and rejected later.
  EXPECT_EQ(testing::read_file(media() / "there.txt"), "x");
  // Arguments are checked before anything is opened; otherwise an empty file would be left behind.
  EXPECT_FALSE(fs::exists(media() / "a"));
  EXPECT_FALSE(fs::exists(media() / "new.txt"));
  EXPECT_TRUE(fs::exists(media() / "folder" / "inner"));
}

TEST_F(FsPluginTest, ModesArePermissionBitsWithoutSetIdStickyOrWriteForOthers) {
  struct Case {
    std::string op;
    std::uint64_t mode;
    bool allowed;
  };
  // The numbers are octal. A leading 4, 2 or 1 stands for set-user-id, set-group-id and sticky.
  // 0755 is accepted because group and others may only read and enter, while 0620 and 0602 let one
  // of them write.
  const Case cases[] = {
      {"write_file", 0600, true},   {"write_file", 0755, true},   {"write_file", 06777, false},
      {"write_file", 04700, false}, {"write_file", 02700, false}, {"write_file", 01700, false},
      {"write_file", 0620, false},  {"write_file", 0602, false},  {"open", 06777, false},
      {"open", 0700, true},         {"mkdir", 01777, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case: a creation mode has no effect on a file that already exists, so a
    // reused name could show the mode of an earlier case.
    const fs::path target = media() / ("m" + std::to_string(n++));
    SCOPED_TRACE(c.op + " " + std::to_string(c.mode));
    json options = {{"mode", c.mode}};
    if (c.op == "open") {
      // open accepts create only together with write or append.
      options["write"] = true;
      options["create"] = true;
    }
    json args = {{"path", target.string()}, {"options", options}};
    if (c.op == "write_file") args["data"] = "x";
    const auto answer = call(c.op, args);
    if (c.allowed) {
      EXPECT_TRUE(answer.ok) << answer.error();
      // permissions() includes the set-id and sticky bits but not the file type, so the whole
      // value can be compared.
      EXPECT_EQ(static_cast<std::uint64_t>(fs::status(target).permissions()), c.mode);
    } else {
      EXPECT_EQ(answer.error(), "invalid args `mode` for command `" + c.op +
                                    "`: expected permission bits without set-id, sticky or group/other write");
      // The mode has to be rejected before the target is created, not after.
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

// System calls take a path as a C string that ends at the first NUL. Passed on unchecked, "a.png",
// NUL, ".txt" would act on "a.png", a different file from the one the caller named.
TEST_F(FsPluginTest, APathHoldingANulIsRefusedWithTheSystemText) {
  const fs::path cut = media() / "a.png";
  // The NUL is built by count, since the literal "\0" would be read as an empty string and add
  // nothing.
  const std::string with_nul = cut.string() + std::string(1, '\0') + ".txt";
  const std::pair<std::string, json> calls[] = {
      {"write_file", {{"path", with_nul}, {"data", "x"}}},
      {"open", {{"path", with_nul}, {"options", {{"write", true}, {"create", true}}}}},
      {"mkdir", {{"path", with_nul}}},
      {"exists", {{"path", with_nul}}},
      {"read_file", {{"path", with_nul}}},
      {"remove", {{"path", with_nul}}},
  };
  for (const auto& [op, args] : calls) {
    SCOPED_TRACE(op);
    EXPECT_EQ(call(op, args).error(), "Invalid argument (os error 22)");
  }
  // The shortened name must not have been created by write_file, open or mkdir.
  EXPECT_FALSE(fs::exists(cut));
}

TEST_F(FsPluginTest, RemovesAFolderWithEverythingInItOnlyWhenAskedTo) {
  write_text(vars_.temp / "unpacked" / "a" / "b.txt", "b");
  // A recursive removal that followed this link would empty the outside folder.
  fs::create_symlink(outside(), vars_.temp / "unpacked" / "out");
  // Without the recursive option a folder with content stays, so the second call still finds it
  // complete.
  ASSERT_FALSE(call("remove", {{"path", (vars_.temp / "unpacked").string()}}).ok);
  const auto answer =
      call("remove", {{"path", (vars_.temp / "unpacked").string()}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_FALSE(fs::exists(vars_.temp / "unpacked"));
  // The link inside went, not what it pointed to.
  EXPECT_EQ(testing::read_file(secret()), "secret");
}

TEST_F(FsPluginTest, AFileHandleWritesInSequenceAndChecksItsScopeOnEveryWrite) {
  const auto path = media() / "stream.bin";
  auto opened = call("open", {{"path", path.string()}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(opened.ok) << opened.value.dump();
  // The answer to open is the resource id that later writes use to name the handle.
  const auto rid = opened.value.get<std::uint64_t>();
  auto wrote = call("write", {{"rid", rid}, {"data", "hello "}});
  ASSERT_TRUE(wrote.ok) << wrote.value.dump();
  // write answers with the number of bytes taken; "hello " has 6. The next write continues at that
  // position, which gives "hello world".
  EXPECT_EQ(wrote.value, 6);
  ASSERT_TRUE(call("write", {{"rid", rid}, {"data", bytes_of("world")}}).ok);
  EXPECT_EQ(testing::read_file(path), "hello world");

  // Opening with truncate empties the file; a second handle keeps its own place.
  auto second = call("open", {{"path", path.string()}, {"options", {{"write", true}, {"truncate", true}}}});
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(testing::read_file(path), "");
  // The second handle starts at 0, although the first one stands at 11 after its two writes.
  ASSERT_TRUE(call("write", {{"rid", second.value}, {"data", "ab"}}).ok);
  EXPECT_EQ(testing::read_file(path), "ab");

  // Another window cannot even ask.
  EXPECT_EQ(call("write", {{"rid", rid}, {"data", "x"}}, "game-window").error(),
            "fs.write not allowed on window game-window");

  // The file swapped for a link that leads out: the next write is refused.
  fs::remove(path);
  // The first handle still refers to the removed file, so a write through it could not reach the
  // secret. It is refused all the same, because the path is checked again at each write and now
  // leads outside.
  fs::create_symlink(secret(), path);
  EXPECT_EQ(call("write", {{"rid", rid}, {"data", "pwned"}}).error(), "forbidden path: " + path.string());
  EXPECT_EQ(testing::read_file(secret()), "secret");

  // Without write or create, opening a missing file reports an error and makes no file.
  auto read_only = call("open", {{"path", (media() / "ro.bin").string()}, {"options", {{"write", false}}}});
  EXPECT_EQ(read_only.error(), "cannot open " + (media() / "ro.bin").string() + ": " +
                                   std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(FsPluginTest, HandlesBelongToTheirWindowAndTheOldestGoesPastTheLimit) {
  auto context = build_app_context();
  // "other" gets the same permissions as main, so its refusal below can only come from who owns
  // the handle, not from a missing grant.
  context.permissions["other"] = context.permissions["main"];
  start(std::move(context));
  const auto path = media() / "f.bin";
  std::vector<std::uint64_t> rids;
  // Runs one time more than the limit, so the last open pushes out the first handle and rids[1]
  // becomes the oldest one left.
  for (std::size_t i = 0; i <= shell::kMaxFileHandlesPerWindow; ++i) {
    // In append mode each write goes to the end of the file. Otherwise "z" from the last handle
    // would start at 0 and overwrite the "y" written through rids[1].
    auto opened = call("open", {{"path", path.string()}, {"options", {{"append", true}, {"create", true}}}});
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    rids.push_back(opened.value.get<std::uint64_t>());
  }
  // The handle is open, but another window gets the same answer as for an id that does not exist.
  EXPECT_EQ(call("write", {{"rid", rids.back()}, {"data", "x"}}, "other").error(),
            "unknown file resource id " + std::to_string(rids.back()));
  EXPECT_EQ(call("write", {{"rid", rids.front()}, {"data", "x"}}).error(),
            "unknown file resource id " + std::to_string(rids.front()));
  EXPECT_TRUE(call("write", {{"rid", rids[1]}, {"data", "y"}}).ok);
  EXPECT_TRUE(call("write", {{"rid", rids.back()}, {"data", "z"}}).ok);
  EXPECT_EQ(testing::read_file(path), "yz");
}

TEST(DecodeBytes, TakesByteListsAndTexts) {
  struct Case {
    json data;
    std::string expected;  // the bytes, or the error text
  };
  const std::string refused =
      "invalid args `data` for command `write`: expected a list of byte values (0 to 255) or a text";
  // A single value in braces becomes a list with one item, so these cases show that -1, 1.5 and a
  // text are refused as items. A null counts as a missing key, not as a wrong type. The length 3
  // is given because the text starts with a NUL, which would otherwise end it at once.
  const Case cases[] = {
      {json::array(), ""},    {{0, 65, 255}, std::string("\0A\xff", 3)},
      {"texte é", "texte é"}, {{-1}, refused},
      {{1.5}, refused},       {{"a"}, refused},
      {true, refused},        {nullptr, "invalid args `data` for command `write`: missing required key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    const auto bytes = shell::decode_bytes_arg({{"data", c.data}}, "write");
    // Result and error are folded into one text, so a single field can hold either expectation.
    EXPECT_EQ(bytes ? *bytes : bytes.error(), c.expected);
  }
}

}  // namespace
}  // namespace tavrix
