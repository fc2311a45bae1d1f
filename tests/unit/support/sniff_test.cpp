#include "support/sniff.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace talvo::support {
namespace {

std::string read_sample(const std::string& name) {
  std::ifstream in(std::string(TALVO_TEST_DATA_DIR) + "/sniff/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> sniff(std::string_view bytes) {
  const auto t = sniff_media_type(bytes);
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

// Small real files (see tests/data/sniff/make_samples.py for how each was made).
TEST(SniffTest, RecognisesRealFiles) {
  const struct {
    const char* file;
    const char* type;
  } cases[] = {
      {"sample.png", "image/png"},
      {"sample.jpg", "image/jpeg"},
      {"sample.gif", "image/gif"},
      {"sample.bmp", "image/bmp"},
      {"sample.ico", "image/vnd.microsoft.icon"},
      {"sample.tiff", "image/tiff"},
      {"sample.pdf", "application/pdf"},
      {"sample.gz", "application/gzip"},
      {"sample.zip", "application/zip"},
      {"sample.epub", "application/epub+zip"},
      {"sample.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"sample.tar", "application/x-tar"},
      {"sample.wav", "audio/x-wav"},
      {"sample.wasm", "application/wasm"},
      {"sample.o", "application/x-executable"},
      {"sample.woff2", "application/font-woff"},
      {"sample.sqlite", "application/vnd.sqlite3"},
      {"sample.mp4", "video/mp4"},
      {"sample.xml", "text/xml"},
      {"sample.sh", "text/x-shellscript"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(read_sample(c.file)), c.type) << c.file;
}

// Formats that share a prefix are told apart by the more specific signature coming first.
TEST(SniffTest, SpecificSignaturesWinOverSharedPrefixes) {
  using namespace std::string_literals;
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s;
  // Compound file with 512-byte sectors and the directory in sector 0: root entry at 512.
  auto compound = [&](const std::string& clsid) {
    std::string f = ole + std::string(0x1E - 8, '\0') + "\x09\x00"s + std::string(0x30 - 0x20, '\0') +
                    std::string(4, '\0');
    f.resize(512 + 0x50, '\0');
    return f + clsid;
  };
  const std::string word_clsid = "\x06\x09\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46"s;
  const std::string excel_clsid = "\x20\x08\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46"s;

  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"word in a compound file", compound(word_clsid), "application/msword"},
      {"excel in a compound file", compound(excel_clsid), "application/vnd.ms-excel"},
      {"other compound file", compound(std::string(16, '\x01')), "application/x-ole-storage"},
      {"opus before ogg", "OggS"s + std::string(24, '\0') + "OpusHead", "audio/opus"},
      {"plain ogg", "OggS\x00\x02"s + std::string(30, '\0'), "audio/ogg"},
      {"webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"matroska", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s, "video/x-matroska"},
      {"avif", "\x00\x00\x00\x1C" "ftypavif\x00\x00\x00\x00" "avifmif1miaf"s, "image/avif"},
      {"heic", "\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00" "mif1heic"s, "image/heif"},
      {"m4a", "\x00\x00\x00\x18" "ftypM4A \x00\x00\x00\x00" "M4A isom"s, "audio/m4a"},
      {"debian package before ar", "!<arch>\ndebian-binary   "s, "application/vnd.debian.binary-package"},
      {"ar archive", "!<arch>\nfoo.o/          "s, "application/x-unix-archive"},
      {"amr before shell script", "#!AMR\n\x3C"s, "audio/amr"},
      {"cr2 before tiff", "II*\x00\x10\x00\x00\x00" "CR\x02\x00"s, "image/x-canon-cr2"},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"avi", "RIFF\x24\x00\x00\x00" "AVI LIST"s, "video/x-msvideo"},
      {"java class", "\xCA\xFE\xBA\xBE\x00\x00\x00\x34"s, "application/java"},
      {"pe executable", "MZ\x90\x00"s, "application/vnd.microsoft.portable-executable"},
      {"pem", "-----BEGIN CERTIFICATE-----\n"s, "application/x-x509-ca-cert"},
      {"xz", "\xFD" "7zXZ\x00\x00"s, "application/x-xz"},
      {"7z", "7z\xBC\xAF\x27\x1C\x00\x04"s, "application/x-7z-compressed"},
      {"zstd", "\x28\xB5\x2F\xFD\x00"s, "application/zstd"},
      {"dicom", std::string(128, '\0') + "DICM", "application/dicom"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.bytes), c.type) << c.name;
}

TEST(SniffTest, TextSignatures) {
  const struct {
    const char* bytes;
    std::optional<std::string> type;
  } cases[] = {
      {"<!DOCTYPE html>\n<html>", "text/html"},
      {" \t\r\n\f<HtMl lang=en>", "text/html"},
      {"<p>Loading</p>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<!-- comment -->", "text/html"},
      {"<br>", "text/html"},
      {"<b>bold", "text/html"},
      // The tag must be followed by a space or ">".
      {"<abbr>", std::nullopt},
      {"<html", std::nullopt},
      {"<htmlx>", std::nullopt},
      {"<h2>", std::nullopt},
      {"text <html>", std::nullopt},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      {"\n  <?XML version=\"1.0\"?>", "text/xml"},
      {"\xEF\xBB\xBF<?xml?>", "text/xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
      {"#!/bin/sh", "text/x-shellscript"},
      {"#!x", "text/x-shellscript"},
      {"#!", std::nullopt},
      {"# not a script", std::nullopt},
      {"body { color: red }", std::nullopt},
      {"{\"json\": true}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.bytes), c.type) << c.bytes;
}

TEST(SniffTest, TruncatedMagicDoesNotMatch) {
  for (const char* bytes : {"\x89PNG\r\n", "GIF8", "%PD", "\x1F", "SQLite format", "PK\x03"}) {
    EXPECT_EQ(sniff(bytes), std::nullopt) << bytes;
  }
}

}  // namespace
}  // namespace talvo::support
