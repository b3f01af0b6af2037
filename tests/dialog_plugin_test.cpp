// The arguments of the native dialogs (the dialogs themselves are exercised end to end).
#include <gtest/gtest.h>

#include "shell/dialog_plugin.hpp"

namespace tavrix {
namespace {

using nlohmann::json;
using shell::FileDialogRequest;
using shell::MessageKind;

// Accepted rows compare the parsed fields with the Case defaults, so a row that names no kind or
// labels also pins what the parser fills in: Info, "OK", no cancel label and no title.
TEST(MessageRequest, ReadsTextKindAndButtonLabels) {
  struct Case {
    json args;
    std::string error;  // empty when accepted
    MessageKind kind = MessageKind::Info;
    std::string ok = "OK";
    std::optional<std::string> cancel;
    std::optional<std::string> title;
  };
  // The labels can arrive under two spellings, okLabel or okButtonLabel and cancelLabel or
  // cancelButtonLabel. An empty okLabel falls back to "OK" and a null cancelLabel counts as
  // absent, while a value of another type, such as true or 3, is refused with an error naming the
  // key.
  const Case cases[] = {
      {{{"message", "Bonjour"}}, ""},
      {{{"message", "Sûr ?"}, {"title", "Tavrix"}, {"kind", "warning"}, {"okLabel", "Oui"}, {"cancelLabel", "Non"}},
       "",
       MessageKind::Warning,
       "Oui",
       "Non",
       "Tavrix"},
      {{{"message", "x"}, {"kind", "error"}, {"okButtonLabel", "Yes"}, {"cancelButtonLabel", "No"}},
       "",
       MessageKind::Error,
       "Yes",
       "No"},
      {{{"message", "x"}, {"kind", "info"}, {"okLabel", ""}, {"cancelLabel", nullptr}}, ""},
      {json::object(), "invalid args `message` for command `message`: missing required key"},
      {{{"message", 3}}, "invalid args `message` for command `message`: expected a string"},
      {{{"message", "x"}, {"kind", "question"}},
       "invalid args `kind` for command `message`: expected \"info\", \"warning\" or \"error\""},
      {{{"message", "x"}, {"okLabel", true}}, "invalid args `okLabel` for command `message`: expected a string"},
      {{{"message", "x"}, {"title", 1}}, "invalid args `title` for command `message`: expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto request = shell::parse_message_request(c.args);
    if (!c.error.empty()) {
      // ASSERT leaves the whole test, not just this row, so the rows after a failing one do not
      // run. The trace above shows which arguments were being parsed.
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error(), c.error);
      continue;
    }
    ASSERT_TRUE(request) << request.error();
    // Indexing the const json needs the key to exist, which holds because each accepted row
    // carries a message.
    EXPECT_EQ(request->message, c.args["message"].get<std::string>());
    EXPECT_EQ(request->kind, c.kind);
    EXPECT_EQ(request->ok_label, c.ok);
    EXPECT_EQ(request->cancel_label, c.cancel);
    EXPECT_EQ(request->title, c.title);
  }
}

// Covers the three modes first, then the refusals. The mode comes from the call and the directory
// flag: parse_open_request gives OpenFile or, with directory true, OpenFolder, and
// parse_save_request gives Save.
TEST(FileRequest, ReadsModeFiltersAndDefaultPath) {
  const auto open = shell::parse_open_request({{"directory", false},
                                               {"multiple", true},
                                               {"title", "Table"},
                                               {"defaultPath", "/home/u/tables/../vpx"},
                                               {"filters", {{{"name", "VPX"}, {"extensions", {"vpx", "VPX"}}}}}});
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(open->mode, FileDialogRequest::Mode::OpenFile);
  EXPECT_TRUE(open->multiple);
  EXPECT_EQ(open->title, "Table");
  // The path is normalized without needing to exist on disk: "tables/.." cancels out, so
  // /home/u/tables/../vpx becomes /home/u/vpx.
  EXPECT_EQ(open->default_path, std::filesystem::path("/home/u/vpx"));
  // The size must be asserted before filters[0] is read, or an empty list would be indexed out of
  // bounds.
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].name, "VPX");
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"vpx", "VPX"}));

  const auto folder = shell::parse_open_request({{"directory", true}});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->mode, FileDialogRequest::Mode::OpenFolder);
  // Neither key was passed, so these two are the defaults: a single selection, and creating
  // directories allowed until canCreateDirectories turns it off, as the save request below does.
  EXPECT_FALSE(folder->multiple);
  EXPECT_TRUE(folder->can_create_directories);

  const auto save = shell::parse_save_request({{"defaultPath", "/tmp/report.txt"}, {"canCreateDirectories", false}});
  ASSERT_TRUE(save);
  EXPECT_EQ(save->mode, FileDialogRequest::Mode::Save);
  EXPECT_FALSE(save->can_create_directories);

  struct Case {
    json args;
    std::string error;
  };
  // Shared by the three rows whose filters have the wrong shape: a text in place of the list, an
  // entry without extensions, and extensions given as a text. The "a/b" row has the right shape
  // but a slash inside an extension, so it gets its own message.
  const std::string filters = "invalid args `filters` for command `open`: expected a list of {name, extensions}";
  const Case cases[] = {
      {{{"directory", "yes"}}, "invalid args `directory` for command `open`: expected a boolean"},
      {{{"multiple", 1}}, "invalid args `multiple` for command `open`: expected a boolean"},
      {{{"defaultPath", "relative/x"}}, "invalid args `defaultPath` for command `open`: expected an absolute path"},
      {{{"filters", "vpx"}}, filters},
      {{{"filters", {{{"name", "VPX"}}}}}, filters},
      {{{"filters", {{{"name", "VPX"}, {"extensions", "vpx"}}}}}, filters},
      {{{"filters", {{{"name", "VPX"}, {"extensions", {"a/b"}}}}}},
       "invalid args `filters` for command `open`: expected extensions as non-empty texts without /"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto request = shell::parse_open_request(c.args);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), c.error);
  }
}

TEST(FileRequest, SaveTakesABareNameToProposeInTheDialogsFolder) {
  struct Case {
    std::string default_path;
    std::optional<std::filesystem::path> expected;  // nullopt when refused
  };
  const std::string refused = "invalid args `defaultPath` for command `save`: expected an absolute path or a file name";
  // A relative value passes only as a single file name, which is kept unchanged. "sub/report.txt"
  // and "../report.txt" are refused for their directory part, and "." and ".." are refused even
  // though they hold no slash. An absolute path is normalized, so /tmp/a/../report.txt becomes
  // /tmp/report.txt.
  const Case cases[] = {
      {"tavrix-gamepad-diagnostics-2026-12-16-19-20-40.txt", "tavrix-gamepad-diagnostics-2026-12-16-19-20-40.txt"},
      {"rapport é.txt", "rapport é.txt"},
      {"/tmp/a/../report.txt", "/tmp/report.txt"},
      {"sub/report.txt", std::nullopt},
      {"../report.txt", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.default_path);
    const auto request = shell::parse_save_request({{"defaultPath", c.default_path}});
    if (!c.expected) {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error(), refused);
      continue;
    }
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->default_path, c.expected);
  }
  // An open dialog has no name to propose: a bare name there is still a mistake.
  const auto open = shell::parse_open_request({{"defaultPath", "report.txt"}});
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), "invalid args `defaultPath` for command `open`: expected an absolute path");
}

TEST(FileRequest, TakesThePagesButtonLabels) {
  const auto save = shell::parse_save_request({{"acceptLabel", "Enregistrer"}, {"cancelLabel", "Annuler"}});
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->accept_label, "Enregistrer");
  EXPECT_EQ(save->cancel_label, "Annuler");
  // An empty or null label leaves the field unset, unlike the message request, where an empty
  // okLabel becomes "OK".
  const auto open = shell::parse_open_request({{"acceptLabel", ""}, {"cancelLabel", nullptr}});
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(open->accept_label, std::nullopt);
  EXPECT_EQ(open->cancel_label, std::nullopt);
  const auto refused = shell::parse_open_request({{"acceptLabel", 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `acceptLabel` for command `open`: expected a string");
}

TEST(FileRequest, TakesThePagesLanguageAsALanguageCodeOnly) {
  const auto french = shell::parse_open_request({{"language", "fr"}});
  ASSERT_TRUE(french) << french.error();
  EXPECT_EQ(french->language, "fr");
  const auto none = shell::parse_save_request(nlohmann::json::object());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->language, std::nullopt);
  // The empty text is refused here, although empty labels are accepted as absent. The other values
  // fail on upper case, a region suffix, path characters, or a length of one or four letters.
  for (const char* bad : {"", "FR", "fr_FR", "../fr", "f", "fren"}) {
    const auto refused = shell::parse_open_request({{"language", bad}});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "invalid args `language` for command `open`: expected a language code such as \"fr\"");
  }
}

// Letter case is folded inside the pattern itself: each letter becomes a bracket pair, lower case
// first, while digits and dots stay as they are. So "7z" gives "*." then "7" then "[zZ]". A lone
// "*" means any file and stays bare, but the star in "a*" is bracketed as [*] so that it matches a
// literal star.
TEST(ExtensionPattern, MatchesInAnyLetterCase) {
  struct Case {
    std::string extension;
    std::string pattern;
  };
  const Case cases[] = {
      {"vpx", "*.[vV][pP][xX]"}, {"7z", "*.7[zZ]"}, {"*", "*"}, {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"a*", "*.[aA][*]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(shell::extension_pattern(c.extension), c.pattern);
  }
}

}  // namespace
}  // namespace tavrix
