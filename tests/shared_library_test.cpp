// Opening shared libraries at run time and looking their functions up by name.
#include "platform/shared_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

// Declared for its type only: no library defines it.
extern "C" int tavrix_function_no_library_has(int);

namespace tavrix::platform {
namespace {

using ::testing::HasSubstr;

constexpr const char* kLibc = "libc.so.6";

#define TAVRIX_TEST_LIBC_FUNCTIONS(X) X(strlen) X(atoi)
TAVRIX_LIBRARY_TABLE(LibcTable, TAVRIX_TEST_LIBC_FUNCTIONS);

#define TAVRIX_TEST_MISSING_FUNCTIONS(X) X(strlen) X(tavrix_function_no_library_has) X(atoi)
TAVRIX_LIBRARY_TABLE(MissingTable, TAVRIX_TEST_MISSING_FUNCTIONS);

TEST(SharedLibrary, AMissingLibraryIsAnErrorNamingIt) {
  for (const auto unload : {Unload::OnClose, Unload::Never}) {
    const auto library = SharedLibrary::open("libtavrix-not-installed.so.0", unload);
    ASSERT_FALSE(library);
    EXPECT_THAT(library.error(), HasSubstr("libtavrix-not-installed.so.0"));
  }
}

TEST(SharedLibrary, AMissingSymbolIsAnErrorNamingTheLibraryAndTheSymbol) {
  const auto library = SharedLibrary::open(kLibc);
  ASSERT_TRUE(library) << library.error();
  const auto symbol = library->symbol("tavrix_function_no_library_has");
  ASSERT_FALSE(symbol);
  EXPECT_EQ(symbol.error(), "libc.so.6 has no symbol tavrix_function_no_library_has");
  const auto function =
      library->function<decltype(&::tavrix_function_no_library_has)>("tavrix_function_no_library_has");
  ASSERT_FALSE(function);
  EXPECT_EQ(function.error(), symbol.error());
}

TEST(SharedLibrary, APresentFunctionResolvesToTheLoadedOne) {
  const auto library = SharedLibrary::open(kLibc, Unload::Never);
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(library->name(), kLibc);
  // getpid: a function that sanitizers do not wrap, so the program's own reference to it is
  // libc's too.
  const auto found = library->function<decltype(&::getpid)>("getpid");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)(), ::getpid());
  // The same library as the one the program is linked with: the same function.
  EXPECT_EQ(*found, static_cast<decltype(&::getpid)>(&::getpid));
}

TEST(SharedLibrary, ATableResolvesEveryFunctionOrNamesTheFirstMissingOne) {
  const auto library = SharedLibrary::open(kLibc);
  ASSERT_TRUE(library) << library.error();

  const auto table = LibcTable::resolve(*library);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->strlen("four"), 4u);
  EXPECT_EQ(table->atoi("42"), 42);

  const auto missing = MissingTable::resolve(*library);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "libc.so.6 has no symbol tavrix_function_no_library_has");
}

// libcurl: a library this suite is not linked with, so only the open below loads it.
TEST(SharedLibrary, ALibraryThatStaysLoadedKeepsItsFunctionsOnceItsOwnerIsGone) {
  using Version = const char* (*)();
  Version version = nullptr;
  {
    const auto library = SharedLibrary::open("libcurl.so.4", Unload::Never);
    ASSERT_TRUE(library) << library.error();
    const auto found = library->function<Version>("curl_version");
    ASSERT_TRUE(found) << found.error();
    version = *found;
  }
  EXPECT_THAT(std::string(version()), HasSubstr("libcurl/"));
}

}  // namespace
}  // namespace tavrix::platform
