/*
 * Wraps libzip handles in owning objects and turns its failures into ZipError values or plain
 * text. Archive::open yields an Archive, locate turns a name into an index, and open_entry turns
 * an index into an EntryReader that streams the bytes while counting down the recorded size. A
 * reader draws on its archive's handle, so read it only while the Archive lives. Lookup and open
 * failures are kept in the archive's one error slot, so last_error must run before another call on
 * that archive.
 */
#include "packages/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/thread.hpp"

namespace tavrix::zip {
namespace {

ZipError archive_error(std::string text) {
  return {ZipError::Kind::Archive, std::move(text)};
}

// Returns a copy because libzip's text belongs to the error object and goes with zip_error_fini.
std::string error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown error";
}

}  // namespace

EntryReader::~EntryReader() {
  zip_fclose(file_);
}

Result<std::size_t> EntryReader::read(std::span<std::byte> buffer) {
  // This 0 says nothing about the end of the entry.
  if (buffer.empty()) return 0;
  // At the recorded size one more byte is asked for: none is the end (and lets the reader check
  // the CRC), one is data the archive did not announce.
  const std::size_t want = left_ == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
  // For 10 recorded bytes and a 4-byte buffer, full reads ask for 4, 4, 2 and then 1.
  const zip_int64_t got = zip_fread(file_, buffer.data(), want);
  if (got < 0) return fail(error_text(zip_file_get_error(file_)));
  if (left_ == 0 && got > 0) return fail("Entry larger than its recorded size (" + std::to_string(size_) + " bytes)");
  // Cannot wrap: got is at most want, which is at most left_ unless left_ is 0, and then got is 0
  // here.
  left_ -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

void Archive::Closer::operator()(::zip* archive) const {
  zip_discard(archive);
}

ZipResult<Archive> Archive::open(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(ZipError{ZipError::Kind::Io, platform::os_error_text(errno)});
  zip_error_t error;
  zip_error_init(&error);
  // Length -1: to the end of the file.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  // Without a source the FILE is still ours to close; once created, the source closes it.
  if (!source) {
    std::fclose(file);
    ZipError out = archive_error(error_text(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(out));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    ZipError out = archive_error(error_text(&error));
    // libzip takes over the source only when the open succeeds; freeing it here also closes the
    // file.
    zip_source_free(source);
    zip_error_fini(&error);
    return std::unexpected(std::move(out));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

std::string Archive::last_error() const {
  return error_text(zip_get_error(archive_.get()));
}

std::uint64_t Archive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  // libzip answers -1 for a null archive, such as a moved-from one.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

ZipResult<std::uint64_t> Archive::locate(std::string_view name) const {
  const ZipError missing{ZipError::Kind::NotFound, "file not found"};
  // Stored names are C strings: a name holding a NUL byte names nothing.
  if (name.find('\0') != std::string_view::npos) return std::unexpected(missing);
  const std::string wanted(name);
  // Drops any older error, so the code tested below is this lookup's own.
  zip_error_clear(archive_.get());
  const zip_int64_t index = zip_name_locate(archive_.get(), wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index >= 0) return static_cast<std::uint64_t>(index);
  if (zip_error_code_zip(zip_get_error(archive_.get())) == ZIP_ER_NOENT) {
    return std::unexpected(missing);
  }
  return std::unexpected(archive_error(last_error()));
}

ZipResult<std::string> Archive::raw_name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (!name) return std::unexpected(archive_error(last_error()));
  return std::string(name);
}

ZipResult<EntryInfo> Archive::entry_info(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) return std::unexpected(archive_error(last_error()));
  EntryInfo info;
  // Fields outside the valid mask hold no data; an unknown size stays 0, and a reader then fails
  // on the first byte.
  if (stat.valid & ZIP_STAT_SIZE) info.size = static_cast<std::uint64_t>(stat.size);
  info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
  return info;
}

ZipResult<std::unique_ptr<EntryReader>> Archive::open_entry(std::uint64_t index) const {
  auto info = entry_info(index);
  if (!info) return std::unexpected(std::move(info.error()));
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  // No password is set, so an encrypted entry fails here.
  if (!file) return std::unexpected(archive_error(last_error()));
  return std::make_unique<EntryReader>(file, info->size);
}

}  // namespace tavrix::zip
