/*
 * Guesses the media type of a block of bytes from its content alone. sniff_media_type walks a
 * table that pairs media types with tests and returns the type of the first row whose test passes,
 * so row order decides between formats that share a beginning. Simple formats compare fixed bytes
 * at fixed offsets, container formats are searched for a brand, entry name or class id, and HTML
 * and XML are matched as text after leading white space. The tests keep no state between calls.
 */
#include "support/sniff.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace talvo::support {
namespace {

using Bytes = std::string_view;

// The cast keeps bytes from 0x80 up positive where char is signed, so they compare equal to
// constants such as 0xFF. There is no bounds check: callers test the size first.
std::uint8_t at(Bytes b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// The size test comes first because substr throws when the offset lies past the end; a block that
// is too short just does not match. A magic passed as a plain literal ends at its first zero byte,
// so signatures that contain zeros must be built with an explicit length.
bool has(Bytes b, std::size_t offset, Bytes magic) {
  return b.size() >= offset + magic.size() && b.substr(offset, magic.size()) == magic;
}

bool has_any(Bytes b, std::size_t offset, std::initializer_list<Bytes> magics) {
  for (Bytes m : magics) {
    if (has(b, offset, m)) return true;
  }
  return false;
}

// Needs four readable bytes from i. The last byte is widened to unsigned before the shift, since a
// value of 0x80 or more moved up 24 places does not fit a signed int.
std::uint32_t le32(Bytes b, std::size_t i) {
  return at(b, i) | (at(b, i + 1) << 8) | (at(b, i + 2) << 16) | (static_cast<std::uint32_t>(at(b, i + 3)) << 24);
}
std::uint16_t le16(Bytes b, std::size_t i) { return static_cast<std::uint16_t>(at(b, i) | (at(b, i + 1) << 8)); }

// --- container helpers -----------------------------------------------------

// ISO base media file: "ftyp" box at 4, major brand at 8, compatible brands after 16.
bool ftyp_major(Bytes b, std::initializer_list<Bytes> brands) {
  return has(b, 4, "ftyp") && has_any(b, 8, brands);
}

bool ftyp_compatible(Bytes b, Bytes brand) {
  if (!has(b, 4, "ftyp") || b.size() < 16) return false;
  // The box size is big-endian and counts from the start of the box. A size of 24 therefore leaves
  // room for two compatible brands, at 16 and 20.
  std::size_t box = (static_cast<std::size_t>(at(b, 0)) << 24) | (at(b, 1) << 16) | (at(b, 2) << 8) | at(b, 3);
  // The block may hold just the beginning of the file, so the declared size can exceed it.
  // Clamping keeps the loop inside the data; brands beyond the block go unseen.
  if (box > b.size()) box = b.size();
  for (std::size_t i = 16; i + 4 <= box; i += 4) {
    if (b.substr(i, 4) == brand) return true;
  }
  return false;
}

// RIFF container with the given form type.
bool riff(Bytes b, Bytes form) { return has(b, 0, "RIFF") && has(b, 8, form); }

// Signature of a local file header. The fixed part of that header is 30 bytes, so the entry name
// starts at 30 and the eight letters of "mimetype" end at 38. The stored content starts right
// there when the header has no extra field, which is what zip_mimetype relies on.
constexpr Bytes kZip = "PK\x03\x04";

// A zip whose first entry is the uncompressed "mimetype" file with the given content
// (the packaging rule of EPUB, OpenDocument and OpenRaster).
bool zip_mimetype(Bytes b, Bytes mime) { return has(b, 0, kZip) && has(b, 30, "mimetype") && has(b, 38, mime); }

// A zip with an entry whose name begins with the prefix, among the local headers
// found in the first 64 KiB (Office Open XML parts live in "word/", "xl/", "ppt/").
bool zip_has_entry_prefix(Bytes b, Bytes prefix) {
  if (!has(b, 0, kZip)) return false;
  const std::size_t limit = b.size() < 65536 ? b.size() : 65536;
  for (std::size_t pos = 0; pos + 30 <= limit;) {
    // The 64 KiB limit applies to the signature search alone. A header found just before the limit
    // may have its name read beyond it, as those checks use the full size.
    const std::size_t found = b.substr(0, limit).find(kZip, pos);
    // Once a hit lacks room for the fixed header, later hits would have even less, so the search
    // stops.
    if (found == Bytes::npos || found + 30 > b.size()) break;
    // The name length sits at offset 26 of the header. Requiring it to be at least the prefix
    // length keeps the comparison inside the name; otherwise bytes after a short name could
    // complete a match.
    const std::size_t name_len = le16(b, found + 26);
    if (found + 30 + name_len <= b.size() && name_len >= prefix.size() &&
        b.substr(found + 30, prefix.size()) == prefix) {
      return true;
    }
    // Steps just past this signature and searches again, rather than computing where the next
    // entry starts, so the size fields of the entry are not needed.
    pos = found + 4;
  }
  return false;
}

// EBML (Matroska family) with the given DocType element value.
bool ebml_doctype(Bytes b, Bytes doctype) {
  if (!has(b, 0, "\x1A\x45\xDF\xA3")) return false;
  // The limit bounds where the element id and its size byte may lie; the value after them is
  // checked against the whole block by has().
  const std::size_t limit = b.size() < 64 ? b.size() : 64;
  for (std::size_t i = 4; i + 3 <= limit; ++i) {
    // 0x42 0x82 is the id of the DocType element. The scan does not walk the element structure, so
    // the size and value tests below must confirm a hit, and a failed one lets the scan go on.
    if (at(b, i) == 0x42 && at(b, i + 1) == 0x82) {
      // For "webm" this byte is 0x84: the high bit is set and the low seven bits give 4, the
      // length of the text.
      const std::uint8_t size = at(b, i + 2);
      // One-byte size (the usual encoding): high bit set, value in the low 7 bits.
      if ((size & 0x80) && (size & 0x7F) == doctype.size() && has(b, i + 3, doctype)) return true;
    }
  }
  return false;
}

// OLE compound file whose root storage has the given class id (16 bytes as stored).
constexpr Bytes kOle = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
bool ole_class(Bytes b, Bytes clsid) {
  // The header fields read below end at 0x33, so 0x34 bytes are enough for both.
  if (!has(b, 0, kOle) || b.size() < 0x34) return false;
  const std::uint16_t shift = le16(b, 0x1E);
  // The shift is the power of two of the sector size: 9 gives 512 bytes and 12 gives 4096.
  // Refusing other values also keeps the shift below within the width of size_t.
  if (shift != 9 && shift != 12) return false;
  const std::size_t sector = std::size_t{1} << shift;
  const std::uint32_t first_dir = le32(b, 0x30);
  // Numbers from here up are not ordinary sectors but markers such as end of chain, so there is no
  // directory to look at.
  if (first_dir >= 0xFFFFFFFA) return false;
  // The header takes up the space of one sector, hence the + 1. With 512-byte sectors and
  // first_dir 1, the root entry starts at 1024 and its class id at 1104. If that lies outside the
  // block, has() answers false.
  const std::size_t root = (static_cast<std::size_t>(first_dir) + 1) * sector;
  return has(b, root + 0x50, clsid);
}

// The class ids contain zero bytes, so each is given its length of 16; without it this one would
// end after three bytes and match far too much.
constexpr Bytes kWordClsid{"\x06\x09\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16};
constexpr Bytes kExcelClsid{"\x20\x08\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16};
constexpr Bytes kExcel5Clsid{"\x10\x08\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16};
constexpr Bytes kPowerPointClsid{"\x10\x8D\x81\x64\x9B\x4F\xCF\x11\x86\xEA\x00\xAA\x00\xB9\x29\xE8", 16};

// --- text formats -----------------------------------------------------------

bool is_html_space(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// Returns the index of the first byte that is not white space, or the size of the block when there
// is none. Callers may therefore pass the result to the bounds-checked helpers.
std::size_t skip_space(Bytes b) {
  std::size_t i = 0;
  while (i < b.size() && is_html_space(at(b, i))) ++i;
  return i;
}

bool starts_with_nocase(Bytes b, std::size_t offset, Bytes lower_or_upper) {
  if (b.size() < offset + lower_or_upper.size()) return false;
  for (std::size_t k = 0; k < lower_or_upper.size(); ++k) {
    // Both sides are folded to upper case, so the pattern may be written in either case. Only
    // ASCII letters change, and the locale plays no part.
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; };
    if (fold(static_cast<unsigned char>(b[offset + k])) != fold(static_cast<unsigned char>(lower_or_upper[k])))
      return false;
  }
  return true;
}

bool is_html(Bytes b) {
  static constexpr std::array<Bytes, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  const std::size_t start = skip_space(b);
  for (Bytes tag : kTags) {
    const std::size_t end = start + tag.size();
    // The byte after the tag must be a space or ">", which stops "<B" from matching "<BLOCK>". For
    // "  <p>" start is 2, end is 4 and b[4] is ">", so it matches; a block that ends right after
    // the tag does not.
    if (starts_with_nocase(b, start, tag) && end < b.size() && (b[end] == ' ' || b[end] == '>')) return true;
  }
  return false;
}

bool is_xml(Bytes b) {
  std::size_t i = skip_space(b);
  // Repeats until a full pass finds no byte order mark, so several in a row are skipped in
  // whatever order they come. White space is skipped just once, before the marks.
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (Bytes bom : {Bytes("\xFF\xFE"), Bytes("\xFE\xFF"), Bytes("\xEF\xBB\xBF")}) {
      if (has(b, i, bom)) {
        i += bom.size();
        skipped = true;
      }
    }
  }
  return starts_with_nocase(b, i, "<?xml");
}

// --- the table ----------------------------------------------------------------

struct Signature {
  std::string_view media_type;
  // A plain function pointer, which is why the lambdas in the table must not capture anything.
  bool (*matches)(Bytes);
};

bool is_pe(Bytes b) { return has(b, 0, "MZ"); }

bool is_pe_dll(Bytes b) {
  if (!has(b, 0, "MZ") || b.size() < 0x40) return false;
  const std::size_t pe = le32(b, 0x3C);
  // IMAGE_FILE_DLL in the file header's characteristics.
  return has(b, pe, Bytes("PE\0\0", 4)) && b.size() >= pe + 24 && (le16(b, pe + 22) & 0x2000);
}

bool is_mp3(Bytes b) {
  if (has(b, 0, "ID3")) return true;
  // MPEG-1/2 layer III frame sync.
  return b.size() >= 2 && at(b, 0) == 0xFF && (at(b, 1) == 0xFB || at(b, 1) == 0xFA || at(b, 1) == 0xF3 || at(b, 1) == 0xF2);
}

bool is_eot(Bytes b) {
  // "LP" fills bytes 34 and 35. A block that holds them also covers the version field at 8, so
  // le32 stays in bounds.
  if (b.size() < 36 || !has(b, 34, "LP")) return false;
  const std::uint32_t version = le32(b, 8);
  return version == 0x00010000 || version == 0x00020001 || version == 0x00020002;
}

// Works as a pair with is_avif: for the generic major brands "mif1" and "msf1", the compatible
// brands decide. A file with major brand "mif1" that lists "avif" fails here and passes there, so
// the two rows cannot both claim it.
bool is_heif(Bytes b) {
  if (ftyp_major(b, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"})) return true;
  // Generic image-sequence brands are HEIF unless the file says it is AVIF.
  return ftyp_major(b, {"mif1", "msf1"}) && !ftyp_compatible(b, "avif") && !ftyp_compatible(b, "avis");
}

bool is_avif(Bytes b) {
  return ftyp_major(b, {"avif", "avis"}) ||
         (ftyp_major(b, {"mif1", "msf1"}) && (ftyp_compatible(b, "avif") || ftyp_compatible(b, "avis")));
}

// Order matters, because the first match wins. A row whose signature begins like that of a more
// general one must stand above it: Canon CR2 before TIFF, Opus before Ogg, a Debian package before
// a plain Unix archive, the zip-based documents before plain zip, and the Office class ids before
// the OLE container. Moving a general row up would hide the specific rows below it.
const Signature kSignatures[] = {
    {"application/wasm", [](Bytes b) { return has(b, 0, Bytes("\0asm\x01\0\0\0", 8)); }},
    {"application/x-executable", [](Bytes b) { return has(b, 0, "\x7F" "ELF"); }},
    {"application/vnd.microsoft.portable-executable", is_pe},
    {"application/vnd.microsoft.portable-executable", is_pe_dll},
    {"application/java", [](Bytes b) { return has(b, 0, "\xCA\xFE\xBA\xBE"); }},
    {"application/x-llvm", [](Bytes b) { return has_any(b, 0, {"BC\xC0\xDE", "\xDE\xC0\x17\x0B"}); }},
    {"application/x-mach-binary",
     [](Bytes b) { return has_any(b, 0, {"\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF", "\xCE\xFA\xED\xFE", "\xCF\xFA\xED\xFE"}); }},
    {"application/vnd.android.dex", [](Bytes b) { return has(b, 0, "dex\n") && b.size() >= 8 && at(b, 7) == 0; }},
    {"application/vnd.android.dey", [](Bytes b) { return has(b, 0, "dey\n") && b.size() >= 8 && at(b, 7) == 0; }},
    // DER certificate: a SEQUENCE with a two-byte length.
    {"application/x-x509-ca-cert", [](Bytes b) { return has(b, 0, "\x30\x82"); }},
    // COFF object file: i386 or x86-64 machine type.
    {"application/x-executable", [](Bytes b) { return has_any(b, 0, {"\x4C\x01", "\x64\x86"}); }},
    {"application/x-x509-ca-cert", [](Bytes b) { return has(b, 0, "-----BEGIN "); }},
    {"application/epub+zip", [](Bytes b) { return zip_mimetype(b, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes b) { return has(b, 60, "BOOKMOBI"); }},
    {"image/jpeg", [](Bytes b) { return has(b, 0, "\xFF\xD8\xFF"); }},
    {"image/jp2", [](Bytes b) { return has(b, 0, Bytes("\0\0\0\x0CjP  \r\n\x87\n", 12)); }},
    {"image/png", [](Bytes b) { return has(b, 0, "\x89PNG\r\n\x1A\n"); }},
    {"image/gif", [](Bytes b) { return has_any(b, 0, {"GIF87a", "GIF89a"}); }},
    {"image/webp", [](Bytes b) { return riff(b, "WEBP"); }},
    {"image/x-canon-cr2", [](Bytes b) { return has_any(b, 0, {Bytes("II*\0", 4), Bytes("MM\0*", 4)}) && has(b, 8, "CR"); }},
    {"image/tiff", [](Bytes b) { return has_any(b, 0, {Bytes("II*\0", 4), Bytes("MM\0*", 4)}); }},
    // Bitmap: "BM" and the two reserved words of the file header, which are zero.
    {"image/bmp", [](Bytes b) { return has(b, 0, "BM") && has(b, 6, Bytes("\0\0\0\0", 4)) && b.size() >= 14; }},
    {"image/vnd.ms-photo", [](Bytes b) { return has(b, 0, "II\xBC"); }},
    {"image/vnd.adobe.photoshop", [](Bytes b) { return has(b, 0, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](Bytes b) { return has(b, 0, Bytes("\0\0\x01\0", 4)); }},
    {"image/heif", is_heif},
    {"image/avif", is_avif},
    {"image/jxl", [](Bytes b) { return has(b, 0, "\xFF\x0A") || has(b, 0, Bytes("\0\0\0\x0CJXL \r\n\x87\n", 12)); }},
    {"image/openraster", [](Bytes b) { return zip_mimetype(b, "image/openraster"); }},
    {"image/vnd.djvu", [](Bytes b) { return has(b, 0, "AT&TFORM") && has_any(b, 12, {"DJVM", "DJVU", "DJVI", "THUM"}); }},
    {"video/mp4",
     [](Bytes b) {
       // Brands are four bytes long, so shorter names are padded with a space, as in "F4V ". Only
       // the major brand counts here; the M4V, M4A and QuickTime brands have rows of their own.
       return ftyp_major(b, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41", "mp42",
                             "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NDSH", "NDSM", "NDSP", "NDSS", "NDXC", "NDXH",
                             "NDXM", "NDXP", "NDXS", "F4V ", "F4P "});
     }},
    {"video/x-m4v", [](Bytes b) { return ftyp_major(b, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/x-matroska", [](Bytes b) { return ebml_doctype(b, "matroska"); }},
    {"video/webm", [](Bytes b) { return ebml_doctype(b, "webm"); }},
    {"video/quicktime", [](Bytes b) { return ftyp_major(b, {"qt  "}) || has_any(b, 4, {"moov", "mdat", "wide"}); }},
    {"video/x-msvideo", [](Bytes b) { return riff(b, "AVI "); }},
    {"video/x-ms-wmv",
     [](Bytes b) { return has(b, 0, Bytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16)); }},
    {"video/mpeg", [](Bytes b) { return has_any(b, 0, {Bytes("\0\0\x01\xBA", 4), Bytes("\0\0\x01\xB3", 4)}); }},
    {"video/x-flv", [](Bytes b) { return has(b, 0, "FLV\x01"); }},
    {"audio/midi", [](Bytes b) { return has(b, 0, "MThd"); }},
    {"audio/mpeg", is_mp3},
    {"audio/m4a", [](Bytes b) { return ftyp_major(b, {"M4A ", "M4B ", "F4A ", "F4B "}); }},
    {"audio/opus", [](Bytes b) { return has(b, 0, "OggS") && has(b, 28, "OpusHead"); }},
    {"audio/ogg", [](Bytes b) { return has(b, 0, "OggS"); }},
    {"audio/x-flac", [](Bytes b) { return has(b, 0, "fLaC"); }},
    {"audio/x-wav", [](Bytes b) { return riff(b, "WAVE"); }},
    {"audio/amr", [](Bytes b) { return has(b, 0, "#!AMR\n"); }},
    // ADTS frame sync, MPEG-4 or MPEG-2, no CRC.
    {"audio/aac", [](Bytes b) { return has_any(b, 0, {"\xFF\xF1", "\xFF\xF9"}); }},
    {"audio/x-aiff", [](Bytes b) { return has(b, 0, "FORM") && has_any(b, 8, {"AIFF", "AIFC"}); }},
    {"audio/x-dsf", [](Bytes b) { return has(b, 0, "DSD "); }},
    {"audio/x-ape", [](Bytes b) { return has(b, 0, "MAC "); }},
    {"application/font-woff", [](Bytes b) { return has(b, 0, "wOFF"); }},
    {"application/font-woff", [](Bytes b) { return has(b, 0, "wOF2"); }},
    {"application/font-sfnt", [](Bytes b) { return has(b, 0, Bytes("\0\x01\0\0\0", 5)); }},
    {"application/font-sfnt", [](Bytes b) { return has(b, 0, Bytes("OTTO\0", 5)); }},
    {"application/msword",
     [](Bytes b) { return ole_class(b, kWordClsid) || has(b, 0, Bytes("\xDB\xA5\x2D\x00", 4)); }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     [](Bytes b) { return zip_has_entry_prefix(b, "word/"); }},
    {"application/vnd.ms-excel", [](Bytes b) { return ole_class(b, kExcelClsid) || ole_class(b, kExcel5Clsid); }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     [](Bytes b) { return zip_has_entry_prefix(b, "xl/"); }},
    {"application/vnd.ms-powerpoint", [](Bytes b) { return ole_class(b, kPowerPointClsid); }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     [](Bytes b) { return zip_has_entry_prefix(b, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text",
     [](Bytes b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet",
     [](Bytes b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation",
     [](Bytes b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.presentation"); }},
    {"application/epub+zip", [](Bytes b) { return zip_mimetype(b, "application/epub+zip"); }},
    {"application/zip", [](Bytes b) { return has_any(b, 0, {kZip, "PK\x05\x06", "PK\x07\x08"}); }},
    {"application/x-tar", [](Bytes b) { return has(b, 257, "ustar"); }},
    {"application/x-par2", [](Bytes b) { return has(b, 0, Bytes("PAR2\0PKT", 8)); }},
    {"application/vnd.rar", [](Bytes b) { return has_any(b, 0, {Bytes("Rar!\x1A\x07\x00", 7), Bytes("Rar!\x1A\x07\x01\x00", 8)}); }},
    {"application/gzip", [](Bytes b) { return has(b, 0, "\x1F\x8B\x08"); }},
    {"application/x-bzip2", [](Bytes b) { return has(b, 0, "BZh"); }},
    {"application/vnd.bzip3", [](Bytes b) { return has(b, 0, "BZ3v1"); }},
    {"application/x-7z-compressed", [](Bytes b) { return has(b, 0, "7z\xBC\xAF\x27\x1C"); }},
    {"application/x-xz", [](Bytes b) { return has(b, 0, Bytes("\xFD" "7zXZ\0", 6)); }},
    {"application/pdf", [](Bytes b) { return has(b, 0, "%PDF-"); }},
    {"application/x-shockwave-flash", [](Bytes b) { return has_any(b, 0, {"FWS", "CWS", "ZWS"}); }},
    {"application/rtf", [](Bytes b) { return has(b, 0, "{\\rtf"); }},
    {"application/octet-stream", is_eot},
    {"application/postscript", [](Bytes b) { return has(b, 0, "%!PS"); }},
    {"application/vnd.sqlite3", [](Bytes b) { return has(b, 0, Bytes("SQLite format 3\0", 16)); }},
    {"application/x-nintendo-nes-rom", [](Bytes b) { return has(b, 0, "NES\x1A"); }},
    {"application/x-google-chrome-extension", [](Bytes b) { return has(b, 0, "Cr24"); }},
    {"application/vnd.ms-cab-compressed", [](Bytes b) { return has_any(b, 0, {"MSCF", "ISc("}); }},
    {"application/vnd.debian.binary-package", [](Bytes b) { return has(b, 0, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", [](Bytes b) { return has(b, 0, "!<arch>\n"); }},
    {"application/x-compress", [](Bytes b) { return has_any(b, 0, {"\x1F\x9D", "\x1F\xA0"}); }},
    {"application/x-lzip", [](Bytes b) { return has(b, 0, "LZIP"); }},
    {"application/x-rpm", [](Bytes b) { return has(b, 0, "\xED\xAB\xEE\xDB"); }},
    {"application/dicom", [](Bytes b) { return has(b, 128, "DICM"); }},
    {"application/zstd",
     [](Bytes b) {
       // An ordinary frame has one fixed magic number. For skippable frames the low four bits of
       // the first byte are free, so they are masked off: 0x5A becomes 0x50 and passes.
       if (has(b, 0, "\x28\xB5\x2F\xFD")) return true;
       // Skippable frames: 0x184D2A50 to 0x184D2A5F, little-endian.
       return b.size() >= 4 && (at(b, 0) & 0xF0) == 0x50 && has(b, 1, "\x2A\x4D\x18");
     }},
    {"application/x-lz4", [](Bytes b) { return has(b, 0, "\x04\x22\x4D\x18"); }},
    {"application/x-ole-storage", [](Bytes b) { return has(b, 0, kOle); }},
    {"application/x-cpio", [](Bytes b) { return has_any(b, 0, {"070707", "070701", "070702", "\xC7\x71", "\x71\xC7"}); }},
    {"text/html", is_html},
    {"text/xml", is_xml},
    {"text/x-shellscript", [](Bytes b) { return b.size() >= 3 && has(b, 0, "#!"); }},
};

// Pins the number of rows, so one added or lost by accident stops the build. Change the number
// together with the table.
static_assert(std::size(kSignatures) == 96);

}  // namespace

// The returned view points at a literal in the table, not into the input, so it stays valid after
// the bytes are gone. An empty input passes no test and gives nullopt.
std::optional<std::string_view> sniff_media_type(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    if (s.matches(bytes)) return s.media_type;
  }
  return std::nullopt;
}

}  // namespace talvo::support
